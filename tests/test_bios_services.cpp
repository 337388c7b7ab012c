// The native BIOS services: the memory access rules they share (source guard, bus side
// effects, buffers kept whole), CpuSet and CpuFastSet, the decompression and unfilter services,
// BitUnPack, the affine set-up, ArcTan2, MidiKey2Freq and their fast math; and every service
// called once through a real SWI from a tiny ROM in both states.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <vector>

#include "TestMachine.h"
#include "bios/Bios.h"
#include "bios/x86Fastmath.h"
#include "bus/GBAcore.h"
#include "cpu/ARM.h"

using namespace cpu;

namespace {

// SWI call numbers.
constexpr uint32_t kArcTan = 0x09, kArcTan2 = 0x0A, kGetBiosChecksum = 0x0D;
constexpr uint32_t kCpuSet = 0x0B, kCpuFastSet = 0x0C;
constexpr uint32_t kBgAffineSet = 0x0E, kObjAffineSet = 0x0F, kBitUnPack = 0x10;
constexpr uint32_t kLz77Wram = 0x11, kLz77Vram = 0x12, kHuffUnComp = 0x13;
constexpr uint32_t kRlWram = 0x14, kRlVram = 0x15;
constexpr uint32_t kDiff8Wram = 0x16, kDiff8Vram = 0x17, kDiff16 = 0x18;
constexpr uint32_t kMidiKey2Freq = 0x1F;

// CpuSet / CpuFastSet control bits.
constexpr uint32_t kWords = 1 << 26;
constexpr uint32_t kFixedSource = 2 << 23, kDecrementSource = 1 << 23;
constexpr uint32_t kDecrementDest = 1 << 21;

constexpr uint32_t kEwram = 0x02000000, kIwram = 0x03000000, kVram = 0x06000000;
constexpr uint32_t kRom = 0x08000000;

// Calls a service as the dispatcher does and checks the register convention: r1-r14 keep
// their values and r0 too unless the service returns a result. Returns r0.
class ServiceTest : public MachineTest {
 protected:
  static uint32_t Call(uint32_t number, std::initializer_list<uint32_t> args,
                       bool returns_result = false) {
    uint32_t regs[15];
    for (uint32_t r = 0; r < 15; ++r) regs[r] = 0x5A000000 + r;
    uint32_t r = 0;
    for (uint32_t a : args) regs[r++] = a;
    std::memcpy(ArmRegs, regs, sizeof regs);
    bios::DispatchSwi(number << 16);
    for (r = returns_result ? 1 : 0; r < 15; ++r) {
      EXPECT_EQ(ArmRegs[r], regs[r]) << "call " << number << " changed r" << r;
    }
    return ArmRegs[0];
  }
  static void PutBytes(uint32_t address, const std::vector<uint8_t>& bytes) {
    std::memcpy(Host(address), bytes.data(), bytes.size());
  }
  static std::vector<uint8_t> Bytes(uint32_t address, size_t count) {
    return std::vector<uint8_t>(Host(address), Host(address) + count);
  }
  // A compressed-data header: the output size and the type nibble.
  static std::vector<uint8_t> Header(uint32_t size, uint8_t type) {
    return {type, static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
            static_cast<uint8_t>(size >> 16)};
  }
  static std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
  // ROM bytes that differ from each other and from the fills (ROM starts as 0xFF).
  static void FillRomPattern(uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; ++i) bus::RomBuffer[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  }
};

// --- access rules shared by the services ---

class ServiceAccess : public ServiceTest {};

TEST_F(ServiceAccess, SourceGuardRefusesTheBiosArea) {
  struct Case {
    const char* fault;
    uint32_t source;
    uint32_t count;
    bool runs;
  } cases[] = {
      {"a BIOS source copied", 0x00000100, 4, false},
      {"an end below work RAM accepted", 0x01FFFFF0, 2, false},
      {"work RAM refused", 0x02000000, 4, true},
      {"an end wrapping below 0x02000000 of the next 256 MB accepted", 0x0FFFFFF0, 8, false},
      {"ROM refused", 0x08000000, 4, true},
  };
  for (const Case& c : cases) {
    std::memset(Host(kIwram), 0xEE, 16);
    PutWords(kEwram, {0x11111111, 0x22222222});
    Call(kCpuSet, {c.source, kIwram, kWords | c.count});
    EXPECT_EQ(Host(kIwram)[0] != 0xEE, c.runs) << c.fault;
  }
  // The decompression services guard the stream behind their header the same way.
  PutBytes(kEwram, Concat(Header(4, 0x30), {0x81, 0x42}));
  std::memset(Host(kIwram), 0xEE, 8);
  Call(kRlWram, {0x01FFFFF8, kIwram});
  EXPECT_EQ(Host(kIwram)[0], 0xEE) << "a stream at 0x01FFFFFC unpacked";
  Call(kRlWram, {kEwram, kIwram});
  EXPECT_EQ(Bytes(kIwram, 5), (std::vector<uint8_t>{0x42, 0x42, 0x42, 0x42, 0xEE}));
}

// A word stored by a service into I/O is two halfword register writes, low half first, with
// their side effects: here the control half of DMA3 starts an immediate transfer.
TEST_F(ServiceAccess, WordStoreIntoDmaRegistersStartsTheChannel) {
  PutWords(kEwram + 0x100, {0xA1A1A1A1, 0xB2B2B2B2, 0xC3C3C3C3, 0xD4D4D4D4});
  // DMA3SAD, DMA3DAD, DMA3CNT (4 words, enable, 32-bit units).
  PutWords(kEwram, {kEwram + 0x100, kIwram + 0x40, 0x84000004});
  Call(kCpuSet, {kEwram, 0x040000D4, kWords | 3});
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(bus::Load32(Host(kIwram + 0x40 + 4 * i)), 0xA1A1A1A1u + 0x11111111u * i) << i;
  }
  EXPECT_EQ(bus::RegDmaCntH[3] & 0x8000, 0u) << "the immediate transfer ran and ended";
}

