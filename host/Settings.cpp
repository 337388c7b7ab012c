// The settings file and the settings keys (see host/Settings.h).
#include "host/Settings.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "sound/Audio.h"

namespace host {

// Turns an INI text into a list of lines and back, and moves the program's settings between those
// lines and the variables below. IniFile keeps no index: each read or write scans the lines again
// for the section header and then for the key below it, so edits show at once. At start-up the
// path is chosen, Load fills the lines, ReadSettings fills the variables, and the two window
// checks then correct the rectangle in place. WriteSettings puts the variables back into the
// lines, which reach the disk only through Save.
std::filesystem::path RomPath;
int32_t AutorunSetting;
int32_t TopmostSetting;
int32_t CpuPercentSetting;
int32_t FlashSizeSetting;
int32_t ThreadSetting;
int32_t ThreadPriority;
int32_t WindowX, WindowY;
int32_t WindowWidth, WindowHeight;

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBlanks = " \t\r\n\v\f";

// The result points into the caller's text, so it lives no longer than that text.
std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// The sizes are compared first because std::equal takes only the start of b and would read past a
// shorter one. Bytes outside A to Z must match exactly.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

// A section header's name, or false for another line.
bool SectionName(std::string_view line, std::string_view* name) {
  const std::string_view trimmed = Trim(line);
  if (trimmed.empty() || trimmed.front() != '[') return false;
  // Without a closing bracket find gives npos and the rest of the line is the name, so "[Quorvex"
  // still opens the section; text after a bracket is ignored.
  const std::string_view inner = trimmed.substr(1);
  *name = Trim(inner.substr(0, inner.find(']')));
  return true;
}

// A key line's key and value (trimmed, one pair of enclosing quotes removed).
bool KeyLine(std::string_view line, std::string_view* key, std::string_view* value) {
  const std::string_view trimmed = Trim(line);
  if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '[') return false;
  const size_t equals = trimmed.find('=');
  if (equals == std::string_view::npos) return false;
  *key = Trim(trimmed.substr(0, equals));
  // The split is at the first equals sign, so a value may hold further ones.
  std::string_view v = Trim(trimmed.substr(equals + 1));
  // The size test keeps a lone quote from counting as both ends. Blanks inside the quotes stay,
  // since nothing is trimmed afterwards.
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  *value = v;
  return true;
}

int32_t Saturate(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

}  // namespace

// --- the settings file's text ---

IniFile ParseIni(std::string_view text) {
  IniFile ini;
  size_t start = 0;
  // A final line break adds no empty line: "a\nb\n" gives two lines, as start then equals the
  // size.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ini.lines_.emplace_back(line);
    start = end + 1;
  }
  return ini;
}

int32_t ParseIniInteger(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && kBlanks.find(text[i]) != std::string_view::npos) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Beyond 2^32 the saturated result cannot change any more.
  int64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // The cap also keeps the next multiplication by ten far inside 64 bits. "-99999999999" stops
    // at 4294967296 and saturates to -2147483648; "12abc" gives 12.
    magnitude = std::min<int64_t>(magnitude * 10 + (text[i] - '0'), int64_t{1} << 32);
  }
  return Saturate(negative ? -magnitude : magnitude);
}

bool IniFile::Load(std::string* error) {
  std::error_code ec;
  const fs::file_status status = fs::status(path_, ec);
  if (!fs::exists(status)) {
    lines_.clear();
    return true;
  }
  if (!fs::is_regular_file(status)) {
    *error = "not a regular file";
    return false;
  }
  const uint64_t size = fs::file_size(path_, ec);
  if (ec) {
    *error = ec.message();
    return false;
  }
  if (size > kMaxFileBytes) {
    *error = "larger than " + std::to_string(kMaxFileBytes) + " bytes";
    return false;
  }
  std::ifstream in(path_, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  // The stream read from is tested, not `text`: inserting an empty file sets the fail bit of
  // `text`, yet such a file is valid and loads as no lines.
  if (!in && !in.eof()) {
    *error = "cannot be read";
    return false;
  }
  // Only the lines are taken over, so path_ stays. This comes last so that the failures above
  // leave the old lines in place.
  lines_ = ParseIni(text.str()).lines_;
  return true;
}

bool IniFile::Save(std::string* error) const {
  std::error_code ec;
  // A failure here is not reported by itself; it shows when the temporary file cannot be created.
  // A bare file name has no folder to make.
  if (path_.has_parent_path()) fs::create_directories(path_.parent_path(), ec);
  fs::path temp = path_;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) {
      *error = "cannot create " + temp.string();
      return false;
    }
    out << Text();
    // Closing flushes the buffer, so a full disk may show only now. The test must follow it, and
    // the rename must wait for both.
    out.close();
    if (out.fail()) {
      fs::remove(temp, ec);
      *error = "cannot write " + temp.string();
      return false;
    }
  }
  fs::rename(temp, path_, ec);
  if (ec) {
    // A second code, so that removing the temporary file does not overwrite the rename's reason in
    // ec.
    std::error_code ignored;
    fs::remove(temp, ignored);
    *error = "cannot replace the file: " + ec.message();
    return false;
  }
  return true;
}

