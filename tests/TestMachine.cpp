// The shared test helpers of tests/TestMachine.h.
#include "TestMachine.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>

#include "bus/GBAcore.h"
#include "bus/SaveChips.h"
#include "cpu/ARM_instruction.h"
#include "host/Machine.h"

// Each test gets a machine initialized and loaded with an empty image here, and TearDown closes it
// again. The machine lives in globals of bus and cpu, so the helpers are static and act on that
// one machine. A typical test places opcodes through Host, jumps to them, which sets the processor
// state and then the program counter, and calls Step or Steps to run them. The rest of the code
// makes ROM images and handles temporary files.
void MachineTest::SetUp() {
  bus::BiosFileLoaded = 0;  // the built-in BIOS
  host::InitMachine();
  std::string error;
  ASSERT_TRUE(host::LoadRomImage({}, &error)) << error;
}

void MachineTest::TearDown() {
  bus::BackupDirty.store(0);  // the image has no file to save to
  host::CloseRom();
}

uint8_t* MachineTest::Host(uint32_t address) {
  return const_cast<uint8_t*>(bus::HostAddress(address));
}

// The region table is rebuilt last, once both chip pointers are set.
void MachineTest::MakeSaveChips(int32_t flash_size) {
  bus::EepromChip = new bus::BackupEeprom(&bus::DmaActiveCount);
  bus::FlashChip = new bus::BackupFlash(flash_size);
  bus::BuildMemoryRegionTable();
}

void MachineTest::PutWords(uint32_t address, std::initializer_list<uint32_t> words) {
  for (uint32_t w : words) {
    bus::Store32(Host(address), w);
    address += 4;
  }
}

void MachineTest::PutHalves(uint32_t address, std::initializer_list<uint16_t> halves) {
  for (uint16_t h : halves) {
    bus::Store16(Host(address), h);
    address += 2;
  }
}

void MachineTest::JumpArm(uint32_t address) {
  cpu::ArmState = 1;
  cpu::SetArmPc(address);
}

void MachineTest::JumpThumb(uint32_t address) {
  cpu::ArmState = 0;
  cpu::SetThumbPc(address);
}

// In THUMB state only the low 16 bits of `opcode` are placed.
void MachineTest::PlaceAndJump(uint32_t address, uint32_t opcode, bool thumb) {
  if (thumb) {
    PutHalves(address, {static_cast<uint16_t>(opcode)});
    JumpThumb(address);
  } else {
    PutWords(address, {opcode});
    JumpArm(address);
  }
}

uint32_t MachineTest::Step() { return cpu::ExecuteInstruction(); }

// With n zero or negative nothing runs and the result is 0.
uint32_t MachineTest::Steps(int n) {
  uint32_t cycles = 0;
  while (n-- > 0) cycles += Step();
  return cycles;
}

// r15 is assigned directly instead of through SetArmPc, so it holds exactly the address of the
// known word.
void MachineTest::PointPcAtOpenBusWord() {
  PutWords(kOpenBusPc, {kOpenBusWord});
  cpu::ArmState = 1;
  cpu::ArmRegs[15] = kOpenBusPc;
}

uint32_t Nzcv() { return cpu::FlagN << 3 | cpu::FlagZ << 2 | cpu::FlagC << 1 | cpu::FlagV; }

// Each flag is masked to 0 or 1, which Nzcv needs to pack them without overlap: 0x6 sets Z and C
// and clears N and V.
void SetNzcv(uint32_t nzcv) {
  cpu::FlagN = (nzcv >> 3) & 1;
  cpu::FlagZ = (nzcv >> 2) & 1;
  cpu::FlagC = (nzcv >> 1) & 1;
  cpu::FlagV = nzcv & 1;
}

// The process id separates concurrent test programs and the atomic counter separates calls within
// one. A folder left by an earlier process with the same id is removed first, so the result starts
// empty.
std::filesystem::path MakeTempDir(const std::string& prefix) {
  static std::atomic<int> counter{0};
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() /
      (prefix + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

std::vector<uint8_t> WordBytes(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> bytes;
  for (const uint32_t word : words) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(word >> (8 * i)));
  }
  return bytes;
}

// The branch offset is -2 words from the instruction's address + 8, which leads back to itself.
const std::vector<uint8_t> kIdleImage = WordBytes({0xEAFFFFFE});
// mov r0, #0x0E000000 (0x0E rotated right by 8); mov r1, #0x42; strb r1, [r0]; b .
const std::vector<uint8_t> kSramWriteImage =
    WordBytes({0xE3A0040E, 0xE3A01042, 0xE5C01000, 0xEAFFFFFE});

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  const std::string bytes = ReadFile(path);
  return {bytes.begin(), bytes.end()};
}

std::filesystem::path TempFolderTest::WriteFile(const std::string& name, std::string_view bytes) {
  const std::filesystem::path path = dir_ / name;
  std::filesystem::create_directories(path.parent_path());
  // The temporary stream is destroyed at the end of this statement, so the file is flushed and
  // closed before the path is returned.
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

std::filesystem::path TempFolderTest::WriteFile(const std::string& name,
                                                const std::vector<uint8_t>& bytes) {
  // The explicit length keeps zero bytes in the data from ending it early.
  return WriteFile(name,
                   std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}