// Reads follow the bus: a service outside the BIOS reading the BIOS area sees the latch
// (0xE129F000), not BIOS memory (0xFFFFFFFF at offset 4 after the direct boot).
TEST_F(ServiceAccess, BiosReadsGiveTheLatch) {
  ASSERT_EQ(bus::Load32(bus::BiosMemory + 4), 0xFFFFFFFFu);
  JumpArm(kRom);
  // MidiKey2Freq reads its rate at r0 + 4; key 168 halves it.
  EXPECT_EQ(Call(kMidiKey2Freq, {0, 168, 0}, true), 0xE129F000u / 2);
}

// Sizes and counts at their largest, with destinations near the end of a memory: every unit
// lands inside the region's mirror (AddressSanitizer watches the buffers).
TEST_F(ServiceAccess, HugeOutputsStayInsideTheirBuffers) {
  // ROM holds 0xFF: for run-length that is endless runs of 130 bytes 0xFF, for LZ77 endless
  // 18-byte back-references 4096 bytes back.
  std::memset(bus::RomBuffer, 0xFF, 0x400000);
  PutBytes(kRom, Header(0xFFFFFF, 0x30));
  Call(kRlWram, {kRom, kIwram + 0x7FF0});
  EXPECT_EQ(Host(kIwram)[0], 0xFF) << "the output wrapped inside IWRAM";
  Call(kRlVram, {kRom, kVram + 0x17FF0});
  EXPECT_EQ(Host(kVram)[0], 0xFF);
  std::memset(Host(kIwram), 0x00, bus::kIwramSize);
  PutBytes(kRom, Header(0xFFFFFF, 0x10));
  Call(kLz77Wram, {kRom, kIwram + 0x7FFF});
  Call(kLz77Vram, {kRom, kVram + 0x1FFFF});
  PutWords(kEwram, {0x12345678});
  Call(kCpuFastSet, {kEwram, kIwram + 0x7FFC, kFixedSource | 0x1FFFFF});
  EXPECT_EQ(bus::Load32(Host(kIwram)), 0x12345678u);
  Call(kCpuSet, {kEwram, kIwram + 0x7FFF, kFixedSource | 0x1FFFFF});
  EXPECT_EQ(bus::Load16(Host(kIwram + 0x7FFE)), 0x5678u);
}

// --- CpuSet and CpuFastSet ---

class CpuSet : public ServiceTest {};

// Copies from ROM and fills from a word in IWRAM into EWRAM (0xEE beforehand).
TEST_F(CpuSet, CopiesAndFillsAtBothWidths) {
  struct Case {
    const char* fault;
    uint32_t control;
    uint32_t bytes;  // expected to change
  } cases[] = {
      {"a count of 0 moves something", kWords | 0, 0},
      {"one word copied wrong", kWords | 1, 4},
      {"count bits 16-20 dropped (0x10000 words, all of EWRAM)", kWords | 0x10000, 0x40000},
      {"a count of 0 halfwords moves something", 0, 0},
      {"one halfword copied wrong", 1, 2},
      {"count bits 16-20 dropped (0x10000 halfwords)", 0x10000, 0x20000},
      {"a word fill wrong", kWords | kFixedSource | 1, 4},
      {"a 0x10000-word clear of work RAM dropped", kWords | kFixedSource | 0x10000, 0x40000},
      {"a halfword fill wrong", kFixedSource | 3, 6},
      {"a 0x10000-halfword fill dropped", kFixedSource | 0x10000, 0x20000},
  };
  FillRomPattern(0x40000);
  PutWords(kIwram, {0x12345678});
  for (const Case& c : cases) {
    std::memset(bus::EwramBuffer, 0xEE, 0x40000);
    const bool fill = (c.control & kFixedSource) != 0;
    Call(kCpuSet, {fill ? kIwram : kRom, kEwram, c.control});
    const uint32_t unit = (c.control & kWords) ? 4 : 2;
    for (uint32_t i = 0; i < c.bytes; ++i) {
      const uint8_t want = fill ? Host(kIwram)[i % unit] : bus::RomBuffer[i];
      ASSERT_EQ(bus::EwramBuffer[i], want) << c.fault << " at " << i;
    }
    if (c.bytes < 0x40000) {
      EXPECT_EQ(bus::EwramBuffer[c.bytes], 0xEE) << c.fault << ": overrun";
    }
  }
}

TEST_F(CpuSet, AddressControlAndAlignment) {
  // 32-bit units: both addresses are aligned down (0x02000002 and 0x03000003).
  PutWords(kEwram, {0x11223344, 0x55667788});
  Call(kCpuSet, {kEwram + 2, kIwram + 3, kWords | 2});
  EXPECT_EQ(bus::Load32(Host(kIwram)), 0x11223344u);
  EXPECT_EQ(bus::Load32(Host(kIwram + 4)), 0x55667788u);

  // A halfword fill with a decrementing destination moves down by 2.
  PutHalves(kEwram, {0xBEEF});
  std::memset(Host(kIwram), 0, 16);
  Call(kCpuSet, {kEwram, kIwram + 8, kFixedSource | kDecrementDest | 3});
  EXPECT_EQ(bus::Load32(Host(kIwram + 4)), 0xBEEFBEEFu);
  EXPECT_EQ(bus::Load16(Host(kIwram + 8)), 0xBEEFu);
  EXPECT_EQ(bus::Load16(Host(kIwram + 2)), 0u) << "more than three halfwords";
  EXPECT_EQ(bus::Load16(Host(kIwram + 10)), 0u) << "the destination went up";

  // Unit by unit: an increasing copy onto an overlapping higher address repeats the first.
  PutWords(kEwram, {0xA, 0xB, 0xC, 0xD, 0xE});
  Call(kCpuSet, {kEwram, kEwram + 4, kWords | 4});
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(bus::Load32(Host(kEwram + 4 * i)), 0xAu) << i;
}

