// The built-in BIOS image: our own vectors and routines (bios/builtin/bios.s), carried
// LZHUF-packed and unpacked into BIOS memory by the per-load tables when no BIOS file was read.
#include <cstdint>

#include "bios/Bios.h"
#include "bios/Lzhuf.h"
#include "bus/GBAcore.h"

namespace bios {

const uint8_t PackedBiosImage[] = {
#include "bios/BuiltinBiosImage.inc"
};
const uint32_t PackedBiosImageSize = sizeof PackedBiosImage;

void UnpackBuiltinBios() {
  DecompressLzhuf(PackedBiosImage, bus::BiosMemory, PackedBiosImageSize, bus::kBiosSize);
}

}  // namespace bios
