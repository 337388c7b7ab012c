// The line harness of the picture tests: a reset machine whose palette, VRAM, OAM and I/O
// are written through the bus, a line number set in VCOUNT, and layer or output lines
// compared as run lists ({0-5: 0x001F, 6-239: 0x7C00}) with a readable dump on mismatch.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "TestMachine.h"
#include "bus/GBAcore.h"
#include "video/Graphics.h"
#include "video/VideoInternal.h"

// A run of equal entries: columns from..to (inclusive) hold value.
struct LineRun {
  uint32_t from, to, value;
  bool operator==(const LineRun&) const = default;
};

inline std::vector<LineRun> RunsOf(const uint32_t* line, uint32_t mask = 0xFFFFFFFF) {
  std::vector<LineRun> runs;
  for (uint32_t x = 0; x < bus::kScreenWidth; ++x) {
    const uint32_t v = line[x] & mask;
    if (!runs.empty() && runs.back().value == v) {
      runs.back().to = x;
    } else {
      runs.push_back({x, x, v});
    }
  }
  return runs;
}

inline std::string DumpRuns(const std::vector<LineRun>& runs) {
  std::string out = "{";
  char item[48];
  for (const LineRun& r : runs) {
    std::snprintf(item, sizeof item, "%s%u-%u: 0x%08X", out.size() > 1 ? ", " : "", r.from, r.to,
                  r.value);
    out += item;
  }
  return out + "}";
}

// Whether `line` (masked) holds exactly the runs given; the dump of both on a mismatch.
inline ::testing::AssertionResult HasRuns(const uint32_t* line, uint32_t mask,
                                          const std::vector<LineRun>& expected) {
  const std::vector<LineRun> actual = RunsOf(line, mask);
  if (actual == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "\n  actual:   " << DumpRuns(actual) << "\n  expected: " << DumpRuns(expected) << "\n";
}
#define EXPECT_RUNS(line, mask, ...) EXPECT_TRUE(HasRuns(line, mask, __VA_ARGS__))

class VideoLineTest : public MachineTest {
 protected:
  static void Io(uint32_t offset, uint32_t value) { bus::WriteIo16(offset, value); }
  static void Palette(uint32_t index, uint32_t colour) {
    bus::WriteMem16(0x05000000 + 2 * index, colour);
  }
  static void ObjPalette(uint32_t index, uint32_t colour) { Palette(256 + index, colour); }
  static void Vram16(uint32_t offset, uint32_t value) {
    bus::WriteMem16(0x06000000 + offset, value);
  }
  // Two 8-bit VRAM entries (VRAM takes no byte stores of its own).
  static void Vram8Pair(uint32_t offset, uint32_t low, uint32_t high) {
    Vram16(offset & ~1u, low | high << 8);
  }
  static void Vram32(uint32_t offset, uint32_t value) {
    bus::WriteMem32(0x06000000 + offset, value);
  }
  static void Oam(uint32_t n, uint32_t attr0, uint32_t attr1, uint32_t attr2) {
    bus::WriteMem16(0x07000000 + 8 * n, attr0);
    bus::WriteMem16(0x07000002 + 8 * n, attr1);
    bus::WriteMem16(0x07000004 + 8 * n, attr2);
  }
  // Rotation/scaling group g of OAM.
  static void ObjAffine(uint32_t g, int32_t pa, int32_t pb, int32_t pc, int32_t pd) {
    bus::WriteMem16(0x07000006 + 32 * g, pa & 0xFFFF);
    bus::WriteMem16(0x0700000E + 32 * g, pb & 0xFFFF);
    bus::WriteMem16(0x07000016 + 32 * g, pc & 0xFFFF);
    bus::WriteMem16(0x0700001E + 32 * g, pd & 0xFFFF);
  }
  static void HideAllSprites() {
    for (uint32_t n = 0; n < 128; ++n) Oam(n, 0x0200, 0, 0);
  }
  static void Line(uint32_t vcount) { bus::RegVcount = vcount; }
  // The renderer chosen for the registers as they stand, run for one line.
  static void Render(uint32_t vcount) {
    Line(vcount);
    video::LineRenderer();
  }
};