class CpuFastSet : public ServiceTest {};

TEST_F(CpuFastSet, MovesWholeGroupsOfEight) {
  struct Case {
    uint32_t count, words;
  } cases[] = {
      {0, 0},              // a zero count moves a group anyway
      {1, 8},              // the count is not rounded up to a group
      {8, 8},              // one group too many
      {9, 16},             // the partial second group dropped
      {0x10000, 0x10000},  // count bits 16-20 dropped
  };
  FillRomPattern(0x40000);
  for (const Case& c : cases) {
    std::memset(bus::EwramBuffer, 0xEE, 0x40000);
    Call(kCpuFastSet, {kRom + 2, kEwram + 1, c.count});  // aligned down, both
    EXPECT_EQ(std::memcmp(bus::EwramBuffer, bus::RomBuffer, 4 * c.words), 0) << c.count;
    if (c.words < 0x10000) {
      EXPECT_EQ(bus::EwramBuffer[4 * c.words], 0xEE) << c.count;
    }
  }
}

// A decrementing source steps 4 bytes down within and across the groups; a fixed one is a fill.
TEST_F(CpuFastSet, SourceControl) {
  FillRomPattern(0x100);
  Call(kCpuFastSet, {kRom + 0x80, kIwram, kDecrementSource | 16});
  for (uint32_t i = 0; i < 16; ++i) {
    EXPECT_EQ(bus::Load32(Host(kIwram + 4 * i)), bus::Load32(bus::RomBuffer + 0x80 - 4 * i)) << i;
  }
  PutWords(kEwram, {0xCAFEF00D});
  Call(kCpuFastSet, {kEwram, kIwram, kFixedSource | 9});
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(bus::Load32(Host(kIwram + 4 * i)), 0xCAFEF00Du);
}

// --- decompression ---

struct StreamCase {
  const char* fault;
  uint32_t service;
  std::vector<uint8_t> stream;  // header included
  std::vector<uint8_t> out;     // the destination afterwards (0x99 where nothing was stored)
};

// Runs each case with the stream in ROM and the destination (0x99 beforehand) in EWRAM or VRAM.
class Decompression : public ServiceTest {
 protected:
  static void Run(const std::vector<StreamCase>& cases) {
    for (const StreamCase& c : cases) {
      const bool vram = c.service == kLz77Vram || c.service == kRlVram || c.service == kDiff8Vram;
      const uint32_t dest = vram ? kVram : kEwram;
      std::memset(Host(dest), 0x99, 0x200);
      PutBytes(kRom, c.stream);
      Call(c.service, {kRom, dest});
      EXPECT_EQ(Bytes(dest, c.out.size()), c.out) << c.fault;
    }
  }
};

std::vector<uint8_t> Repeat(uint8_t byte, size_t n) { return std::vector<uint8_t>(n, byte); }

std::vector<uint8_t> Counting(uint8_t first, size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i);
  return v;
}

TEST_F(Decompression, Lz77) {
  const uint8_t kBackRef18Disp0[] = {0xF0, 0x00};
  Run({
      {"a back-reference 1 byte back does not repeat the byte just written (Wram)", kLz77Wram,
       Concat(Header(19, 0x10), {0x40, 0x41, kBackRef18Disp0[0], kBackRef18Disp0[1]}),
       Concat(Repeat(0x41, 19), {0x99})},
      {"output does not stop inside a back-reference", kLz77Wram,
       Concat(Header(5, 0x10), {0x40, 0x41, 0xF0, 0x00}), Concat(Repeat(0x41, 5), {0x99})},
      {"a back-reference 3 back copies the wrong bytes",
       kLz77Wram,
       Concat(Header(6, 0x10), {0x10, 'a', 'b', 'c', 0x00, 0x02}),
       {'a', 'b', 'c', 'a', 'b', 'c', 0x99}},
      {"the second flag byte misread", kLz77Wram,
       Concat(Header(10, 0x10), Concat({0x00}, Concat(Counting('0', 8), {0x00, '8', '9'}))),
       Concat(Counting('0', 10), {0x99})},
      {"any type nibble is not decoded as LZ77",
       kLz77Wram,
       Concat(Header(2, 0x30), {0x00, 'x', 'y'}),
       {'x', 'y', 0x99}},
      {"the odd last byte of the Vram form stored",
       kLz77Vram,
       Concat(Header(5, 0x10), {0x00, 'A', 'B', 'C', 'D', 'E'}),
       {'A', 'B', 'C', 'D', 0x99}},
      // The waiting first byte of a pair is not in memory yet: a back-reference 1 byte back
      // reads the old content there.
      {"the Vram form reads the waiting byte instead of memory",
       kLz77Vram,
       Concat(Header(4, 0x10), {0x40, 0x41, 0x00, 0x00}),
       {0x41, 0x99, 0x99, 0x99, 0x99}},
      {"a size of 0 stores something", kLz77Wram, Concat(Header(0, 0x10), {0x00, 'z'}), {0x99}},
  });
}

