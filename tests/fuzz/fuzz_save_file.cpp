// Fuzz target: the .sav reader with the cartridge header decode, and the save written back
// after the game touched its save memory. Input:
//   byte 0   bits 0-2 the file's size: the rest of the input as it is, or 512, 8192, 32 KB,
//            64 KB, 128 KB, 256 KB or 8193 bytes filled by repeating it; bits 3-5 the Flash
//            setting; bits 6-7 what the game then does: nothing, an SRAM store, a Flash
//            program command or an EEPROM block write
//   byte 1-3 where and what it stores
//   0xC0 bytes the cartridge header, then the file's contents
// Checks: the decoded title is a terminated string of at most 12 characters and the
// title-named save stays in the ROM's folder; a save never shrinks a file of its own kind;
// no temporary file is left behind.
#include <algorithm>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "bus/Cartridge.h"
#include "bus/GBAcore.h"
#include "bus/SaveChips.h"

namespace {

constexpr uint32_t kSizes[8] = {0, 512, 8192, 0x8000, 0x10000, 0x20000, 0x40000, 8193};
constexpr int32_t kFlashSettings[8] = {0, 0x10000, 0x20000, 0x40000, -1, 1, 0x18000, 0x7FFFFFFF};

bool IsEepromSize(uint64_t n) { return n == 512 || n == 8192; }

void FlashCommand(uint8_t command) {
  bus::WriteMem8(0x0E005555, 0xAA);
  bus::WriteMem8(0x0E002AAA, 0x55);
  bus::WriteMem8(0x0E005555, command);
}

void EepromWrite(uint32_t block, uint8_t fill, bool wide) {
  std::vector<int> bits{1, 0};
  for (int i = wide ? 13 : 5; i >= 0; --i) bits.push_back((block >> i) & 1);
  for (int i = 0; i < 64; ++i) bits.push_back((fill >> (7 - i % 8)) & 1);
  bits.push_back(0);
  bus::DmaActiveCount = static_cast<uint32_t>(bits.size());
  for (int b : bits) bus::WriteMem16(0x0D000000, static_cast<uint32_t>(b));
  bus::DmaActiveCount = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::StartWithBlankCartridge();
  fuzz::Input input(data, size);
  const uint32_t choice = input.Byte();
  const uint32_t where = input.Bytes(2);
  const uint8_t what = input.Byte();
  fuzz::RestartMachine(kFlashSettings[(choice >> 3) & 7]);
  uint8_t header[0xC0];
  for (uint8_t& byte : header) byte = input.Byte();
  fuzz::WriteRom(0, header);
  const std::span<const uint8_t> rest = input.Rest();
  std::vector<uint8_t> file(rest.begin(), rest.end());
  if (const uint32_t n = kSizes[choice & 7]; n != 0) {
    file.resize(n, 0xFF);
    if (!rest.empty()) {
      for (size_t i = rest.size(); i < n; ++i) file[i] = file[i % rest.size()];
    }
  }
  const std::filesystem::path save = bus::SaveFilePath();
  fuzz::WriteFile(save, file);

  bus::LoadBackupForRom();
  const bus::RomInfo& info = bus::RomHeaderInfo;
  fuzz::Check(
      std::memchr(info.Title, 0, sizeof info.Title) != nullptr && std::strlen(info.Title) <= 12,
      "title not terminated");
  fuzz::Check(bus::LegacySaveFilePath().parent_path() == save.parent_path(),
              "the title-named save leaves the ROM's folder");

  switch (choice >> 6) {
    case 1: bus::WriteMem8(0x0E000000 + where, what); break;
    case 2:
      FlashCommand(0xA0);
      bus::WriteMem8(0x0E000000 + where, what);
      break;
    case 3: EepromWrite(where & 0x3FFF, what, where & 0x8000); break;
    default: break;
  }
  if (bus::BackupDirty.exchange(0)) bus::SaveBackupForRom();

  std::error_code ec;
  const uint64_t written = std::filesystem::file_size(save, ec);
  fuzz::Check(!ec, "the save file is gone");
  if (IsEepromSize(written) == IsEepromSize(file.size())) {
    fuzz::Check(written >= file.size(), "the save shrank");
  }
  for (const std::filesystem::directory_entry& e :
       std::filesystem::directory_iterator(fuzz::Folder())) {
    fuzz::Check(e.path() == save || e.path().extension() == ".gba", "a file was left behind");
  }
  return 0;
}
