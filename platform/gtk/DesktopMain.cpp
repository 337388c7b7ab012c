// quorvex: the desktop program. GTK 3 and SDL2 under the program's own start-up, emulation
// thread, ROM control and shut-down (host/Main.h, host/Emulator.h), with the sound played
// through the SDL2 audio stream, which also paces the emulation (the clock paces it when no
// sound device opens).
//   quorvex [--config FILE] [--bios FILE] [--] [ROM]
#include <SDL.h>
#include <gtk/gtk.h>

#include <cstdio>

#include "host/Emulator.h"
#include "host/Main.h"
#include "host/Window.h"
#include "platform/gtk/GtkPlatform.h"

int main(int argc, char** argv) {
  // GTK takes its own options (--display and the like) out of the command line first.
  const bool display = gtk_init_check(&argc, &argv);
  host::CommandLine command_line;
  std::string error;
  if (!host::ParseCommandLine(argc, argv, &command_line, &error)) {
    std::fprintf(stderr, "quorvex: %s\n%s", error.c_str(), host::CommandLineUsage(argv[0]).c_str());
    return 2;
  }
  if (command_line.help) {
    std::printf("%s", host::CommandLineUsage(argv[0]).c_str());
    return 0;
  }
  if (!display) {
    std::fprintf(stderr,
                 "quorvex: no display to open the window on (DISPLAY or WAYLAND_DISPLAY); "
                 "quorvex-headless runs without one\n");
    return 1;
  }

  int status;
  {
    platform::GtkPlatform desktop;
    host::SaveWriteWarning = host::ShowSaveWriteWarning;
    host::StartupOptions options;
    options.program = platform::ProgramPath(argv[0]);
    options.config_home = platform::ConfigHome();
    options.command_line = command_line;
    status = host::RunProgram(desktop.services, options);
    host::SaveWriteWarning = nullptr;
  }
  SDL_Quit();
  return status;
}