TEST_F(Decompression, RunLength) {
  const std::vector<uint8_t> literals128 = Counting(0x40, 128);
  const std::vector<uint8_t> all =
      Concat(Concat(Concat(Repeat(0x11, 3), Repeat(0x22, 130)), {0x33}), literals128);
  const std::vector<uint8_t> stream =
      Concat({0x80, 0x11, 0xFF, 0x22, 0x00, 0x33, 0x7F}, literals128);
  Run({
      {"runs of 3 and 130, literal groups of 1 and 128 misdecoded (Wram)", kRlWram,
       Concat(Header(262, 0x30), stream), Concat(all, {0x99})},
      {"runs and literal groups misdecoded (Vram)", kRlVram, Concat(Header(262, 0x30), stream),
       Concat(all, {0x99, 0x99})},
      {"output does not stop inside a run", kRlWram, Concat(Header(7, 0x30), stream),
       Concat(Concat(Repeat(0x11, 3), Repeat(0x22, 4)), {0x99})},
      {"the odd last byte of the Vram form stored (size 7)", kRlVram,
       Concat(Header(7, 0x30), stream), Concat(Concat(Repeat(0x11, 3), Repeat(0x22, 3)), {0x99})},
  });
}

TEST_F(Decompression, Huffman) {
  // 4-bit units, a root whose children are the leaves 1 (bit 0) and 2 (bit 1); T = 1. The
  // units 1 2 2 1 1 1 2 2 (bits 0 1 1 0 0 0 1 1) pair into the bytes 0x21 0x12 0x11 0x22.
  const std::vector<uint8_t> four_bit =
      Concat(Header(4, 0x24), {0x01, 0xC0, 0x01, 0x02, 0x00, 0x00, 0x00, 0x63});
  // 8-bit units: A = 0, B = 10, C = 11 (root: 0-child leaf, 1-child a node with two leaves);
  // T = 3 (two bytes of padding keep the stream word-aligned).
  const std::vector<uint8_t> tree8 = {0x03, 0x80, 'A', 0xC0, 'B', 'C', 0x00, 0x00};
  Run({
      {"4-bit units misassembled", kHuffUnComp, four_bit, {0x21, 0x12, 0x11, 0x22, 0x99}},
      {"8-bit codes of two levels misdecoded (ABCA = 0 10 11 0)",
       kHuffUnComp,
       Concat(Concat(Header(4, 0x28), tree8), {0x00, 0x00, 0x00, 0x58}),
       {'A', 'B', 'C', 'A', 0x99}},
      {"the second stream word not read (20 x C = 40 bits)", kHuffUnComp,
       Concat(Concat(Header(20, 0x28), tree8), {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0xFF}),
       Concat(Repeat('C', 20), {0x99})},
      {"a size of 1 does not store one whole word",
       kHuffUnComp,
       Concat(Concat(Header(1, 0x28), tree8), {0x00, 0x00, 0x00, 0x58}),
       {'A', 'B', 'C', 'A', 0x99}},
  });
}

// Every node an inner node, in zeroed work RAM: a code would walk on through the memory map
// for millions of bits and then decode whatever bytes it met. Decoding stops at the first
// code longer than any tree table can hold.
TEST_F(Decompression, HuffmanTreeWithoutLeavesStops) {
  std::memset(bus::EwramBuffer, 0, 0x40000);
  PutBytes(kEwram, Concat(Header(0xFFFFFF, 0x28), {0x01, 0x00, 0x00, 0x00}));
  std::memset(Host(kIwram), 0x99, 16);
  Call(kHuffUnComp, {kEwram, kIwram});
  EXPECT_EQ(Bytes(kIwram, 16), Repeat(0x99, 16));
}

TEST_F(Decompression, DifferentialUnfilters) {
  const std::vector<uint8_t> deltas8 = {0x10, 0x01, 0xFF, 0x05, 0x02};
  const std::vector<uint8_t> deltas16 = {0x00, 0x10, 0x01, 0x00, 0xFF, 0xFF, 0x00, 0x80};
  Run({
      {"8-bit sums wrong or not wrapping (Wram)",
       kDiff8Wram,
       Concat(Header(4, 0x81), deltas8),
       {0x10, 0x11, 0x10, 0x15, 0x99}},
      {"a size of 0 does not store the first byte (Wram)",
       kDiff8Wram,
       Concat(Header(0, 0x81), deltas8),
       {0x10, 0x99}},
      {"the odd last byte of the Vram form stored (size 5)",
       kDiff8Vram,
       Concat(Header(5, 0x81), deltas8),
       {0x10, 0x11, 0x10, 0x15, 0x99}},
      {"a size of 1 stores something (Vram)",
       kDiff8Vram,
       Concat(Header(1, 0x81), deltas8),
       {0x99, 0x99}},
      {"16-bit sums wrong or not wrapping",
       kDiff16,
       Concat(Header(8, 0x82), deltas16),
       {0x00, 0x10, 0x01, 0x10, 0x00, 0x10, 0x00, 0x90, 0x99}},
      {"a size of 0 does not store the first halfword (16-bit)",
       kDiff16,
       Concat(Header(0, 0x82), deltas16),
       {0x00, 0x10, 0x99}},
  });
}

// --- BitUnPack ---

class BitUnPack : public ServiceTest {};

