// The sound unit as the rest of the machine sees it: the sound register writes (bus, BIOS),
// the direct-sound FIFO pops driven by the timers (scheduler), the per-sample step
// (scheduler), and the output stream with its rate, pause, resume and reset (host, BIOS).
// State is module-level and owned here; other folders only read what is declared below.
#pragma once

#include <cstdint>
#include <span>

namespace platform {
class AudioStream;
}

namespace sound {

// --- output rate ---
// 1, 2 or 4 for 44100, 22050 or 11025 Hz; one output sample every 380 x divisor cycles.
// Written only by SetSoundRateDivisor (any other value becomes 1).
extern uint32_t SoundRateDivisor;
// From the settings, before AttachAudioStream; sets the sample period through the scheduler.
// A stream already attached at another rate is opened again at the new one. UI thread, with
// the emulation thread outside the run function.
void SetSoundRateDivisor(uint32_t divisor);
// The sample period of the current divisor into the scheduler (program start).
void InitSoundSamplePeriod();
uint32_t OutputRate();  // 44100 / SoundRateDivisor

// --- output stream ---
// Hands the unit its audio output (null: none) and opens it at OutputRate with a ring of two
// chunks; the previous stream, if any, is stopped and closed first (the unit never deletes a
// stream). Returns 1 when the stream is ready; 0 when there is none or it could not be opened
// (one line on stderr), and then the unit runs silent: the sample step makes no output and
// never waits. UI thread, with the emulation thread outside the run function.
int AttachAudioStream(platform::AudioStream* stream);

// The Pause command: stops and silences the output; a chunk flush during the pause neither
// waits nor restarts it. Any thread.
void PauseSound();
// The end of the Pause command's pause: playback resumes where it stopped. Any thread.
void EndSoundPause();
// Output plays at full volume again (the BIOS call SoundBias with 0, the chunk flush);
// does nothing during a pause of the host.
void ResumeSound();
// Output stopped and silenced (the BIOS call SoundBias with a non-zero level); the next chunk
// flushes find it stopped and restart it. Emulation thread.
void SilenceSound();
// Stops the output and puts its cursor at 0.
void StopSoundBuffer();

// Ends a pacing wait under way at once and keeps every later chunk flush from waiting until
// AllowStreamWait: the host calls it when it asks the emulation thread to stop or hold, so
// that the thread gets there without waiting for the audio device. Any thread.
void InterruptStreamWait();
void AllowStreamWait();

// ROM load, reset and close (and the power-on reset): tone channels, FIFOs, the sample
// buffers and the stream back to their start; the stream is left stopped and silent with
// the write offset 0, and the next chunk flush starts it. UI thread (emulation held) or the
// emulation thread.
void ResetSound();
// Zeroes the sample buffers; the next chunk flush restarts the stream. Returns 1.
int ClearSoundBuffers();

// Chunks lost because the output could not be locked (counted, never fatal). Any thread.
uint32_t DroppedChunkCount();
// The stereo samples made since the last chunk flush (left, right, ...): the runner appends
// them to its capture at the end of a run.
std::span<const int16_t> PendingOutput();

// --- channel switches (host start-up) ---
// Bits 0-3 channels 1-4 on both sides, bit 8 FIFO A, bit 9 FIFO B (bits 4-7 are ignored).
void MuteSoundChannels(uint32_t bits);
void UnmuteSoundChannels(uint32_t bits);

// --- register writes (bus, BIOS) ---
// Byte stores to the channel registers, SOUNDCNT_L, SOUNDCNT_X and wave RAM (0x060-0x09F).
void WriteSoundIo8(uint32_t offset, uint32_t value);
// Halfword stores to SOUNDCNT_H, SOUNDBIAS, wave RAM and the FIFO data registers.
void WriteSoundIo16(uint32_t offset, uint32_t value);

// --- direct-sound FIFOs (scheduler) ---
// Which timer pops each FIFO and whether it plays; written by SOUNDCNT_H and the reset.
extern uint8_t FifoAActive, FifoBActive;
extern uint32_t FifoATimer, FifoBTimer;
void PopFifoASample();
void PopFifoBSample();
// Pops each active FIFO bound to `timer`.
void PopFifoSamplesForTimer(uint32_t timer);

// --- sample step (scheduler, every AudioPeriod cycles) ---
void StepSoundSample();

}  // namespace sound
