// The emulation thread and its hold: a thread that never runs before it is released and is
// never killed, a hold that returns only once a slice has left the run function, the idle,
// paused, stuck and low-priority thread, a close while paused with the sound device's cursor
// frozen, and the ROM-control commands on a running thread.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "TestMachine.h"
#include "bus/GBAcore.h"
#include "bus/IoRegisters.h"
#include "bus/SaveChips.h"
#include "host/Emulator.h"
#include "host/Machine.h"
#include "host/Settings.h"
#include "platform/AudioStream.h"
#include "platform/headless/HeadlessPlatform.h"
#include "sound/Audio.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Polls `done` for up to 5 s.
template <typename Done>
bool WaitFor(Done done) {
  const auto end = Clock::now() + 5s;
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// --- ThreadBase ---

class CountingThread final : public host::ThreadBase {
 public:
  explicit CountingThread(std::chrono::milliseconds deaf = 0ms) : deaf_(deaf) {}
  ~CountingThread() override { Stop(nullptr, kWaitForever); }
  std::atomic<int> runs{0};
  std::atomic<bool> finished{false};

 protected:
  uint32_t Run() override {
    ++runs;
    std::this_thread::sleep_for(deaf_);  // a body that does not look at ThreadAlive for a while
    while (Alive()) std::this_thread::sleep_for(1ms);
    finished = true;
    return 7;
  }

 private:
  std::chrono::milliseconds deaf_;
};

TEST(Thread, RunsOnlyOnceReleasedAndStopsWithItsExitCode) {
  CountingThread thread;
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(thread.runs, 0) << "created held";
  EXPECT_EQ(thread.Start(), host::ThreadBase::kAlreadyStarted);
  EXPECT_EQ(thread.Resume(), host::ThreadBase::kDone);
  EXPECT_EQ(thread.Resume(), host::ThreadBase::kDone);
  ASSERT_TRUE(WaitFor([&] { return thread.runs == 1; }));
  uint32_t code = 0;
  EXPECT_EQ(thread.Stop(&code, 2000), host::ThreadBase::kDone);
  EXPECT_EQ(code, 7u);
  EXPECT_EQ(thread.Stop(&code, 2000), host::ThreadBase::kNoThread);
  EXPECT_EQ(thread.Resume(), host::ThreadBase::kNoThread);

  CountingThread never;
  EXPECT_EQ(never.Stop(&code, 2000), host::ThreadBase::kDone);
  EXPECT_EQ(never.runs, 0) << "stopped before it was released: Run never begins";
}

TEST(Thread, AStopThatTimesOutKeepsTheThread) {
  CountingThread thread(300ms);
  thread.Resume();
  ASSERT_TRUE(WaitFor([&] { return thread.runs == 1; }));
  EXPECT_EQ(thread.Stop(nullptr, 20), host::ThreadBase::kTimedOut);
  EXPECT_FALSE(thread.finished) << "nothing is killed";
  EXPECT_EQ(thread.Stop(nullptr, host::ThreadBase::kWaitForever), host::ThreadBase::kDone);
  EXPECT_TRUE(thread.finished);
}

// --- the emulation thread ---

std::atomic<bool> InSlice;
std::atomic<int> Slices;

host::SliceEnd SlowSlice(int32_t) {
  InSlice = true;
  ++Slices;
  std::this_thread::sleep_for(300ms);
  InSlice = false;
  return host::SliceEnd::kRan;
}

host::SliceEnd QuickSlice(int32_t) {
  ++Slices;
  std::this_thread::sleep_for(100us);
  return host::SliceEnd::kRan;
}

host::SliceEnd StuckSlice(int32_t) {
  ++Slices;
  return host::SliceEnd::kNoProgress;
}

// Slices counted over `span`.
int SlicesDuring(std::chrono::milliseconds span) {
  const int before = Slices;
  std::this_thread::sleep_for(span);
  return Slices - before;
}

// A sound device whose cursor froze at the start of the ring while it says it plays: the
// sound unit's pacing wait never ends by itself.
class FrozenAudioStream final : public platform::AudioStream {
 public:
  std::atomic<int> waits{0};
  bool Open(uint32_t, uint32_t chunk_bytes) override {
    ring_.assign(2 * size_t{chunk_bytes}, 0);
    return true;
  }
  void Close() override {}
  const char* Error() const override { return ""; }
  Status GetStatus() override { return Status::kPlaying; }
  uint32_t PlayCursor() override { return 0; }
  LockResult Lock(uint32_t offset, uint32_t bytes, uint8_t** data) override {
    if (size_t{offset} + bytes > ring_.size()) return LockResult::kFailed;
    *data = ring_.data() + offset;
    return LockResult::kOk;
  }
  void Unlock() override {}
  bool Restore() override { return true; }
  bool Play() override { return true; }
  bool Stop() override { return true; }
  bool SetPosition(uint32_t) override { return true; }
  bool SetVolume(int32_t) override { return true; }
  void WaitForCursor(uint32_t) override {
    ++waits;
    std::this_thread::sleep_for(1ms);
  }

 private:
  std::vector<uint8_t> ring_;
};

class EmulationThread : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    host::UsePlatform(platform_.services);
    host::SetPresenter(&platform_.presenter);
    host::ResetSettings();
    host::Running = 0;
    host::Paused = 0;
    Slices = 0;
    InSlice = false;
    host::InitMachine();
  }
  void TearDown() override {
    StopThread();
    host::RunSliceFn = host::RunEmulationSlice;
    host::CloseRom();
    host::SetPresenter(nullptr);
    sound::AttachAudioStream(nullptr);
    host::Running = 0;
    host::Paused = 0;
    host::UsePlatform({});
    TempFolderTest::TearDown();
  }
  void StartThread(host::RunSliceFunction slice) {
    host::RunSliceFn = slice;
    host::EmuThread = new host::EmulationThread;
    host::EmuThread->Resume();
  }
  void StopThread() {
    if (!host::EmuThread) return;
    EXPECT_EQ(host::EmuThread->Stop(nullptr, 5000), host::ThreadBase::kDone);
    delete host::EmuThread;
    host::EmuThread = nullptr;
  }
  platform::HeadlessPlatform platform_;
  FrozenAudioStream frozen_;  // outlives the detach in TearDown
};

