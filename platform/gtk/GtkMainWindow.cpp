// The main window: its menu bar built from the host's list, key, focus, close, geometry and
// drop events handed to the host, and the drawing area painted by the presenter (see
// GtkPlatform.h). Main thread only.
#include <algorithm>
#include <climits>
#include <vector>

#include "platform/gtk/GtkPlatform.h"
#include "platform/gtk/Translate.h"

namespace platform {

namespace {

// The only drop format the window registers. GTK declares the target name as a non-const gchar*,
// hence the cast. The two zeros mean no restriction on the drag's source and an id that
// OnDragDataReceived ignores, as there is just one format.
GtkTargetEntry kUriListTarget = {const_cast<gchar*>("text/uri-list"), 0, 0};

}  // namespace

// The presenter lets go of the drawing area first, so a repaint request that runs later finds null
// instead of a destroyed widget. Destroying the window then takes the menu bar and the drawing
// area with it.
GtkMainWindow::~GtkMainWindow() {
  presenter_->Attach(nullptr);
  if (window_) gtk_widget_destroy(window_);
}

bool GtkMainWindow::Create(const std::string& title, std::span<const MenuEntry> menu,
                           WindowEvents* events) {
  // Borrowed, not owned: the signal handlers below call through this pointer, so the object must
  // stay alive as long as the window can still deliver events.
  events_ = events;
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!window_) return false;
  gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window_), box);
  menu_bar_ = gtk_menu_bar_new();
  gtk_box_pack_start(GTK_BOX(box), menu_bar_, FALSE, FALSE, 0);
  BuildMenu(menu);
  area_ = gtk_drawing_area_new();
  // The tiny minimum lets the window shrink below the picture's own size; the expanding pack below
  // gives the area whatever height the menu bar leaves.
  gtk_widget_set_size_request(area_, 1, 1);
  gtk_box_pack_start(GTK_BOX(box), area_, TRUE, TRUE, 0);
  presenter_->Attach(area_);
  // Shown inside the still hidden window, so that the menu bar has its size from now on.
  gtk_widget_show_all(box);

  gtk_widget_add_events(window_, GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK | GDK_FOCUS_CHANGE_MASK |
                                     GDK_STRUCTURE_MASK);
  // Press and release share one handler, as do focus in and out; the handler tells them apart by
  // the event itself. Each connection passes `this` as the data that the static handlers cast
  // back.
  g_signal_connect(window_, "key-press-event", G_CALLBACK(OnKeyEvent), this);
  g_signal_connect(window_, "key-release-event", G_CALLBACK(OnKeyEvent), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(OnFocusEvent), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(OnFocusEvent), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(OnDelete), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(OnConfigure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(OnWindowState), this);
  g_signal_connect(window_, "drag-data-received", G_CALLBACK(OnDragDataReceived), this);
  g_signal_connect(area_, "draw", G_CALLBACK(OnDraw), this);
  g_signal_connect(menu_bar_, "deactivate", G_CALLBACK(OnMenuBarDeactivate), this);
  return true;
}

