// The program's start-up and shut-down and its command line (see host/Main.h).
#include "host/Main.h"

#include <cstdio>
#include <memory>
#include <string_view>

#include "host/Emulator.h"
#include "host/FramePacing.h"
#include "host/Input.h"
#include "host/Machine.h"
#include "host/Settings.h"
#include "host/Window.h"
#include "sound/Audio.h"

namespace host {

uint8_t JoystickPresent;
// Nanoseconds of work from which a frame counts as slow; StartUp derives it from CpuPercentSetting
// and InitEmulator hands it to the pacer.
uint64_t FrameBudget;

namespace {

namespace fs = std::filesystem;

constexpr const char* kWindowTitle = "GBA";
constexpr const char* kNoSseText =
    "Error: MMX/SSE wasn't detected.\nYou can't execute this application.";
// The user channel mask: the four tone channels and both FIFOs.
constexpr uint32_t kSoundChannelMask = 0x30F;

// The settings file read at start-up and written back at exit; empty: none.
fs::path SettingsPath;
// Kept from the start-up options for InitEmulator; false gives the pacer a null clock, which turns
// pacing off.
bool PaceFrames;
// The sound output as the sound unit sees it: the backend's, with its waits measured.
std::unique_ptr<MeasuredAudioStream> AudioOutput;

}  // namespace

// --- the command line ---

bool ParseCommandLine(int argc, const char* const argv[], CommandLine* command_line,
                      std::string* error) {
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // A lone "-" is too short for an option and is taken as the ROM name, as is anything after
    // "--": "-- -a.gba" starts "-a.gba".
    if (!options_ended && arg.size() > 1 && arg[0] == '-') {
      if (arg == "--") {
        options_ended = true;
      } else if (arg == "--help" || arg == "-h") {
        command_line->help = true;
      } else if (arg == "--config" || arg == "--bios") {
        // The index is tested first because argv[argc] is null. The value may itself begin with a
        // dash: "--config --bios" names a settings file called "--bios". A repeated option keeps
        // its last value.
        if (i + 1 >= argc || argv[i + 1][0] == '\0') {
          *error = std::string(arg) + " needs a file name";
          return false;
        }
        (arg == "--config" ? command_line->config : command_line->bios) = argv[++i];
      } else {
        *error = "unknown option " + std::string(arg);
        return false;
      }
      continue;
    }
    if (!command_line->rom.empty()) {
      *error =
          "more than one ROM given: " + command_line->rom.string() + " and " + std::string(arg);
      return false;
    }
    command_line->rom = arg;
  }
  return true;
}

std::string CommandLineUsage(const char* program) {
  return std::string("usage: ") + program +
         " [--config FILE] [--bios FILE] [--] [ROM]\n"
         "  ROM            a cartridge image (.gba, .agb, .bin, .elf, .mb) to start\n"
         "  --config FILE  the settings file (default: quorvex.ini beside the program when\n"
         "                 it exists, else $XDG_CONFIG_HOME/quorvex/quorvex.ini)\n"
         "  --bios FILE    a 16384-byte BIOS image (default: GBA.bios beside the program,\n"
         "                 else in $XDG_CONFIG_HOME/quorvex; without one the built-in BIOS)\n";
}

// --- start-up and shut-down ---

bool StartUp(const platform::Services& services, const StartupOptions& options, int* exit_status) {
  // Comes first because StartJoystickTimer and InitEmulator fetch the services through
  // PlatformServices().
  UsePlatform(services);
  SettingsPath.clear();
  const CommandLine& command_line = options.command_line;

  {
    const CpuInfo info(options.cpu_probes);
    CpuMhz = CpuInfo::MeasureMhz();
    CpuFeatures = info.FeatureBits;
  }
  // Tested before the settings, the joystick or the window are touched, so this failure leaves
  // none of them to undo.
  if (!CpuFeaturesSufficient(CpuFeatures)) {
    if (services.dialogs) {
      services.dialogs->ShowMessageBox(kNoSseText, kBoxCaption, platform::BoxIcon::kWarning, false);
    }
    *exit_status = 1;
    return false;
  }

  // Only a regular file of exactly 16384 bytes is taken; anything else would boot through
  // zeros.
  const fs::path bios = options.find_bios_file
                            ? BiosPathFor(command_line.bios, options.program, options.config_home)
                            : command_line.bios;
  std::string error;
  // A failure here is not fatal: LoadBiosFile leaves BIOS memory as it was, and start-up goes on.
  if (!bios.empty() && !LoadBiosFile(bios, &error)) {
    std::fprintf(stderr, "quorvex: %s; using the built-in BIOS\n", error.c_str());
  }

  ResetSettings();
  RomPath = command_line.rom;
  SettingsPath = options.find_settings_file
                     ? SettingsPathFor(command_line.config, options.program, options.config_home)
                     : command_line.config;
  IniFile ini(SettingsPath);
  if (!SettingsPath.empty() && !ini.Load(&error)) {
    // A file that cannot be read is not ours to overwrite.
    std::fprintf(stderr, "quorvex: cannot read settings file %s: %s; using the defaults\n",
                 SettingsPath.string().c_str(), error.c_str());
    // The empty path makes SaveSettingsFile return at once at exit.
    SettingsPath.clear();
  }
  ReadSettings(ini, RomPath.empty());
  // The window's geometry is adjusted after the settings are read and before InitEmulator passes
  // it to Place.
  if (services.window) {
    const platform::WindowRect work_area = services.window->WorkArea();
    ClampWindowToWorkArea(work_area);
    ForgetOffScreenPosition(work_area);
  }
  FrameBudget = FrameBudgetNs(CpuPercentSetting);

  // Set before the timer call below, which starts nothing while this is 0.
  JoystickPresent = services.joystick && services.joystick->Detect() ? 1 : 0;
  if (services.window && !services.window->Create(kWindowTitle, MainMenu(), &MainWindowEvents())) {
    std::fprintf(stderr, "quorvex: cannot create the main window\n");
    *exit_status = 1;
    return false;
  }
  StartJoystickTimer();  // polled from the window's creation on
  // InitEmulator reads this, so it must be set before that call.
  PaceFrames = options.pace_frames;
  SaveFolder = options.save_folder;
  InitEmulator();
  // Shown only after InitEmulator has sized and placed it, so it does not jump on screen.
  if (services.window) services.window->Show();
  platform::CatchTerminationSignals();
  return true;
}

