// The machine's control API: load with its save file and close writing it, the error text of
// a failed BIOS read, running to each V-blank and for exact cycle counts, a hook that ends
// the run, the stuck machine, and the reset's frame count.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TestMachine.h"
#include "bus/Cartridge.h"
#include "bus/GBAcore.h"
#include "bus/SaveChips.h"
#include "cpu/ARM.h"
#include "host/Machine.h"

namespace {

namespace fs = std::filesystem;

// Cycles from a reset to the start of the first V-blank. Each later V-blank starts kFrameCycles
// after the one before, so the second is at kVblankStart + kFrameCycles.
constexpr uint64_t kVblankStart = cpu::kVblankLine * cpu::kLineCycles;

class Machine : public TempFolderTest {
 protected:
  // The BIOS flag and the hook counter are globals that outlive a test, so every test starts them
  // from zero.
  void SetUp() override {
    TempFolderTest::SetUp();
    bus::BiosFileLoaded = 0;
    host::InitMachine();
    VblankHookCalls = 0;
  }
  // CloseRom comes first because closing writes a dirty save under dir_, which has to happen
  // before the base class tears down. The empty hooks keep this fixture's lambdas from being
  // called in later tests.
  void TearDown() override {
    host::CloseRom();
    host::SetVblankHooks({});
    TempFolderTest::TearDown();
  }
  // Static because the hook lambdas capture nothing and can reach only static state.
  static inline int VblankHookCalls;
};

TEST_F(Machine, LoadReadsTheSaveAndCloseWritesIt) {
  const fs::path rom = WriteFile("game.gba", kSramWriteImage);
  const host::LoadSettings settings{dir_ / "saves", 0};
  std::string error;
  ASSERT_TRUE(host::LoadRom(rom, settings, &error)) << error;
  EXPECT_TRUE(host::RomLoaded());
  EXPECT_EQ(host::RunCycles(1000), host::RunEnd::kDone);  // the store, no V-blank yet
  // The store has marked the save dirty, but 1000 cycles end well before kVblankStart, so nothing
  // has written the file yet.
  EXPECT_FALSE(fs::exists(dir_ / "saves" / "game.sav"));
  host::CloseRom();
  EXPECT_FALSE(host::RomLoaded());
  EXPECT_EQ(bus::FlashChip, nullptr);
  ASSERT_TRUE(fs::exists(dir_ / "saves" / "game.sav")) << "closing writes the dirty save";

  // Same ROM and settings again, so the save path is the same. The dirty flag must stay 0
  // afterwards: filling the chip from the file is not a change to write back.
  ASSERT_TRUE(host::LoadRom(rom, settings, &error)) << error;
  EXPECT_EQ(bus::FlashChip->Data[0], 0x42) << "the load reads the save back";
  EXPECT_EQ(bus::BackupDirty.load(), 0u);
}

TEST_F(Machine, BiosFileErrorsNameTheFileAndChangeNothing) {
  struct Case {
    fs::path path;
    const char* reason_part;
  } cases[] = {
      {WriteFile("short.bin", std::vector<uint8_t>(100)), "100 bytes"},
      {dir_ / "missing.bin", "No such file"},
  };
  // A marker that neither case may overwrite. The short file holds 100 zero bytes, so even a
  // partial copy would show at index 0.
  bus::BiosMemory[0] = 0x5A;
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(host::LoadBiosFile(c.path, &error)) << c.path;
    // rfind with position 0 can match only at the very start, so a result of 0 means the message
    // begins with this prefix.
    EXPECT_EQ(error.rfind("cannot read BIOS file " + c.path.string() + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(c.reason_part), std::string::npos) << error;
    EXPECT_EQ(bus::BiosFileLoaded, 0);
    EXPECT_EQ(bus::BiosMemory[0], 0x5A);
  }
  std::vector<uint8_t> bios(bus::kBiosSize, 0x77);
  ASSERT_TRUE(host::LoadBiosFile(WriteFile("bios.bin", bios)));
  EXPECT_EQ(bus::BiosFileLoaded, 1);
  EXPECT_EQ(bus::BiosMemory[bus::kBiosSize - 1], 0x77);
  // The flag is global and TearDown does not clear it. Left at 1, it would send a later reset down
  // the BIOS-file route with these 0x77 bytes as the BIOS.
  bus::BiosFileLoaded = 0;
}

// RunFrame stops where V-blank starts, not where the frame ends, so the first run after a reset is
// shorter than the full frame each later run takes.
TEST_F(Machine, RunFrameEndsAtEachVblankStartAndRunCyclesIsExact) {
  ASSERT_TRUE(host::LoadRomImage(kIdleImage));
  host::SetVblankHooks({[] {
                          ++VblankHookCalls;
                          return 0u;
                        },
                        nullptr});
  EXPECT_EQ(host::CyclesSinceReset(), 0u);
  ASSERT_EQ(host::RunFrame(), host::RunEnd::kDone);
  EXPECT_EQ(host::VblankCount(), 1u);
  EXPECT_EQ(VblankHookCalls, 1);
  EXPECT_EQ(bus::RegVcount, cpu::kVblankLine);
  EXPECT_EQ(host::CyclesSinceReset(), kVblankStart);
  ASSERT_EQ(host::RunFrame(), host::RunEnd::kDone);
  EXPECT_EQ(host::VblankCount(), 2u);
  EXPECT_EQ(host::CyclesSinceReset(), kVblankStart + cpu::kFrameCycles);
  // From a line boundary to a line boundary the run is exact; any other target is passed by
  // less than the rest of the line (the run ends at the event check after it).
  for (uint64_t lines : {1u, 3u, 300u}) {
    // The last RunFrame stopped at the start of a line, and whole-line runs keep it there, so each
    // pass begins on a boundary.
    const uint64_t before = host::CyclesSinceReset();
    ASSERT_EQ(host::RunCycles(lines * cpu::kLineCycles), host::RunEnd::kDone);
    EXPECT_EQ(host::CyclesSinceReset() - before, lines * cpu::kLineCycles) << lines;
  }
  for (uint64_t cycles : {1u, 700u, 100000u}) {
    const uint64_t before = host::CyclesSinceReset();
    ASSERT_EQ(host::RunCycles(cycles), host::RunEnd::kDone);
    // Asking for 700 cycles may give 700 up to 700 + kLineCycles - 1, never fewer. These runs may
    // start in the middle of a line, so the check uses only the difference.
    EXPECT_GE(host::CyclesSinceReset() - before, cycles);
    EXPECT_LT(host::CyclesSinceReset() - before, cycles + cpu::kLineCycles);
  }
  host::ResetRom();
  EXPECT_EQ(host::VblankCount(), 0u);
  EXPECT_EQ(host::CyclesSinceReset(), 0u);
  EXPECT_EQ(cpu::NextFetchAddress, cpu::kCartridgeEntry);
}

TEST_F(Machine, HookThatEndsTheRunStopsItAfterThatVblank) {
  ASSERT_TRUE(host::LoadRomImage(kIdleImage));
  host::SetVblankHooks({[] {
                          if (++VblankHookCalls == 2) host::EndRun();
                          return 0u;
                        },
                        nullptr});
  // Ten frames are asked for, but the hook calls EndRun at its second V-blank. kEnded tells that
  // apart from a used-up budget, which gives kDone.
  EXPECT_EQ(host::RunCycles(10 * cpu::kFrameCycles), host::RunEnd::kEnded);
  EXPECT_EQ(host::VblankCount(), 2u);
  EXPECT_EQ(host::CyclesSinceReset(), kVblankStart + cpu::kFrameCycles);
  // The request to end holds for one run only and is not carried into the next.
  EXPECT_EQ(host::RunFrame(), host::RunEnd::kDone) << "the next run goes on";
}

TEST_F(Machine, UndefinedInstructionLeavesTheMachineStuck) {
  ASSERT_TRUE(host::LoadRomImage(WordBytes({0xE1A00000, 0xE7F000F0})));  // mov r0, r0; undefined
  EXPECT_EQ(host::RunFrame(), host::RunEnd::kStuck);
  // The first word runs as a no-op and the second is undefined. The fetch address stays on the
  // undefined word at entry + 4, so the place where the machine stuck can be read from it.
  EXPECT_EQ(cpu::NextFetchAddress, cpu::kCartridgeEntry + 4);
}

}  // namespace