// kSubmenu opens a menu whose entries follow up to its kEnd; every menu refreshes the
// marks when it is about to show, and a top-level item does when it is selected (mouse,
// Alt+letter or F10), so no opening path shows stale marks.
void GtkMainWindow::BuildMenu(std::span<const MenuEntry> menu) {
  // A stack of the menus still open, innermost last. The entries submenu, item, submenu, item,
  // end, end give depths 2, 2, 3, 3, 2, 1. The menu bar at the bottom is never popped, so a
  // surplus kEnd does nothing and back() stays valid.
  std::vector<GtkWidget*> shells = {menu_bar_};
  for (const MenuEntry& entry : menu) {
    GtkWidget* shell = shells.back();
    switch (entry.kind) {
      case MenuEntry::Kind::kSubmenu: {
        GtkWidget* item = gtk_menu_item_new_with_mnemonic(MnemonicLabel(entry.text).c_str());
        GtkWidget* submenu = gtk_menu_new();
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
        gtk_menu_shell_append(GTK_MENU_SHELL(shell), item);
        g_signal_connect(submenu, "show", G_CALLBACK(OnMenuShow), this);
        if (shell == menu_bar_) g_signal_connect(item, "select", G_CALLBACK(OnMenuShow), this);
        shells.push_back(submenu);
        break;
      }
      case MenuEntry::Kind::kEnd:
        if (shells.size() > 1) shells.pop_back();
        break;
      case MenuEntry::Kind::kSeparator:
        gtk_menu_shell_append(GTK_MENU_SHELL(shell), gtk_separator_menu_item_new());
        break;
      case MenuEntry::Kind::kItem:
      case MenuEntry::Kind::kCheckItem: {
        const std::string label = MnemonicLabel(entry.text);
        GtkWidget* item = entry.kind == MenuEntry::Kind::kCheckItem
                              ? gtk_check_menu_item_new_with_mnemonic(label.c_str())
                              : gtk_menu_item_new_with_mnemonic(label.c_str());
        // The command number is stored in the pointer value itself, so there is nothing to
        // allocate or free; OnItemActivate reads it back the same way.
        g_object_set_data(G_OBJECT(item), "quorvex-command",
                          GUINT_TO_POINTER(static_cast<guint>(entry.command)));
        const gulong handler = g_signal_connect(item, "activate", G_CALLBACK(OnItemActivate), this);
        gtk_menu_shell_append(GTK_MENU_SHELL(shell), item);
        // Kept for SetMenuItemState, which needs the handler id to block the signal. If two
        // entries share a command, both still run it, but the later one replaces the earlier here
        // and alone receives marks.
        items_[entry.command] = {item, handler};
        break;
      }
    }
  }
}

void GtkMainWindow::Show() {
  gtk_widget_show_all(window_);
  gtk_window_present(GTK_WINDOW(window_));
}

// --- geometry ---

WindowRect GtkMainWindow::WorkArea() {
  // Asked before the window exists too (the settings' placement).
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return {0, 0, 0, 0};
  const int monitors = gdk_display_get_n_monitors(display);
  // The smallest rectangle around all the monitors' work areas, started inside out so that the
  // first monitor replaces every edge. Work areas of 1920x1080 at (0, 0) and 1280x1024 at (1920,
  // 0) give {0, 0, 3200, 1080}. The 64-bit type keeps x + width from overflowing.
  int64_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
  for (int i = 0; i < monitors; ++i) {
    GdkRectangle area;
    gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &area);
    left = std::min<int64_t>(left, area.x);
    top = std::min<int64_t>(top, area.y);
    right = std::max<int64_t>(right, int64_t{area.x} + area.width);
    bottom = std::max<int64_t>(bottom, int64_t{area.y} + area.height);
  }
  // Without a monitor the edges still hold their starting extremes, and their difference does not
  // fit in 32 bits.
  if (monitors == 0) return {0, 0, 0, 0};
  return {static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right - left),
          static_cast<int32_t>(bottom - top)};
}

int32_t GtkMainWindow::MenuBarHeight() {
  int natural = 0;
  gtk_widget_get_preferred_height(menu_bar_, nullptr, &natural);
  // Before the first layout the allocation says nothing useful, so the natural height stands in;
  // afterwards a bar laid out taller than that counts in full.
  return std::max(natural, gtk_widget_get_allocated_height(menu_bar_));
}

WindowRect GtkMainWindow::FrameRect() {
  // Until the window is mapped, the answer is what Place last asked for; once mapped, GTK's
  // current position and size replace it, including moves and resizes by the user.
  WindowRect rect = placed_;
  if (gtk_widget_get_mapped(window_)) {
    gtk_window_get_position(GTK_WINDOW(window_), &rect.x, &rect.y);
    gtk_window_get_size(GTK_WINDOW(window_), &rect.width, &rect.height);
  } else if (rect.width <= 0 || rect.height <= 0) {
    // Not placed yet: a window around an empty client area.
    int width = 0;
    gtk_widget_get_preferred_width(menu_bar_, nullptr, &width);
    rect.width = width;
    rect.height = MenuBarHeight();
  }
  return rect;
}

