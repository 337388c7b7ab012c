// SRAM and Flash save memory at 0x0E000000: the kind decided by the first write, the Flash
// command protocol (identification, chip and sector erase, byte program, bank switch) and
// the automatic 64 / 128 KB size test. Reached through the bus entry points and the save files.
#include <cstring>

#include "bus/SaveChips.h"

namespace bus {

namespace {

// Command states: where the chip stands in an unlock sequence (AA at 5555, 55 at 2AAA, cmd).
enum : uint32_t {
  kCmdIdle = 0,
  kCmdUnlock1 = 1,   // AA seen
  kCmdUnlock2 = 2,   // AA 55 seen: the next write at 5555 is the command
  kCmdIdentify = 3,  // in identification mode
  kCmdErase = 4,     // 80 seen: an erase needs a second unlock
  kCmdEraseUnlock1 = 5,
  kCmdEraseUnlock2 = 6,  // the next write names chip (10) or sector (30) erase
  kCmdProgram = 8,       // A0 seen: the next write stores one byte
  kCmdBank = 9,          // B0 seen: the next write at 0000 selects the bank
};

constexpr uint32_t kUnlockAddress1 = 0x5555;
constexpr uint32_t kUnlockAddress2 = 0x2AAA;
constexpr uint32_t kSectorSize = 0x1000;
constexpr uint8_t kErased = 0xFF;

// Identification of the two chip sizes the automatic setting chooses between.
constexpr uint32_t kDevice128K = 0x09, kMaker128K = 0xC2;  // Macronix 128 KB
constexpr uint32_t kDevice64K = 0x1B, kMaker64K = 0x32;    // Panasonic 64 KB

}  // namespace

BackupFlash::BackupFlash(int32_t setting) : ConfiguredSize(setting) {
  if (setting == 0 || setting >= 0x20000) {
    Size = setting >= 0x40000 ? 0x40000 : 0x20000;
    DeviceId = kDevice128K;
    MakerId = kMaker128K;
  } else {
    Size = kFlashBankSize;
    DeviceId = kDevice64K;
    MakerId = kMaker64K;
  }
  AllocatedSize = Size;
  Data = new uint8_t[AllocatedSize];
  std::memset(Data, kErased, AllocatedSize);
}

BackupFlash::~BackupFlash() { delete[] Data; }

void BackupFlash::Reset() {
  CommandState = kCmdIdle;
  Mode = kModeMemory;
  Type = kUndecided;
  Bank = 0;
}

uint8_t BackupFlash::Read8(uint32_t address) {
  switch (Mode) {
    case kModeIdentify: {
      const uint32_t low = address & 0xFF;
      return low == 0 ? MakerId : low == 1 ? DeviceId : 0;
    }
    case kModeEraseDone:  // the status read that ends an erase
      CommandState = kCmdIdle;
      Mode = kModeMemory;
      return kErased;
    default: return Data[Offset(address)];
  }
}

void BackupFlash::Write8(uint32_t address, uint8_t value) {
  switch (Type) {
    case kUndecided: DetectTypeAndWrite8(address, value); break;
    case kSram: Store(Offset(address), value); break;
    default: WriteFlashCommand(address, value); break;
  }
}

void BackupFlash::Store(uint32_t offset, uint8_t value) {
  Data[offset] = value;
  if (offset >= kFlashBankSize) UpperBankWritten = true;
}

void BackupFlash::DetectTypeAndWrite8(uint32_t address, uint8_t value) {
  if (address == 0x0E000000 + kUnlockAddress1) {
    Type = kFlash;
    WriteFlashCommand(address, value);
  } else {
    Type = kSram;
    Store(Offset(address), value);
  }
}

// The chip decodes commands from the low 16 address lines, inside the bank window.
void BackupFlash::WriteFlashCommand(uint32_t address, uint8_t value) {
  const uint32_t a = address & 0xFFFF;
  switch (CommandState) {
    case kCmdIdle:
      if (value == 0xAA && a == kUnlockAddress1) CommandState = kCmdUnlock1;
      break;
    case kCmdUnlock1:
      CommandState = (value == 0x55 && a == kUnlockAddress2) ? kCmdUnlock2 : kCmdIdle;
      break;
    case kCmdUnlock2:
      CommandState = kCmdIdle;
      if (a != kUnlockAddress1) {
        Mode = kModeMemory;
        break;
      }
      switch (value) {
        case 0x90:
          CommandState = kCmdIdentify;
          Mode = kModeIdentify;
          break;
        case 0x80: CommandState = kCmdErase; break;
        case 0xA0: CommandState = kCmdProgram; break;
        case 0xB0:
          // Only chips of more than one bank have the bank register.
          if (Size > kFlashBankSize) {
            CommandState = kCmdBank;
          } else {
            Mode = kModeMemory;
          }
          break;
        default: Mode = kModeMemory; break;  // F0 (reset) and unknown commands
      }
      break;
    case kCmdIdentify:
      if (value == 0xAA && a == kUnlockAddress1) {
        CommandState = kCmdUnlock1;  // a new command; identification stays until it ends
      } else {
        CommandState = kCmdIdle;
        Mode = kModeMemory;
      }
      break;
    case kCmdErase:
    case kCmdEraseUnlock1: {
      const bool ok = CommandState == kCmdErase ? (value == 0xAA && a == kUnlockAddress1)
                                                : (value == 0x55 && a == kUnlockAddress2);
      if (ok) {
        ++CommandState;
      } else {
        CommandState = kCmdIdle;
        Mode = kModeMemory;
      }
      break;
    }
    case kCmdEraseUnlock2:
      // The state stays here after an erase: until the status read ends it, a further 10 or
      // 30 erases again.
      if (value == 0x10) {
        std::memset(Data, kErased, Size);
        Mode = kModeEraseDone;
      } else if (value == 0x30) {
        const uint32_t sector = ((Bank << 16) | (a & 0xF000)) & (Size - 1);
        std::memset(Data + sector, kErased, kSectorSize);
        if (sector >= kFlashBankSize) UpperBankWritten = true;
        Mode = kModeEraseDone;
      } else {
        CommandState = kCmdIdle;
        Mode = kModeMemory;
      }
      break;
    case kCmdProgram:
      Store(Offset(address), value);
      CommandState = kCmdIdle;
      Mode = kModeMemory;
      break;
    case kCmdBank:
      if (a == 0) Bank = value & ((Size >> 16) - 1);
      CommandState = kCmdIdle;
      break;
    default:
      CommandState = kCmdIdle;
      Mode = kModeMemory;
      break;
  }
}

uint32_t BackupFlash::SaveImageSize() {
  if (!AutomaticSize()) return Size;
  if (!UpperBankWritten) return kFlashBankSize;
  // The game uses the upper bank: from now on this is a 128 KB chip.
  Size = ConfiguredSize = 2 * kFlashBankSize;
  DeviceId = kDevice128K;
  MakerId = kMaker128K;
  return Size;
}

void BackupFlash::ShrinkIfUpperBankUnused() {
  if (!AutomaticSize() || UpperBankWritten) return;
  Size = kFlashBankSize;
  DeviceId = kDevice64K;
  MakerId = kMaker64K;
  Bank = 0;
}

}  // namespace bus
