// Frame pacing with a virtual clock: the initial frame skip from the clock, the level climbing
// and falling with the frame time, the sound unit's wait and the clock wait left out of the
// work, the console frame rate held without a sound device, the budget from the CPU setting
// and the sleep after each slice.
#include <gtest/gtest.h>

#include "host/FramePacing.h"
#include "host/Machine.h"
#include "host/Settings.h"
#include "platform/headless/HeadlessPlatform.h"

namespace {

constexpr uint64_t kMs = 1000000;
constexpr uint64_t kBudget = 16666667;  // CPU = 100

class FramePacing : public ::testing::Test {
 protected:
  void TearDown() override { host::FrameSkipLevel = 0; }
  // A V-blank after `work` ns of frame work (and `audio_wait` ns of it spent waiting).
  void Frame(uint64_t work, uint64_t audio_wait = 0, bool fast_forward = false) {
    clock_.Advance(work);
    pacer_.AddAudioWait(audio_wait);
    pacer_.OnVblank(fast_forward);
  }
  platform::VirtualClock clock_{1000 * kMs};
  host::FramePacer pacer_;
};

TEST_F(FramePacing, InitialSkipFollowsTheMeasuredClock) {
  struct Case {
    double mhz;
    uint32_t level;
  } cases[] = {{0.5, 4}, {500, 4}, {503, 4},   {503.5, 3}, {603, 3},
               {700, 2}, {803, 1}, {803.5, 0}, {900, 0},   {3000.5, 0}};
  for (const Case& c : cases) EXPECT_EQ(host::InitialFrameSkipFor(c.mhz), c.level) << c.mhz;
}

TEST_F(FramePacing, SlowFramesRaiseTheLevelAndFastOnesLowerIt) {
  pacer_.Configure(&clock_, kBudget, false);
  host::FrameSkipLevel = 0;
  Frame(50 * kMs);  // the first V-blank after a restart only starts the measurement
  EXPECT_EQ(host::FrameSkipLevel, 0u);
  Frame(kBudget);  // the budget itself is slow
  EXPECT_EQ(host::FrameSkipLevel, 1u);
  for (int i = 0; i < 100; ++i) Frame(30 * kMs);
  // One up per slow frame to 60, then 59 and 60 in turn.
  EXPECT_EQ(host::FrameSkipLevel, 59u);
  Frame(30 * kMs);
  EXPECT_EQ(host::FrameSkipLevel, 60u);
  Frame(30 * kMs);
  EXPECT_EQ(host::FrameSkipLevel, 59u);
  Frame(kBudget - 1);
  EXPECT_EQ(host::FrameSkipLevel, 58u);
  for (int i = 0; i < 70; ++i) Frame(5 * kMs);
  EXPECT_EQ(host::FrameSkipLevel, 0u) << "fast frames bring it down to 0 and it stays";
  EXPECT_EQ(clock_.Sleeps(), 0u) << "a sound device paces: the pacer never waits";
}

TEST_F(FramePacing, TheSoundUnitsWaitIsNotWork) {
  pacer_.Configure(&clock_, kBudget, false);
  host::FrameSkipLevel = 0;
  Frame(0);
  // A full-speed host: two quick frames, then one holding the 50 ms chunk wait.
  for (int i = 0; i < 30; ++i) {
    Frame(3 * kMs);
    Frame(3 * kMs);
    Frame(44 * kMs, 41 * kMs);
    ASSERT_EQ(host::FrameSkipLevel, 0u) << "round " << i;
  }
  pacer_.Restart();  // after a pause: the time away is not measured
  Frame(10000 * kMs);
  EXPECT_EQ(host::FrameSkipLevel, 0u);
}

TEST_F(FramePacing, WithoutASoundDeviceTheClockHoldsTheConsoleFrameRate) {
  pacer_.Configure(&clock_, kBudget, true);
  host::FrameSkipLevel = 0;
  Frame(0);
  const uint64_t start = clock_.Now();
  const uint64_t first_sleeps = clock_.Sleeps();
  for (int i = 0; i < 600; ++i) Frame(4 * kMs);
  // 600 frames of 280896 cycles at 16.777216 MHz, with no drift from rounding.
  EXPECT_NEAR(static_cast<double>(clock_.Now() - start), 600 * host::kConsoleFrameNs, 2.0);
  EXPECT_EQ(clock_.Sleeps() - first_sleeps, 600u);
  EXPECT_EQ(host::FrameSkipLevel, 0u) << "the wait for the frame's time is not work";

  // Fast-forward runs unpaced; a host far behind starts a new schedule instead of racing.
  const uint64_t sleeps = clock_.Sleeps();
  for (int i = 0; i < 10; ++i) Frame(1 * kMs, 0, true);
  EXPECT_EQ(clock_.Sleeps(), sleeps);
  Frame(1 * kMs);
  Frame(500 * kMs);
  const uint64_t after_stall = clock_.Now();
  Frame(1 * kMs);
  EXPECT_LT(clock_.Now() - after_stall, 20 * kMs) << "no burst to catch up the stall";
}

TEST_F(FramePacing, InterruptedWaitsReturnAtOnce) {
  platform::Clock& clock = platform::SystemClock();
  pacer_.Configure(&clock, kBudget, true);
  pacer_.OnVblank(false);
  pacer_.InterruptWaits();
  const uint64_t start = clock.Now();
  for (int i = 0; i < 20; ++i) pacer_.OnVblank(false);
  EXPECT_LT(clock.Now() - start, 100 * kMs) << "20 frames would take 330 ms";
  pacer_.AllowWaits();
}

TEST_F(FramePacing, BudgetAndSliceSleepTables) {
  EXPECT_EQ(host::FrameBudgetNs(100), 16666667u);
  EXPECT_EQ(host::FrameBudgetNs(25), 4166667u);
  EXPECT_EQ(host::FrameBudgetNs(125), 20833333u);
  struct Case {
    int32_t priority;
    uint32_t sleep_ms;
  } cases[] = {{-15, 50}, {-14, 40}, {-8, 10}, {-2, 2},   {-1, 1},
               {0, 0},    {1, 0},    {15, 0},  {-99, 50}, {99, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(host::SliceSleepForPriority(c.priority), c.sleep_ms) << c.priority;
  }
}

}  // namespace
