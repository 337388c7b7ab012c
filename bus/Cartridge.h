// The cartridge: loading ROM, ELF and multiboot images into freshly allocated memories,
// unloading, the .sav files of the save memory and the decoded cartridge header. Called by
// the host (load, close, exit) and at V-blank (SaveBackupForRom).
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>

namespace bus {

// --- loading (bus/Loader.cpp, bus/Elf.cpp) ---

// Largest images the loader takes: the addressed cartridge ROM, the addressed work RAM of a
// multiboot program, and an ELF file as a whole (it may carry debug sections).
constexpr uint64_t kMaxRawImageSize = 0x2000000;
constexpr uint64_t kMaxMultibootImageSize = 0x40000;
constexpr uint64_t kMaxElfFileSize = 0x10000000;

// True for the image kinds the loader takes (.gba, .agb, .bin, .elf, .mb, any case); sets
// MultibootImage for .mb. The file name must have a stem before its extension.
bool IsSupportedRomExtension(const std::filesystem::path& path);
// True for a .elf name (any case).
bool IsElfFile(const std::filesystem::path& path);

// Loads the image and allocates every memory (unloading any loaded ROM first). flash_size is
// the Flash setting in bytes (0 = decide automatically). On failure *error (when given) holds
// the reason; a name of another kind is refused before anything is unloaded, any later
// failure leaves nothing allocated.
bool LoadRomFile(const std::filesystem::path& path, int32_t flash_size,
                 std::string* error = nullptr);
// Loads a raw cartridge image held in memory (at most kMaxRawImageSize bytes, empty for a
// blank cartridge) into freshly allocated memories, unloading any loaded ROM first. No save
// chips are made (the bus answers for them as an empty slot) and LoadedRomPath stays empty.
bool LoadRomImage(std::span<const uint8_t> image, std::string* error = nullptr);
// Reads a BIOS image of exactly kBiosSize bytes into BiosMemory and sets BiosFileLoaded; on
// failure both are unchanged and *error (when given) holds the reason.
bool ReadBiosFile(const std::filesystem::path& path, std::string* error = nullptr);
// Writes a pending save first (BackupDirty), then frees the memories and the save chips.
void UnloadRom();

// The file the loaded image came from; empty while no ROM is loaded. Written by the loader.
extern std::filesystem::path LoadedRomPath;

// --- save files (bus/SaveFile.cpp) ---

// Folder the .sav files are written to and read from; empty means the ROM's own folder.
// Written through SetSaveDirectory (the host's load).
extern std::filesystem::path SaveDirectory;
void SetSaveDirectory(const std::filesystem::path& folder);

// Read the .sav file of the loaded ROM after its reset / write it. Callers of the save test
// and clear BackupDirty themselves (BackupDirty.exchange(0)); a failed write sets it again.
void LoadBackupForRom();
void SaveBackupForRom();

// The loaded ROM's .sav: its own name with the extension replaced, in SaveDirectory when set.
std::filesystem::path SaveFilePath();
// The name older saves were made under: the header title (unsafe characters replaced by '_',
// "default" when empty) + ".sav", in the ROM's folder. Read when SaveFilePath() is missing.
std::filesystem::path LegacySaveFilePath();

// The raw save image. Read routes the file by its size (512 or 8192 bytes to the EEPROM,
// else the SRAM/Flash memory); a chip smaller than the file takes its first part. Write
// replaces the file through a temporary one in the same folder, created exclusively, written
// whole and flushed before it is renamed over the save, so the old file stays whole when the
// write fails. It follows a symbolic link to the file it leads to (a link owned by the user
// or by the owner of the link's folder), keeps the file's permissions, refuses a read-only or
// non-regular file, and never shrinks a save: bytes of a larger file of the same kind beyond
// the chip's image are kept. An EEPROM image is written only after the game changed it. Both
// return false on failure (reason in *error).
bool ReadSaveFile(const std::filesystem::path& path, std::string* error = nullptr);
bool WriteSaveFile(const std::filesystem::path& path, std::string* error = nullptr);

// Held while a .sav file is read or written and while the save chips are freed, so that the
// emulation thread (V-blank) and the UI thread (load, close, exit) never overlap there.
extern std::mutex SaveFileMutex;
// A failed save write is reported once per loaded ROM (it is retried at every save point);
// cleared by the loader.
extern uint8_t SaveWriteFailureReported;

// Save-file trouble the user should hear of, one line without the program's name, such as
// "cannot write save file /games/rom.sav: the file is read-only". The host installs the
// handler before the first load and shows the line under its own name; without one the line
// goes to stderr after "quorvex: ". Called on the thread that reads or writes the file (the
// emulation thread at V-blank) with SaveFileMutex held.
using SaveWarningHandler = void (*)(const std::string& line);
void SetSaveWarningHandler(SaveWarningHandler handler);

// --- cartridge header ---
//   0xA0 title (12)  0xAC game code (4)  0xB0 maker code (2)  0xB3 unit  0xB4 device type
//   0xBC version     0xBD complement check = -(0x19 + sum of bytes 0xA0-0xBC)
struct RomInfo {
  char GameCode[4];
  char Title[13];  // up to the first zero byte, always zero-terminated
  uint8_t UnitCode;
  uint8_t DeviceType;
  uint8_t Version;
  uint8_t ComputedComplement;
  uint8_t HeaderComplement;  // the header is valid when both complements agree
  uint16_t MakerCode;        // byte 0xB0 << 8 | byte 0xB1: "01" is 0x3031
  const char* MakerName;     // from MakerTable, or "unknown"
};

// Refreshed at every .sav read and write; keeps its contents after unload.
extern RomInfo RomHeaderInfo;

struct MakerEntry {
  uint32_t Code;
  const char* Name;
};
constexpr size_t kMakerCount = 173;
extern const MakerEntry MakerTable[kMakerCount];

// header: the first 0xC0 bytes of a cartridge image at least.
RomInfo DecodeRomHeader(const uint8_t* header);
const char* LookupMakerName(uint16_t code);

}  // namespace bus
