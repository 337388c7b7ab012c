// The cartridge: loading ROM, ELF and multiboot images into freshly allocated memories,
// unloading, and the .sav files of the save memory. Called by the host (load, close, exit)
// and at V-blank (SaveBackupForRom).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace bus {

// True for the image kinds the loader takes (.gba, .agb, .bin, .elf, .mb, any case); sets
// MultibootImage for .mb.
bool IsSupportedRomExtension(const std::filesystem::path& path);

// Loads the image and allocates every memory (unloading any loaded ROM first). flash_size is
// the Flash setting in bytes (0 = decide automatically). On failure nothing stays allocated,
// *error (when given) holds the reason, and one line naming the file and the reason goes to
// stderr.
bool LoadRomFile(const std::filesystem::path& path, int32_t flash_size, std::string* error = nullptr);
void UnloadRom();

// Folder the .sav files are written to and read from; empty means the ROM's own folder.
extern std::filesystem::path SaveDirectory;

// Read the .sav file of the loaded ROM after its reset / write it. Callers of the save test
// and clear BackupDirty themselves.
void LoadBackupForRom();
void SaveBackupForRom();

}  // namespace bus
