// The LZHUF unpacker. Its one caller in the emulator is the built-in BIOS unpack of the
// per-load tables (bios/BuiltinBios.cpp); the tests and the packer's self-check use it too.
#include "bios/Lzhuf.h"

#include <cstring>

namespace bios {

// Bits come most significant first. The reservoir is topped up a byte at a time while it
// holds 8 bits or fewer, so 16 bits always suffice.
void LzhufDecoder::Refill() {
  while (BitsHeld <= 8) {
    const uint32_t byte = InputPosition < PackedSize ? Source[InputPosition] : 0;
    ++InputPosition;
    BitBuffer = static_cast<uint16_t>(BitBuffer | (byte << (8 - BitsHeld)));
    BitsHeld = static_cast<uint8_t>(BitsHeld + 8);
  }
}

uint32_t LzhufDecoder::ReadBit() {
  Refill();
  const uint32_t bit = BitBuffer >> 15;
  BitBuffer = static_cast<uint16_t>(BitBuffer << 1);
  --BitsHeld;
  return bit;
}

uint32_t LzhufDecoder::ReadByte() {
  Refill();
  const uint32_t byte = BitBuffer >> 8;
  BitBuffer = static_cast<uint16_t>(BitBuffer << 8);
  BitsHeld = static_cast<uint8_t>(BitsHeld - 8);
  return byte;
}

uint32_t LzhufDecoder::Decode(const uint8_t* source, uint8_t* destination, uint32_t packed_size,
                              uint32_t output_size) {
  ResetTree();
  // The whole ring starts zeroed: a match may reach any of its 4096 positions, including the
  // ones behind the start position that no byte has been written to yet.
  std::memset(Ring, 0, sizeof Ring);
  uint32_t r = kLzhufRingStart;
  BitBuffer = 0;
  BitsHeld = 0;
  Source = source;
  PackedSize = packed_size;
  InputPosition = 0;

  uint32_t count = 0;
  while (count < output_size) {
    int32_t c = Child[Root];
    while (c < NodeCount) c = Child[c + static_cast<int32_t>(ReadBit())];
    const int32_t symbol = c - NodeCount;
    UpdateTree(symbol);

    if (symbol < kLzhufFirstMatchSymbol) {
      if (count < output_size) destination[count] = static_cast<uint8_t>(symbol);
      ++count;
      Ring[r] = static_cast<uint8_t>(symbol);
      r = (r + 1) & kLzhufRingMask;
      continue;
    }

    uint32_t i = ReadByte();
    const uint32_t high = kLzhufPositionTables.Code[i];
    for (uint32_t n = kLzhufPositionTables.Bits[i] - 2; n > 0; --n) {
      i = ((i << 1) | ReadBit()) & 0xFFFF;
    }
    const uint32_t position = (high << 6) | (i & 0x3F);
    const uint32_t start = (r - position - 1) & kLzhufRingMask;
    const int32_t length = symbol - kLzhufFirstMatchSymbol + kLzhufMinMatch;
    for (int32_t k = 0; k < length; ++k) {
      // Read before the write: a match may copy bytes it has just produced.
      const uint8_t byte = Ring[(start + static_cast<uint32_t>(k)) & kLzhufRingMask];
      if (count < output_size) destination[count] = byte;
      ++count;
      Ring[r] = byte;
      r = (r + 1) & kLzhufRingMask;
    }
  }
  return count;
}

void DecompressLzhuf(const uint8_t* source, uint8_t* destination, uint32_t packed_size,
                     uint32_t output_size) {
  LzhufDecoder decoder;
  decoder.Decode(source, destination, packed_size, output_size);
}

}  // namespace bios