TEST_F(EmulationThread, AHoldReturnsOnlyOnceTheSliceHasLeftTheRunFunction) {
  host::Running = 1;
  StartThread(SlowSlice);
  ASSERT_TRUE(WaitFor([] { return InSlice.load(); }));
  int held_slices;
  {
    host::EmulationHold hold;
    EXPECT_FALSE(InSlice) << "the hold returned while the slice still ran";
    EXPECT_EQ(host::Running, 0u);
    held_slices = Slices;
    {
      host::EmulationHold nested;  // holds nest
    }
    EXPECT_EQ(SlicesDuring(100ms), 0) << "no slice begins while held";
    host::Running = 1;
  }
  EXPECT_TRUE(WaitFor([&] { return Slices > held_slices; })) << "the thread goes on afterwards";
}

TEST_F(EmulationThread, IdlesWhilePausedAndSleepsWhenStuckOrLow) {
  host::Running = 1;
  StartThread(QuickSlice);
  ASSERT_TRUE(WaitFor([] { return Slices > 10; }));
  host::CommandPause();
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(SlicesDuring(100ms), 0) << "paused";
  host::CommandPause();
  EXPECT_TRUE(WaitFor([] { return Slices > 0; }));
  EXPECT_GT(SlicesDuring(100ms), 20) << "woken at once by the end of the pause";

  // Thread -15: 50 ms after every slice.
  host::SetEmulationPriority(-15);
  EXPECT_EQ(host::ThreadPriority, -15);
  EXPECT_EQ(host::SliceSleepMs, 50u);
  std::this_thread::sleep_for(60ms);
  EXPECT_LE(SlicesDuring(300ms), 8);
  host::SetEmulationPriority(0);
  EXPECT_EQ(host::SliceSleepMs, 0u);
  StopThread();

  // A CPU stopped at an undefined instruction: 20 ms after each slice, no spinning core.
  Slices = 0;
  host::Running = 1;
  StartThread(StuckSlice);
  std::this_thread::sleep_for(30ms);
  EXPECT_LE(SlicesDuring(300ms), 20);
}

TEST_F(EmulationThread, CloseWhilePausedWithTheAudioCursorFrozenCompletes) {
  FrozenAudioStream& stream = frozen_;
  ASSERT_EQ(sound::AttachAudioStream(&stream), 1);
  ASSERT_TRUE(host::LoadRomImageAndStart(kIdleImage)) << host::LastLoadError;
  host::Running = 1;
  StartThread(host::RunEmulationSlice);
  ASSERT_TRUE(WaitFor([&] { return stream.waits > 5; })) << "the slice sits in the audio wait";
  host::CommandPause();
  const int waits = stream.waits;
  EXPECT_TRUE(WaitFor([&] { return stream.waits > waits + 5; })) << "still waiting";

  const auto start = Clock::now();
  host::CommandStop();
  EXPECT_LT(Clock::now() - start, 3s);
  EXPECT_FALSE(host::RomLoaded());
  EXPECT_EQ(host::Running, 0u);
  EXPECT_EQ(host::Paused, 0u);
  EXPECT_EQ(platform_.presenter.Blanks(), 1u) << "the closed ROM's picture is blanked";
}