ptrdiff_t IniFile::FindSection(std::string_view section) const {
  std::string_view name;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (SectionName(lines_[i], &name) && SameName(name, section)) return static_cast<ptrdiff_t>(i);
  }
  return -1;
}

// `header` must be an index from FindSection, with -1 ruled out by the caller. The search ends at
// the next header, so an equal key of another section is not taken. *value points into lines_ and
// holds only until the lines change.
ptrdiff_t IniFile::FindKey(ptrdiff_t header, std::string_view key, std::string_view* value) const {
  std::string_view name, found;
  for (size_t i = static_cast<size_t>(header) + 1; i < lines_.size(); ++i) {
    if (SectionName(lines_[i], &name)) break;
    if (KeyLine(lines_[i], &name, &found) && SameName(name, key)) {
      if (value) *value = found;
      return static_cast<ptrdiff_t>(i);
    }
  }
  return -1;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view default_text) const {
  const ptrdiff_t header = FindSection(section);
  std::string_view value;
  if (header < 0 || FindKey(header, key, &value) < 0) return std::string(default_text);
  return std::string(value);
}

int32_t IniFile::ReadValue(std::string_view section, std::string_view key,
                           int32_t default_value) const {
  const ptrdiff_t header = FindSection(section);
  std::string_view value;
  // The default is for a missing key only. "Autorun=" is present without digits and reads as 0,
  // not as the default 1.
  if (header < 0 || FindKey(header, key, &value) < 0) return default_value;
  return ParseIniInteger(value);
}

bool IniFile::WriteString(std::string_view section, std::string_view key, std::string_view text) {
  // A line break inside the text would split into separate lines at the next Load.
  if (text.find_first_of("\r\n") != std::string_view::npos) return false;
  std::string line = std::string(key) + "=" + std::string(text);
  ptrdiff_t header = FindSection(section);
  if (header < 0) {
    std::string title(1, '[');
    title.append(section);
    title += ']';
    lines_.push_back(std::move(title));
    lines_.push_back(std::move(line));
    return true;
  }
  const ptrdiff_t at = FindKey(header, key, nullptr);
  if (at >= 0) {
    // The whole line is replaced, so its former spacing, quotes and spelling of the key go too.
    lines_[static_cast<size_t>(at)] = std::move(line);
    return true;
  }
  // After the section's last line that is not blank.
  size_t end = static_cast<size_t>(header) + 1;
  // With a header at 0, a key at 1, a blank at 2 and the next header at 3, `end` runs to 3 and
  // steps back to 2: the new key lands above the blank that parts the sections.
  std::string_view name;
  while (end < lines_.size() && !SectionName(lines_[end], &name)) ++end;
  while (end > static_cast<size_t>(header) + 1 && Trim(lines_[end - 1]).empty()) --end;
  lines_.insert(lines_.begin() + static_cast<ptrdiff_t>(end), std::move(line));
  return true;
}

void IniFile::WriteValue(std::string_view section, std::string_view key, int32_t value) {
  WriteString(section, key, std::to_string(value));
}

// ParseIni has dropped the carriage returns, so a CR LF file is written back with LF, and its last
// line gains a line end.
std::string IniFile::Text() const {
  std::string text;
  for (const std::string& line : lines_) {
    text += line;
    text += '\n';
  }
  return text;
}

// --- the settings ---

void ResetSettings() {
  RomPath.clear();
  AutorunSetting = 1;
  TopmostSetting = 0;
  CpuPercentSetting = 100;
  FlashSizeSetting = 0;
  ThreadSetting = ThreadPriority = 0;
  WindowX = WindowY = platform::kDefaultPosition;
  WindowWidth = WindowHeight = 0;
}

// Rates round up to the next supported one, at most 44100: 16000 gives 2 (22050 Hz), 48000 gives
// 1. Zero and negative rates give 4.
uint32_t DivisorForSoundRate(int32_t hz) { return hz <= 11025 ? 4 : hz <= 22050 ? 2 : 1; }

int32_t SoundRateForDivisor(uint32_t divisor) {
  return divisor == 2 ? 22050 : divisor == 4 ? 11025 : 44100;
}

// A missing key sets the default given here, not the variable's earlier value, so these defaults
// must agree with ResetSettings.
void ReadSettings(const IniFile& ini, bool read_lastfile) {
  const char* s = kSettingsSection;
  if (read_lastfile) RomPath = ini.ReadString(s, "Lastfile");
  AutorunSetting = ini.ReadValue(s, "Autorun", 1);
  TopmostSetting = ini.ReadValue(s, "Topmost", 0);
  CpuPercentSetting = std::clamp(ini.ReadValue(s, "CPU", 100), 25, 125);
  // Multiplied in 64 bits before saturating: 64 gives 65536, while 3000000 would overflow 32 bits
  // and becomes 2147483647.
  FlashSizeSetting = Saturate(int64_t{ini.ReadValue(s, "Flash", 0)} * 1024);
  ThreadSetting = ThreadPriority = std::clamp(ini.ReadValue(s, "Thread", 0), -15, 15);
  sound::SetSoundRateDivisor(DivisorForSoundRate(ini.ReadValue(s, "Sfreq", 44100)));
  WindowX = ini.ReadValue(s, "X", platform::kDefaultPosition);
  WindowY = ini.ReadValue(s, "Y", platform::kDefaultPosition);
  WindowWidth = ini.ReadValue(s, "WX", 0);
  WindowHeight = ini.ReadValue(s, "WY", 0);
}

