// The bus's side of the cartridge save chips: each entry point forwards to the chip of the
// loaded ROM, and answers as an empty slot (EEPROM ready, save area 0xFF) while none is
// loaded. Called by bus/Bus.cpp for regions 0x0D and 0x0E; the save-type decision too.
#include "bus/GBAcore.h"
#include "bus/SaveChips.h"

namespace bus {

uint32_t EepromReadBit(uint32_t address) { return EepromChip ? EepromChip->ReadBit(address) : 1; }

void EepromWriteBit(uint32_t address, uint32_t value) {
  if (EepromChip) EepromChip->WriteBit(address, value);
}

bool EepromUsed() { return EepromChip && EepromChip->Used; }

uint32_t FlashRead8(uint32_t address) { return FlashChip ? FlashChip->Read8(address) : 0xFF; }

void FlashWrite8(uint32_t address, uint32_t value) {
  if (FlashChip) FlashChip->Write8(address, static_cast<uint8_t>(value));
}

uint8_t* FlashData() { return FlashChip ? FlashChip->Data : nullptr; }

void DecideSaveType() {
  if (SaveType != kSaveNone) return;
  if (EepromChip && EepromChip->Used) {
    SaveType = kSaveEeprom;
  } else if (FlashChip && FlashChip->Type == BackupFlash::kSram) {
    SaveType = kSaveSram;
  } else if (FlashChip && FlashChip->Type == BackupFlash::kFlash) {
    SaveType = kSaveFlash;
  }
}

}  // namespace bus