WindowRect GtkMainWindow::ClientRect() {
  const WindowRect frame = FrameRect();
  // The origin is always (0, 0), so only the size carries information. A 640x505 window with a
  // 25-pixel menu bar gives 640x480; a window shorter than its bar gives height 0, not a negative
  // one.
  return {0, 0, frame.width, std::max(frame.height - MenuBarHeight(), 0)};
}

void GtkMainWindow::Place(const WindowRect& outer) {
  // Position and size are applied independently, each only as a complete pair. One coordinate left
  // at kDefaultPosition leaves the position alone, and a zero or negative width or height leaves
  // the size alone.
  if (outer.x != kDefaultPosition && outer.y != kDefaultPosition) {
    gtk_window_move(GTK_WINDOW(window_), outer.x, outer.y);
    placed_.x = outer.x;
    placed_.y = outer.y;
  }
  if (outer.width > 0 && outer.height > 0) {
    placed_.width = outer.width;
    placed_.height = outer.height;
    gtk_window_resize(GTK_WINDOW(window_), outer.width, outer.height);
  }
}

void GtkMainWindow::SetTopmost(bool topmost) {
  gtk_window_set_keep_above(GTK_WINDOW(window_), topmost);
}

bool GtkMainWindow::IsMaximizedOrMinimized() {
  // Full screen counts as well. The bits come from the last window-state event, so after Restore
  // the answer changes only when GTK reports the new state.
  return (state_ & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_ICONIFIED |
                    GDK_WINDOW_STATE_FULLSCREEN)) != 0;
}

void GtkMainWindow::Restore() {
  gtk_window_unfullscreen(GTK_WINDOW(window_));
  gtk_window_unmaximize(GTK_WINDOW(window_));
  gtk_window_deiconify(GTK_WINDOW(window_));
}

void GtkMainWindow::AcceptDroppedFiles(bool accept) {
  if (accept == accepts_drops_) return;
  accepts_drops_ = accept;
  if (accept) {
    // With the default behaviours GTK itself answers the drag's motion, highlights the window and
    // fetches the data, so the one handler connected in Create is enough.
    gtk_drag_dest_set(window_, GTK_DEST_DEFAULT_ALL, &kUriListTarget, 1, GDK_ACTION_COPY);
  } else {
    gtk_drag_dest_unset(window_);
  }
}

void GtkMainWindow::Invalidate() {
  if (area_) gtk_widget_queue_draw(area_);
}

// Setting a mark makes GTK emit "activate": the item's handler is blocked meanwhile, so the
// refresh never runs a command.
void GtkMainWindow::SetMenuItemState(uint32_t command, bool checked, bool enabled) {
  // Only command items are in the map, so an unknown command is ignored without error.
  const auto it = items_.find(command);
  if (it == items_.end()) return;
  GtkWidget* widget = it->second.widget;
  if (GTK_IS_CHECK_MENU_ITEM(widget) &&
      gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget)) != checked) {
    g_signal_handler_block(widget, it->second.handler);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), checked);
    g_signal_handler_unblock(widget, it->second.handler);
  }
  // Applied to plain items too, which have no mark to set.
  gtk_widget_set_sensitive(widget, enabled);
}

// --- events ---

gboolean GtkMainWindow::OnKeyEvent(GtkWidget*, GdkEventKey* event, gpointer self) {
  GtkMainWindow* window = static_cast<GtkMainWindow*>(self);
  const Key key = KeyFromKeyval(event->keyval);
  // FALSE passes the key on to GTK, which keeps menu mnemonics and F10 working. TRUE from the host
  // stops GTK from handling it. Auto-repeat arrives as further presses.
  if (key == Key::kNone || !window->events_) return FALSE;
  const bool alt = (event->state & GDK_MOD1_MASK) != 0;
  return window->events_->OnKey(key, event->type == GDK_KEY_PRESS, alt) ? TRUE : FALSE;
}

