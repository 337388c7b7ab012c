// The mixer: one 16-bit stereo output sample from the four tone-channel samples and the two
// FIFO samples of the current entry of the sample rows, through the low-pass filter, into
// the output chunk. Called by the sample step (SampleStream.cpp) after the generators.
#include <algorithm>

#include "sound/SoundInternal.h"

namespace sound {

int16_t FilterHistory[2][4];

namespace {

// The tone part is the average of the channels enabled on a side: one case per combination
// of the 4-bit enable field, so no per-channel test runs per sample. Shifts round down,
// the division by three truncates toward zero.
inline int32_t ToneAverage(uint32_t enables, int32_t c1, int32_t c2, int32_t c3, int32_t c4) {
  switch (enables) {
    case 0x0: return 0;
    case 0x1: return c1;
    case 0x2: return c2;
    case 0x3: return (c1 + c2) >> 1;
    case 0x4: return c3;
    case 0x5: return (c1 + c3) >> 1;
    case 0x6: return (c2 + c3) >> 1;
    case 0x7: return (c1 + c2 + c3) / 3;
    case 0x8: return c4;
    case 0x9: return (c1 + c4) >> 1;
    case 0xA: return (c2 + c4) >> 1;
    case 0xB: return (c1 + c2 + c4) / 3;
    case 0xC: return (c3 + c4) >> 1;
    case 0xD: return (c1 + c3 + c4) / 3;
    case 0xE: return (c2 + c3 + c4) / 3;
    default: return (c1 + c2 + c3 + c4) >> 2;
  }
}

inline int32_t Saturate16(int32_t x) { return std::clamp<int32_t>(x, -32768, 32767); }

// x = tone + FIFO part, limited to 16 bits; y = (x + 2 h0 + 8 h1 + 2 h2 + h3) / 14 over the
// side's last four inputs; the output is 2 y, limited.
inline int16_t MixSide(int16_t* history, uint32_t enables, uint32_t volume, uint32_t fifo_a,
                       uint32_t fifo_b, int32_t c1, int32_t c2, int32_t c3, int32_t c4, int32_t a,
                       int32_t b) {
  const int32_t tone =
      (ToneAverage(enables, c1, c2, c3, c4) * static_cast<int32_t>(volume) * 150) >> 1;
  const int32_t fifo = ((fifo_a ? a : 0) + (fifo_b ? b : 0)) * 250 >> 1;
  const int32_t x = Saturate16(tone + fifo);
  const int32_t y = (x + 2 * history[0] + 8 * history[1] + 2 * history[2] + history[3]) / 14;
  history[3] = history[2];
  history[2] = history[1];
  history[1] = history[0];
  history[0] = static_cast<int16_t>(x);
  return static_cast<int16_t>(Saturate16(2 * y));
}

}  // namespace

void MixSoundSample() {
  const uint32_t i = SampleIndex;
  const int32_t c1 = ChannelSampleBuffers[0][i], c2 = ChannelSampleBuffers[1][i];
  const int32_t c3 = ChannelSampleBuffers[2][i], c4 = ChannelSampleBuffers[3][i];
  const int32_t a = ChannelSampleBuffers[4][i], b = ChannelSampleBuffers[5][i];
  const uint32_t route = FifoRoute;
  OutputChunk[OutputIndex] = MixSide(FilterHistory[0], (EffectiveNr51 >> 4) & 15, MasterVolumeLeft,
                                     route & 2, route & 8, c1, c2, c3, c4, a, b);
  OutputChunk[OutputIndex + 1] = MixSide(FilterHistory[1], EffectiveNr51 & 15, MasterVolumeRight,
                                         route & 1, route & 4, c1, c2, c3, c4, a, b);
  OutputIndex += 2;
}

}  // namespace sound
