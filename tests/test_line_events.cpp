// Video line timing and V-blank: the line events in time, the V-blank sequence with the
// host's hooks, frame skip, the keypad register and interrupt, the V-count match and the
// line conversion into the frame buffer. The clock is advanced through the real run function.
#include <gtest/gtest.h>

#include <vector>

#include "TestMachine.h"
#include "bus/GBAcore.h"
#include "cpu/ARM.h"
#include "host/Machine.h"
#include "video/DisplayTables.h"
#include "video/Graphics.h"

using namespace cpu;

namespace {

constexpr int32_t kLine = kLineCycles;
constexpr int32_t kFrame = kFrameCycles;

// What the V-blank hooks saw, for the order of the V-blank sequence.
struct VblankLog {
  uint32_t keys = 0;  // the key word the host hands over
  std::vector<uint32_t> if_at_keys, if_at_present, dispstat_at_present, dma_word_at_present;
  int presents = 0;
  int renders = 0;
};
VblankLog Log;

uint32_t LoggingKeys() {
  Log.if_at_keys.push_back(bus::RegIf);
  return Log.keys;
}
void LoggingPresent() {
  ++Log.presents;
  Log.if_at_present.push_back(bus::RegIf);
  Log.dispstat_at_present.push_back(bus::RegDispstat);
  Log.dma_word_at_present.push_back(bus::Load32(bus::IwramBuffer + 0x100));
}
// A renderer that leaves pixel x = x | (bits above 16 the conversion must ignore).
void PatternRenderer() {
  ++Log.renders;
  for (uint32_t x = 0; x < bus::kScreenWidth; ++x) video::OutputLine[x] = 0x30000000 | (x * 0x111);
}

class LineEvents : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    Log = VblankLog{};
    host::SetVblankHooks({LoggingKeys, LoggingPresent});
    video::LineRenderer = PatternRenderer;
    PutWords(0x03000000, {0xEAFFFFFE});  // b .
    JumpArm(0x03000000);
  }
  void TearDown() override {
    host::SetVblankHooks({});
    host::FrameSkipLevel = 0;
    FastForward = 0;
    MachineTest::TearDown();
  }
  // Advances the emulated clock by exactly `cycles`: a budget of 1 makes a 1-cycle slice.
  static void Advance(int32_t cycles) {
    while (cycles-- > 0) RunCpu(1);
  }
};

// A program whose H-blank handler toggles forced blank (through the built-in BIOS's interrupt
// entry): the frame keeps its 280896 cycles, and each line is drawn at its usual time as
// DISPCNT stands there, so the rows alternate between white and the backdrop.
TEST_F(LineEvents, ForcedBlankToggledInHblankKeepsTheFrame) {
  PutWords(0x03000000, {0xE3A00301, 0xE3A01010, 0xE1C010B4,    // DISPSTAT = H-blank IRQ
                        0xE2802C02, 0xE3A01002, 0xE1C210B0,    // IE = H-blank
                        0xE3A01001, 0xE1C210B8, 0xEAFFFFFE});  // IME = 1; b .
  PutWords(0x03000100, {0xE1D010B0, 0xE2211080, 0xE1C010B0,    // DISPCNT ^= forced blank
                        0xE2802C02, 0xE3A01002, 0xE1C210B2,    // IF = H-blank
                        0xE12FFF1E});                          // bx lr
  PutWords(0x03007FFC, {0x03000100});                          // the interrupt handler
  bus::Store16(bus::PaletteBuffer, 0x001F);                    // backdrop red
  JumpArm(0x03000000);
  ASSERT_EQ(host::RunFrame(), host::RunEnd::kDone);
  ASSERT_EQ(host::RunFrame(), host::RunEnd::kDone);
  // Timers 0 and 1 as one 32-bit cycle counter from this V-blank to the next.
  bus::WriteIo16(0x106, 0x0084);  // TM1: count-up, start
  bus::WriteIo16(0x102, 0x0080);  // TM0: prescaler 1, start
  ASSERT_EQ(host::RunFrame(), host::RunEnd::kDone);
  EXPECT_EQ(bus::ReadMem16(0x04000104) << 16 | bus::ReadMem16(0x04000100),
            static_cast<uint32_t>(kFrame));
  const uint16_t white = bus::FrameBuffer[0];
  const uint16_t backdrop = bus::FrameBuffer[bus::kScreenWidth];
  EXPECT_NE(white, backdrop);
  for (uint32_t y = 0; y < bus::kScreenHeight; ++y) {
    EXPECT_EQ(bus::FrameBuffer[y * bus::kScreenWidth + 100], y % 2 ? backdrop : white) << y;
  }
}

