// The desktop platform layer: GTK 3 for the UI loop, the main window with its menu bar,
// the message boxes and the open dialog, drag-and-drop and the picture (cairo); SDL2 for
// the joystick and the audio output (SdlAudioStream.h); SDL's video is never started. Every
// GTK call is made on the main thread, the one that runs GtkUi::Run; the emulation thread
// reaches the UI only through GtkUi::Post (the presenter's repaint requests, the host's
// posted work). Created by the desktop program (DesktopMain.cpp) after gtk_init.
#pragma once

#include <gtk/gtk.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/FrameExchange.h"
#include "platform/Platform.h"
#include "platform/gtk/SdlAudioStream.h"

struct _SDL_Joystick;

namespace platform {

// The UI loop on GLib's main context. Posted tasks run in order from one idle source;
// timers are GLib time-outs. Modal boxes run nested loops through RunNested, which Quit
// also ends, so that a close request never waits for a box to be answered.
class GtkUi final : public UiLoop {
 public:
  GtkUi();
  ~GtkUi() override;
  void Post(Task task) override;
  TimerId StartTimer(uint32_t period_ms, Task tick) override;
  void StopTimer(TimerId timer) override;
  void Run() override;
  void Quit() override;

  // Runs `loop` until it is quit or the UI loop is asked to quit. UI thread.
  void RunNested(GMainLoop* loop);
  bool QuitRequested() const { return quit_.load(); }

 private:
  struct Timer {
    GtkUi* ui;
    TimerId id;
    guint source;
    Task tick;
  };
  static gboolean DrainTasks(gpointer self);
  static gboolean TimerTick(gpointer timer);

  std::mutex mutex_;  // tasks_, drain_source_, nested_
  std::deque<Task> tasks_;
  guint drain_source_ = 0;
  std::vector<GMainLoop*> nested_;
  GMainLoop* loop_;
  std::atomic<bool> quit_{false};
  std::map<TimerId, std::unique_ptr<Timer>> timers_;  // UI thread
  TimerId next_timer_ = 1;
};

class GtkMainWindow;

// Message boxes (one at a time: a box asked for while one is open waits for it) and the
// open-file dialog, both modal over the main window.
class GtkDialogs final : public Dialogs {
 public:
  GtkDialogs(GtkUi* ui, GtkMainWindow* owner) : ui_(ui), owner_(owner) {}
  void ShowMessageBox(const std::string& text, const std::string& caption, BoxIcon icon,
                      bool owned) override;
  bool ChooseOpenFile(const OpenFileRequest& request, std::filesystem::path* chosen) override;

 private:
  // Shows `dialog` modally until it is answered (or the program quits); its response.
  // *open (when given) is cleared as soon as it is answered.
  int RunModal(GtkDialog* dialog, bool* open);

  GtkUi* ui_;
  GtkMainWindow* owner_;  // boxes that are `owned` sit over it once it exists
  bool box_open_ = false;
};

class CairoPresenter;

// The main window: a menu bar over a drawing area that shows the presenter's newest frame
// scaled to the client area. Its outer rectangle is the GTK window's (menu bar included,
// the window manager's frame not), the client area the part below the menu bar.
class GtkMainWindow final : public MainWindow {
 public:
  explicit GtkMainWindow(CairoPresenter* presenter) : presenter_(presenter) {}
  ~GtkMainWindow() override;

  bool Create(const std::string& title, std::span<const MenuEntry> menu,
              WindowEvents* events) override;
  void Show() override;
  WindowRect WorkArea() override;
  WindowRect FrameRect() override;
  WindowRect ClientRect() override;
  void Place(const WindowRect& outer) override;
  void SetTopmost(bool topmost) override;
  bool IsMaximizedOrMinimized() override;
  void Restore() override;
  void AcceptDroppedFiles(bool accept) override;
  void Invalidate() override;
  void SetMenuItemState(uint32_t command, bool checked, bool enabled) override;

  GtkWindow* Window() const { return window_ ? GTK_WINDOW(window_) : nullptr; }

 private:
  struct Item {
    GtkWidget* widget;
    gulong handler;  // "activate", blocked while a mark is set
  };
  void BuildMenu(std::span<const MenuEntry> menu);
  void EnterMenuLoop();
  int32_t MenuBarHeight();

  static gboolean OnKeyEvent(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean OnFocusEvent(GtkWidget*, GdkEventFocus* event, gpointer self);
  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean OnConfigure(GtkWidget*, GdkEventConfigure*, gpointer self);
  static gboolean OnWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static gboolean OnDraw(GtkWidget* widget, cairo_t* cr, gpointer self);
  static void OnItemActivate(GtkMenuItem* item, gpointer self);
  static void OnMenuShow(GtkWidget*, gpointer self);
  static void OnMenuBarDeactivate(GtkMenuShell*, gpointer self);
  static void OnDragDataReceived(GtkWidget*, GdkDragContext* context, gint, gint,
                                 GtkSelectionData* data, guint, guint time, gpointer self);

  CairoPresenter* presenter_;
  WindowEvents* events_ = nullptr;
  GtkWidget* window_ = nullptr;
  GtkWidget* menu_bar_ = nullptr;
  GtkWidget* area_ = nullptr;
  std::map<uint32_t, Item> items_;
  bool in_menu_loop_ = false;
  bool accepts_drops_ = false;
  GdkWindowState state_ = GdkWindowState(0);
  WindowRect placed_{kDefaultPosition, kDefaultPosition, 0, 0};  // the size before mapping
};

// Frames through the triple-buffered exchange: the emulation thread copies each frame in
// and posts one repaint when none is pending; the draw handler paints the newest frame,
// scaled with nearest-neighbour filtering to the client area. Cairo never loses its device.
class CairoPresenter final : public Presenter {
 public:
  explicit CairoPresenter(UiLoop* ui) : ui_(ui) {}
  bool PresentFrame(const uint16_t* pixels) override;
  void Blank() override;
  // UI thread: the drawing area to repaint (null: none), and its draw handler.
  void Attach(GtkWidget* area) { area_ = area; }
  void Draw(cairo_t* cr, int width, int height);

 private:
  void RequestRepaint();

  UiLoop* ui_;
  GtkWidget* area_ = nullptr;  // UI thread only
  FrameExchange exchange_;
};

// Joystick 0 through SDL2's joystick subsystem (polled, no events). A joystick plugged in
// later, or again, is opened at the next poll.
class SdlJoystick final : public Joystick {
 public:
  SdlJoystick() = default;
  SdlJoystick(const SdlJoystick&) = delete;
  SdlJoystick& operator=(const SdlJoystick&) = delete;
  ~SdlJoystick() override;
  bool Detect() override;
  bool Poll(JoystickPosition* position) override;

 private:
  bool OpenFirst();
  _SDL_Joystick* stick_ = nullptr;
  bool subsystem_ = false;
};

// Everything together, wired for the host.
struct GtkPlatform {
  GtkUi ui;
  CairoPresenter presenter{&ui};
  GtkMainWindow window{&presenter};
  GtkDialogs dialogs{&ui, &window};
  SdlJoystick joystick;
  SdlAudioStream audio;
  Services services{&ui, &dialogs, &window, nullptr, &presenter, &joystick, &audio};
};

}  // namespace platform
