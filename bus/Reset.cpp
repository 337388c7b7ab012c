// Putting the machine into a known state: the timing reset at program start, the per-load
// tables, and the power-on reset with its three boot routes. Each calls the reset of every
// other subsystem in turn. Called by the host (host/Machine.cpp) while the emulation thread
// is outside RunCpu.
#include <bit>
#include <cstring>

#include "bios/Bios.h"
#include "bus/GBAcore.h"
#include "bus/IoRegisters.h"
#include "bus/SaveChips.h"
#include "cpu/ARM.h"
#include "sound/Audio.h"
#include "video/Graphics.h"

namespace bus {

uint8_t PopCountTable[256];

// Program start. Each subsystem resets its own part.
void ResetTimingState() {
  DmaActiveCount = 0;
  UnmappedFetchWord = 0;
  BackupDirty.store(0);
  SaveType = kSaveNone;
  for (DmaLatch& latch : DmaLatches) latch = {};
  cpu::ResetScheduler();
  video::ResetVideo();
  bios::ResetBiosMode();
}

namespace {

// I/O offsets that read as open bus; every range starts and ends on a 4-byte boundary.
// ORDER: ascending.
constexpr uint32_t kUnreadableIo[][2] = {
    {0x010, 0x047}, {0x04C, 0x04F}, {0x054, 0x05F}, {0x08C, 0x08F}, {0x0A0, 0x0B7}, {0x0BC, 0x0C3},
    {0x0C8, 0x0CF}, {0x0D4, 0x0DB}, {0x0E0, 0x0FF}, {0x110, 0x11F}, {0x12C, 0x12F}, {0x138, 0x13F},
    {0x144, 0x14F}, {0x15C, 0x1FF}, {0x20C, 0x2FF}, {0x304, 0x3FF}};

}  // namespace

void InitEmulatorTables() {
  SaveType = kSaveNone;
  if (FlashChip) FlashChip->Type = BackupFlash::kUndecided;
  bios::SelectBios(BiosFileLoaded);
  BiosOpenBusLatch = kBiosOpenBusStartValue;
  for (uint32_t i = 0; i < 256; ++i) PopCountTable[i] = static_cast<uint8_t>(std::popcount(i));
  std::memset(IoReadableMap, 1, sizeof IoReadableMap);
  for (const auto& range : kUnreadableIo) {
    std::memset(IoReadableMap + range[0], 0, range[1] - range[0] + 1);
  }
}

// The bus's own state first, then one reset per subsystem. ORDER: bus, CPU and scheduler,
// video (reads RegDispcnt), sound, BIOS (its multiboot RegisterRamReset writes registers
// through WriteIo16, so everything it reaches must be reset already).
void ResetMachine() {
  // The kind of save memory the game used before this reset stays recorded.
  DecideSaveType();
  std::memset(OamBuffer, 0, kOamSize);
  std::memset(PaletteBuffer, 0, kPaletteSize);
  std::memset(FrameBuffer, 0, kFrameBufferBytes);
  std::memset(VramBuffer, 0, kVramSize);
  std::memset(IoImage, 0, kIoSize);

  RegDispstat = RegVcount = 0;
  RegBg0Cnt = RegBg1Cnt = RegBg2Cnt = RegBg3Cnt = 0;
  RegBg0Hofs = RegBg0Vofs = RegBg1Hofs = RegBg1Vofs = 0;
  RegBg2Hofs = RegBg2Vofs = RegBg3Hofs = RegBg3Vofs = 0;
  RegBg2Pb = RegBg2Pc = RegBg3Pb = RegBg3Pc = 0;
  RegBg2XL = RegBg2XH = RegBg2YL = RegBg2YH = 0;
  RegBg3XL = RegBg3XH = RegBg3YL = RegBg3YH = 0;
  RegWin0H = RegWin1H = RegWin0V = RegWin1V = RegWinIn = RegWinOut = 0;
  RegMosaic = RegBldCnt = RegBldAlpha = RegBldY = 0;
  RegIe = RegIf = RegIme = 0;
  for (int n = 0; n < 4; ++n) {
    RegDmaSadL[n] = RegDmaSadH[n] = RegDmaDadL[n] = RegDmaDadH[n] = 0;
    RegDmaCntL[n] = RegDmaCntH[n] = 0;
    RegTmCntL[n] = RegTmCntH[n] = 0;
  }
  // Registers whose power-on value is not 0: forced blank, affine scale 1.0, no key held;
  // SOUNDBIAS lives in the image only.
  SetShadow(RegDispcnt, IO_DISPCNT, DISPCNT_FORCED_BLANK);
  SetShadow(RegBg2Pa, IO_BG2PA, 0x0100);
  SetShadow(RegBg2Pd, IO_BG2PD, 0x0100);
  SetShadow(RegBg3Pa, IO_BG3PA, 0x0100);
  SetShadow(RegBg3Pd, IO_BG3PD, 0x0100);
  SetShadow(RegKeyInput, IO_KEYINPUT, KEYINPUT_KEYS);
  SetIoImage16(IO_SOUNDBIAS, 0x0200);

  // An interrupt seen or a DMA stall charged before the reset belongs to the old run: the CPU
  // reset clears the scheduler with the registers.
  BiosOpenBusLatch = kBiosOpenBusStartValue;
  for (DmaLatch& latch : DmaLatches) latch = {};
  BuildMemoryRegionTable();
  if (EepromChip) EepromChip->Reset();
  if (FlashChip) FlashChip->Reset();
  RebuildWindowMask(Win0Mask, RegWin0H);
  RebuildWindowMask(Win1Mask, RegWin1H);

  // Boot route: multiboot image in work RAM, through the BIOS, or straight into the
  // cartridge, where the built-in BIOS's first words are what the BIOS boot leaves there.
  cpu::BootRoute route = cpu::BootRoute::kThroughBios;
  if (MultibootImage) {
    route = cpu::BootRoute::kMultiboot;
  } else if (!bios::RealBiosMode) {
    route = cpu::BootRoute::kCartridge;
    Store32(BiosMemory + 0, kBiosOpenBusStartValue);
    Store32(BiosMemory + 4, 0xFFFFFFFF);
  }
  cpu::ResetCpu(route);
  video::ResetVideo();
  sound::ResetSound();
  bios::ResetBios();
}

}  // namespace bus
