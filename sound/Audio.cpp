// Sound register writes and the sample clock. The tone channels, FIFOs and mixer are not
// built yet: writes land in the I/O image so that the registers read back, and each sample
// step produces nothing.
#include "sound/Audio.h"

#include "bus/GBAcore.h"
#include "cpu/ARM.h"

namespace sound {

uint32_t SoundRateDivisor = 1;
uint8_t FifoAActive, FifoBActive;
uint32_t FifoATimer, FifoBTimer;

void WriteSoundIo8(uint32_t offset, uint32_t value) { bus::IoImage[offset] = value & 0xFF; }
void WriteSoundIo16(uint32_t offset, uint32_t value) { bus::SetIoImage16(offset, value); }
void PopFifoASample() {}
void PopFifoBSample() {}
void PopFifoSamplesForTimer(uint32_t) {}
void StepSoundSample() {}

void ResetSound() { cpu::SetAudioPeriod(380 * static_cast<int32_t>(SoundRateDivisor)); }

void ResumeSound() {}
void SilenceSound() {}

}  // namespace sound
