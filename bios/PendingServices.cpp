// Services whose table slots exist but whose work is not written yet: each returns at once,
// leaving registers and memory as they were. A service moves out of this file into its own
// when it is built.
#include "bios/Services.h"

namespace bios {

void BiosCpuSet() {}
void BiosCpuFastSet() {}
void BiosBitUnPack() {}
void BiosLZ77UnCompWram() {}
void BiosLZ77UnCompVram() {}
void BiosHuffUnComp() {}
void BiosRLUnCompWram() {}
void BiosRLUnCompVram() {}
void BiosDiff8bitUnFilterWram() {}
void BiosDiff8bitUnFilterVram() {}
void BiosDiff16bitUnFilter() {}
void BiosBgAffineSet() {}
void BiosObjAffineSet() {}
void BiosArcTan2() {}
void BiosMidiKey2Freq() {}

}  // namespace bios
