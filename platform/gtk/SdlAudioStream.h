// The desktop program's audio output: an SDL2 audio device (audio only, no SDL video, and
// SDL leaves SIGINT and SIGTERM to the program) playing a looping ring of two chunks of
// 16-bit stereo frames. The device callback plays the ring at its cursor in steps of at most
// a quarter chunk and keeps running while playing whether new data came or not, so an
// underrun replays old data and playback never stalls. Created by the desktop program and
// handed to sound::AttachAudioStream.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/AudioStream.h"

namespace platform {

class SdlAudioStream final : public AudioStream {
 public:
  SdlAudioStream() = default;
  SdlAudioStream(const SdlAudioStream&) = delete;
  SdlAudioStream& operator=(const SdlAudioStream&) = delete;
  ~SdlAudioStream() override { Close(); }

  bool Open(uint32_t rate, uint32_t chunk_bytes) override;
  void Close() override;
  const char* Error() const override { return error_.c_str(); }

  Status GetStatus() override;
  uint32_t PlayCursor() override { return cursor_.load(); }
  LockResult Lock(uint32_t offset, uint32_t bytes, uint8_t** data) override;
  void Unlock() override;
  bool Restore() override { return true; }

  bool Play() override;
  bool Stop() override;
  bool SetPosition(uint32_t offset) override;
  bool SetVolume(int32_t hundredths_db) override;
  void WaitForCursor(uint32_t max_microseconds) override;

  // Frames per device callback at `rate`: 512 at 44100 Hz, at most a quarter chunk.
  static uint32_t CallbackFrames(uint32_t rate, uint32_t chunk_bytes);

 private:
  // The device thread: plays `bytes` from the ring at the cursor (silence while stopped).
  static void AudioCallback(void* self, uint8_t* out, int bytes);
  void Fill(uint8_t* out, uint32_t bytes);

  uint32_t device_ = 0;  // SDL_AudioDeviceID, 0 while closed
  bool subsystem_ = false;
  std::string error_;
  // The ring and the cursor's jumps are guarded by the device lock (the callback runs
  // under it); the flags are atomics so that status and volume need no lock.
  std::vector<uint8_t> ring_;
  std::atomic<uint32_t> cursor_{0};
  std::atomic<bool> playing_{false};
  std::atomic<int32_t> gain_{1 << 16};  // 16.16 fixed point
  bool locked_ = false;
  // Signalled by the callback after each step of the cursor.
  std::mutex moved_mutex_;
  std::condition_variable moved_;
  uint64_t steps_ = 0;
};

}  // namespace platform
