// The SDL2 audio stream of the desktop program (see SdlAudioStream.h). Threads: the UI and
// emulation threads call in (the flags through atomics, the ring under the device lock); the
// SDL audio thread runs AudioCallback.
#include "platform/gtk/SdlAudioStream.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace platform {

// Plays a looping ring of sample bytes through an SDL device whose callback pulls data at its own
// pace. Open sizes the ring and starts the callback, which gives silence until Play; a writer
// takes a region with Lock, fills it and lets the callback in again with Unlock. Fill copies from
// the cursor, applies the gain and raises steps_, which wakes WaitForCursor. Until Open has
// succeeded, the playing, locking and setting calls just return failure.
uint32_t SdlAudioStream::CallbackFrames(uint32_t rate, uint32_t chunk_bytes) {
  // A frame is 4 bytes, and the second 4 takes a quarter of the chunk. At 48000 Hz with 4096-byte
  // chunks the limit is min(557, 256) = 256, so 256 frames result; a limit of 0 still gives 1.
  const uint32_t limit = std::min<uint32_t>(512 * rate / 44100, chunk_bytes / 4 / 4);
  uint32_t frames = 1;
  while (frames * 2 <= limit) frames *= 2;
  return frames;
}

bool SdlAudioStream::Open(uint32_t rate, uint32_t chunk_bytes) {
  // Ends the old device's callback before ring_ is reallocated, and keeps a second Open from
  // leaking a device.
  Close();
  error_.clear();
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    error_ = std::string("SDL audio: ") + SDL_GetError();
    return false;
  }
  subsystem_ = true;
  ring_.assign(2 * static_cast<size_t>(chunk_bytes), 0);
  cursor_ = 0;
  playing_ = false;
  gain_ = 1 << 16;
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(rate);
  want.format = AUDIO_S16LSB;
  want.channels = 2;
  want.samples = static_cast<Uint16>(CallbackFrames(rate, chunk_bytes));
  want.callback = &SdlAudioStream::AudioCallback;
  want.userdata = this;
  SDL_AudioSpec have{};
  // No changes allowed: SDL converts to what the device takes behind the callback.
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device_ == 0) {
    error_ = std::string("SDL audio device: ") + SDL_GetError();
    // Gives the subsystem back but leaves error_ alone, so Error still tells the reason.
    Close();
    return false;
  }
  SDL_PauseAudioDevice(device_, 0);  // the callback runs from now on; silence until Play
  return true;
}

void SdlAudioStream::Close() {
  if (device_) {
    SDL_CloseAudioDevice(device_);
    device_ = 0;
  }
  if (subsystem_) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystem_ = false;
  }
  playing_ = false;
  locked_ = false;
}

AudioStream::Status SdlAudioStream::GetStatus() {
  return playing_.load() ? Status::kPlaying : Status::kStopped;
}

AudioStream::LockResult SdlAudioStream::Lock(uint32_t offset, uint32_t bytes, uint8_t** data) {
  // The sum is taken in 64 bits so that a large offset cannot wrap past the check. A region may
  // not run over the ring's end, and a second Lock fails until Unlock.
  if (!device_ || locked_ || static_cast<uint64_t>(offset) + bytes > ring_.size()) {
    return LockResult::kFailed;
  }
  // The device lock stays held after the return, so the callback waits until Unlock.
  SDL_LockAudioDevice(device_);
  locked_ = true;
  *data = ring_.data() + offset;
  return LockResult::kOk;
}

void SdlAudioStream::Unlock() {
  if (!locked_) return;
  locked_ = false;
  SDL_UnlockAudioDevice(device_);
}

// Playing starts at the next callback. Stopping and moving the cursor take the device lock,
// so that no callback is half way through the ring when they return.
bool SdlAudioStream::Play() {
  if (!device_) return false;
  playing_ = true;
  return true;
}

bool SdlAudioStream::Stop() {
  if (!device_) return false;
  SDL_LockAudioDevice(device_);
  playing_ = false;
  SDL_UnlockAudioDevice(device_);
  {
    // Counts as a step so that a thread in WaitForCursor wakes at once instead of sleeping out its
    // timeout. The mutex keeps the change from falling between that thread's check and its sleep.
    std::lock_guard<std::mutex> guard(moved_mutex_);
    ++steps_;
  }
  moved_.notify_all();
  return true;
}

bool SdlAudioStream::SetPosition(uint32_t offset) {
  if (!device_ || offset >= ring_.size()) return false;
  SDL_LockAudioDevice(device_);
  cursor_ = offset;
  SDL_UnlockAudioDevice(device_);
  return true;
}

bool SdlAudioStream::SetVolume(int32_t hundredths_db) {
  if (!device_) return false;
  if (hundredths_db <= kVolumeSilent) {
    gain_ = 0;
  } else if (hundredths_db >= kVolumeFull) {
    gain_ = 1 << 16;
  } else {
    // Hundredths of a decibel to an amplitude factor: -2000 is -20 dB, a tenth, stored as 6554.
    gain_ = static_cast<int32_t>(std::lround(65536.0 * std::pow(10.0, hundredths_db / 2000.0)));
  }
  return true;
}

void SdlAudioStream::WaitForCursor(uint32_t max_microseconds) {
  std::unique_lock<std::mutex> lock(moved_mutex_);
  if (!playing_.load()) return;
  const uint64_t seen = steps_;
  moved_.wait_for(lock, std::chrono::microseconds(max_microseconds),
                  [&] { return steps_ != seen; });
}

void SdlAudioStream::AudioCallback(void* self, uint8_t* out, int bytes) {
  static_cast<SdlAudioStream*>(self)->Fill(out, static_cast<uint32_t>(bytes));
}

void SdlAudioStream::Fill(uint8_t* out, uint32_t bytes) {
  if (!playing_.load() || ring_.empty()) {
    std::memset(out, 0, bytes);
    return;
  }
  const uint32_t size = static_cast<uint32_t>(ring_.size());
  uint32_t cursor = cursor_.load();
  for (uint32_t done = 0; done < bytes;) {
    // Copies up to the ring's end, then goes on from its start: with size 8192, cursor 7168 and
    // 2048 bytes wanted, two parts of 1024 leave the cursor at 1024.
    const uint32_t part = std::min(bytes - done, size - cursor);
    std::memcpy(out + done, ring_.data() + cursor, part);
    done += part;
    cursor = (cursor + part) % size;
  }
  cursor_ = cursor;
  const int32_t gain = gain_.load();
  if (gain != 1 << 16) {
    for (uint32_t i = 0; i + 1 < bytes; i += 2) {
      int16_t sample;
      std::memcpy(&sample, out + i, 2);
      // The gain never exceeds 1 << 16, so the result fits 16 bits again: 10000 at gain 6554
      // becomes 1000.
      sample = static_cast<int16_t>((static_cast<int64_t>(sample) * gain) >> 16);
      std::memcpy(out + i, &sample, 2);
    }
  }
  {
    std::lock_guard<std::mutex> guard(moved_mutex_);
    ++steps_;
  }
  moved_.notify_all();
}

}  // namespace platform