// The multiboot BIOS reset sets the sound registers after the machine reset; a load after
// an earlier ROM must leave them so, as the first load does.
TEST_F(EmulationThread, AMultibootImageStartsWithTheSameSoundRegistersEveryLoad) {
  const fs::path image = WriteFile("demo.mb", kIdleImage);
  host::RomPath = image;
  ASSERT_TRUE(host::LoadRomAndStart()) << host::LastLoadError;
  const uint32_t first = bus::ReadMem16(0x04000000 | bus::IO_SOUNDCNT_H);
  const uint32_t wave = bus::ReadMem16(0x04000000 | bus::IO_WAVE_RAM);
  EXPECT_EQ(first, 0x000Eu);  // the FIFO reset bits do not read back
  ASSERT_TRUE(host::LoadRomImageAndStart(kIdleImage)) << host::LastLoadError;
  ASSERT_TRUE(host::LoadRomAndStart()) << host::LastLoadError;
  EXPECT_EQ(bus::ReadMem16(0x04000000 | bus::IO_SOUNDCNT_H), first);
  EXPECT_EQ(bus::ReadMem16(0x04000000 | bus::IO_WAVE_RAM), wave);
}

TEST_F(EmulationThread, CommandsOpenDropResetPauseStopAndRunAgain) {
  const fs::path rom = WriteFile("game.gba", kSramWriteImage);
  const fs::path text = WriteFile("notes.txt", "text");
  StartThread(host::RunEmulationSlice);

  platform_.dialogs.open_answers = {rom};
  host::CommandOpen();
  EXPECT_EQ(host::Running, 1u) << host::LastLoadError;
  EXPECT_EQ(host::RomPath, rom);
  EXPECT_EQ(host::LastRomDir, dir_);
  ASSERT_EQ(platform_.dialogs.open_requests.size(), 1u);
  EXPECT_EQ(platform_.dialogs.open_requests[0].title, "Quorvex - GBA");
  ASSERT_TRUE(WaitFor([&] { return platform_.presenter.Frames() > 3; }));

  // A file of another kind changes nothing: the game runs on under its own name.
  host::DropRomFiles({text, rom});
  EXPECT_EQ(host::Running, 1u);
  EXPECT_EQ(host::RomPath, rom);
  EXPECT_NE(host::LastLoadError.find("not a supported image type"), std::string::npos)
      << host::LastLoadError;
  uint64_t frames = platform_.presenter.Frames();
  EXPECT_TRUE(WaitFor([&] { return platform_.presenter.Frames() > frames + 3; }));

  host::CommandPause();
  EXPECT_EQ(host::Paused, 1u);
  host::CommandReset();  // resumes a paused ROM and resets it
  EXPECT_EQ(host::Paused, 0u);
  EXPECT_EQ(host::Running, 1u);
  {
    host::EmulationHold hold;
    EXPECT_LT(host::VblankCount(), 100u) << "the reset starts the frame count again";
    host::Running = 1;
  }
  frames = platform_.presenter.Frames();
  EXPECT_TRUE(WaitFor([&] { return platform_.presenter.Frames() > frames + 3; }));

  host::CommandStop();
  EXPECT_EQ(host::Running, 0u);
  EXPECT_FALSE(host::RomLoaded());
  std::ifstream save(dir_ / "game.sav", std::ios::binary);
  ASSERT_TRUE(save) << "the dirty save is written at the stop";
  EXPECT_EQ(save.get(), 0x42);

  host::CommandRun();  // starts RomPath again, reading its save
  EXPECT_EQ(host::Running, 1u);
  {
    host::EmulationHold hold;
    ASSERT_NE(bus::FlashChip, nullptr);
    EXPECT_EQ(bus::FlashChip->Data[0], 0x42);
    host::Running = 1;
  }

  // A cancelled dialog leaves RomPath as it was; the game goes on, unpaused.
  host::CommandPause();
  host::CommandOpen();
  EXPECT_EQ(host::RomPath, rom);
  EXPECT_EQ(host::Running, 1u);
  EXPECT_EQ(host::Paused, 0u);

  host::CommandExit();
  EXPECT_EQ(host::Running, 0u);
}

}  // namespace
