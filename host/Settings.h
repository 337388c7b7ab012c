// The settings file: an INI text kept line by line (IniFile, its parser ParseIni), the keys
// of section Quorvex with their defaults and clamps (ReadSettings, WriteSettings), the
// work-area clamp of the window rectangle, and where the settings and the BIOS file are
// found. The variables below belong to the UI thread: read at start-up (host/Main.cpp),
// changed by the commands and the window, written back at exit; the emulation thread never
// reads them. Defined in host/Settings.cpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Platform.h"

namespace host {

// --- the settings file's text ---
// Lines are kept as they were (comments, other sections, unknown keys), so writing a key
// changes only its own line. Sections and keys match without regard to ASCII case; the first
// of equal sections or keys counts. A key line is `key=value`; the value is trimmed and one
// pair of enclosing double quotes removed.
class IniFile {
 public:
  IniFile() = default;
  explicit IniFile(std::filesystem::path path) : path_(std::move(path)) {}

  void SetPath(std::filesystem::path path) { path_ = std::move(path); }
  const std::filesystem::path& Path() const { return path_; }

  // Reads the file at Path (a missing file reads as empty). False when it exists but cannot
  // be read or is larger than kMaxFileBytes; then *error says why and nothing changes.
  static constexpr uint64_t kMaxFileBytes = 1 << 20;
  bool Load(std::string* error);
  // Writes the text to Path through a temporary file and a rename (the folder is created), so
  // that a failed write leaves the old file whole.
  bool Save(std::string* error) const;

  // The key's text, or `default_text` when the section or the key is missing.
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view default_text = {}) const;
  // The key as a decimal number (ParseIniInteger), or `default_value` when it is missing.
  int32_t ReadValue(std::string_view section, std::string_view key, int32_t default_value) const;
  // Replaces the key's line, or adds it at the end of its section (the section at the end of
  // the file). False, and nothing written, for a text with a line break.
  bool WriteString(std::string_view section, std::string_view key, std::string_view text);
  void WriteValue(std::string_view section, std::string_view key, int32_t value);

  std::string Text() const;
  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  friend IniFile ParseIni(std::string_view text);
  // Index of the key's line in the section, or of the section's header (key empty); -1.
  ptrdiff_t FindSection(std::string_view section) const;
  ptrdiff_t FindKey(ptrdiff_t header, std::string_view key, std::string_view* value) const;

  std::filesystem::path path_;
  std::vector<std::string> lines_;
};

// Splits any text into lines (LF or CR LF); never fails.
IniFile ParseIni(std::string_view text);
// Leading blanks, a sign and decimal digits up to the first other character; saturated to
// the 32-bit range; 0 without digits.
int32_t ParseIniInteger(std::string_view text);

// --- the settings ---
constexpr const char* kSettingsSection = "Quorvex";

// Read by ReadSettings (kept as they are when a key is missing: the defaults below), written
// by the commands (Autorun, Always on top, the Thread items), the window (rectangle) and the
// loads (RomPath); written back by WriteSettings.
extern std::filesystem::path RomPath;      // Lastfile: the ROM the Run command (re)starts
extern int32_t AutorunSetting;             // Autorun, default 1
extern int32_t TopmostSetting;             // Topmost, default 0
extern int32_t CpuPercentSetting;          // CPU, default 100, 25..125; never written
extern int32_t FlashSizeSetting;           // Flash, in bytes (the file holds KB), default 0; never
                                           // written
extern int32_t ThreadSetting;              // Thread as read, -15..15, default 0
extern int32_t ThreadPriority;             // the current priority, written back as Thread
extern int32_t WindowX, WindowY;           // X, Y: the outer window rectangle, default
extern int32_t WindowWidth, WindowHeight;  // platform::kDefaultPosition; WX, WY default 0

// Puts every variable above back to its default (program start, tests).
void ResetSettings();
// Reads the keys in their order; Lastfile into RomPath only when `read_lastfile`. Sfreq sets
// the sound unit's rate divisor (sound::SetSoundRateDivisor).
void ReadSettings(const IniFile& ini, bool read_lastfile);
// Writes TitleName, Version, Lastfile, Autorun, Topmost, Thread, Sfreq, X, Y, WX, WY in that
// order; CPU and Flash are left as the user wrote them. A Lastfile with a line break cannot be
// stored and is written empty.
void WriteSettings(IniFile* ini);
// The window rectangle against the work area's right and bottom edges (signed): a position
// beyond an edge moves in by the window's size, a size beyond an edge becomes the edge.
void ClampWindowToWorkArea(const platform::WindowRect& work_area);
// After the clamp: a window rectangle that shares no pixel with the work area (a monitor
// unplugged since it was saved) gets the default position, so the window manager places it
// in sight. A default position, or a rectangle without a size, is left alone.
void ForgetOffScreenPosition(const platform::WindowRect& work_area);
// Sfreq in Hz to the rate divisor and back.
uint32_t DivisorForSoundRate(int32_t hz);
int32_t SoundRateForDivisor(uint32_t divisor);
// Nanoseconds of one frame of work at `cpu_percent` percent of a 60 Hz frame: frames that
// take longer raise the frame skip.
uint64_t FrameBudgetNs(int32_t cpu_percent);

// --- where the files are ---
// `quorvex` beside the program: the file name's extension (if any) replaced by ".ini".
std::filesystem::path PortableSettingsPath(const std::filesystem::path& program);
// The settings file, read at start-up and written back at exit: `config_option` (--config)
// when given; else the portable file when it exists; else config_home/quorvex/quorvex.ini;
// empty when there is no config home either.
std::filesystem::path SettingsPathFor(const std::filesystem::path& config_option,
                                      const std::filesystem::path& program,
                                      const std::filesystem::path& config_home);
// The BIOS file: `bios_option` (--bios) when given; else GBA.bios beside the program, else in
// config_home/quorvex, when it exists; empty for none (the built-in BIOS).
std::filesystem::path BiosPathFor(const std::filesystem::path& bios_option,
                                  const std::filesystem::path& program,
                                  const std::filesystem::path& config_home);

}  // namespace host
