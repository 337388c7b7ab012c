// The .sav files and the cartridge header: the save file's name (the ROM's own, with the
// title-named file of older versions as a fallback), reading it into the save chips,
// replacing it safely through an exclusive temporary file, the warnings the host shows, and
// the decoded header with its maker table. Called by the host at load, close and exit and
// by the scheduler at V-blank.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <system_error>
#include <vector>

#include "bus/Cartridge.h"
#include "bus/GBAcore.h"
#include "bus/SaveChips.h"

namespace bus {

std::filesystem::path SaveDirectory;
std::mutex SaveFileMutex;
uint8_t SaveWriteFailureReported;
RomInfo RomHeaderInfo;

void SetSaveDirectory(const std::filesystem::path& folder) { SaveDirectory = folder; }

// --- cartridge header ---

namespace {

constexpr uint32_t M(const char (&code)[3]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 8 | static_cast<uint8_t>(code[1]);
}

}  // namespace

// ORDER: searched front to back; the first entry with the code gives the name.
// clang-format off
constexpr MakerEntry MakerTable[kMakerCount] = {
    {M("01"), "Nintendo"}, {M("02"), "Rocket games"}, {M("08"), "CAPCOM"}, {M("09"), "Hot B"},
    {M("0A"), "Jaleco"}, {M("0B"), "Coconuts"}, {M("0C"), "Coconuts"}, {M("0H"), "Starfish"},
    {M("0L"), "Warashi"}, {M("0M"), "ESP"}, {M("0P"), "NetVillage"}, {M("13"), "Electronic arts"},
    {M("18"), "HUDSON"}, {M("1A"), "Yanoman"}, {M("1G"), "SMDE"}, {M("1P"), "Creatures"},
    {M("20"), "Destination software"}, {M("22"), "VR1"}, {M("28"), "Kemco"}, {M("29"), "Seta"},
    {M("2H"), "Ubi soft"}, {M("2K"), "NEC interchannel"}, {M("2L"), "Tam"}, {M("2Q"), "MEDIAKITE"},
    {M("36"), "Codemasters"}, {M("37"), "GAGA communications"}, {M("38"), "Laguna"},
    {M("39"), "Telstar fun and games"}, {M("41"), "Ubi soft"}, {M("47"), "Spectrum holobyte"},
    {M("49"), "IREM"}, {M("4D"), "Malibu games"}, {M("4F"), "US gold"},
    {M("4J"), "Fox interactive"}, {M("4K"), "Time warner interactive"}, {M("4Q"), "Disney"},
    {M("4S"), "EA SPORTS"}, {M("4X"), "GT interactive"}, {M("4Y"), "RARE soft"},
    {M("4Z"), "Crave entertainment"}, {M("50"), "Absolute"}, {M("51"), "Acclaim"},
    {M("52"), "Activision"}, {M("53"), "Sammy USA"}, {M("54"), "Take two"}, {M("55"), "Hi tech"},
    {M("56"), "LJN"}, {M("58"), "Mattel"}, {M("5A"), "Red orb"}, {M("5C"), "Taxan"},
    {M("5D"), "Midway"}, {M("5G"), "MAJESCO"}, {M("5H"), "3DO"}, {M("5K"), "Hasbro"},
    {M("5L"), "Viacom"}, {M("5M"), "Telegames"}, {M("5N"), "Metro 3D"},
    {M("5P"), "Vatical entertainment"}, {M("5Q"), "LEGO media"}, {M("5S"), "Xicat interactive"},
    {M("5T"), "Cryo interactive"}, {M("5X"), "Microids"}, {M("5Z"), "Conspiracy"},
    {M("60"), "Titus interactive"}, {M("61"), "Virgin interactive"}, {M("64"), "Lucas arts"},
    {M("67"), "Ocean"}, {M("69"), "Electronic arts"}, {M("6E"), "Elite systems"},
    {M("6F"), "Electro brain"}, {M("6H"), "Crawfish"}, {M("6L"), "BAM! entertainment"},
    {M("6M"), "Studio three"}, {M("6Q"), "Classified games"}, {M("6S"), "TDK mediactive"},
    {M("6U"), "Dream catcher"}, {M("6V"), "Jowood productions"}, {M("6W"), "SOA"}, {M("6Y"), "LSP"},
    {M("70"), "Infogrames"}, {M("71"), "Interplay"}, {M("72"), "JVC musical industries"},
    {M("75"), "SCI"}, {M("78"), "THQ"}, {M("79"), "Accolade"}, {M("7A"), "Triffix entertainment"},
    {M("7C"), "Microprose software"}, {M("7D"), "Universal interactive"}, {M("7F"), "Kemco"},
    {M("7G"), "Rage software"}, {M("7J"), "HOT HOUSE"}, {M("7M"), "Asmik ace entertainment"},
    {M("7T"), "SCHOLASTIC"}, {M("7W"), "TIERTEX"}, {M("83"), "LOZC"}, {M("8B"), "Bulletproof"},
    {M("8C"), "Vic tokai"}, {M("8J"), "General entertainment"}, {M("8N"), "Success"},
    {M("8P"), "SEGA"}, {M("91"), "CHUN SOFT"}, {M("93"), "BEC"}, {M("97"), "Kaneco"},
    {M("99"), "Victor interactive"}, {M("9B"), "Tecmo"}, {M("9C"), "Imagineer"},
    {M("9H"), "Bottom up"}, {M("9N"), "Marvelous entertainment"}, {M("9P"), "Keynet"},
    {M("A0"), "Telenet"}, {M("A1"), "Hori"}, {M("A4"), "KONAMI"}, {M("A6"), "Kawada"},
    {M("A7"), "TAKARA"}, {M("A9"), "Technos japan"}, {M("AC"), "Toei Animation"}, {M("AD"), "Toho"},
    {M("AF"), "namco"}, {M("AG"), "Media rings"}, {M("AH"), "J-wing"}, {M("AK"), "KID"},
    {M("AL"), "Media factory"}, {M("B0"), "Acclaim"}, {M("B1"), "Nexoft"}, {M("B2"), "Bandai"},
    {M("B4"), "ENIX"}, {M("B6"), "HAL laboratory"}, {M("B7"), "SNK"}, {M("B9"), "Pony canyon"},
    {M("BA"), "Culture brain"}, {M("BB"), "SUN SOFT"}, {M("BD"), "Sony imagesoft"},
    {M("BF"), "Sammy"}, {M("BG"), "Magical"}, {M("BJ"), "COMPILE"}, {M("BL"), "MTO"},
    {M("BN"), "Sunrise"}, {M("BP"), "GLOBAL A entertainment"}, {M("BQ"), "Fuuki"},
    {M("C0"), "TAITO"}, {M("C2"), "Kemco"}, {M("C3"), "SQUARE SOFT"}, {M("C5"), "DATAEAST"},
    {M("C6"), "Broderbund"}, {M("C8"), "KOEI"}, {M("CA"), "Ultra games"}, {M("CC"), "Use"},
    {M("CE"), "FCI"}, {M("CF"), "Angel"}, {M("CM"), "KCEO"}, {M("CP"), "enterbrain"},
    {M("D1"), "Sofel"}, {M("D3"), "Sigma enterprises"}, {M("D4"), "Ask kodansha"},
    {M("D9"), "Banpresto"}, {M("DA"), "TOMY"}, {M("DD"), "NCS"}, {M("DF"), "ALTRON"},
    {M("E2"), "Shogakukan"}, {M("E3"), "Varie"}, {M("E5"), "Epoch"}, {M("E7"), "Athena"},
    {M("E8"), "Asmik"}, {M("E9"), "Natsume"}, {M("EA"), "King records"}, {M("EB"), "ATLUS"},
    {M("EC"), "Epic"}, {M("EE"), "IGS"}, {M("EL"), "Vaill"}, {M("EM"), "KCET"},
    {M("EN"), "Alphadream"}, {M("G1"), "TAITO"}, {M("G7"), "BROCCOLI"}
};
// clang-format on
static_assert(MakerTable[kMakerCount - 1].Code == M("G7"), "every maker entry present");

const char* LookupMakerName(uint16_t code) {
  for (const MakerEntry& entry : MakerTable) {
    if (entry.Code == code) return entry.Name;
  }
  return "unknown";
}

RomInfo DecodeRomHeader(const uint8_t* header) {
  RomInfo info{};
  std::memcpy(info.GameCode, header + 0xAC, 4);
  for (int i = 0; i < 12 && header[0xA0 + i]; ++i)
    info.Title[i] = static_cast<char>(header[0xA0 + i]);
  info.UnitCode = header[0xB3];
  info.DeviceType = header[0xB4];
  info.Version = header[0xBC];
  uint32_t sum = 0x19;
  for (uint32_t i = 0xA0; i <= 0xBC; ++i) sum += header[i];
  info.ComputedComplement = static_cast<uint8_t>(0u - sum);
  info.HeaderComplement = header[0xBD];
  info.MakerCode = static_cast<uint16_t>(header[0xB0] << 8 | header[0xB1]);
  info.MakerName = LookupMakerName(info.MakerCode);
  return info;
}

// --- names ---

namespace {

void RefreshRomHeaderInfo() {
  if (RomBuffer) RomHeaderInfo = DecodeRomHeader(RomBuffer);
}

// The title as a file name: characters a file name cannot hold become '_'.
std::string TitleFileName(const char* title) {
  std::string name = *title ? title : "default";
  for (char& c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || std::strchr("\\/:*?\"<>|", c)) c = '_';
  }
  return name + ".sav";
}

}  // namespace

