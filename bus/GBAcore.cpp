// The emulated memories: buffer allocation, the region table and the open-bus and BIOS read
// rules that the bus, DMA and the BIOS services share.
#include "bus/GBAcore.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "cpu/ARM.h"

namespace bus {

// --- memories ---
uint8_t* RomBuffer;
uint8_t* EwramBuffer;
uint8_t* IwramBuffer;
uint8_t* IoImage;
uint8_t* PaletteBuffer;
uint8_t* VramBuffer;
uint8_t* OamBuffer;
uint16_t* FrameBuffer;
alignas(16) uint8_t BiosMemory[kBiosSize];
uint8_t BiosFileLoaded;
uint32_t BiosOpenBusLatch = kBiosOpenBusStartValue;
uint32_t UnmappedFetchWord;
MemoryRegion MemoryRegionTable[256];

// --- save memory and DMA state ---
DmaLatch DmaLatches[4];
uint32_t DmaActiveCount;
std::atomic<uint32_t> BackupDirty;
uint32_t SaveType;
BackupEeprom* EepromChip;
BackupFlash* FlashChip;
uint8_t MultibootImage;

namespace {

uint8_t* AllocateFilled(uint32_t size, int fill) {
  auto* p = static_cast<uint8_t*>(std::aligned_alloc(16, size));
  if (p) std::memset(p, fill, size);
  return p;
}

void Free(uint8_t*& p) {
  std::free(p);
  p = nullptr;
}

}  // namespace

bool AllocateRomAndEwram() {
  RomBuffer = AllocateFilled(kRomBufferSize, 0xFF);
  EwramBuffer = AllocateFilled(kEwramBufferSize, 0);  // as the BIOS boot leaves it: cleared
  if (RomBuffer && EwramBuffer) return true;
  Free(RomBuffer);
  Free(EwramBuffer);
  return false;
}

void FillRomPastImage(uint32_t image_end) {
  // The pattern repeats every 0x20000 bytes: one period is built, then copied.
  constexpr uint32_t kPeriod = 0x20000;
  static uint8_t period[kPeriod];
  if (period[2] == 0) {  // halfword 1 holds 1 once built
    for (uint32_t o = 0; o < kPeriod; o += 2) Store16(period + o, o >> 1);
  }
  for (uint32_t o = image_end; o < kRomAddressedSize;) {
    const uint32_t in_period = o % kPeriod;
    const uint32_t n = std::min(kPeriod - in_period, kRomAddressedSize - o);
    std::memcpy(RomBuffer + o, period + in_period, n);
    o += n;
  }
}

bool AllocateOtherMemories() {
  IwramBuffer = AllocateFilled(kIwramSize, 0);  // zero, so that every run starts alike
  PaletteBuffer = AllocateFilled(kPaletteSize, 0);
  VramBuffer = AllocateFilled(kVramSize, 0);
  OamBuffer = AllocateFilled(kOamSize, 0);
  IoImage = AllocateFilled(kIoSize, 0);
  FrameBuffer = reinterpret_cast<uint16_t*>(AllocateFilled(kFrameBufferBytes, 0));
  if (IwramBuffer && PaletteBuffer && VramBuffer && OamBuffer && IoImage && FrameBuffer) {
    return true;
  }
  FreeMemories();
  return false;
}

void FreeMemories() {
  Free(RomBuffer);
  Free(VramBuffer);
  Free(PaletteBuffer);
  Free(IwramBuffer);
  Free(EwramBuffer);
  std::free(FrameBuffer);
  FrameBuffer = nullptr;
  Free(OamBuffer);
  Free(IoImage);
}

void BuildMemoryRegionTable() {
  auto* unmapped = reinterpret_cast<uint8_t*>(&UnmappedFetchWord);
  for (MemoryRegion& region : MemoryRegionTable) region = {unmapped, 0};
  MemoryRegionTable[0x0] = {BiosMemory, kBiosMask};
  MemoryRegionTable[0x2] = {EwramBuffer, kEwramMask};
  MemoryRegionTable[0x3] = {IwramBuffer, kIwramMask};
  MemoryRegionTable[0x4] = {IoImage, kIoMask};
  MemoryRegionTable[0x5] = {PaletteBuffer, kPaletteMask};
  MemoryRegionTable[0x6] = {VramBuffer, kVramMask};
  MemoryRegionTable[0x7] = {OamBuffer, kOamMask};
  for (uint32_t r = 0x8; r <= 0xC; ++r) MemoryRegionTable[r] = {RomBuffer, kRomMask};
  if (uint8_t* flash = FlashData()) MemoryRegionTable[0xE] = {flash, 0xFFFF};
}

// The unit at the executing program counter. p is r15 (instruction + 8 in ARM state, + 4 in
// THUMB); every unit is read aligned to its width, so no read leaves its buffer.
uint32_t OpenBusValue(uint32_t address, unsigned width) {
  const uint32_t p = cpu::ArmRegs[15];
  if (cpu::ArmState) {
    const uint32_t word_pc = p & ~3u;
    if (width == 32) return Load32(HostAddress(word_pc));
    if (width == 16) return Load16(HostAddress(word_pc + (address & 2)));
    return *HostAddress(word_pc + (address & 3));
  }
  const uint32_t half_pc = p & ~1u;
  if (width == 32) {
    const uint32_t h = Load16(HostAddress(half_pc));
    return h | (h << 16);
  }
  if (width == 16) return Load16(HostAddress(half_pc));
  return *HostAddress(half_pc + (address & 1));
}

uint32_t ReadBiosRegion(uint32_t address, unsigned width) {
  if ((cpu::ArmRegs[15] >> 24) == 0) {
    const uint8_t* p = BiosMemory + (address & kBiosMask & ~(width / 8 - 1));
    if (width == 32) return Load32(p);
    if (width == 16) return Load16(p);
    return *p;
  }
  if (address < kBiosSize) {
    if (width == 32) return BiosOpenBusLatch;
    if (width == 16) return (BiosOpenBusLatch >> (16 * ((address >> 1) & 1))) & 0xFFFF;
    return (BiosOpenBusLatch >> (8 * (address & 3))) & 0xFF;
  }
  return OpenBusValue(address, width);
}

}  // namespace bus