void InitEmulator() {
  const platform::Services& services = PlatformServices();
  platform::Clock* clock = PaceFrames ? &EmulationClock() : nullptr;
  // Clock pacing is assumed until the sound output has been tried; the second Configure at the end
  // settles it.
  Pacer.Configure(clock, FrameBudget, true);
  ChooseInitialFrameSkip();
  sound::UnmuteSoundChannels(kSoundChannelMask);

  if (platform::MainWindow* window = services.window) {
    // Without a usable size the window gets scale 1. SetWindowScale also places it and sets
    // topmost, which the other branch does itself.
    if (WindowWidth <= 0 || WindowHeight <= 0) {
      SetWindowScale(1);
    } else {
      window->Place({WindowX, WindowY, WindowWidth, WindowHeight});
      window->SetTopmost(TopmostSetting != 0);
    }
    window->AcceptDroppedFiles(true);
  }
  SetPresenter(services.presenter);

  AudioOutput.reset();
  // Stays 0 without an audio service, and a stream that fails to attach gives 0 too; either way
  // the pacer waits on the clock.
  int sound_ready = 0;
  if (services.audio) {
    AudioOutput = std::make_unique<MeasuredAudioStream>(services.audio, &EmulationClock());
    // The sound unit gets a bare pointer while AudioOutput keeps ownership, so the stream must be
    // detached before it is destroyed.
    sound_ready = sound::AttachAudioStream(AudioOutput.get());
  } else {
    sound::AttachAudioStream(nullptr);
  }
  // Without a sound device the clock holds the emulation to the console's frame rate.
  Pacer.Configure(clock, FrameBudget, sound_ready == 0);
}

void ShutDown() {
  StopJoystickTimer();
  sound::PauseSound();
  // Detached before the reset below frees the stream that the sound unit was given.
  sound::AttachAudioStream(nullptr);
  AudioOutput.reset();
  SaveSettingsFile();
  // Runs while the presenter is still set, because closing blanks its picture; a dirty save is
  // written here too.
  CloseRom();
  SetPresenter(nullptr);
  Pacer.Configure(nullptr, 0, false);
}

int RunProgram(const platform::Services& services, const StartupOptions& options) {
  int status = 0;
  // After a failed start ShutDown is skipped: StartUp fails only before the joystick timer, the
  // pacer and the sound are set up.
  if (!StartUp(services, options, &status)) return status;
  RunMessageLoop();
  ShutDown();
  return 0;
}

bool SaveSettingsFile() {
  // Having no settings file counts as success, not as a failed write.
  if (SettingsPath.empty()) return true;
  // Read again: what was changed in the file meanwhile stays, but for the keys written.
  IniFile ini(SettingsPath);
  std::string error;
  // When the second read fails nothing is written, so the file is not replaced by one holding just
  // this program's keys. Both failures share the message below.
  if (ini.Load(&error)) {
    WriteSettings(&ini);
    if (ini.Save(&error)) return true;
  }
  std::fprintf(stderr, "quorvex: cannot write settings file %s: %s\n",
               SettingsPath.string().c_str(), error.c_str());
  return false;
}

// --- window size ---

void ComputeWindowSizeForClient(int32_t w, int32_t h, int32_t n) {
  platform::MainWindow* window = PlatformServices().window;
  if (!window) return;
  const platform::WindowRect frame = window->FrameRect();
  const platform::WindowRect client = window->ClientRect();
  // Frame minus client is the room taken by borders and menu, which does not scale. Example: a
  // 256x219 frame around a 240x160 client, with w = 240, h = 160 and n = 2, gives 16 + 480 = 496
  // by 59 + 320 = 379.
  WindowWidth = frame.width - client.width + w * n;
  WindowHeight = frame.height - client.height + h * n;
}

void SetWindowScale(int32_t n) {
  platform::MainWindow* window = PlatformServices().window;
  if (!window) return;
  // Leaves its result in WindowWidth and WindowHeight, which Place reads below. The position goes
  // back to the default; WindowX and WindowY are not used here.
  ComputeWindowSizeForClient(static_cast<int32_t>(platform::kFrameWidth),
                             static_cast<int32_t>(platform::kFrameHeight), n);
  window->SetTopmost(TopmostSetting != 0);
  window->Place(
      {platform::kDefaultPosition, platform::kDefaultPosition, WindowWidth, WindowHeight});
}

}  // namespace host
