// Frame pacing: the frame-skip level chosen at each load from the measured clock, its step at
// every V-blank from the time the frame's work took, the wait that holds the emulation to the
// console's frame rate when no sound device does, and the sleep after each slice that the
// Thread setting asks for. The pacer runs on the emulation thread (through the V-blank seam,
// host/Machine.cpp); the UI thread configures it at start-up and interrupts its waits through
// the emulation hold (host/Emulator.cpp). Defined in host/FramePacing.cpp.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/AudioStream.h"
#include "platform/Platform.h"

namespace host {

constexpr uint32_t kMaxFrameSkipLevel = 60;
// The console's frame: 280896 cycles at 16.777216 MHz, about 59.73 frames per second.
constexpr double kConsoleFrameNs = 280896.0 * 1e9 / 16777216.0;

// 4 at or below 503 MHz, 3 to 603, 2 to 703, 1 to 803, else 0.
uint32_t InitialFrameSkipFor(double mhz);

// Milliseconds slept after each slice for the priorities -15 to -1; none from 0 up.
constexpr uint32_t PrioritySleepTable[15] = {50, 40, 30, 25, 20, 15, 12, 10, 8, 6, 5, 4, 3, 2, 1};
// The sleep for any priority (clamped to -15..15).
uint32_t SliceSleepForPriority(int32_t priority);

class FramePacer {
 public:
  // `clock` measures and waits; a frame whose work takes `budget_ns` or more is slow;
  // `clock_paced`: no sound device holds the emulation back, so the pacer waits for each
  // frame's time. Null clock: pacing off (every frame drawn, no waits). UI thread, with the
  // emulation thread held or not yet started.
  void Configure(platform::Clock* clock, uint64_t budget_ns, bool clock_paced);
  bool Enabled() const { return clock_ != nullptr; }
  bool ClockPaced() const { return clock_paced_; }

  // The next V-blank starts a new measurement and a new frame schedule (a load, or the
  // emulation resuming after a hold or a pause). Emulation thread.
  void Restart() { restart_ = true; }
  // Time the sound unit spent waiting for the device since the last V-blank: not frame work.
  void AddAudioWait(uint64_t ns) { audio_wait_ += ns; }

  // At every V-blank start: steps FrameSkipLevel (up one after a slow frame, below 60; else
  // down one, to 0), then, when the clock paces and fast-forward is off, waits for the
  // frame's time. Emulation thread.
  void OnVblank(bool fast_forward);

  // Waits end at once from here until AllowWaits (the emulation hold, the program's end).
  void InterruptWaits();
  void AllowWaits() { waits_interrupted_ = false; }

 private:
  platform::Clock* clock_ = nullptr;
  uint64_t budget_ns_ = 0;
  bool clock_paced_ = false;
  bool restart_ = true;
  uint64_t last_vblank_ = 0;
  uint64_t audio_wait_ = 0;
  uint64_t schedule_start_ = 0;
  uint64_t scheduled_frames_ = 0;
  std::atomic<bool> waits_interrupted_{false};
};

// The one pacer of the emulation (configured by host/Main.cpp).
extern FramePacer Pacer;

// An audio output that hands on every call to `inner` and counts the time spent in its
// waits as the sound unit's pacing wait (FramePacer::AddAudioWait).
class MeasuredAudioStream final : public platform::AudioStream {
 public:
  MeasuredAudioStream(platform::AudioStream* inner, platform::Clock* clock)
      : inner_(inner), clock_(clock) {}

  bool Open(uint32_t rate, uint32_t chunk_bytes) override {
    return inner_->Open(rate, chunk_bytes);
  }
  void Close() override { inner_->Close(); }
  const char* Error() const override { return inner_->Error(); }
  Status GetStatus() override { return inner_->GetStatus(); }
  uint32_t PlayCursor() override { return inner_->PlayCursor(); }
  LockResult Lock(uint32_t offset, uint32_t bytes, uint8_t** data) override {
    return inner_->Lock(offset, bytes, data);
  }
  void Unlock() override { inner_->Unlock(); }
  bool Restore() override { return inner_->Restore(); }
  bool Play() override { return inner_->Play(); }
  bool Stop() override { return inner_->Stop(); }
  bool SetPosition(uint32_t offset) override { return inner_->SetPosition(offset); }
  bool SetVolume(int32_t hundredths_db) override { return inner_->SetVolume(hundredths_db); }
  void WaitForCursor(uint32_t max_microseconds) override;

 private:
  platform::AudioStream* inner_;
  platform::Clock* clock_;
};

}  // namespace host
