// The decompression services: LZ77 (SWI 11h, 12h), Huffman (13h), run-length (14h, 15h),
// the differential unfilters (16h, 17h, 18h) and BitUnPack (10h). Each reads r0 (source),
// r1 (destination) and, for BitUnPack, r2, through the services' access rules
// (bios/MemoryAccess.h), and leaves every register as it was. Called from the SWI table.
#include "bios/MemoryAccess.h"
#include "bios/Services.h"
#include "cpu/ARM.h"

namespace bios {

namespace {

// --- compressed-data header ---
// One word at the source: 31-8 output size in bytes | 7-4 type (not checked) |
//   3-0 Huffman unit size (8 = 8-bit units, anything else 4-bit)
constexpr uint32_t HEADER_SIZE_SHIFT = 8;
constexpr uint32_t HEADER_UNIT_BITS = 0xF;
// The guard's end address counts 21 bits of the size.
constexpr uint32_t kGuardSizeMask = 0x1FFFFF;

struct Header {
  uint32_t word;
  uint32_t size;  // output bytes
  uint32_t data;  // address of the stream, after the header
};

// Reads the header at r0 and applies the source guard to the stream behind it.
bool ReadHeader(Header& header) {
  const uint32_t source = cpu::ArmRegs[0];
  header.word = Read32(source);
  header.size = header.word >> HEADER_SIZE_SHIFT;
  header.data = source + 4;
  return SourceAccepted(header.data, header.data + (header.size & kGuardSizeMask));
}

// --- outputs of the byte-stream services ---

// The Wram services: every byte with the 8-bit store rule.
class ByteStores {
 public:
  explicit ByteStores(uint32_t dest) : out_(dest, 1, kPlainByteStores) {}
  // Where the next byte lands (LZ77 back-references count from here).
  uint32_t Position() const { return out_.Address(); }
  void Put(uint32_t byte) { out_.Write(byte); }

 private:
  Cursor<8> out_;
};

// The Vram services: video memory takes no byte stores, so bytes are paired into halfwords,
// the first in bits 0-7. A first byte still waiting when the output ends is never stored.
class HalfwordPairs {
 public:
  explicit HalfwordPairs(uint32_t dest) : out_(dest, 2, kPlainWideStores) {}
  uint32_t Position() const { return out_.Address() + waiting_; }
  void Put(uint32_t byte) {
    if (!waiting_) {
      pair_ = byte;
      waiting_ = 1;
      return;
    }
    out_.Write(pair_ | (byte << 8));
    waiting_ = 0;
  }

