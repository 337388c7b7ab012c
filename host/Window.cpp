// The main window's menus, commands, boxes and events (see host/Window.h).
#include "host/Window.h"

#include <array>

#include "bus/Cartridge.h"
#include "bus/GBAcore.h"
#include "host/CpuInfo.h"
#include "host/Emulator.h"
#include "host/Input.h"
#include "host/Machine.h"
#include "host/Main.h"
#include "host/Settings.h"

namespace host {

namespace {

using Entry = platform::MenuEntry;
using Kind = platform::MenuEntry::Kind;

// Read in order, with each kEnd closing the innermost menu still open: the one after "&Low" ends
// Thread and goes back to View, and the one after "&4x" ends View. A missing or extra kEnd would
// shift every entry behind it to another level. A new item also needs a case in RunCommand, and a
// kCheckItem a line in RefreshMenu, or its mark never follows the state.
constexpr Entry MenuTable[] = {
    {Kind::kSubmenu, "&File", 0},
    {Kind::kItem, "&Open", CMD_OPEN},
    {Kind::kSeparator, "", 0},
    {Kind::kCheckItem, "&Run", CMD_RUN},
    {Kind::kCheckItem, "&Stop", CMD_STOP},
    {Kind::kCheckItem, "&Pause", CMD_PAUSE},
    {Kind::kSeparator, "", 0},
    {Kind::kItem, "R&eset", CMD_RESET},
    {Kind::kSeparator, "", 0},
    {Kind::kCheckItem, "&Autorun", CMD_AUTORUN},
    {Kind::kSeparator, "", 0},
    {Kind::kItem, "E&xit", CMD_EXIT},
    {Kind::kEnd, "", 0},
    {Kind::kSubmenu, "&View", 0},
    {Kind::kSubmenu, "&Thread", 0},
    {Kind::kCheckItem, "&High", CMD_THREAD_HIGH},
    {Kind::kCheckItem, "&Normal", CMD_THREAD_NORMAL},
    {Kind::kCheckItem, "&Low", CMD_THREAD_LOW},
    {Kind::kEnd, "", 0},
    {Kind::kSeparator, "", 0},
    {Kind::kCheckItem, "&Always on top", CMD_TOPMOST},
    {Kind::kSeparator, "", 0},
    {Kind::kItem, "&1x", CMD_SCALE_1X},
    {Kind::kItem, "&2x", CMD_SCALE_2X},
    {Kind::kItem, "&4x", CMD_SCALE_4X},
    {Kind::kEnd, "", 0},
    {Kind::kSubmenu, "&Help", 0},
    {Kind::kItem, "&ROM info", CMD_ROM_INFO},
    {Kind::kSeparator, "", 0},
    {Kind::kItem, "&About GBA...", CMD_ABOUT},
    {Kind::kEnd, "", 0},
};

constexpr const char* kRomInfoTemplate = "[ROM Informations]\n";

// Leaves the maximized or minimized state before scaling, because StoreWindowRect ignores the
// window's geometry while it is in either. Without a window the scale request is still passed on.
void ScaleWindow(int32_t n) {
  if (platform::MainWindow* window = PlatformServices().window) {
    if (window->IsMaximizedOrMinimized()) window->Restore();
  }
  SetWindowScale(n);
}

// Flips the setting even when no window exists. The menu's check mark is not touched here;
// RefreshMenu reads the setting when a menu next opens.
void ToggleTopmost() {
  TopmostSetting = TopmostSetting ? 0 : 1;
  if (platform::MainWindow* window = PlatformServices().window) {
    window->SetTopmost(TopmostSetting != 0);
  }
}

void ShowInformation(const std::string& text) {
  if (platform::Dialogs* dialogs = PlatformServices().dialogs) {
    dialogs->ShowMessageBox(text, kBoxCaption, platform::BoxIcon::kInformation, true);
  }
}

// Handles code points up to 0xFFFF in one to three bytes, which covers all that DecodeWindows1252
// produces. 0xE9 gives C3 A9; 0x20AC gives E2 82 AC (0x20AC >> 12 is 2, the middle six bits are
// 0x02, the low six 0x2C).
void AppendUtf8(std::string* out, uint32_t code) {
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out->push_back(static_cast<char>(0xC0 | code >> 6));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xE0 | code >> 12));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// Windows-1252 0x80-0x9F; 0 is unassigned.
constexpr std::array<uint16_t, 32> kCp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Holds no state of its own: each event is passed to the function that does the work, so menu
// choices and the close box end in the same code as direct calls to RunCommand and
// CloseMainWindow.
class HostWindowEvents final : public platform::WindowEvents {
 public:
  bool OnKey(platform::Key key, bool down, bool alt) override { return HandleKey(key, down, alt); }
  void OnFocus(bool gained) override {
    if (gained) {
      StartJoystickTimer();
      StoreWindowRect();
    } else {
      // The release of a key still held now goes to another window, so without this the key would
      // stay pressed for the host.
      ReleaseAllKeys();
    }
  }
  void OnMenuLoop(bool entered) override {
    if (entered) {
      // The menu takes the keyboard, so key releases may not arrive while it is open, just as
      // after a loss of focus.
      ReleaseAllKeys();
    } else {
      StartJoystickTimer();
      StoreWindowRect();
    }
  }
  void OnMenuShown() override { RefreshMenu(); }
  void OnCommand(uint32_t command) override { RunCommand(command); }
  void OnFilesDropped(const std::vector<std::filesystem::path>& files) override {
    DropRomFiles(files);
  }
  void OnClose() override { CloseMainWindow(); }
  void OnGeometryChanged() override { StoreWindowRect(); }
};

// Static, so the reference from MainWindowEvents stays valid for as long as the window may send
// events.
HostWindowEvents Events;

}  // namespace