gboolean GtkMainWindow::OnFocusEvent(GtkWidget*, GdkEventFocus* event, gpointer self) {
  GtkMainWindow* window = static_cast<GtkMainWindow*>(self);
  if (window->events_) window->events_->OnFocus(event->in != 0);
  return FALSE;
}

gboolean GtkMainWindow::OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
  GtkMainWindow* window = static_cast<GtkMainWindow*>(self);
  if (window->events_) window->events_->OnClose();
  return TRUE;  // the window stays until the program ends
}

gboolean GtkMainWindow::OnConfigure(GtkWidget*, GdkEventConfigure*, gpointer self) {
  GtkMainWindow* window = static_cast<GtkMainWindow*>(self);
  // Sent for moves and resizes alike, without values; FrameRect and ClientRect give the current
  // ones. FALSE is needed so that GTK's own handler still lays out the window.
  if (window->events_) window->events_->OnGeometryChanged();
  return FALSE;
}

gboolean GtkMainWindow::OnWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  // GTK delivers the complete set of state bits, not just the changed ones, so it replaces the old
  // value.
  static_cast<GtkMainWindow*>(self)->state_ = event->new_window_state;
  return FALSE;
}

gboolean GtkMainWindow::OnDraw(GtkWidget* widget, cairo_t* cr, gpointer self) {
  static_cast<GtkMainWindow*>(self)->presenter_->Draw(cr, gtk_widget_get_allocated_width(widget),
                                                      gtk_widget_get_allocated_height(widget));
  return TRUE;
}

void GtkMainWindow::OnItemActivate(GtkMenuItem* item, gpointer self) {
  GtkMainWindow* window = static_cast<GtkMainWindow*>(self);
  const uint32_t command = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item), "quorvex-command"));
  if (window->events_) window->events_->OnCommand(command);
}

void GtkMainWindow::EnterMenuLoop() {
  // Moving from one menu to the next fires the show and select signals again; the flag reports the
  // start once, until OnMenuBarDeactivate clears it.
  if (in_menu_loop_) return;
  in_menu_loop_ = true;
  if (events_) events_->OnMenuLoop(true);
}

void GtkMainWindow::OnMenuShow(GtkWidget*, gpointer self) {
  GtkMainWindow* window = static_cast<GtkMainWindow*>(self);
  window->EnterMenuLoop();
  // Told on every showing, after the loop has been announced, so the host can refresh marks
  // through SetMenuItemState before the user sees them.
  if (window->events_) window->events_->OnMenuShown();
}

void GtkMainWindow::OnMenuBarDeactivate(GtkMenuShell*, gpointer self) {
  GtkMainWindow* window = static_cast<GtkMainWindow*>(self);
  if (!window->in_menu_loop_) return;
  window->in_menu_loop_ = false;
  if (window->events_) window->events_->OnMenuLoop(false);
}

void GtkMainWindow::OnDragDataReceived(GtkWidget*, GdkDragContext* context, gint, gint,
                                       GtkSelectionData* data, guint, guint time, gpointer self) {
  GtkMainWindow* window = static_cast<GtkMainWindow*>(self);
  std::vector<std::filesystem::path> files;
  const gint length = gtk_selection_data_get_length(data);
  // GTK reports a failed transfer as a negative length, which would become a huge size in the cast
  // below. Then, as with empty data, the list stays empty and the host is not called.
  if (length > 0) {
    const guchar* bytes = gtk_selection_data_get_data(data);
    files = PathsFromUriList({reinterpret_cast<const char*>(bytes), static_cast<size_t>(length)});
  }
  gtk_drag_finish(context, !files.empty(), FALSE, time);
  if (!files.empty() && window->events_) window->events_->OnFilesDropped(files);
}

}  // namespace platform