TEST_F(BitUnPack, UnitsWidthsAndOffset) {
  struct Case {
    const char* fault;
    std::vector<uint8_t> source;
    uint8_t source_width, dest_width;
    uint32_t offset_word;
    std::vector<uint32_t> out;  // words; 0x99999999 = not stored
  } cases[] = {
      // 0xB2 = units 0 1 0 0 1 1 0 1 from bit 0.
      {"the offset not added to non-zero units", {0xB2}, 1, 4, 0x00000001, {0x20220020}},
      {"bit 31 does not add the offset to zero units too", {0xB2}, 1, 4, 0x80000001, {0x21221121}},
      {"8 to 32 bits wrong", {0x01, 0xFF, 0x00}, 8, 32, 0x100, {0x101, 0x1FF, 0x0, 0x99999999}},
      {"2 to 8 bits wrong", {0xE4}, 2, 8, 0, {0x03020100, 0x99999999}},
      {"a partly filled last word stored", {0xFF}, 4, 8, 0, {0x99999999}},
      {"a source width of 0 accepted", {0xFF}, 0, 8, 0, {0x99999999}},
      {"a source width of 3 accepted", {0xFF}, 3, 8, 0, {0x99999999}},
      {"a source width of 16 accepted", {0xFF, 0xFF, 0xFF, 0xFF}, 16, 32, 0, {0x99999999}},
      {"a destination width of 0 accepted", {0xFF}, 8, 0, 0, {0x99999999}},
      {"a destination width of 64 accepted", {0xFF}, 8, 64, 0, {0x99999999}},
  };
  for (const Case& c : cases) {
    std::memset(Host(kIwram), 0x99, 32);
    PutBytes(kEwram, c.source);
    PutHalves(kEwram + 0x100, {static_cast<uint16_t>(c.source.size())});
    PutBytes(kEwram + 0x102, {c.source_width, c.dest_width});
    PutWords(kEwram + 0x104, {c.offset_word});
    Call(kBitUnPack, {kEwram, kIwram, kEwram + 0x100});
    for (size_t i = 0; i < c.out.size(); ++i) {
      EXPECT_EQ(bus::Load32(Host(kIwram + 4 * static_cast<uint32_t>(i))), c.out[i])
          << c.fault << ", word " << i;
    }
  }
}

// --- affine set-up ---

class BgAffineSet : public ServiceTest {};

// All records in one call, so the 20- and 16-byte strides are covered too.
TEST_F(BgAffineSet, MatrixAndReferencePoint) {
  struct Case {
    const char* fault;
    uint32_t ox, oy;
    int16_t cx, cy, sx, sy;
    uint16_t angle;
    uint16_t pa, pb, pc, pd;
    uint32_t x, y;
  } cases[] = {
      {"angle 0 wrong", 0x1000, 0x2000, 8, 4, 0x100, 0x100, 0x0000,  //
       0x0100, 0x0000, 0x0000, 0x0100, 0x0800, 0x1C00},
      {"a quarter turn wrong", 0x1000, 0x2000, 8, 4, 0x100, 0x100, 0x4000,  //
       0x0000, 0xFF00, 0x0100, 0x0000, 0x1400, 0x1800},
      {"bits 0-7 of the angle used", 0x1000, 0x2000, 8, 4, 0x100, 0x100, 0x40FF,  //
       0x0000, 0xFF00, 0x0100, 0x0000, 0x1400, 0x1800},
      {"a half turn wrong", 0x1000, 0x2000, 8, 4, 0x100, 0x100, 0x8000,  //
       0xFF00, 0x0000, 0x0000, 0xFF00, 0x1800, 0x2400},
      {"three quarters wrong", 0x1000, 0x2000, 8, 4, 0x100, 0x100, 0xC000,  //
       0x0000, 0x0100, 0xFF00, 0x0000, 0x0C00, 0x2800},
      {"negative scale or centre read unsigned", 0x1000, 0x2000, -8, -4, -0x100, 0x200, 0, 0xFF00,
       0x0000, 0x0000, 0x0200, 0x0800, 0x2800},
      {"a flip at an eighth turn read unsigned", 0, 0, 0, 0, -0x100, 0x100, 0x2000,  //
       0xFF4A, 0x00B6, 0x00B5, 0x00B5, 0, 0},
  };
  uint32_t record = kEwram;
  for (const Case& c : cases) {
    PutWords(record, {c.ox, c.oy});
    PutHalves(record + 8,
              {static_cast<uint16_t>(c.cx), static_cast<uint16_t>(c.cy),
               static_cast<uint16_t>(c.sx), static_cast<uint16_t>(c.sy), c.angle, 0xFFFF});
    record += 20;
  }
  Call(kBgAffineSet, {kEwram, kIwram, static_cast<uint32_t>(std::size(cases))});
  uint32_t out = kIwram;
  for (const Case& c : cases) {
    EXPECT_EQ(bus::Load16(Host(out)), c.pa) << c.fault;
    EXPECT_EQ(bus::Load16(Host(out + 2)), c.pb) << c.fault;
    EXPECT_EQ(bus::Load16(Host(out + 4)), c.pc) << c.fault;
    EXPECT_EQ(bus::Load16(Host(out + 6)), c.pd) << c.fault;
    EXPECT_EQ(bus::Load32(Host(out + 8)), c.x) << c.fault;
    EXPECT_EQ(bus::Load32(Host(out + 12)), c.y) << c.fault;
    out += 16;
  }
}

TEST_F(BgAffineSet, CountZeroOrNegativeWritesNothing) {
  PutWords(kEwram, {0x1000, 0x2000, 0, 0x01000100, 0});
  for (uint32_t count : {0u, 0xFFFFFFFFu, 0x80000000u}) {
    std::memset(Host(kIwram), 0x99, 16);
    Call(kBgAffineSet, {kEwram, kIwram, count});
    EXPECT_EQ(Bytes(kIwram, 16), Repeat(0x99, 16)) << count;
  }
}

class ObjAffineSet : public ServiceTest {};

