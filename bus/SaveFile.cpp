// The .sav files and the cartridge header: the save file's name (the ROM's own, with the
// title-named file of older versions as a fallback), reading it into the save chips,
// writing it through a temporary file, and the decoded header with its maker table.
// Called by the host at load, close and exit and by the scheduler at V-blank.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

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
  if (n == kEepromSmallSize || n == kEepromDataSize) {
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
  auto fail = [error](const std::string& reason) {
    if (error) *error = reason;
    return false;
  };
  if (!EepromChip || !FlashChip) return fail("no cartridge is loaded");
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

  // The old file is replaced only by a complete new one.
  std::filesystem::path temp = path;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return fail("cannot create " + temp.string());
    out.write(reinterpret_cast<const char*>(data), size);
    out.close();
    if (out.fail()) {
      std::error_code ignored;
      std::filesystem::remove(temp, ignored);
      return fail("cannot write " + temp.string());
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return fail("cannot replace the file: " + ec.message());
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
    std::fprintf(stderr, "quorvex: cannot read save file %s: %s\n", path.string().c_str(),
                 error.c_str());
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
    std::fprintf(stderr, "quorvex: cannot write save file %s: %s\n", path.string().c_str(),
                 error.c_str());
  }
}

}  // namespace bus