TEST_F(LineEvents, LinesAndFramesKeepTheirTiming) {
  Advance(959);
  EXPECT_EQ(bus::RegDispstat & 3, 0u);
  Advance(1);  // end of drawing of line 0
  EXPECT_EQ(bus::RegDispstat & 3, 2u);
  EXPECT_EQ(Log.renders, 1);
  Advance(271);
  EXPECT_EQ(bus::RegVcount, 0u);
  Advance(1);  // end of H-blank
  EXPECT_EQ(bus::RegVcount, 1u);
  EXPECT_EQ(bus::IoImage16(0x006), 1u);
  EXPECT_EQ(bus::RegDispstat & 3, 0u);

  RunCpu(159 * kLine - kLine);  // events end on line boundaries, so this lands on one
  EXPECT_EQ(bus::RegVcount, 159u);
  EXPECT_EQ(bus::RegDispstat & 1, 0u);
  RunCpu(kLine);
  EXPECT_EQ(bus::RegVcount, 160u);
  EXPECT_EQ(bus::RegDispstat & 1, 1u);
  EXPECT_EQ(Log.renders, 160);
  RunCpu(67 * kLine);
  EXPECT_EQ(bus::RegVcount, 227u);
  EXPECT_EQ(bus::RegDispstat & 1, 1u);
  RunCpu(kLine);  // 228 lines make a frame
  EXPECT_EQ(bus::RegVcount, 0u);
  EXPECT_EQ(bus::RegDispstat & 3, 0u);
  EXPECT_EQ(bus::IoImage16(0x004) & 3, 0u);
  EXPECT_EQ(Log.presents, 1);
  EXPECT_EQ(Log.renders, 160);
}

TEST_F(LineEvents, VblankReadsKeysRaisesIrqRunsDmaPresentsThenMatches) {
  bus::WriteMem16(0x04000004, (160 << 8) | 0x20 | 0x08);  // match 160, V-count, V-blank IRQs
  bus::Store32(bus::EwramBuffer, 0xCAFEF00D);
  bus::WriteMem32(0x040000B0, 0x02000000);
  bus::WriteMem32(0x040000B4, 0x03000100);
  bus::WriteMem16(0x040000B8, 1);
  bus::WriteMem16(0x040000BA, 0x9400);  // enable, V-blank, 32-bit
  bus::BackupDirty.store(1);
  RunCpu(160 * kLine);
  ASSERT_EQ(Log.if_at_keys.size(), 1u);
  EXPECT_EQ(Log.if_at_keys[0] & 1, 0u) << "V-blank raised before the keys were read";
  ASSERT_EQ(Log.presents, 1);
  EXPECT_EQ(Log.if_at_present[0] & 5, 1u) << "V-blank IRQ before, V-count match after";
  EXPECT_EQ(Log.dispstat_at_present[0] & 7, 1u);
  EXPECT_EQ(Log.dma_word_at_present[0], 0xCAFEF00Du) << "V-blank DMA runs before the present";
  EXPECT_EQ(bus::RegIf & 5, 5u);
  EXPECT_EQ(bus::RegDispstat & 4, 4u);
  EXPECT_EQ(bus::BackupDirty.load(), 0u) << "the save point clears the dirty flag";
}

TEST_F(LineEvents, FrameSkipDrawsAndPresentsOneFrameInSkipPlusOne) {
  struct Case {
    uint32_t level;
    bool fast_forward;  // adds 8, from the first V-blank on
    int frames, presents;
  } cases[] = {{0, false, 3, 3}, {1, false, 4, 2}, {2, false, 6, 2}, {0, true, 20, 3}};
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    host::FrameSkipLevel = c.level;
    Log.keys = c.fast_forward ? host::KEY_FAST_FORWARD : 0;
    RunCpu(c.frames * kFrame);
    EXPECT_EQ(Log.presents, c.presents) << c.level << c.fast_forward;
    EXPECT_EQ(Log.renders, 160 * c.presents) << "drawn frames differ from presented ones";
    EXPECT_EQ(FastForward, c.fast_forward ? 1 : 0);
  }
}

