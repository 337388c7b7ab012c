// The program: its command line, the start-up (the processor check, the BIOS file, the
// settings, the window, the sound output, the frame pacing), the run loop (host/Emulator.h)
// and the shut-down that writes the settings and the save file back. The desktop program
// and the headless runner both go through StartUp, RunMessageLoop and ShutDown (RunProgram
// does all three). UI thread. Defined in host/Main.cpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "host/CpuInfo.h"
#include "platform/Platform.h"

namespace host {

// --- the command line ---
//   quorvex [--config FILE] [--bios FILE] [--] [ROM]
// The ROM path is taken whole (the shell has already split and unquoted the words); "--" ends
// the options.
struct CommandLine {
  std::filesystem::path rom;
  std::filesystem::path config;  // --config: the settings file to read and write back
  std::filesystem::path bios;    // --bios: the BIOS image to boot through
  bool help = false;             // --help or -h
};
// False with *error (one line) for an unknown option, an option without its value or a
// second ROM.
bool ParseCommandLine(int argc, const char* const argv[], CommandLine* command_line,
                      std::string* error);
// The usage text of the desktop program.
std::string CommandLineUsage(const char* program);

// --- start-up ---
struct StartupOptions {
  std::filesystem::path program;      // the program's file (platform::ProgramPath)
  std::filesystem::path config_home;  // platform::ConfigHome()
  CommandLine command_line;
  // False: no settings file unless --config names one (the defaults, nothing written back).
  bool find_settings_file = true;
  // False: no BIOS file unless --bios names one.
  bool find_bios_file = true;
  // False: every frame drawn, no frame skip and no waits for the clock (the headless runner).
  bool pace_frames = true;
  std::filesystem::path save_folder;  // empty: each .sav beside its ROM
  CpuProbes cpu_probes;               // the processor's own unless a test replaces them
};

// Set by StartUp, read by the window and the pacing.
extern uint8_t JoystickPresent;  // a joystick answered at start-up
extern uint64_t FrameBudget;     // ns of work per frame before frames are skipped (CPU)

// The steps before the run loop. False when the program must end at once, with
// *exit_status: a processor the program cannot run on (a message box says so), or a window
// that cannot be made (one line on stderr).
bool StartUp(const platform::Services& services, const StartupOptions& options, int* exit_status);
// The host's part of the start-up once the window exists: the initial frame skip, the
// sound channel mask, the window's placement, the presenter and the sound output.
void InitEmulator();
// After RunMessageLoop: the sound stopped and detached, the settings written, the save of a
// loaded ROM written and the ROM closed.
void ShutDown();
// StartUp, RunMessageLoop, ShutDown: the program's exit status.
int RunProgram(const platform::Services& services, const StartupOptions& options);

// Writes the settings back to the file they came from (if any); false after a failure (one
// line on stderr). Also used when the program must end without a clean stop.
bool SaveSettingsFile();

// --- window size ---
// The window's client area becomes 240n x 160n: ComputeWindowSizeForClient, then the window
// resized in place (and kept on top when Always on top is set).
void SetWindowScale(int32_t n);
// WindowWidth and WindowHeight from the frame the window has now, for a client area of
// w x h times n.
void ComputeWindowSizeForClient(int32_t w, int32_t h, int32_t n);

}  // namespace host