// Two records (scale 1 at a quarter turn, then scale -2 at angle 0), parameters r3 apart.
TEST_F(ObjAffineSet, ParametersLandStrideApart) {
  PutHalves(kEwram, {0x100, 0x100, 0x4000, 0xFFFF, 0xFE00, 0xFE00, 0x0000, 0xFFFF});
  const uint16_t want[8] = {0x0000, 0xFF00, 0x0100, 0x0000, 0xFE00, 0x0000, 0x0000, 0xFE00};
  // Packed: eight halfwords in a row.
  std::memset(Host(kIwram), 0x99, 32);
  Call(kObjAffineSet, {kEwram, kIwram, 2, 2});
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(bus::Load16(Host(kIwram + 2 * i)), want[i]) << i;
  EXPECT_EQ(bus::Load16(Host(kIwram + 16)), 0x9999u) << "a third record";
  // OAM's parameter slots: offsets 6, 14, 22, 30 of each 32-byte group; the attributes between
  // them stay.
  std::memset(bus::OamBuffer, 0x55, 64);
  Call(kObjAffineSet, {kEwram, 0x07000006, 2, 8});
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(bus::Load16(bus::OamBuffer + 6 + 8 * i), want[i]) << i;
  EXPECT_EQ(bus::Load16(bus::OamBuffer + 0), 0x5555u);
  EXPECT_EQ(bus::Load16(bus::OamBuffer + 8), 0x5555u);
}

// A hostile count: 65536 records at most, so one SWI cannot hold the host for minutes. With r3 = 0
// every parameter of every record lands on one halfword, which keeps the last record's PD;
// records 32767 and 65535 sit at the end of work RAM, 0 and 65536 at its start (a mirror).
TEST_F(ObjAffineSet, CountIsCutAtTheRecordLimit) {
  std::memset(bus::EwramBuffer, 0, 0x40000);
  PutHalves(kEwram, {0, 0x200, 0});            // PD 0x200
  PutHalves(kEwram + 0x3FFF8, {0, 0x100, 0});  // PD 0x100
  for (uint32_t count : {0x10001u, 0xFFFFFFFFu}) {
    std::memset(Host(kIwram), 0x99, 2);
    Call(kObjAffineSet, {kEwram, kIwram, count, 0});
    EXPECT_EQ(bus::Load16(Host(kIwram)), 0x100u) << count;
  }
  // BgAffineSet likewise, from work RAM filled with one byte, so that every record is alike.
  std::memset(bus::EwramBuffer, 0x11, 0x40000);
  Call(kBgAffineSet, {kEwram, kVram, 1});
  Call(kBgAffineSet, {kEwram, kIwram, 0x7FFFFFFF});
  EXPECT_EQ(Bytes(kIwram, 16), Bytes(kVram, 16));
}

// --- arithmetic ---

class ArcTan : public ServiceTest {};

// r0 = tan(a) in 1.14 fixed point; the angle has 0x4000 per quarter turn.
TEST_F(ArcTan, AnglesOfKnownTangents) {
  struct Case {
    const char* fault;
    uint32_t tangent, angle;
  } cases[] = {
      {"tan 0 not angle 0", 0, 0},
      {"tan 1 not an eighth turn", 0x4000, 0x2000},
      {"tan -1 not minus an eighth (signed input)", 0xFFFFC000, 0xFFFFE000},
      {"tan 0.5 off the polynomial's value", 0x2000, 0x12E4},
      {"tan 0.25 off the polynomial's value", 0x1000, 0x09FB},
  };
  for (const Case& c : cases) EXPECT_EQ(Call(kArcTan, {c.tangent}, true), c.angle) << c.fault;
  // Any r0 is taken: the fixed-point steps wrap like the ARM's, without host overflow.
  Call(kArcTan, {0x80000000}, true);
  Call(kArcTan, {0x7FFFFFFF}, true);
}

class GetBiosChecksum : public ServiceTest {};

TEST_F(GetBiosChecksum, ReportsTheConsolesValue) {
  EXPECT_EQ(Call(kGetBiosChecksum, {}, true), 0xBAAE187Fu);
}

class ArcTan2 : public ServiceTest {};

TEST_F(ArcTan2, ExactAngles) {
  struct Case {
    const char* fault;
    uint32_t r0, r1, angle;
  } cases[] = {
      {"x = 0, y = 0 wrong", 0, 0, 0x4000},
      {"x = 0, y < 0 wrong", 0, 0xFFFF, 0xC000},
      {"the positive x axis wrong", 1, 0, 0x0000},
      {"an eighth turn wrong", 0x4000, 0x4000, 0x2000},
      {"minus an eighth wrong", 0x4000, 0xC000, 0xE000},
      {"the negative x axis not a half turn", 0xFFFF, 0, 0x8000},
      {"(-x, y) not in the second quadrant", 0xC000, 0x4000, 0x6000},
      {"(-x, -y) the same angle as (x, y)", 0xC000, 0xC000, 0xA000},
      {"(-1, -1) not five eighths", 0xFFFF, 0xFFFF, 0xA000},
      {"bits 16-31 of x used", 0x00010000, 5, 0x4000},
      {"bits 16-31 of y used", 0x4000, 0xFFFF4000, 0x2000},
  };
  for (const Case& c : cases) EXPECT_EQ(Call(kArcTan2, {c.r0, c.r1}, true), c.angle) << c.fault;
}

