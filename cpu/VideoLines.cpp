// Video line timing: the line events run by the scheduler (drawing, H-blank, V-blank).
// Not built yet: each event only advances the line countdown by a whole line.
#include "cpu/ARM.h"
#include "cpu/Scheduler.h"

namespace cpu {

uint32_t FrameSkipCounter;
uint32_t FrameSkipLevel;
uint8_t FastForward;

namespace {
uint32_t NoKeys() { return 0; }
void NoPresent() {}
}  // namespace

uint32_t (*AdaptFrameSkipAndReadKeysFn)() = NoKeys;
void (*PresentFrameFn)() = NoPresent;

void RunLineEvent() { LineCountdown += 1232; }

}  // namespace cpu