void WriteSettings(IniFile* ini) {
  const char* s = kSettingsSection;
  ini->WriteString(s, "TitleName", "GBA");
  ini->WriteString(s, "Version", "0.10.64");
  if (!ini->WriteString(s, "Lastfile", RomPath.string())) ini->WriteString(s, "Lastfile", "");
  ini->WriteValue(s, "Autorun", AutorunSetting);
  ini->WriteValue(s, "Topmost", TopmostSetting);
  ini->WriteValue(s, "Thread", ThreadPriority);
  // The rate is rebuilt from the divisor, so an Sfreq of 16000 comes back as 22050.
  ini->WriteValue(s, "Sfreq", SoundRateForDivisor(sound::SoundRateDivisor));
  ini->WriteValue(s, "X", WindowX);
  ini->WriteValue(s, "Y", WindowY);
  ini->WriteValue(s, "WX", WindowWidth);
  ini->WriteValue(s, "WY", WindowHeight);
}

// The edges are summed in 64 bits. Positions go first and use the stored size: with a right edge
// of 1920 and a width of 240, X 2000 becomes 1680.
void ClampWindowToWorkArea(const platform::WindowRect& work_area) {
  const int64_t right = int64_t{work_area.x} + work_area.width;
  const int64_t bottom = int64_t{work_area.y} + work_area.height;
  if (WindowX > right) WindowX = Saturate(right - WindowWidth);
  if (WindowY > bottom) WindowY = Saturate(bottom - WindowHeight);
  if (WindowWidth > right) WindowWidth = Saturate(right);
  if (WindowHeight > bottom) WindowHeight = Saturate(bottom);
}

void ForgetOffScreenPosition(const platform::WindowRect& work_area) {
  if (WindowX == platform::kDefaultPosition || WindowY == platform::kDefaultPosition) return;
  if (WindowWidth <= 0 || WindowHeight <= 0) return;
  const int64_t left = std::max<int64_t>(WindowX, work_area.x);
  const int64_t top = std::max<int64_t>(WindowY, work_area.y);
  const int64_t right =
      std::min<int64_t>(int64_t{WindowX} + WindowWidth, int64_t{work_area.x} + work_area.width);
  const int64_t bottom =
      std::min<int64_t>(int64_t{WindowY} + WindowHeight, int64_t{work_area.y} + work_area.height);
  // Both overlaps must be at least a pixel. An X of 1920 at a right edge of 1920 passes the clamp,
  // but here left equals right and the position is dropped.
  if (left < right && top < bottom) return;
  WindowX = platform::kDefaultPosition;
  WindowY = platform::kDefaultPosition;
}

// 100 percent gives 16666667 ns, 25 gives 4166667 and 125 gives 20833333. The clamp in
// ReadSettings keeps the divisor above zero.
uint64_t FrameBudgetNs(int32_t cpu_percent) {
  return static_cast<uint64_t>(std::llround(1e9 / ((100.0 / cpu_percent) * 60.0)));
}

// --- where the files are ---

fs::path PortableSettingsPath(const fs::path& program) {
  fs::path name = program.filename();
  name.replace_extension(".ini");
  return program.parent_path() / name;
}

fs::path SettingsPathFor(const fs::path& config_option, const fs::path& program,
                         const fs::path& config_home) {
  // Taken without looking for the file, so a new one can be named and Save creates it.
  if (!config_option.empty()) return config_option;
  std::error_code ec;
  if (!program.empty()) {
    const fs::path portable = PortableSettingsPath(program);
    // The error code form does not throw; a path that cannot be examined counts as absent.
    if (fs::exists(portable, ec)) return portable;
  }
  if (config_home.empty()) return {};
  return config_home / "quorvex" / "quorvex.ini";
}

fs::path BiosPathFor(const fs::path& bios_option, const fs::path& program,
                     const fs::path& config_home) {
  if (!bios_option.empty()) return bios_option;
  std::error_code ec;
  for (const fs::path& folder : {program.empty() ? fs::path() : program.parent_path(),
                                 config_home.empty() ? fs::path() : config_home / "quorvex"}) {
    // Empty stands for an unknown folder; without this test the candidate would be looked for in
    // the current directory.
    if (folder.empty()) continue;
    const fs::path candidate = folder / "GBA.bios";
    if (fs::exists(candidate, ec)) return candidate;
  }
  return {};
}

}  // namespace host
