// quorvex-headless: runs the emulated machine without a window, sound or pacing.
// Without a ROM it runs a small built-in program, so the build can be checked at once.
#include <cstdio>
#include <cstring>

#include "bus/GBAcore.h"
#include "cpu/ARM.h"

namespace {

constexpr int32_t kCyclesPerFrame = 280896;

void PrintRegisters() {
  cpu::PackCpsr();
  for (int i = 0; i < 16; ++i) {
    std::printf("r%-2d %08X%s", i, cpu::ArmRegs[i], (i % 4 == 3) ? "\n" : "  ");
  }
  std::printf("cpsr %08X\n", cpu::Cpsr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    std::printf("usage: quorvex-headless\n  runs a built-in program for 60 frames and prints "
                "the registers\n");
    return 0;
  }
  if (!bus::AllocateRomAndEwram() || !bus::AllocateOtherMemories()) {
    std::fprintf(stderr, "quorvex-headless: out of memory\n");
    return 1;
  }
  bus::ResetTimingState();
  bus::InitEmulatorTables();
  bus::ResetMachine();
  // Built-in program at the cartridge entry: count in r0 forever.
  bus::Store32(bus::RomBuffer + 0, 0xE2800001);  // add r0, r0, #1
  bus::Store32(bus::RomBuffer + 4, 0xEAFFFFFD);  // b 0x08000000
  for (int frame = 0; frame < 60; ++frame) cpu::RunCpu(kCyclesPerFrame);
  PrintRegisters();
  bus::FreeMemories();
  return 0;
}