std::filesystem::path SaveFilePath() {
  if (LoadedRomPath.empty()) return {};
  std::filesystem::path name = LoadedRomPath.filename();
  name.replace_extension(".sav");
  return SaveDirectory.empty() ? LoadedRomPath.parent_path() / name : SaveDirectory / name;
}

std::filesystem::path LegacySaveFilePath() {
  if (LoadedRomPath.empty() || !RomBuffer) return {};
  return LoadedRomPath.parent_path() / TitleFileName(DecodeRomHeader(RomBuffer).Title);
}

// --- reading and writing ---

namespace {

namespace fs = std::filesystem;

SaveWarningHandler WarningHandler;

void Warn(const std::string& line) {
  if (WarningHandler) {
    WarningHandler(line);
  } else {
    std::fprintf(stderr, "quorvex: %s\n", line.c_str());
  }
}

std::string SystemError(int number) { return std::generic_category().message(number); }

// Files of these sizes hold an EEPROM image; every other size is SRAM or Flash.
bool IsEepromImageSize(uint64_t bytes) {
  return bytes == kEepromSmallSize || bytes == kEepromDataSize;
}

fs::path FolderOf(const fs::path& path) {
  return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

// The file the save's name leads to: the name itself, or the end of its chain of symbolic
// links (which need not exist yet), so that a save kept elsewhere through a link is updated
// there and the link stays. A link is followed only when the user owns it or the owner of
// its folder does, as the system does in a shared folder: anyone else's link could aim the
// save at any file the user can write.
constexpr int kMaxLinkHops = 40;

bool ResolveSaveTarget(const fs::path& path, fs::path* target, std::string* reason) {
  fs::path name = path;
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    struct stat link;
    if (::lstat(name.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
      *target = name;  // the file itself, or a name still free
      return true;
    }
    const fs::path folder = FolderOf(name);
    struct stat folder_status;
    if (link.st_uid != ::geteuid() &&
        (::stat(folder.c_str(), &folder_status) != 0 || folder_status.st_uid != link.st_uid)) {
      *reason = name.string() + " is a symbolic link of another user";
      return false;
    }
    std::error_code ec;
    const fs::path next = fs::read_symlink(name, ec);
    if (ec) {
      *reason = "cannot read the link " + name.string() + ": " + ec.message();
      return false;
    }
    name = next.is_absolute() ? next : folder / next;
  }
  *reason = "too many levels of symbolic links";
  return false;
}

// A new, empty file in `folder` under a name no other file has. O_EXCL refuses every name in
// use, a symbolic link included, so nothing planted in the folder is ever opened; the name is
// short and of fixed length, so it fits whatever the save is called. -1 with errno on failure.
int CreateUniqueFile(const fs::path& folder, fs::path* name) {
  constexpr int kAttempts = 64;
  std::random_device entropy;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const uint64_t tag = (static_cast<uint64_t>(entropy()) << 32 | entropy()) & 0xFFFFFFFFFFFFull;
    char file_name[40];
    std::snprintf(file_name, sizeof file_name, ".quorvex-save-%012llx.tmp",
                  static_cast<unsigned long long>(tag));
    *name = folder / file_name;
    const int fd = ::open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

bool WriteFully(int fd, const uint8_t* data, uint64_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<uint64_t>(n);
  }
  return true;
}

// Appends the bytes [begin, end) of the file `from` to fd; false with errno on failure.
bool CopyRange(const fs::path& from, uint64_t begin, uint64_t end, int fd) {
  std::ifstream in(from, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(begin));
  std::vector<uint8_t> chunk(0x10000);
  for (uint64_t at = begin; at < end;) {
    const uint64_t n = std::min<uint64_t>(chunk.size(), end - at);
    in.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(n));
    if (static_cast<uint64_t>(in.gcount()) != n) {
      errno = EIO;
      return false;
    }
    if (!WriteFully(fd, chunk.data(), n)) return false;
    at += n;
  }
  return true;
}

// Replaces the save at `path` with `size` bytes of `data`; see WriteSaveFile.
bool ReplaceSaveFile(const fs::path& path, const uint8_t* data, uint64_t size,
                     std::string* reason) {
  fs::path target;
  if (!ResolveSaveTarget(path, &target, reason)) return false;
  struct stat old;
  const bool exists = ::lstat(target.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) {
    *reason = SystemError(errno);
    return false;
  }
  uint64_t file_size = size;
  if (exists) {
    if (!S_ISREG(old.st_mode)) {
      *reason = target.string() + " is not a regular file";
      return false;
    }
    // The user's own protection: a save without write permission is not replaced (the
    // permission bits count for root too, who could write it anyway).
    if ((old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(target.c_str(), W_OK) != 0) {
      *reason = target.string() + " is read-only";
      return false;
    }
    // A chip smaller than its file used the file's first part; the rest stays.
    const uint64_t old_size = static_cast<uint64_t>(old.st_size);
    if (old_size > size && IsEepromImageSize(old_size) == IsEepromImageSize(size)) {
      file_size = old_size;
    }
  }

  const fs::path folder = FolderOf(target);
  fs::path temp;
  const int fd = CreateUniqueFile(folder, &temp);
  if (fd < 0) {
    *reason = "cannot create a file in " + folder.string() + ": " + SystemError(errno);
    return false;
  }
  bool written = (!exists || ::fchmod(fd, old.st_mode & 0777) == 0) && WriteFully(fd, data, size) &&
                 (file_size == size || CopyRange(target, size, file_size, fd)) && ::fsync(fd) == 0;
  int error_number = errno;
  if (::close(fd) != 0 && written) {
    written = false;
    error_number = errno;
  }
  if (!written) {
    ::unlink(temp.c_str());
    *reason = SystemError(error_number);
    return false;
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    error_number = errno;
    ::unlink(temp.c_str());
    *reason = "cannot replace the file: " + SystemError(error_number);
    return false;
  }
  return true;
}

}  // namespace

void SetSaveWarningHandler(SaveWarningHandler handler) { WarningHandler = handler; }

bool ReadSaveFile(const std::filesystem::path& path, std::string* error) {
  auto fail = [error](const std::string& reason) {
    if (error) *error = reason;
    return false;
  };
  if (!EepromChip || !FlashChip) return fail("no cartridge is loaded");
  std::error_code ec;
  const uint64_t n = std::filesystem::file_size(path, ec);
  if (ec) return fail(ec.message());
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot open the file");

  // An EEPROM image has one of the EEPROM's two sizes, whatever the game uses.
  if (IsEepromImageSize(n)) {
    in.read(reinterpret_cast<char*>(EepromChip->Data), static_cast<std::streamsize>(n));
    if (static_cast<uint64_t>(in.gcount()) != n) return fail("read error");
    return true;
  }
  BackupFlash& chip = *FlashChip;
  in.read(reinterpret_cast<char*>(chip.Data), chip.Size);
  const uint64_t got = static_cast<uint64_t>(in.gcount());
  if (in.bad()) return fail("read error");
  // Contents above the first bank are the game's: the chip stays large enough to keep them.
  if (got > kFlashBankSize) chip.UpperBankWritten = true;
  if (chip.Size != 2 * kFlashBankSize) return got == chip.Size;
  if (got == 2 * kFlashBankSize) return true;
  if (got == kFlashBankSize) {
    chip.ShrinkIfUpperBankUnused();
    return true;
  }
  return false;  // an image of another size: read as far as it goes
}

bool WriteSaveFile(const std::filesystem::path& path, std::string* error) {
  if (!EepromChip || !FlashChip) {
    if (error) *error = "no cartridge is loaded";
    return false;
  }
  DecideSaveType();
  if (SaveType == kSaveNone) return true;  // the game has not written save memory yet
  const uint8_t* data;
  uint32_t size;
  if (SaveType == kSaveEeprom) {
    data = EepromChip->Data;
    size = EepromChip->Size;
  } else {
    data = FlashChip->Data;
    size = FlashChip->SaveImageSize();
  }
  std::string reason;
  if (!ReplaceSaveFile(path, data, size, &reason)) {
    if (error) *error = reason;
    return false;
  }
  return true;
}

void LoadBackupForRom() {
  std::lock_guard<std::mutex> lock(SaveFileMutex);
  if (!RomBuffer || !EepromChip || !FlashChip) return;
  RefreshRomHeaderInfo();
  std::filesystem::path path = SaveFilePath();
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    // Saves made before the file took the ROM's name carry the header title.
    path = LegacySaveFilePath();
    if (!std::filesystem::exists(path, ec)) return;
  }
  std::string error;
  if (!ReadSaveFile(path, &error) && !error.empty()) {
    Warn("cannot read save file " + path.string() + ": " + error);
  }
}

void SaveBackupForRom() {
  std::lock_guard<std::mutex> lock(SaveFileMutex);
  if (!RomBuffer || !EepromChip || !FlashChip) return;
  RefreshRomHeaderInfo();
  const std::filesystem::path path = SaveFilePath();
  std::error_code ec;
  if (!SaveDirectory.empty()) std::filesystem::create_directories(SaveDirectory, ec);
  std::string error;
  if (WriteSaveFile(path, &error)) return;
  BackupDirty.store(1);  // try again at the next save point
  if (!SaveWriteFailureReported) {
    SaveWriteFailureReported = 1;
    Warn("cannot write save file " + path.string() + ": " + error);
  }
}

}  // namespace bus
