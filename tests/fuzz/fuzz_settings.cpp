// Fuzz target: the settings file. Input: the file's text, any bytes. Checks: the parser takes
// it whole; the keys read from it respect their clamps; writing the settings back and parsing
// that text again reads the same values (a written file always reads back as it was meant).
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "host/Settings.h"

namespace {

struct Values {
  int32_t autorun, topmost, cpu, flash, thread, x, y, wx, wy;
  bool operator==(const Values&) const = default;
};

Values Current() {
  return {host::AutorunSetting,   host::TopmostSetting, host::CpuPercentSetting,
          host::FlashSizeSetting, host::ThreadPriority, host::WindowX,
          host::WindowY,          host::WindowWidth,    host::WindowHeight};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  host::ResetSettings();
  host::IniFile ini = host::ParseIni(text);
  host::ReadSettings(ini, true);
  fuzz::Check(host::CpuPercentSetting >= 25 && host::CpuPercentSetting <= 125, "CPU unclamped");
  fuzz::Check(host::ThreadPriority >= -15 && host::ThreadPriority <= 15, "Thread unclamped");
  const Values read = Current();

  host::WriteSettings(&ini);
  const std::string written = ini.Text();
  host::ResetSettings();
  host::ReadSettings(host::ParseIni(written), true);
  fuzz::Check(Current() == read, "the written settings read back differently");
  return 0;
}
