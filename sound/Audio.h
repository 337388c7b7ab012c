// The sound unit as the rest of the machine sees it: the sound register writes, the
// direct-sound FIFO pops driven by the timers, the sample step and the sound reset.
// Until the sound unit is built the registers are stored in the I/O image and no sample is
// produced.
#pragma once

#include <cstdint>

namespace sound {

extern uint32_t SoundRateDivisor;  // 1, 2 or 4 for 44100, 22050 or 11025 Hz

// Which timer drives each FIFO and whether it plays; written by SOUNDCNT_H.
extern uint8_t FifoAActive, FifoBActive;
extern uint32_t FifoATimer, FifoBTimer;

void WriteSoundIo8(uint32_t offset, uint32_t value);
void WriteSoundIo16(uint32_t offset, uint32_t value);
void PopFifoASample();
void PopFifoBSample();
void PopFifoSamplesForTimer(uint32_t timer);
void StepSoundSample();
// Sets the sample period (AudioPeriod, AudioCountdown) and silences the channels.
void ResetSound();
// Host output on (ResumeSound) and silenced (the BIOS call SoundBias).
void ResumeSound();
void SilenceSound();

}  // namespace sound