TEST_F(LineEvents, KeypadRegisterAndInterrupt) {
  constexpr uint32_t A = host::KEY_A, B = host::KEY_B, kStart = host::KEY_START;
  constexpr uint32_t kExtra = host::KEY_EXTRA_1 | host::KEY_EXTRA_2;
  constexpr uint32_t kFastForward = host::KEY_FAST_FORWARD;
  struct Case {
    uint32_t keycnt, keys;
    bool raises;
  } cases[] = {
      {0xC003, A | B, true},
      {0xC003, A | B | kStart, true},  // AND mode: all selected held, whatever else is
      {0xC003, A, false},
      {0x4003, B, true},  // OR mode
      {0x4003, kStart | kExtra, false},
      {0x8003, A | B, false},  // IRQ disabled
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    bus::WriteMem16(0x04000132, c.keycnt);
    Log.keys = c.keys | kFastForward;
    RunCpu(160 * kLine);
    EXPECT_EQ((bus::RegIf & 0x1000) != 0, c.raises) << std::hex << c.keycnt << " " << c.keys;
    // KEYINPUT holds the ten keys (0 = held); the extra host keys stay out of it.
    EXPECT_EQ(bus::RegKeyInput, (c.keys & 0x3FF) ^ 0x3FF);
    EXPECT_EQ(bus::IoImage16(0x130), bus::RegKeyInput);
    EXPECT_EQ(FastForward, 1);
  }
}

TEST_F(LineEvents, VcountMatchFiresOnlyForReachableLines) {
  struct Case {
    uint32_t lyc;
    bool fires;
  } cases[] = {{0, true}, {100, true}, {227, true}, {228, false}, {255, false}};
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    bus::WriteMem16(0x04000004, (c.lyc << 8) | 0x20);
    RunCpu(kFrame);
    EXPECT_EQ((bus::RegIf & 4) != 0, c.fires) << c.lyc;
    EXPECT_EQ((bus::RegDispstat & 4) != 0, c.lyc == 0) << c.lyc;  // the frame ends on line 0
  }
}

TEST_F(LineEvents, ColourTablesGiveRgb565) {
  struct Case {
    uint32_t bgr555, rgb565;
  } cases[] = {{0x001F, 0xF800}, {0x03E0, 0x07C0}, {0x7C00, 0x001F},
               {0x8000, 0x0020}, {0x7FFF, 0xFFDF}, {0xFFFF, 0xFFFF}};
  for (const Case& c : cases) {
    EXPECT_EQ(video::ColourTableLow[c.bgr555], c.rgb565) << std::hex << c.bgr555;
    EXPECT_EQ(video::ColourTableHigh[c.bgr555], c.rgb565 << 16) << std::hex << c.bgr555;
  }
  EXPECT_EQ(video::ColourTableLow[0x001F] | video::ColourTableHigh[0x7C00], 0x001FF800u);
}

TEST_F(LineEvents, DrawnLineLandsInItsFrameBufferRow) {
  RunCpu(3 * kLine + 960);  // end of drawing of line 3
  for (uint32_t x = 0; x < 240; ++x) {
    ASSERT_EQ(bus::FrameBuffer[3 * 240 + x], video::ColourTableLow[(x * 0x111) & 0xFFFF]) << x;
  }
  EXPECT_EQ(bus::FrameBuffer[4 * 240], 0u);
}

TEST_F(LineEvents, LineCountBeyondTheScreenOutsideVblankIsNotDrawnAndWraps) {
  // A register reset can leave V-blank clear on line 200: nothing is drawn or stored until
  // the counter wraps to line 0.
  bus::RegVcount = 200;
  RunCpu(27 * kLine);
  EXPECT_EQ(bus::RegVcount, 227u);
  EXPECT_EQ(Log.renders, 0);
  RunCpu(kLine + 960);
  EXPECT_EQ(bus::RegVcount, 0u);
  EXPECT_EQ(Log.renders, 1);
}

}  // namespace