// One vector in each octant (and on the boundaries between them), against the exact angle:
// the table's steps keep the result within one unit.
TEST_F(ArcTan2, EveryOctantWithinOneUnit) {
  const int32_t vectors[][2] = {{100, 30},   {30, 100},   {-30, 100},  {-100, 30},
                                {-100, -30}, {-30, -100}, {30, -100},  {100, -30},
                                {7, 7},      {-7, 7},     {-7, -7},    {7, -7},
                                {32767, 1},  {1, 32767},  {-32768, 1}, {-1, -32768}};
  for (const auto& v : vectors) {
    const double exact = std::atan2(v[1], v[0]) / (2 * M_PI) * 65536.0;
    const int32_t want = static_cast<int32_t>(std::lround(exact)) & 0xFFFF;
    const uint32_t got =
        Call(kArcTan2, {static_cast<uint32_t>(v[0]) & 0xFFFF, static_cast<uint32_t>(v[1]) & 0xFFFF},
             true);
    const int32_t diff = ((static_cast<int32_t>(got) - want + 0x8000) & 0xFFFF) - 0x8000;
    EXPECT_LE(std::abs(diff), 1) << "(" << v[0] << ", " << v[1] << ") gave " << std::hex << got;
  }
}

class MidiKey2Freq : public ServiceTest {};

TEST_F(MidiKey2Freq, RateByKey) {
  struct Case {
    const char* fault;
    uint32_t rate, key, fine, want;
  } cases[] = {
      {"key 180 does not play at the sample's own rate", 13379, 180, 0, 13379},
      {"an octave down not halved, or 6689.5 not rounded to even", 13379, 168, 0, 6690},
      {"an octave up not doubled", 13379, 192, 0, 26758},
      {"two octaves down wrong", 44100, 156, 0, 11025},
      {"the fine adjustment (12 keys in 1/256 steps) not counted", 13379, 168, 12 * 256, 13379},
      // The rate converts as signed plus 2^32 (0x80000081 -> 2^31), not directly (2^31 + 256).
      {"the rate converted directly as unsigned", 0x80000081, 168, 0, 0x40000000},
      {"a result of 2^31 or more not 0x80000000", 0xFFFFFFFF, 180, 0, 0x80000000},
  };
  for (const Case& c : cases) {
    PutWords(kEwram, {0, c.rate});
    EXPECT_EQ(Call(kMidiKey2Freq, {kEwram, c.key, c.fine}, true), c.want) << c.fault;
  }
  // A half step up: 13379 x 2^(1/12) = 14174.5; the power's approximation is good to a unit.
  PutWords(kEwram, {0, 13379});
  EXPECT_NEAR(static_cast<double>(Call(kMidiKey2Freq, {kEwram, 181, 0}, true)), 14174.5, 1.0);
}

TEST(FastMath, ConversionsAndPower) {
  EXPECT_EQ(bios::SingleFromUnsigned(5), 5.0f);
  EXPECT_EQ(bios::SingleFromUnsigned(0x80000081), 2147483648.0f) << "two roundings";
  EXPECT_EQ(bios::SingleFromUnsigned(0xFFFFFFFF), 4294967296.0f);
  struct Case {
    double in;
    uint32_t out;
  } rounding[] = {
      {2.5, 2},
      {3.5, 4},
      {-2.5, 0xFFFFFFFE},
      {2147483647.4, 0x7FFFFFFF},
      {2147483647.5, 0x80000000},
      {-2147483648.0, 0x80000000},
      {-3e9, 0x80000000},
      {INFINITY, 0x80000000},
      {NAN, 0x80000000},
  };
  for (const Case& c : rounding) EXPECT_EQ(bios::RoundToInt32(c.in), c.out) << c.in;
  EXPECT_EQ(bios::FastPowF(0.0f, 1.0f), 0.0f);
  EXPECT_EQ(bios::FastPowF(-2.0f, 1.0f), 0.0f);
  EXPECT_EQ(bios::FastPowF(2.0f, 0.0f), 1.0f);
  EXPECT_EQ(bios::FastPowF(2.0f, 3.0f), 8.0f);
  // The rational exponential is good to about 5 millionths.
  EXPECT_NEAR(bios::FastPowF(2.0f, 0.5f), 1.41421356f, 1e-5f);
  EXPECT_NEAR(bios::FastPowF(2.0f, -4.25f), 0.0525556f, 5e-7f);
  EXPECT_EQ(bios::FastPowF(2.0f, -127.3f), 0.0f) << "the lowest exponent field is 0";
  EXPECT_NEAR(bios::FastAtan2F(1.0f, 1.0f), 0.78539818f, 1e-7f);
  EXPECT_NEAR(bios::FastAtan2F(-3.0f, 1.0f), -1.2490458f, 1e-4f);
}

// --- every service once through SWI, from a tiny ROM, in ARM and THUMB state ---

class ServiceCall : public ServiceTest {};

