// The serial EEPROM at 0x0D000000: request, address and data bits shifted in one per write,
// read data shifted out one per read. Reached from the bus (normally a DMA transfer, whose
// length tells the address width) through EepromReadBit / EepromWriteBit.
#include <cstring>

#include "bus/GBAcore.h"
#include "bus/SaveChips.h"

namespace bus {

namespace {

// DMA lengths of the 14-bit requests: read 2 + 14 + 1, write 2 + 14 + 64 + 1.
constexpr uint32_t kWide14BitRead = 17;
constexpr uint32_t kWide14BitWrite = 81;
constexpr uint32_t kBlockMask = kEepromDataSize / 8 - 1;  // 1024 blocks have storage

}  // namespace

BackupEeprom::BackupEeprom(const uint32_t* dma_unit_count) : DmaUnitCount(dma_unit_count) {
  std::memset(Data, 0xFF, sizeof Data);  // an unwritten chip reads all ones
}

// Size stays as it is: a reset must not shrink the image of a game that uses 14-bit
// addresses.
void BackupEeprom::Reset() {
  State = kIdle;
  ByteIndex = BitCount = BlockAddress = 0;
  Used = 0;
}

// Bits arrive most significant first; Buffer fills byte by byte.
void BackupEeprom::ShiftIn(uint32_t b) {
  Buffer[ByteIndex] = static_cast<uint8_t>(Buffer[ByteIndex] << 1 | b);
  ++BitCount;
  if ((BitCount & 7) == 0) ++ByteIndex;
}

void BackupEeprom::WriteBit(uint32_t, uint32_t value) {
  const uint32_t units = *DmaUnitCount;
  if (units == 0) return;  // CPU stores outside a transfer do not reach the chip
  const uint32_t b = value & 1;
  switch (State) {
    case kIdle:
      Buffer[0] = static_cast<uint8_t>(b);
      ByteIndex = 0;
      BitCount = 1;
      State = kAddress;
      break;
    case kAddress: {
      ShiftIn(b);
      // Buffer[0] = request (bits 7-6) and the top 6 address bits; Buffer[1] the low 8.
      // ">=" ends the phase even when the transfer length changed half-way through it, so
      // the phase never outgrows Buffer.
      const bool wide = units == kWide14BitRead || units == kWide14BitWrite;
      if (BitCount < (wide ? 17u : 9u)) break;
      Used = 1;
      if (wide) {
        Size = kEepromDataSize;
        BlockAddress = ((Buffer[0] & 0x3Fu) << 8 | Buffer[1]) & kBlockMask;
      } else {
        BlockAddress = Buffer[0] & 0x3Fu;
      }
      if (Buffer[0] & 0x40) {  // read request; the bit just received is the stop bit
        State = kReadDummy;
        ByteIndex = BitCount = 0;
      } else {  // write request; the bit just received is the first data bit
        Buffer[0] = static_cast<uint8_t>(b);
        BitCount = 1;
        ByteIndex = 0;
        State = kWriteData;
      }
      break;
    }
    case kReadDummy:
    case kReadData:
      State = kIdle;  // a write abandons a read under way
      break;
    case kWriteData:
      ShiftIn(b);
      if (BitCount == 64) {
        Used = 1;
        uint8_t* block = Data + BlockAddress * 8;
        if (std::memcmp(block, Buffer, 8) != 0) {
          std::memcpy(block, Buffer, 8);
          BackupDirty.store(1, std::memory_order_relaxed);  // the save file is out of date
        }
      } else if (BitCount >= 65) {  // the stop bit
        State = kIdle;
        ByteIndex = BitCount = 0;
      }
      break;
    default: State = kIdle; break;
  }
}

uint32_t BackupEeprom::ReadBit(uint32_t) {
  switch (State) {
    case kReadDummy:
      if (++BitCount == 4) {
        State = kReadData;
        BitCount = ByteIndex = 0;
      }
      return 0;
    case kReadData: {
      const uint32_t bit = (Data[BlockAddress * 8 + ByteIndex] >> (7 - (BitCount & 7))) & 1;
      ++BitCount;
      if ((BitCount & 7) == 0) ++ByteIndex;
      if (BitCount >= 64) State = kIdle;
      return bit;
    }
    default: return 1;  // ready
  }
}

}  // namespace bus
