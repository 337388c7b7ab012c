// The DMA controller. Not built yet: no channel transfers.
#include "bus/GBAcore.h"

namespace bus {

void RunDmaChannels(uint32_t, uint32_t) {}

}  // namespace bus
