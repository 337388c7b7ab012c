// The host processor: which instruction-set extensions execute (CPUID, then each extension's
// test instruction under a signal handler) and the clock measured against the monotonic
// clock. Run once at program start (host/Main.cpp); the results set the initial frame skip
// and the About text. Defined in host/CpuInfo.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/Platform.h"

namespace host {

// --- feature bits ---
constexpr uint32_t CPU_MMX = 0x4;           // CPUID 1 EDX bit 23, and EMMS executes
constexpr uint32_t CPU_SSE = 0x8;           // CPUID 1 EDX bit 25, and ANDPS executes
constexpr uint32_t CPU_SSE_INTEGER = 0x10;  // the MMX extensions of SSE (set by SSE, ext. 3DNow!)
constexpr uint32_t CPU_3DNOW = 0x40;        // CPUID 0x80000001 EDX bit 31, and FEMMS executes
constexpr uint32_t CPU_3DNOW_EXT = 0x80;    // CPUID 0x80000001 EDX bit 30, PAVGB + FEMMS execute
constexpr uint32_t CPU_SSE2 = 0x100;        // CPUID 1 EDX bit 26, and ANDPD executes

// Set at start-up (Main.cpp), read by the frame pacing and the About text.
extern double CpuMhz;         // the measured clock in MHz (+ 0.5, see MhzFromMeasurement)
extern uint32_t CpuFeatures;  // the feature bits above

// What the detection asks of the processor; the real CPUID and probes unless replaced.
struct CpuProbes {
  std::function<bool(uint32_t leaf, platform::CpuidResult*)> cpuid = platform::Cpuid;
  std::function<platform::ProbeResult(platform::ProbeInstruction)> probe =
      platform::RunInstructionProbe;
};

class CpuInfo {
 public:
  // Runs the detection; a processor without CPUID leaves every field 0.
  explicit CpuInfo(const CpuProbes& probes = CpuProbes());

  // Times 100000 iterations of a one-instruction loop in time-stamp-counter ticks against
  // the monotonic clock.
  static double MeasureMhz();

  char Vendor[20] = {};   // CPUID 0: EBX, EDX, ECX as 12 characters, terminated
  uint32_t CpuidEdx = 0;  // EDX of CPUID 1
  uint8_t Type = 0, Family = 0, Model = 0, Stepping = 0;  // EAX of CPUID 1: 13-12, 11-8, 7-4, 3-0
  uint32_t FeatureBits = 0;
};

// ticks / elapsed microseconds + 0.5 (the half is part of the value: CpuMhz keeps it). A
// measurement without elapsed time gives 0.5.
double MhzFromMeasurement(int32_t ticks, double elapsed_us);

// The emulator's own code needs nothing beyond the base instruction set except on x86, where
// the program has always required SSE: true when `features` may run the program.
bool CpuFeaturesSufficient(uint32_t features);

// "Processor: %dMHz, %s detected." with CpuMhz rounded and "SSE2, SSE" or "MMX, SSE".
std::string ProcessorLine();

}  // namespace host
