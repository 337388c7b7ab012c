// The sample stream: the per-sample step the scheduler calls every AudioPeriod cycles (the
// generators, the FIFO samples, the mixer), the chunk flush that copies each finished 50 ms
// chunk into the audio output and holds the emulation to its play cursor, and the output's
// set-up, pause, resume and reset for the host and the BIOS call SoundBias.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "cpu/ARM.h"
#include "platform/AudioStream.h"
#include "sound/SoundInternal.h"

namespace sound {

uint32_t SoundRateDivisor = 1;
int8_t ChannelSampleBuffers[6][kMaxChunkFrames];
int16_t OutputChunk[2 * kMaxChunkFrames];
uint32_t OutputIndex;
uint32_t SampleIndex;
uint32_t SoundChunkBytes = kMaxChunkFrames * 4;
uint32_t SoundBufferBytes = 2 * kMaxChunkFrames * 4;
uint32_t SoundWriteOffset;
uint8_t SoundReady;
uint32_t SoundGeneratorsOn;

namespace {

using platform::AudioStream;
using LockResult = AudioStream::LockResult;

// The output; set only by AttachAudioStream, while the emulation thread is held.
AudioStream* Stream;
// The output is (or may be) stopped: the next chunk flush starts it first. Set by the
// pause (UI thread) and the flush (emulation thread).
std::atomic<uint32_t> SoundRestartPending{1};
std::atomic<bool> HostPaused{false};
std::atomic<bool> WaitsInterrupted{false};
std::atomic<uint32_t> DroppedChunks{0};

// One look at the cursor per wait at most this long, so that a stop, a pause or the host's
// interrupt is seen at once and no core spins.
constexpr uint32_t kMaxWaitMicroseconds = 1000;
constexpr int kVolumeAttempts = 20;

// 50 ms at the output rate in whole stereo frames: 8820, 4408 or 2204 bytes.
uint32_t ChunkBytesFor(uint32_t divisor) { return kBaseRate / divisor / 20 * 4; }

uint32_t NormalDivisor(uint32_t divisor) { return divisor == 2 || divisor == 4 ? divisor : 1; }

void PlayStream() {
  Stream->Play();
  Stream->SetVolume(AudioStream::kVolumeFull);
  // A pause that came while this was starting the output wins.
  if (HostPaused.load()) Stream->Stop();
}

void StopAndSilence() {
  Stream->Stop();
  for (int attempt = 0; attempt < kVolumeAttempts; ++attempt) {
    if (Stream->SetVolume(AudioStream::kVolumeSilent)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The pacing wait: until the play cursor has left the chunk about to be overwritten, the
// output stops, or the host interrupts waiting.
void WaitForFreeChunk() {
  const uint32_t begin = SoundWriteOffset, end = begin + SoundChunkBytes;
  for (;;) {
    if (WaitsInterrupted.load()) return;
    const uint32_t cursor = Stream->PlayCursor();
    if (cursor < begin || cursor >= end) return;
    if (Stream->GetStatus() != AudioStream::Status::kPlaying) {
      SoundRestartPending = 1;
      return;
    }
    Stream->WaitForCursor(kMaxWaitMicroseconds);
  }
}

// Copies the chunk to the write offset, which moves on by one chunk whether the copy could
// be made or not (a chunk that could not be locked is counted as dropped).
void WriteChunk() {
  if (!cpu::FastForward) {
    if (Stream->GetStatus() != AudioStream::Status::kPlaying) {
      SoundRestartPending = 1;
    } else if (!SoundRestartPending.load()) {
      WaitForFreeChunk();
    }
  }
  uint8_t* data = nullptr;
  LockResult result = Stream->Lock(SoundWriteOffset, SoundChunkBytes, &data);
  if (result == LockResult::kLost) {
    Stream->Restore();
    result = Stream->Lock(SoundWriteOffset, SoundChunkBytes, &data);
  }
  SoundWriteOffset = (SoundWriteOffset + SoundChunkBytes) % SoundBufferBytes;
  if (result == LockResult::kOk) {
    std::memcpy(data, OutputChunk, SoundChunkBytes);
    Stream->Unlock();
  } else {
    ++DroppedChunks;
  }
}

void FlushChunk() {
  if (SoundRestartPending.load() && !HostPaused.load()) {
    ResumeSound();
    SoundRestartPending = 0;
  }
  if (Stream) WriteChunk();
  SampleIndex = 0;
  OutputIndex = 0;
}

void RunGenerators() {
  GenerateSquare1Sample();
  GenerateSquare2Sample();
  GenerateWaveSample();
  GenerateNoiseSample();
}

// No channel plays, the wave channel holds 0, no FIFO sample is heard and the filter has
// settled at 0: the sample is silence and the generators and the mixer would change nothing.
// A halted or quiet program spends most of its samples here.
inline bool SettledSilence() {
  uint64_t left, right;
  std::memcpy(&left, FilterHistory[0], sizeof left);
  std::memcpy(&right, FilterHistory[1], sizeof right);
  const uint32_t fifo = FifoRoute ? static_cast<uint32_t>(FifoASample | FifoBSample) : 0;
  return !(AnyToneChannelOn() | static_cast<uint32_t>(Wave.Last) | fifo | left | right);
}

}  // namespace

// --- the sample step ---

void StepSoundSample() {
  if (!SoundReady) {
    // No output: the channels still time out, so that a program waiting for a sound to end
    // in SOUNDCNT_X goes on.
    if (SoundGeneratorsOn && AnyToneChannelOn()) RunGenerators();
    return;
  }
  if (SoundGeneratorsOn) {
    const uint32_t i = SampleIndex;
    ChannelSampleBuffers[4][i] = static_cast<int8_t>(FifoASample);
    ChannelSampleBuffers[5][i] = static_cast<int8_t>(FifoBSample);
    if (SettledSilence()) {
      ChannelSampleBuffers[0][i] = ChannelSampleBuffers[1][i] = 0;
      ChannelSampleBuffers[2][i] = ChannelSampleBuffers[3][i] = 0;
      OutputChunk[OutputIndex] = OutputChunk[OutputIndex + 1] = 0;
      OutputIndex += 2;
    } else {
      RunGenerators();
      MixSoundSample();
    }
  } else {
    OutputChunk[OutputIndex] = OutputChunk[OutputIndex + 1] = 0;
    OutputIndex += 2;
  }
  ++SampleIndex;
  if (OutputIndex * 2 < SoundChunkBytes) return;
  FlushChunk();
}

// --- rate ---

void InitSoundSamplePeriod() {
  cpu::SetAudioPeriod(kCyclesPerSample * static_cast<int32_t>(SoundRateDivisor));
}

void SetSoundRateDivisor(uint32_t divisor) {
  const uint32_t normal = NormalDivisor(divisor);
  const bool changed = normal != SoundRateDivisor;
  SoundRateDivisor = normal;
  InitSoundSamplePeriod();
  if (changed && Stream) AttachAudioStream(Stream);
}

uint32_t OutputRate() { return kBaseRate / SoundRateDivisor; }

// --- output set-up ---

int AttachAudioStream(AudioStream* stream) {
  if (Stream) {
    Stream->Stop();
    Stream->Close();
    Stream = nullptr;
  }
  SoundReady = 0;
  SoundRateDivisor = NormalDivisor(SoundRateDivisor);
  SoundChunkBytes = ChunkBytesFor(SoundRateDivisor);
  SoundBufferBytes = 2 * SoundChunkBytes;
  SoundWriteOffset = 0;
  SampleIndex = OutputIndex = 0;
  if (!stream) return 0;
  if (!stream->Open(OutputRate(), SoundChunkBytes)) {
    std::fprintf(stderr, "quorvex: no sound output, running silent: %s\n", stream->Error());
    return 0;
  }
  Stream = stream;
  stream->SetPosition(0);
  uint8_t* data = nullptr;
  LockResult result = stream->Lock(0, SoundChunkBytes, &data);
  if (result == LockResult::kLost) {
    stream->Restore();
    result = stream->Lock(0, SoundChunkBytes, &data);
  }
  if (result == LockResult::kOk) {
    std::memset(data, 0, SoundChunkBytes);
    stream->Unlock();
  } else {
    ++DroppedChunks;
  }
  SoundRestartPending = 1;
  SoundReady = 1;
  return 1;
}

// --- pause, resume, stop ---

void PauseSound() {
  HostPaused = true;
  if (Stream) StopAndSilence();
  SoundRestartPending = 1;
}

void EndSoundPause() {
  HostPaused = false;
  ResumeSound();
  SoundRestartPending = 0;
}

void ResumeSound() {
  if (HostPaused.load() || !Stream) return;
  PlayStream();
}

void SilenceSound() {
  if (Stream) StopAndSilence();
}

void StopSoundBuffer() {
  if (!Stream) return;
  Stream->Stop();
  Stream->SetPosition(0);
}

void InterruptStreamWait() { WaitsInterrupted = true; }
void AllowStreamWait() { WaitsInterrupted = false; }

// --- reset ---

void ResetSound() {
  StopSoundBuffer();
  SoundRestartPending = 1;
  HostPaused = false;
  InitSoundSamplePeriod();
  SoundWriteOffset = 0;
  SoundGeneratorsOn = 1;
  SampleIndex = 0;
  OutputIndex = 0;
  ResetToneChannels();
  ResetFifos();
  std::memset(OutputChunk, 0, SoundChunkBytes);
  // Two silent chunks fill the whole ring and bring the write offset back to 0; the output
  // is stopped and a restart is pending, so neither waits.
  if (SoundReady && Stream) {
    WriteChunk();
    WriteChunk();
  }
}

int ClearSoundBuffers() {
  std::memset(ChannelSampleBuffers, 0, sizeof ChannelSampleBuffers);
  std::memset(OutputChunk, 0, SoundChunkBytes);
  SoundRestartPending = 1;
  return 1;
}

uint32_t DroppedChunkCount() { return DroppedChunks.load(); }

std::span<const int16_t> PendingOutput() { return {OutputChunk, OutputIndex}; }

}  // namespace sound