// The SWI sits in ROM; the arguments are loaded into r0-r3 and r4-r12 hold markers. After the
// one instruction, r1-r12 are unchanged, r0 holds the result (or is unchanged), the program
// continues after the SWI in the same mode and state, and memory shows the service's work.
TEST_F(ServiceCall, EveryServiceThroughSwiInBothStates) {
  struct Case {
    const char* name;
    uint32_t number;
    uint32_t r0, r1, r2, r3;
    std::function<void()> setup;
    std::function<bool()> done;  // the effect is there (r0 checked by `result` when set)
    bool has_result;
    uint32_t result;
  };
  const auto word_at = [](uint32_t a) { return bus::Load32(Host(a)); };
  const auto half_at = [](uint32_t a) { return bus::Load16(Host(a)); };
  const Case cases[] = {
      {"ArcTan2", kArcTan2, 0x4000, 0x4000, 0, 0, [] {}, [] { return true; }, true, 0x2000},
      {"CpuSet", kCpuSet, kEwram, kIwram, kWords | 2, 0,
       [] {
         PutWords(kEwram, {1, 2});
       },
       [&] { return word_at(kIwram) == 1 && word_at(kIwram + 4) == 2; }, false, 0},
      {"CpuFastSet", kCpuFastSet, kEwram, kIwram, 8, 0, [] { PutWords(kEwram + 28, {0x77}); },
       [&] { return word_at(kIwram + 28) == 0x77; }, false, 0},
      {"BgAffineSet", kBgAffineSet, kEwram, kIwram, 1, 0,
       [] {
         PutWords(kEwram, {0x1000, 0x2000, 0x00040008, 0x01000100, 0});
       },
       [&] { return word_at(kIwram) == 0x100 && word_at(kIwram + 8) == 0x800; }, false, 0},
      {"ObjAffineSet", kObjAffineSet, kEwram, kIwram, 1, 2,
       [] {
         PutWords(kEwram, {0x01000100, 0});
       },
       [&] { return word_at(kIwram) == 0x100 && word_at(kIwram + 4) == 0x01000000; }, false, 0},
      {"BitUnPack", kBitUnPack, kEwram, kIwram, kEwram + 8, 0,
       [] {
         PutWords(kEwram, {0xFF, 0, 0x20080001, 0});
       },
       [&] { return word_at(kIwram) == 0xFF; }, false, 0},
      {"LZ77UnCompWram", kLz77Wram, kEwram, kIwram, 0, 0,
       [] {
         PutBytes(kEwram, Concat(Header(2, 0x10), {0x00, 7, 8}));
       },
       [&] { return half_at(kIwram) == 0x0807; }, false, 0},
      {"LZ77UnCompVram", kLz77Vram, kEwram, kVram, 0, 0,
       [] {
         PutBytes(kEwram, Concat(Header(2, 0x10), {0x00, 7, 8}));
       },
       [&] { return half_at(kVram) == 0x0807; }, false, 0},
      {"HuffUnComp", kHuffUnComp, kEwram, kIwram, 0, 0,
       [] {
         PutBytes(kEwram, Concat(Header(4, 0x24), {0x01, 0xC0, 1, 2, 0, 0, 0, 0x63}));
       },
       [&] { return word_at(kIwram) == 0x22111221; }, false, 0},
      {"RLUnCompWram", kRlWram, kEwram, kIwram, 0, 0,
       [] {
         PutBytes(kEwram, Concat(Header(3, 0x30), {0x80, 5}));
       },
       [&] { return word_at(kIwram) == 0x00050505; }, false, 0},
      {"RLUnCompVram", kRlVram, kEwram, kVram, 0, 0,
       [] {
         PutBytes(kEwram, Concat(Header(4, 0x30), {0x81, 5}));
       },
       [&] { return word_at(kVram) == 0x05050505; }, false, 0},
      {"Diff8bitUnFilterWram", kDiff8Wram, kEwram, kIwram, 0, 0,
       [] {
         PutBytes(kEwram, Concat(Header(2, 0x81), {1, 1}));
       },
       [&] { return half_at(kIwram) == 0x0201; }, false, 0},
      {"Diff8bitUnFilterVram", kDiff8Vram, kEwram, kVram, 0, 0,
       [] {
         PutBytes(kEwram, Concat(Header(2, 0x81), {1, 1}));
       },
       [&] { return half_at(kVram) == 0x0201; }, false, 0},
      {"Diff16bitUnFilter", kDiff16, kEwram, kIwram, 0, 0,
       [] {
         PutBytes(kEwram, Concat(Header(4, 0x82), {1, 0, 1, 0}));
       },
       [&] { return word_at(kIwram) == 0x00020001; }, false, 0},
      {"MidiKey2Freq", kMidiKey2Freq, kEwram, 168, 0, 0,
       [] {
         PutWords(kEwram, {0, 13379});
       },
       [] { return true; }, true, 6690},
  };
  for (bool thumb : {false, true}) {
    for (const Case& c : cases) {
      const char* state = thumb ? "THUMB" : "ARM";
      std::memset(Host(kIwram), 0, 0x100);
      std::memset(Host(kVram), 0, 0x100);
      c.setup();
      const uint32_t swi = thumb ? 0xDF00 | c.number : 0xEF000000 | (c.number << 16);
      PlaceAndJump(kRom + 0x100, swi, thumb);
      const uint32_t args[4] = {c.r0, c.r1, c.r2, c.r3};
      for (uint32_t r = 0; r < 13; ++r) ArmRegs[r] = r < 4 ? args[r] : 0xC0DE0000 + r;
      const uint32_t sp = ArmRegs[13], lr = ArmRegs[14];
      Step();
      EXPECT_TRUE(c.done()) << c.name << " in " << state;
      EXPECT_EQ(ArmRegs[0], c.has_result ? c.result : c.r0) << c.name << " in " << state;
      for (uint32_t r = 1; r < 13; ++r) {
        EXPECT_EQ(ArmRegs[r], r < 4 ? args[r] : 0xC0DE0000 + r)
            << c.name << " " << state << " r" << r;
      }
      EXPECT_EQ(ArmRegs[13], sp) << c.name << " in " << state;
      EXPECT_EQ(ArmRegs[14], lr) << c.name << " in " << state;
      EXPECT_EQ(NextFetchAddress, kRom + 0x100 + (thumb ? 2 : 4)) << c.name << " in " << state;
      EXPECT_EQ(ArmState, thumb ? 0 : 1) << c.name << " in " << state;
      EXPECT_EQ(CpuMode, kModeSystem) << c.name << " in " << state;
    }
  }
}

}  // namespace
