// Putting the machine into a known state: the timing reset at program start, the per-load
// tables, and the power-on reset with its three boot routes. Run on the UI thread while the
// emulation thread is outside RunCpu.
#include <bit>
#include <cstring>

#include "bios/Bios.h"
#include "bus/GBAcore.h"
#include "bus/SaveChips.h"
#include "cpu/ARM.h"
#include "sound/Audio.h"
#include "video/Graphics.h"

namespace bus {

uint8_t PopCountTable[256];

void ResetTimingState() {
  cpu::StallCycles = 0;
  DmaActiveCount = 0;
  UnmappedFetchWord = 0;
  BackupDirty.store(0);
  SaveType = 0;
  cpu::SliceLength = 0;
  cpu::FrameSkipCounter = 0;
  cpu::IrqLatch = 0;
  cpu::CpuStopped = 0;
  cpu::CpuHalted = 0;
  cpu::LineCountdown = 960;
  for (cpu::TimerState& timer : cpu::Timers) timer = {};
  for (DmaLatch& latch : DmaLatches) latch = {};
  video::ResetVideo();
  bios::RealBiosMode = 1;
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
  bios::RealBiosMode = 1;
  if (!BiosFileLoaded) {
    bios::RealBiosMode = 0;
    bios::UnpackBuiltinBios();
    std::memset(BiosMemory + 0x400, 0xFF, kBiosSize - 0x400);
  }
  BiosOpenBusLatch = 0xE129F000;
  for (uint32_t i = 0; i < 256; ++i) PopCountTable[i] = static_cast<uint8_t>(std::popcount(i));
  std::memset(IoReadableMap, 1, sizeof IoReadableMap);
  for (const auto& range : kUnreadableIo) {
    std::memset(IoReadableMap + range[0], 0, range[1] - range[0] + 1);
  }
}

void ResetMachine() {
  // The kind of save memory the game used before this reset stays recorded.
  DecideSaveType();
  std::memset(&cpu::Cpu, 0, sizeof cpu::Cpu);
  std::memset(OamBuffer, 0, kOamSize);
  std::memset(PaletteBuffer, 0, kPaletteSize);
  std::memset(FrameBuffer, 0, kFrameBufferBytes);
  std::memset(VramBuffer, 0, kVramSize);
  std::memset(IoImage, 0, kIoSize);

  RegDispcnt = 0x0080;  // forced blank
  RegDispstat = RegVcount = 0;
  RegBg0Cnt = RegBg1Cnt = RegBg2Cnt = RegBg3Cnt = 0;
  RegBg0Hofs = RegBg0Vofs = RegBg1Hofs = RegBg1Vofs = 0;
  RegBg2Hofs = RegBg2Vofs = RegBg3Hofs = RegBg3Vofs = 0;
  RegBg2Pa = RegBg2Pd = RegBg3Pa = RegBg3Pd = 0x0100;
  RegBg2Pb = RegBg2Pc = RegBg3Pb = RegBg3Pc = 0;
  RegBg2XL = RegBg2XH = RegBg2YL = RegBg2YH = 0;
  RegBg3XL = RegBg3XH = RegBg3YL = RegBg3YH = 0;
  RegWin0H = RegWin1H = RegWin0V = RegWin1V = RegWinIn = RegWinOut = 0;
  RegMosaic = RegBldCnt = RegBldAlpha = RegBldY = 0;
  RegKeyInput = 0x03FF;
  RegIe = RegIf = RegIme = 0;
  for (int n = 0; n < 4; ++n) {
    RegDmaSadL[n] = RegDmaSadH[n] = RegDmaDadL[n] = RegDmaDadH[n] = 0;
    RegDmaCntL[n] = RegDmaCntH[n] = 0;
    RegTmCntL[n] = RegTmCntH[n] = 0;
  }

  // Boot route: multiboot image in work RAM, through the BIOS, or straight into the cartridge.
  auto& regs = cpu::ArmRegs;
  if (MultibootImage || !bios::RealBiosMode) {
    cpu::CpuMode = cpu::kModeSystem;
    regs[13] = 0x03007F00;
    regs[15] = MultibootImage ? 0x02000000 : 0x08000000;
    cpu::Cpu.BankIrq[0] = 0x03007FA0;
    cpu::Cpu.BankSvc[0] = 0x03007FE0;
    cpu::IrqEnabled = MultibootImage ? 1 : 0;
    if (!MultibootImage) {
      Store32(BiosMemory + 0, 0xE129F000);
      Store32(BiosMemory + 4, 0xFFFFFFFF);
    }
  } else {
    cpu::CpuMode = cpu::kModeSvc;
    regs[15] = 0;
    cpu::IrqEnabled = 0;
  }
  cpu::ArmState = 1;
  cpu::FlagN = cpu::FlagZ = cpu::FlagC = cpu::FlagV = 0;

  SetIoImage16(0x000, 0x0080);
  SetIoImage16(0x020, 0x0100);
  SetIoImage16(0x026, 0x0100);
  SetIoImage16(0x030, 0x0100);
  SetIoImage16(0x036, 0x0100);
  SetIoImage16(0x130, 0x03FF);
  SetIoImage16(0x088, 0x0200);

  cpu::Cpsr = 0x40;
  cpu::PackCpsr();
  cpu::NextFetchAddress = regs[15];
  regs[15] += 4;

  cpu::CpuHalted = cpu::CpuStopped = 0;
  // An interrupt seen or a DMA stall charged before the reset belongs to the old run.
  cpu::IrqLatch = 0;
  cpu::StallCycles = 0;
  BiosOpenBusLatch = 0xE129F000;
  cpu::LineCountdown = 960;
  for (cpu::TimerState& timer : cpu::Timers) timer = {};
  for (DmaLatch& latch : DmaLatches) latch = {};
  cpu::FrameSkipCounter = 0;
  video::ResetVideo();

  BuildMemoryRegionTable();
  if (EepromChip) EepromChip->Reset();
  if (FlashChip) FlashChip->Reset();
  sound::ResetSound();
  RebuildWindowMask(Win0Mask, RegWin0H);
  RebuildWindowMask(Win1Mask, RegWin1H);
  if (MultibootImage) bios::ResetMemoryAreas(0xFE);
}

}  // namespace bus
