// The main window's side of the host: the menu bar (texts, mnemonics, separators, command
// numbers), the command table, the check marks and greying set afresh whenever a menu opens,
// the ROM-information, About and save-warning boxes, and the handler of the window's events
// (keys, focus, menu loop, commands, dropped files, close, geometry). UI thread. Defined in
// host/Window.cpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "platform/Platform.h"

namespace host {

// --- command numbers ---
constexpr uint32_t CMD_EXIT = 40001;
constexpr uint32_t CMD_OPEN = 40002;
// 40003 and 40004 belong to no item and do nothing.
constexpr uint32_t CMD_RUN = 40005;
constexpr uint32_t CMD_STOP = 40006;
constexpr uint32_t CMD_PAUSE = 40007;
constexpr uint32_t CMD_RESET = 40008;
constexpr uint32_t CMD_AUTORUN = 40009;
constexpr uint32_t CMD_SCALE_1X = 40010;
constexpr uint32_t CMD_SCALE_2X = 40011;
constexpr uint32_t CMD_SCALE_4X = 40012;
constexpr uint32_t CMD_THREAD_HIGH = 40013;
constexpr uint32_t CMD_THREAD_NORMAL = 40014;
constexpr uint32_t CMD_THREAD_LOW = 40015;
constexpr uint32_t CMD_ROM_INFO = 40016;
constexpr uint32_t CMD_ABOUT = 40017;
constexpr uint32_t CMD_TOPMOST = 40018;
constexpr uint32_t kFirstCommand = CMD_EXIT;
constexpr uint32_t kLastCommand = CMD_TOPMOST;

// The caption of every box.
constexpr const char* kBoxCaption = "Quorvex - GBA";

// The menu bar: File, View (with the Thread submenu), Help.
std::span<const platform::MenuEntry> MainMenu();

// Runs the command's row of the command table; numbers outside it do nothing.
void RunCommand(uint32_t command);
// Every check mark and greying from the state now: Run checked while a ROM runs unpaused,
// Stop while none runs, Pause while paused, Autorun, Always on top, and the Thread item of
// the priority (none for a priority other than 1, 0, -1); Pause greyed without a loaded ROM,
// Run greyed while RomPath is empty.
void RefreshMenu();

// --- boxes ---
// "[ROM Informations]\n" and the cartridge header's maker, title, version and check result;
// "\nNot found." in their place without a ROM. The title is decoded as Windows-1252.
std::string RomInfoText();
// The About text, ending in the processor line (host/CpuInfo.h).
std::string AboutText();
// The text of a save file that could not be written.
std::string SaveWriteWarningText(const std::filesystem::path& path);
void ShowRomInfo();
void ShowAbout();
// The box for host::SaveWriteWarning (host/Emulator.h).
void ShowSaveWriteWarning(const std::filesystem::path& path);
// Text in Windows-1252 (the cartridge header's characters) as UTF-8; the five unassigned
// bytes become U+FFFD.
std::string DecodeWindows1252(std::string_view bytes);

// --- the window ---
// The handler of the main window's events (given to platform::MainWindow::Create).
platform::WindowEvents& MainWindowEvents();
// The Exit command and the close box: the joystick timer stopped, the run loop ended.
void CloseMainWindow();
// The outer window rectangle into WindowX, WindowY, WindowWidth and WindowHeight (kept for
// the settings file); a maximized or minimized window keeps its last normal rectangle.
void StoreWindowRect();

}  // namespace host
