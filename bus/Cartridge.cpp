// The bus's side of the cartridge save chips. The chips themselves are not built yet: an
// EEPROM access reads "ready" and the SRAM/Flash region reads 0xFF and ignores writes.
#include "bus/GBAcore.h"

namespace bus {

uint32_t EepromReadBit(uint32_t) { return 1; }
void EepromWriteBit(uint32_t, uint32_t) {}
bool EepromUsed() { return false; }
uint32_t FlashRead8(uint32_t) { return 0xFF; }
void FlashWrite8(uint32_t, uint32_t) {}
uint8_t* FlashData() { return nullptr; }

}  // namespace bus

// Image loading and save files are not built yet.
#include "bus/Cartridge.h"

namespace bus {

std::filesystem::path SaveDirectory;

bool IsSupportedRomExtension(const std::filesystem::path&) { return false; }
bool LoadRomFile(const std::filesystem::path&, int32_t, std::string* error) {
  if (error) *error = "image loading is not built yet";
  return false;
}
void UnloadRom() { FreeMemories(); }
void LoadBackupForRom() {}
void SaveBackupForRom() {}

}  // namespace bus
