// Shared test fixture: a freshly loaded and reset machine (no ROM image, no BIOS file, so
// the direct boot with native BIOS services), with helpers to place hand-assembled code and
// step it through the real fetch and decode.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>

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
};

// A new, empty folder under the system's temporary folder, unique to this process and call.
std::filesystem::path MakeTempDir(const std::string& prefix);