std::span<const platform::MenuEntry> MainMenu() { return MenuTable; }

// --- the command table ---

void RunCommand(uint32_t command) {
  switch (command) {
    case CMD_EXIT: CloseMainWindow(); break;
    case CMD_OPEN: CommandOpen(); break;
    case CMD_RUN: CommandRun(); break;
    case CMD_STOP: CommandStop(); break;
    case CMD_PAUSE: CommandPause(); break;
    case CMD_RESET: CommandReset(); break;
    case CMD_AUTORUN: CommandAutorun(); break;
    case CMD_SCALE_1X: ScaleWindow(1); break;
    case CMD_SCALE_2X: ScaleWindow(2); break;
    case CMD_SCALE_4X: ScaleWindow(4); break;
    // The values 1, 0 and -1 must match those RefreshMenu compares with ThreadPriority, or no
    // Thread item is checked.
    case CMD_THREAD_HIGH: SetEmulationPriority(1); break;
    case CMD_THREAD_NORMAL: SetEmulationPriority(0); break;
    case CMD_THREAD_LOW: SetEmulationPriority(-1); break;
    case CMD_ROM_INFO: ShowRomInfo(); break;
    case CMD_ABOUT: ShowAbout(); break;
    case CMD_TOPMOST: ToggleTopmost(); break;
    default: break;  // 40003, 40004 and numbers outside the table
  }
}

void RefreshMenu() {
  platform::MainWindow* window = PlatformServices().window;
  if (!window) return;
  // Running and Paused are each read once, so the items below agree with one another even if the
  // state changes meanwhile. While a ROM is paused, Run and Stop are both unchecked and only Pause
  // of the three carries a mark.
  const bool running = Running.load() != 0;
  const bool paused = Paused.load() != 0;
  window->SetMenuItemState(CMD_RUN, running && !paused, !RomPath.empty());
  window->SetMenuItemState(CMD_STOP, !running, true);
  window->SetMenuItemState(CMD_PAUSE, paused, RomLoaded());
  window->SetMenuItemState(CMD_AUTORUN, AutorunSetting != 0, true);
  window->SetMenuItemState(CMD_TOPMOST, TopmostSetting != 0, true);
  window->SetMenuItemState(CMD_THREAD_HIGH, ThreadPriority == 1, true);
  window->SetMenuItemState(CMD_THREAD_NORMAL, ThreadPriority == 0, true);
  window->SetMenuItemState(CMD_THREAD_LOW, ThreadPriority == -1, true);
}

// --- boxes ---

std::string DecodeWindows1252(std::string_view bytes) {
  std::string out;
  // Only a starting size: a byte from 0x80 up grows to two or three bytes.
  out.reserve(bytes.size());
  for (const char c : bytes) {
    // char may be signed; without the cast, byte 0xE9 would widen to a huge code and miss the
    // range test below.
    const uint8_t byte = static_cast<uint8_t>(c);
    uint32_t code = byte;
    // Only 0x80-0x9F differ from Unicode; other bytes are their own code points. 0x80 reads index
    // 0 and becomes 0x20AC, while 0x81 finds 0 and becomes 0xFFFD.
    if (byte >= 0x80 && byte < 0xA0)
      code = kCp1252High[byte - 0x80] ? kCp1252High[byte - 0x80] : 0xFFFD;
    AppendUtf8(&out, code);
  }
  return out;
}

std::string RomInfoText() {
  std::string text = kRomInfoTemplate;
  // Returns before the header is decoded, so RomBuffer is read only while a ROM is loaded.
  if (!RomLoaded()) return text + "\nNot found.";
  const bus::RomInfo info = bus::DecodeRomHeader(bus::RomBuffer);
  text += "Vender\t: ";
  text += info.MakerName;
  text += "\nTitle\t: ";
  text += DecodeWindows1252(info.Title);
  text += "\nRevision\t: " + std::to_string(info.Version);
  text += "\nCRC\t: ";
  // Compares the complement computed from the header with the one stored in it; a mismatch changes
  // only this text.
  text += info.ComputedComplement == info.HeaderComplement ? "OK" : "NG";
  text += "\n";
  return text;
}

std::string AboutText() {
  return "Quorvex - GBA\n"
         "A Game Boy Advance emulator.\n"
         "\n" +
         ProcessorLine();
}

std::string SaveWriteWarningText(const std::filesystem::path& path) {
  return "The save file could not be written:\n" + path.string();
}

void ShowRomInfo() { ShowInformation(RomInfoText()); }

void ShowAbout() { ShowInformation(AboutText()); }

// Calls the dialogs itself because ShowInformation is fixed to the information icon. Without
// dialogs the warning is dropped silently.
void ShowSaveWriteWarning(const std::filesystem::path& path) {
  if (platform::Dialogs* dialogs = PlatformServices().dialogs) {
    dialogs->ShowMessageBox(SaveWriteWarningText(path), kBoxCaption, platform::BoxIcon::kWarning,
                            true);
  }
}

// --- the window ---

platform::WindowEvents& MainWindowEvents() { return Events; }

// Reached from both CMD_EXIT and OnClose, so shutdown steps added here cover both ways out.
void CloseMainWindow() {
  StopJoystickTimer();
  CommandExit();
}

void StoreWindowRect() {
  platform::MainWindow* window = PlatformServices().window;
  // Leaves all four values as they were, so a window maximized from 500 by 400 still has 500 by
  // 400 stored.
  if (!window || window->IsMaximizedOrMinimized()) return;
  const platform::WindowRect frame = window->FrameRect();
  WindowX = frame.x;
  WindowY = frame.y;
  WindowWidth = frame.width;
  WindowHeight = frame.height;
}

}  // namespace host
