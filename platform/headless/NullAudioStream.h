// The audio output of the headless runner, the tests and the benchmarks: a device that takes
// every chunk at once, so the sound unit runs exactly as with a sound card but is never held
// back by it. It can hand each written chunk to a capture function (the runner's --wav).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/AudioStream.h"

namespace platform {

class NullAudioStream final : public AudioStream {
 public:
  // Receives the bytes of each unlocked chunk, in the order they were written.
  using Capture = std::function<void(const uint8_t* data, uint32_t bytes)>;

  void SetCapture(Capture capture) { capture_ = std::move(capture); }
  uint32_t Rate() const { return rate_; }

  bool Open(uint32_t rate, uint32_t chunk_bytes) override;
  void Close() override;
  const char* Error() const override { return ""; }

  // Always playing, with nothing left to play: a pacing wait ends at its first look.
  Status GetStatus() override { return Status::kPlaying; }
  uint32_t PlayCursor() override { return static_cast<uint32_t>(ring_.size()); }
  LockResult Lock(uint32_t offset, uint32_t bytes, uint8_t** data) override;
  void Unlock() override;
  bool Restore() override { return true; }

  bool Play() override { return true; }
  bool Stop() override { return true; }
  bool SetPosition(uint32_t) override { return true; }
  bool SetVolume(int32_t) override { return true; }
  void WaitForCursor(uint32_t) override {}

 private:
  std::vector<uint8_t> ring_;
  uint32_t rate_ = 0;
  uint32_t locked_offset_ = 0;
  uint32_t locked_bytes_ = 0;
  Capture capture_;
};

}  // namespace platform
