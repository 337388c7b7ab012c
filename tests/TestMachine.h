// Shared test helpers, built once as a library (quorvex_test_machine): the MachineTest
// fixture, a freshly loaded and reset machine through the machine's control API (a blank
// cartridge image, no BIOS file, so the direct boot with native BIOS services), with helpers
// to place hand-assembled code and step it through the real fetch and decode; the flag and
// open-bus helpers; the tiny ROM images several suites run; and the temporary folders and
// file helpers of the tests that write files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "bus/GBAcore.h"
#include "cpu/ARM.h"

class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes words or halfwords at an emulated address in RAM or ROM (ROM written directly).
  static void PutWords(uint32_t address, std::initializer_list<uint32_t> words);
  static void PutHalves(uint32_t address, std::initializer_list<uint16_t> halves);
  // Jumps to `address` in ARM or THUMB state, following the r15 convention.
  static void JumpArm(uint32_t address);
  static void JumpThumb(uint32_t address);
  // Places one instruction (a halfword in THUMB state) and jumps to it in that state.
  static void PlaceAndJump(uint32_t address, uint32_t opcode, bool thumb);
  // Executes one instruction through the decode tables; returns its cycles with the wait.
  static uint32_t Step();
  // Executes n instructions; returns the cycles.
  static uint32_t Steps(int n);
  // Host pointer of an emulated address (through the region table; ROM included).
  static uint8_t* Host(uint32_t address);
  // Gives the cartridge its EEPROM and Flash/SRAM chips (`flash_size` as the Flash size
  // setting) and maps them; TearDown's CloseRom frees them with the cartridge.
  static void MakeSaveChips(int32_t flash_size = 0);

  // Open-bus reads then see kOpenBusWord: ARM state, r15 on a known word in IWRAM.
  static constexpr uint32_t kOpenBusWord = 0xCAFEF00D;
  static constexpr uint32_t kOpenBusPc = 0x03007E00;
  static void PointPcAtOpenBusWord();
};

// The working flags as a nibble N << 3 | Z << 2 | C << 1 | V, and back.
uint32_t Nzcv();
void SetNzcv(uint32_t nzcv);

// A new, empty folder under the system's temporary folder, unique to this process and call.
std::filesystem::path MakeTempDir(const std::string& prefix);

// The little-endian bytes of hand-assembled words: a tiny ROM image.
std::vector<uint8_t> WordBytes(std::initializer_list<uint32_t> words);

// "b .": idles at once.
extern const std::vector<uint8_t> kIdleImage;
// Stores 0x42 into SRAM byte 0, then idles.
extern const std::vector<uint8_t> kSramWriteImage;

// The whole file as bytes; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);
std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path);

// A fixture with a fresh temporary folder dir_, removed after the test.
class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = MakeTempDir("quorvex-test"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Writes dir_/name (making its folders) and returns its path.
  std::filesystem::path WriteFile(const std::string& name, std::string_view bytes);
  std::filesystem::path WriteFile(const std::string& name, const std::vector<uint8_t>& bytes);
  std::filesystem::path dir_;
};
