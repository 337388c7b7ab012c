// The processor probe: feature bits from injected CPUID answers and probe outcomes, the clock
// formula, the About line, and the real probe on this machine.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>

#include "host/CpuInfo.h"

namespace {

using platform::CpuidResult;
using platform::ProbeInstruction;
using platform::ProbeResult;

// Bit positions of EDX in CPUID leaf 1, where the processor reports MMX, SSE and SSE2.
constexpr uint32_t kMmx = 1u << 23, kSse = 1u << 25, kSse2 = 1u << 26;
// These two are read from EDX of the extended leaf 0x80000001, so they go into ext_edx and not
// edx1.
constexpr uint32_t k3dnow = 1u << 31, k3dnowExt = 1u << 30;

// A processor of given CPUID answers whose probes run, except those listed.
host::CpuProbes FakeProcessor(uint32_t edx1, uint32_t ext_edx,
                              std::map<ProbeInstruction, ProbeResult> faults = {}) {
  host::CpuProbes probes;
  // Both lambdas capture by value because they are called after FakeProcessor has returned and its
  // parameters are gone.
  probes.cpuid = [=](uint32_t leaf, CpuidResult* r) {
    *r = {};
    // The fields are in the order EAX, EBX, ECX, EDX, but the vendor string reads EBX, EDX, ECX:
    // "Auth", "enti", "cAMD". That is why the last two words look swapped.
    if (leaf == 0) {
      *r = {1, 0x68747541, 0x444D4163, 0x69746E65};  // "AuthenticAMD"
    } else if (leaf == 1) {
      *r = {0x00000F4A, 0, 0, edx1};
    } else if (leaf == 0x80000000) {
      // Leaf 0x80000000 answers with the highest extended leaf. With ext_edx at 0 it answers 0, so
      // the fake has no extended leaves at all.
      r->eax = ext_edx ? 0x80000001 : 0;
    } else if (leaf == 0x80000001) {
      r->edx = ext_edx;
    }
    return true;
  };
  probes.probe = [faults](ProbeInstruction instruction) {
    const auto found = faults.find(instruction);
    return found == faults.end() ? ProbeResult::kRan : found->second;
  };
  return probes;
}

TEST(CpuInfo, FeatureBitsFollowCpuidAndTheProbes) {
  struct Case {
    const char* name;
    host::CpuProbes probes;
    // In these rows MMX gives 0x4, SSE adds 0x18, SSE2 adds 0x100, and 3DNow! with its extensions
    // adds 0xC0. MMX, SSE and SSE2 together make 0x11C.
    uint32_t bits;
    bool may_run;
  } cases[] = {
      {"MMX and SSE", FakeProcessor(kMmx | kSse, 0), 0x1C, true},
      {"MMX, SSE and SSE2", FakeProcessor(kMmx | kSse | kSse2, 0), 0x11C, true},
      {"AMD with 3DNow! and its extensions", FakeProcessor(kMmx | kSse, k3dnow | k3dnowExt), 0xDC,
       true},
      // The system does not save the SSE registers: the instruction is illegal, start refused.
      {"SSE without the system's support",
       FakeProcessor(kMmx | kSse | kSse2, 0,
                     {{ProbeInstruction::kAndps, ProbeResult::kIllegalInstruction},
                      {ProbeInstruction::kAndpd, ProbeResult::kIllegalInstruction}}),
       0x4, false},
      // Any other fault during a probe still counts the extension as present.
      {"a probe faulting otherwise",
       FakeProcessor(kMmx | kSse, 0, {{ProbeInstruction::kAndps, ProbeResult::kOtherFault}}), 0x1C,
       true},
      {"SSE2 bit without SSE", FakeProcessor(kMmx | kSse2, 0), 0x104, false},
  };
  for (const Case& c : cases) {
    const host::CpuInfo info(c.probes);
    EXPECT_EQ(info.FeatureBits, c.bits) << c.name;
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_EQ(host::CpuFeaturesSufficient(info.FeatureBits), c.may_run) << c.name;
#endif
  }
}

TEST(CpuInfo, OnlyTheExtensionsCpuidNamesAreProbed) {
  std::set<ProbeInstruction> probed;
  host::CpuProbes probes = FakeProcessor(kSse, 0);
  // Replaces the fake's probe with one that records each call, so an instruction tried without its
  // CPUID bit would show up in the set.
  probes.probe = [&](ProbeInstruction instruction) {
    probed.insert(instruction);
    return ProbeResult::kRan;
  };
  const host::CpuInfo info(probes);
  EXPECT_EQ(probed, std::set<ProbeInstruction>{ProbeInstruction::kAndps});
  EXPECT_STREQ(info.Vendor, "AuthenticAMD");
  EXPECT_EQ(info.CpuidEdx, kSse);
  // Leaf 1 answers EAX = 0xF4A, which splits by hex digit into family 0xF, model 4 and stepping
  // 0xA.
  EXPECT_EQ(info.Family, 0xF);
  EXPECT_EQ(info.Model, 0x4);
  EXPECT_EQ(info.Stepping, 0xA);

  // A processor without CPUID: the query returns false and no probe is supplied, so the result
  // must be no features and an empty vendor.
  host::CpuProbes none;
  none.cpuid = [](uint32_t, CpuidResult*) { return false; };
  const host::CpuInfo bare(none);
  EXPECT_EQ(bare.FeatureBits, 0u);
  EXPECT_STREQ(bare.Vendor, "");
}

TEST(CpuInfo, ClockFormulaAndAboutLine) {
  // The quotient plus one half: 100000 / 100.0 + 0.5 = 1000.5. A zero interval leaves just the
  // 0.5.
  EXPECT_DOUBLE_EQ(host::MhzFromMeasurement(100000, 100.0), 1000.5);
  EXPECT_DOUBLE_EQ(host::MhzFromMeasurement(100000, 0.0), 0.5) << "no division by zero";
  EXPECT_DOUBLE_EQ(host::MhzFromMeasurement(-1000, 10.0), -99.5) << "the signed 32-bit count";

  // 2400.5 is printed as 2401. With the SSE2 bit set the line names SSE2 and SSE but not MMX; the
  // next case, without it, names MMX.
  host::CpuMhz = 2400.5, host::CpuFeatures = 0x11C;
  EXPECT_EQ(host::ProcessorLine(), "Processor: 2401MHz, SSE2, SSE detected.");
  host::CpuMhz = 1e300, host::CpuFeatures = 0x1C;
  EXPECT_EQ(host::ProcessorLine(), "Processor: 1000000000MHz, MMX, SSE detected.");
  // CpuMhz and CpuFeatures are globals, so they are cleared to keep these values out of later
  // tests.
  host::CpuMhz = 0, host::CpuFeatures = 0;
}

#if defined(__x86_64__)
TEST(CpuInfo, ThisProcessorRunsTheProgram) {
  const host::CpuInfo info;
  // The mask drops the 3DNow! bits, which differ between x86-64 processors.
  EXPECT_EQ(info.FeatureBits & 0x11C, 0x11Cu) << "x86-64 always has MMX, SSE and SSE2";
  EXPECT_TRUE(host::CpuFeaturesSufficient(info.FeatureBits));
  EXPECT_NE(info.Vendor[0], '\0');
  // 0.5 is what the formula yields when nothing was measured, so a real measurement has to exceed
  // it.
  EXPECT_GT(host::CpuInfo::MeasureMhz(), 0.5);
}
#endif

}  // namespace