 private:
  Cursor<16> out_;
  uint32_t pair_ = 0;
  uint32_t waiting_ = 0;  // 0 or 1 byte
};

// The byte stream behind a header.
using ByteReader = Cursor<8>;
inline ByteReader ReadBytes(uint32_t address) { return ByteReader(address, 1, kPlainReads); }

// --- run-length ---
// Flag byte: 7 run | 6-0 n. A run repeats the next byte n + 3 times; otherwise n + 1
// literal bytes follow. Output stops at exactly the header's size, inside a run too.
constexpr uint32_t RL_RUN = 0x80;
constexpr uint32_t RL_LENGTH = 0x7F;

template <class Output>
void UnpackRunLength(Output out) {
  Header header;
  if (!ReadHeader(header)) return;
  uint32_t remaining = header.size;
  ByteReader in = ReadBytes(header.data);
  while (remaining != 0) {
    const uint32_t flag = in.Read();
    if (flag & RL_RUN) {
      const uint32_t byte = in.Read();
      for (uint32_t n = (flag & RL_LENGTH) + 3; n != 0; --n) {
        out.Put(byte);
        if (--remaining == 0) return;
      }
    } else {
      for (uint32_t n = (flag & RL_LENGTH) + 1; n != 0; --n) {
        out.Put(in.Read());
        if (--remaining == 0) return;
      }
    }
  }
}

// --- LZ77 ---
// A flag byte describes the next eight blocks, bit 7 first: 0 = one literal byte, 1 = a
// back-reference b1 b2: b1 7-4 length - 3 | b1 3-0 and b2 displacement - 1 (1-4096 back).
// The referenced bytes are read from emulated memory as the earlier stores left it.
constexpr uint32_t kLz77BlocksPerFlag = 8;

template <class Output>
void UnpackLz77(Output out) {
  Header header;
  if (!ReadHeader(header)) return;
  uint32_t remaining = header.size;
  ByteReader in = ReadBytes(header.data);
  while (remaining != 0) {
    const uint32_t flags = in.Read();
    for (uint32_t block = 0; block < kLz77BlocksPerFlag; ++block) {
      if (!((flags << block) & 0x80)) {
        out.Put(in.Read());
        if (--remaining == 0) return;
        continue;
      }
      const uint32_t b1 = in.Read();
      const uint32_t b2 = in.Read();
      const uint32_t length = (b1 >> 4) + 3;
      const uint32_t displacement = ((b1 & 0x0F) << 8) | b2;
      ByteReader earlier = ReadBytes(out.Position() - displacement - 1);
      for (uint32_t n = length; n != 0; --n) {
        out.Put(earlier.Read());
        if (--remaining == 0) return;
      }
    }
  }
}

// --- Huffman ---
// At the source: the tree size byte T, the root node, the child pairs, then from
// source + 2T + 2 the bit stream in words, each read from bit 31 down. A node byte:
//   7 the 0-child is a leaf | 6 the 1-child is a leaf | 5-0 offset of its child pair
// The children of a node sit together, the 0-child first.
constexpr uint32_t HUFF_LEAF0 = 0x80;
constexpr uint32_t HUFF_LEAF1 = 0x40;
constexpr uint32_t HUFF_OFFSET = 0x3F;
// Child pairs move forward at least one pair per level, and a tree table holds at most 255
// pairs, so no code of a tree inside its table is longer. A walk beyond that has left the
// table without meeting a leaf: the stream is malformed and decoding stops there.
constexpr uint32_t kMaxHuffmanCodeLength = 256;

void UnpackHuffman() {
  Header header;
  if (!ReadHeader(header) || header.size == 0) return;
  const bool byte_units = (header.word & HEADER_UNIT_BITS) == 8;
  const uint32_t tree = header.data;  // the size byte
  const uint32_t root = Read8(tree + 1);
  const uint32_t root_pair = tree + 2;
  Cursor<32> stream(root_pair + 2 * Read8(tree), 4, kPlainReads);
  uint32_t word = stream.Read();

  Cursor<32> out(cpu::ArmRegs[1], 4, kPlainWideStores);
  int32_t size = static_cast<int32_t>(header.size);
  uint32_t node = root;
  uint32_t pair = root_pair;
  uint32_t code_length = 0;
  uint32_t byte = 0;
  uint32_t units_in_byte = 0;  // 4-bit mode: 0 or 1 unit waiting
  uint32_t accumulator = 0;
  uint32_t filled_bits = 0;
  for (;;) {
    for (int bit = 31; bit >= 0; --bit) {
      const uint32_t one = (word >> bit) & 1;
      const uint32_t child = Read8(pair + one);
      if (node & (one ? HUFF_LEAF1 : HUFF_LEAF0)) {
        node = root;
        pair = root_pair;
        code_length = 0;
        bool byte_done = true;
        if (byte_units) {
          byte = child;
        } else if (units_in_byte == 0) {
          byte = child;
          units_in_byte = 1;
          byte_done = false;
        } else {
          byte = (byte | (child << 4)) & 0xFF;
          units_in_byte = 0;
        }
        if (byte_done) {
          accumulator |= byte << filled_bits;
          filled_bits += 8;
          if (filled_bits == 32) {
            out.Write(accumulator);
            accumulator = 0;
            filled_bits = 0;
            size -= 4;
          }
        }
      } else {
        if (++code_length >= kMaxHuffmanCodeLength) return;
        node = child;
        pair += 2 * (child & HUFF_OFFSET) + 2;
      }
      if (bit == 0) word = stream.Read();
      if (size < 1) return;
    }
  }
}

// --- differential unfilters ---

void UnfilterDiff8Wram() {
  Header header;
  if (!ReadHeader(header)) return;
  ByteReader in = ReadBytes(header.data);
  ByteStores out(cpu::ArmRegs[1]);
  // The first byte is stored even for a size of 0.
  uint32_t sum = in.Read();
  out.Put(sum);
  for (uint32_t i = 1; i < header.size; ++i) {
    sum = (sum + in.Read()) & 0xFF;
    out.Put(sum);
  }
}

// Whole halfwords only: an odd last byte is neither read nor stored.
void UnfilterDiff8Vram() {
  Header header;
  if (!ReadHeader(header)) return;
  ByteReader in = ReadBytes(header.data);
  HalfwordPairs out(cpu::ArmRegs[1]);
  const uint32_t bytes = header.size & ~1u;
  uint32_t sum = 0;
  for (uint32_t i = 0; i < bytes; ++i) {
    sum = (sum + in.Read()) & 0xFF;
    out.Put(sum);
  }
}

// max(1, size / 2) halfwords: the first is stored even for a size below 2.
void UnfilterDiff16() {
  Header header;
  if (!ReadHeader(header)) return;
  Cursor<16> in(header.data, 2, kPlainReads);
  Cursor<16> out(cpu::ArmRegs[1], 2, kPlainWideStores);
  uint32_t sum = in.Read();
  out.Write(sum);
  for (uint32_t i = 2; i + 2 <= header.size; i += 2) {
    sum = (sum + in.Read()) & 0xFFFF;
    out.Write(sum);
  }
}

// --- BitUnPack ---
// Information record at r2: +0 source length in bytes (16 bits) | +2 source unit width |
//   +3 destination unit width | +4 data offset: 31 add it to zero units too | 30-0 offset
constexpr uint32_t UNPACK_ZERO_UNITS = 1u << 31;
constexpr uint32_t UNPACK_OFFSET = 0x7FFFFFFF;

constexpr bool ValidSourceWidth(uint32_t w) { return w == 1 || w == 2 || w == 4 || w == 8; }
constexpr bool ValidDestWidth(uint32_t w) { return ValidSourceWidth(w) || w == 16 || w == 32; }

// Units are taken from bit 0 of each source byte up and packed into words from bit 0 up;
// they are not cut to the destination width. A partly filled last word is not stored.
void UnpackBits() {
  const uint32_t record = cpu::ArmRegs[2];
  const uint32_t length = Read16(record);
  const uint32_t source_width = Read8(record + 2);
  const uint32_t dest_width = Read8(record + 3);
  const uint32_t offset_word = Read32(record + 4);
  // Other widths would never advance (0) or shift by a negative count: nothing is unpacked.
  if (!ValidSourceWidth(source_width) || !ValidDestWidth(dest_width)) return;
  const uint32_t offset = offset_word & UNPACK_OFFSET;
  const bool offset_zero_units = (offset_word & UNPACK_ZERO_UNITS) != 0;
  const uint32_t mask = 0xFFu >> (8 - source_width);

  ByteReader in = ReadBytes(cpu::ArmRegs[0]);
  Cursor<32> out(cpu::ArmRegs[1], 4, kPlainWideStores);
  uint32_t accumulator = 0;
  uint32_t filled_bits = 0;
  for (uint32_t i = 0; i < length; ++i) {
    const uint32_t byte = in.Read();
    for (uint32_t p = 0; p < 8; p += source_width) {
      uint32_t unit = (byte >> p) & mask;
      if (unit != 0 || offset_zero_units) unit += offset;
      accumulator |= unit << filled_bits;
      filled_bits += dest_width;
      if (filled_bits >= 32) {
        out.Write(accumulator);
        accumulator = 0;
        filled_bits = 0;
      }
    }
  }
}

}  // namespace

void BiosLZ77UnCompWram() { UnpackLz77(ByteStores(cpu::ArmRegs[1])); }
void BiosLZ77UnCompVram() { UnpackLz77(HalfwordPairs(cpu::ArmRegs[1])); }
void BiosRLUnCompWram() { UnpackRunLength(ByteStores(cpu::ArmRegs[1])); }
void BiosRLUnCompVram() { UnpackRunLength(HalfwordPairs(cpu::ArmRegs[1])); }
void BiosHuffUnComp() { UnpackHuffman(); }
void BiosDiff8bitUnFilterWram() { UnfilterDiff8Wram(); }
void BiosDiff8bitUnFilterVram() { UnfilterDiff8Vram(); }
void BiosDiff16bitUnFilter() { UnfilterDiff16(); }
void BiosBitUnPack() { UnpackBits(); }

}  // namespace bios
