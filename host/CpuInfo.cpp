// CPU feature detection and clock measurement (see host/CpuInfo.h). The probes themselves
// (CPUID, the test instructions under signal handlers, the time-stamp counter) are the
// platform layer's.
#include "host/CpuInfo.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace host {

double CpuMhz;
uint32_t CpuFeatures;

namespace {

constexpr uint32_t kCpuidMmx = 1u << 23;
constexpr uint32_t kCpuidSse = 1u << 25;
constexpr uint32_t kCpuidSse2 = 1u << 26;
constexpr uint32_t kCpuidExt3dnow = 1u << 31;
constexpr uint32_t kCpuidExt3dnowExt = 1u << 30;
// Serves both as the leaf that reports the highest extended leaf and as the base for the next one,
// which holds the extended feature bits.
constexpr uint32_t kExtendedLeaves = 0x80000000;
constexpr uint32_t kMeasureLoops = 100000;

}  // namespace

CpuInfo::CpuInfo(const CpuProbes& probes) {
  platform::CpuidResult leaf0, leaf1, ext;
  if (!probes.cpuid(0, &leaf0)) return;
  std::memcpy(Vendor + 0, &leaf0.ebx, 4);
  std::memcpy(Vendor + 4, &leaf0.edx, 4);
  std::memcpy(Vendor + 8, &leaf0.ecx, 4);
  // A failed leaf 1 is zeroed, so the rows that test its EDX are skipped and the signature fields
  // come out 0.
  if (!probes.cpuid(1, &leaf1)) leaf1 = {};
  uint32_t ext_edx = 0;
  // EAX holds the highest extended leaf: 0x80000008 passes (top bit set, low part 8), while
  // 0x80000000 alone offers no leaf with feature bits and leaves ext_edx 0.
  if (probes.cpuid(kExtendedLeaves, &ext) && (ext.eax & 0x80000000u) &&
      (ext.eax & 0x7FFFFFFFu) >= 1 && probes.cpuid(kExtendedLeaves + 1, &ext)) {
    ext_edx = ext.edx;
  }

  // A probe that faults with anything but an illegal instruction still counts as present.
  struct Probe {
    uint32_t cpuid_bits;
    bool extended;
    platform::ProbeInstruction instruction;
    uint32_t mask;
  };
  const Probe kProbes[] = {
      {kCpuidMmx, false, platform::ProbeInstruction::kEmms, CPU_MMX},
      {kCpuidSse, false, platform::ProbeInstruction::kAndps, CPU_SSE | CPU_SSE_INTEGER},
      {kCpuidExt3dnow, true, platform::ProbeInstruction::kFemms, CPU_3DNOW},
      {kCpuidExt3dnowExt, true, platform::ProbeInstruction::kPavgbFemms,
       CPU_3DNOW_EXT | CPU_SSE_INTEGER},
      {kCpuidSse2, false, platform::ProbeInstruction::kAndpd, CPU_SSE2},
  };
  for (const Probe& p : kProbes) {
    // The CPUID bit is tested first, so an instruction the processor does not advertise is never
    // probed.
    if (!((p.extended ? ext_edx : leaf1.edx) & p.cpuid_bits)) continue;
    if (probes.probe(p.instruction) != platform::ProbeResult::kIllegalInstruction) {
      FeatureBits |= p.mask;
    }
  }

  CpuidEdx = leaf1.edx;
  // For example, EAX 0x306A9 gives type 0, family 6, model 10 and stepping 9; the extended model
  // and family bits above bit 15 are dropped.
  Type = static_cast<uint8_t>((leaf1.eax >> 12) & 0x3);
  Family = static_cast<uint8_t>((leaf1.eax >> 8) & 0xF);
  Model = static_cast<uint8_t>((leaf1.eax >> 4) & 0xF);
  Stepping = static_cast<uint8_t>(leaf1.eax & 0xF);
}

double CpuInfo::MeasureMhz() {
  // The clock reads enclose the counter reads, so the elapsed time also covers the counter reads
  // themselves.
  platform::Clock& clock = platform::SystemClock();
  const uint64_t c0 = clock.Now();
  const uint64_t t0 = platform::ReadTimeStampCounter();
#if defined(__x86_64__) || defined(__i386__)
  unsigned long count = kMeasureLoops;
  // The loop instruction counts its register down to 0, hence the read-write operand.
  asm volatile("1: loop 1b" : "+c"(count));
#else
  // Volatile keeps the compiler from removing the empty loop.
  for (volatile uint32_t count = kMeasureLoops; count != 0; count = count - 1) {
  }
#endif
  const uint64_t t1 = platform::ReadTimeStampCounter();
  const uint64_t c1 = clock.Now();
  // Only the low 32 bits of the difference are kept; the result stays non-negative below 2^31
  // ticks.
  const int32_t ticks = static_cast<int32_t>(static_cast<uint32_t>(t1 - t0));
  return MhzFromMeasurement(ticks, static_cast<double>(c1 - c0) / 1000.0);
}

double MhzFromMeasurement(int32_t ticks, double elapsed_us) {
  // The negated test also catches NaN.
  if (!(elapsed_us > 0)) return 0.5;
  // 300000 ticks in 100 microseconds give 3000.5.
  return ticks / elapsed_us + 0.5;
}

bool CpuFeaturesSufficient(uint32_t features) {
#if defined(__x86_64__) || defined(__i386__)
  return (features & CPU_SSE) != 0;
#else
  (void)features;
  return true;
#endif
}

std::string ProcessorLine() {
  char line[64];
  // Clamping keeps the rounded value within int; at its longest the line takes 46 characters of
  // the buffer.
  const double mhz = std::isfinite(CpuMhz) ? std::clamp(CpuMhz, -1e9, 1e9) : 0.0;
  std::snprintf(line, sizeof line, "Processor: %dMHz, %s detected.",
                static_cast<int>(std::lround(mhz)),
                (CpuFeatures & CPU_SSE2) ? "SSE2, SSE" : "MMX, SSE");
  return line;
}

}  // namespace host
