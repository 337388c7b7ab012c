// SWI dispatch. Native services are not built yet: with a BIOS in use every call enters the
// BIOS code through the SWI exception; otherwise calls return at once.
#include "bios/Bios.h"

#include "bus/GBAcore.h"
#include "cpu/ARM.h"

namespace bios {

uint8_t RealBiosMode = 1;

void DispatchSwi(uint32_t comment) {
  if (comment == 0xFF || comment == 0xFF0000) return;
  if (RealBiosMode) {
    cpu::EnterSwiException();
    return;
  }
}

void ResetMemoryAreas(uint32_t) {}

void UnpackBuiltinBios() {}

}  // namespace bios
