// The cartridge save chips: the serial EEPROM of region 0x0D and the SRAM / Flash memory of
// region 0x0E. One of each exists per loaded ROM (EepromChip, FlashChip, made by the loader);
// the bus reaches them through the entry points in bus/GBAcore.h, the save files fill and
// store their Data, the power-on reset clears their protocol state.
#pragma once

#include <cstdint>

namespace bus {

constexpr uint32_t kEepromDataSize = 0x2000;  // 1024 blocks of 8 bytes
constexpr uint32_t kEepromSmallSize = 0x200;  // what a 6-bit address reaches
constexpr uint32_t kFlashBankSize = 0x10000;  // one 64 KB bank, the window the bus sees

// SaveType values.
constexpr uint32_t kSaveNone = 0;
constexpr uint32_t kSaveSram = 1;
constexpr uint32_t kSaveFlash = 2;
constexpr uint32_t kSaveEeprom = 3;

// --- EEPROM ---
// Serial protocol, one bit per access (bit 0), normally carried by DMA:
//   read request:  1 1 | address (6 or 14 bits) | 0      then 4 dummy + 64 data bits read
//   write request: 1 0 | address (6 or 14 bits) | 64 data bits | 0
// The address width follows the DMA length: 17 (read) or 81 (write) units mean 14 bits.
class BackupEeprom {
 public:
  explicit BackupEeprom(const uint32_t* dma_unit_count);

  uint32_t ReadBit(uint32_t address);
  void WriteBit(uint32_t address, uint32_t value);
  // Power-on reset: protocol state and Used cleared; Data and Size kept.
  void Reset();

  enum : uint32_t { kIdle = 0, kAddress = 1, kReadDummy = 2, kReadData = 3, kWriteData = 4 };

  uint32_t State = kIdle;
  uint32_t ByteIndex = 0;     // byte of Buffer being received, or of the block being sent
  uint32_t BitCount = 0;      // bits of the current phase
  uint32_t BlockAddress = 0;  // 0-1023: the block of the last request
  uint8_t Data[kEepromDataSize];
  uint8_t Buffer[16] = {};
  uint8_t Used = 0;  // an address phase has completed (the bus then drops 0x0E writes)
  uint32_t Size = kEepromSmallSize;  // bytes of the save image: 512, or 8192 after a 14-bit access
  const uint32_t* DmaUnitCount;      // DmaActiveCount: units of the transfer under way, 0 = none

 private:
  void ShiftIn(uint32_t b);
};

// --- SRAM / Flash ---
// The first write decides the kind: 0x0E005555 starts a Flash command, anything else is an
// SRAM store. The bus window is one 64 KB bank: offset = Bank x 0x10000 + (address & 0xFFFF)
// within Size; SRAM always sits in bank 0.
class BackupFlash {
 public:
  // setting: the Flash size in bytes, 0 = automatic (128 KB until the save shows 64 KB).
  explicit BackupFlash(int32_t setting);
  ~BackupFlash();
  BackupFlash(const BackupFlash&) = delete;
  BackupFlash& operator=(const BackupFlash&) = delete;

  uint8_t Read8(uint32_t address);
  void Write8(uint32_t address, uint8_t value);
  // Power-on reset: command state, mode, kind and bank cleared; memory and size kept.
  void Reset();

  // Size test of the automatic setting: the bytes the save image needs. 64 KB while the upper
  // bank was never written; once it was, the chip is fixed at 128 KB.
  uint32_t SaveImageSize();
  // Turns an automatic 128 KB chip whose upper bank is unused into a 64 KB chip (its own
  // identification too); used when a 64 KB save file is read.
  void ShrinkIfUpperBankUnused();
  bool AutomaticSize() const { return ConfiguredSize == 0 && AllocatedSize == 2 * kFlashBankSize; }

  enum : uint32_t { kModeMemory = 0, kModeIdentify = 3, kModeEraseDone = 7 };
  enum : uint32_t { kUndecided = 0, kSram = 1, kFlash = 2 };

  uint8_t* Data;  // AllocatedSize bytes, 0xFF (erased) at construction; never reallocated
  uint32_t CommandState = 0;
  uint32_t Mode = kModeMemory;
  uint32_t Type = kUndecided;
  uint32_t Size;           // current chip size: 64, 128 or 256 KB
  uint32_t AllocatedSize;  // size of Data
  uint32_t DeviceId;
  uint32_t MakerId;
  int32_t ConfiguredSize;         // the setting; 0 = automatic, 128 KB once the size test fixed it
  uint32_t Bank = 0;              // bank of a chip larger than 64 KB
  bool UpperBankWritten = false;  // something was stored at offset 0x10000 or above

 private:
  uint32_t Offset(uint32_t address) const {
    return ((Bank << 16) | (address & 0xFFFF)) & (Size - 1);
  }
  void Store(uint32_t offset, uint8_t value);
  void DetectTypeAndWrite8(uint32_t address, uint8_t value);
  void WriteFlashCommand(uint32_t address, uint8_t value);
};

// Decides SaveType from the chips when it is still undecided: EEPROM once an address phase
// completed, else SRAM or Flash by the first write; otherwise it stays undecided.
void DecideSaveType();

}  // namespace bus
