// Windows on GTK 3.
//
// Every window is a GtkWindow whose client area is a GtkLayout (children at pixel
// positions, and no minimum size taken from them, so the window can shrink below
// a control). Windows with a caption get a header bar; a window without a caption
// (full screen) holds its client area in an overlay, for the window menu's edge
// button (window_menu.cpp). Signals feed the event queue
// (platform/common/window/event_queue.h).
#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "platform/gtk/gtk_internal.h"
#include "platform/gtk/window_record.h"
#include "platform/window.h"

namespace platform {

namespace {
std::map<WindowHandle, WindowRecord> windows;
WindowHandle lastFocused = 0;  // the window that last held the keyboard focus

WindowRecord* Record(WindowHandle window) {
  auto it = windows.find(window);
  return it == windows.end() ? nullptr : &it->second;
}


// What the frame adds to the client area in the normal state (header bar and
// borders); a maximised window's frame hangs off the screen, as on other systems.
Size DecorationSize(const WindowRecord& record) { return record.decoration; }

// The frame of the normal state worked out before the window is shown, from GTK's
// own size request for it (header bar plus the border that the window draws itself),
// so that a window maximised before it was ever laid out still knows its frame.
// Asked with a client area larger than any header bar, so the client decides the
// width; the border is taken to be as wide above as at the sides until measured.
void EstimateFrame(WindowRecord& record) {
  constexpr int probe = 8192;
  int width = -1;
  int height = -1;
  gtk_widget_get_size_request(record.canvas, &width, &height);
  gtk_widget_set_size_request(record.canvas, probe, probe);
  GtkRequisition whole;
  gtk_widget_get_preferred_size(record.window, &whole, nullptr);
  gtk_widget_set_size_request(record.canvas, width, height);
  record.decoration = {std::max(0, whole.width - probe), std::max(0, whole.height - probe)};
  record.frameLeft = record.decoration.width / 2;
  record.frameTop = record.frameLeft;
}

void MeasureDecoration(WindowRecord& record, const GdkRectangle& client) {
  GdkWindow* outer = gtk_widget_get_window(record.window);
  if (!outer) return;
  auto unusual = GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED |
                 GDK_WINDOW_STATE_ICONIFIED;
  if (gdk_window_get_state(outer) & unusual) return;
  int width = gdk_window_get_width(outer) - client.width;
  int height = gdk_window_get_height(outer) - client.height;
  if (width < 0 || height < 0) return;
  record.decoration = {width, height};
  record.frameLeft = client.x;
  if (record.header) {
    GtkAllocation header;
    gtk_widget_get_allocation(record.header, &header);
    record.frameTop = header.y;
  } else {
    record.frameTop = client.y;
  }
}

// Whether GTK takes the window for maximised or full screen (it then draws no border
// of its own, and a size asked for is not the one it will have once restored).
bool FilledScreen(const WindowRecord& record) {
  GdkWindow* window = gtk_widget_get_window(record.window);
  if (window && (gdk_window_get_state(window) & GDK_WINDOW_STATE_FULLSCREEN)) return true;
  return gtk_window_is_maximized(GTK_WINDOW(record.window));
}

// GTK places a window by the frame inside the border it draws itself, except while
// it takes the window for maximised; (x, y) is where the whole frame goes.
void PlaceFrame(const WindowRecord& record, int x, int y) {
  GtkWindow* window = GTK_WINDOW(record.window);
  bool bordered = !FilledScreen(record);
  gtk_window_move(window, x + (bordered ? record.frameLeft : 0), y + (bordered ? record.frameTop : 0));
}

// Asks GTK for an outer size that gives the client area `client`.
void RequestClientSize(WindowRecord& record, Size client) {
  record.client = client;
  if (!record.resizable) {
    gtk_widget_set_size_request(record.canvas, client.width, client.height);
    return;
  }
  // While GTK still takes a window being restored for maximised (or full screen), it
  // would size it without the border it draws in the normal state, and the desktop
  // would give it back its old size: the size waits for the window manager's answer.
  if (FilledScreen(record) && record.state != WindowState::Maximized) {
    record.resizeWhenRestored = true;
    record.pendingClient = client;
    return;
  }
  record.resizeWhenRestored = false;
  record.resizeTriesLeft = 0;
  // GTK's resize takes the size inside the header bar and the frame.
  gtk_window_resize(GTK_WINDOW(record.window), std::max(1, client.width), std::max(1, client.height));
}

gboolean ResizeToPendingClient(gpointer data) {
  WindowRecord* record = Record(WindowOfSignal(data));
  if (record && !FilledScreen(*record))
    gtk_window_resize(GTK_WINDOW(record->window), std::max(1, record->pendingClient.width),
                      std::max(1, record->pendingClient.height));
  return G_SOURCE_REMOVE;
}

void OnCanvasAllocated(GtkWidget*, GdkRectangle* allocation, gpointer data) {
  WindowRecord* record = Record(WindowOfSignal(data));
  if (!record || WindowingStopped()) return;
  record->client = {allocation->width, allocation->height};
  MeasureDecoration(*record, *allocation);
  // The restored window's layouts until it has the size asked for: the desktop's
  // own answer to the restore (its remembered size) may come after the first one.
  if (record->resizeTriesLeft > 0 && !FilledScreen(*record)) {
    bool reached = allocation->width == record->pendingClient.width && allocation->height == record->pendingClient.height;
    record->resizeTriesLeft = reached ? 0 : record->resizeTriesLeft - 1;
    if (!reached) g_idle_add(ResizeToPendingClient, data);
  }
  if (record->notified.width == allocation->width && record->notified.height == allocation->height) return;
  record->notified = record->client;
  QueueEvent(EventKind::Size, WindowOfSignal(data));
}

gboolean OnFocusIn(GtkWidget*, GdkEvent*, gpointer data) {
  lastFocused = WindowOfSignal(data);
  return FALSE;
}

// A tool window (a settings dialog) belongs to the window it was opened from: the
// desktop keeps it above that window and takes it for modal there. It has a window
// group of its own, so the program still hears its owner's close box meanwhile.
void AttachToOwner(GtkWindow* window) {
  GtkWindow* owner = DialogParent();
  if (!owner) return;
  gtk_window_set_transient_for(window, owner);
  gtk_window_set_modal(window, TRUE);
  GtkWindowGroup* group = gtk_window_group_new();
  gtk_window_group_add_window(group, window);
  g_object_unref(group);
}

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
  if (!WindowingStopped()) QueueEvent(EventKind::Close, WindowOfSignal(data));
  return TRUE;  // the program decides whether the window goes
}

gboolean OnWindowState(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  WindowRecord* record = Record(WindowOfSignal(data));
  if (!record) return FALSE;
  GdkWindowState state = event->new_window_state;
  if (state & GDK_WINDOW_STATE_ICONIFIED)
    record->state = WindowState::Minimized;
  else if (state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN))
    record->state = WindowState::Maximized;
  else
    record->state = WindowState::Normal;
  if (record->resizeWhenRestored && !(state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN))) {
    // Asked for now, the size would be taken before GTK has laid out the restored
    // window with its normal-state border (Wayland then gets that border twice):
    // it is asked for once the restored window has been laid out.
    record->resizeWhenRestored = false;
    record->resizeTriesLeft = 4;
  }
  return FALSE;
}

void SetChildrenDirection(GtkWidget* widget, gpointer) { SetRightToLeft(widget); }

// The frame is worked out, the window placed where it was opened (or centred) and
// shown. Measuring the frame lays out the header bar, which loads its fonts and
// icons: a window opened hidden pays for that only here.
void PlaceAndShow(WindowHandle handle, WindowRecord& record) {
  EstimateFrame(record);
  int x = record.openedX;
  int y = record.openedY;
  if (record.style & WindowCentered) {
    Size screen = PrimaryScreenSize();
    Size outer = WindowOuterSize(handle);
    x = (screen.width - outer.width) / 2;
    y = (screen.height - outer.height) / 2;
  }
  PlaceFrame(record, x, y);
  record.shown = true;
  gtk_widget_show(record.window);
}

}  // namespace

WindowRecord* FindWindowRecord(WindowHandle window) { return Record(window); }

void DestroyAllWindows() {
  std::vector<GtkWidget*> open;
  for (auto& [handle, record] : windows) open.push_back(record.window);
  windows.clear();
  for (GtkWidget* window : open) gtk_widget_destroy(window);
}

GtkWidget* WindowWidget(WindowHandle window) {
  WindowRecord* record = Record(window);
  return record ? record->window : nullptr;
}

GtkWidget* WindowCanvas(WindowHandle window) {
  WindowRecord* record = Record(window);
  return record ? record->canvas : nullptr;
}

WindowHandle WindowOfWidget(GtkWidget* widget) {
  GtkWidget* top = widget ? gtk_widget_get_toplevel(widget) : nullptr;
  for (auto& [handle, record] : windows)
    if (record.window == top) return handle;
  return 0;
}

GtkWindow* DialogParent() {
  GtkWindow* first = nullptr;
  for (auto& [handle, record] : windows) {
    if (!gtk_widget_get_visible(record.window)) continue;
    if (gtk_window_is_active(GTK_WINDOW(record.window))) return GTK_WINDOW(record.window);
    if (!first) first = GTK_WINDOW(record.window);
  }
  // No window of ours is active (the dialog's own question may have taken the
  // focus, or the desktop gives none): the one that had it last, else the oldest.
  WindowRecord* focused = Record(lastFocused);
  if (focused && gtk_widget_get_visible(focused->window)) return GTK_WINDOW(focused->window);
  return first;
}

void PlaceControl(WindowHandle window, GtkWidget* control, int x, int y, int w, int h) {
  WindowRecord* record = Record(window);
  gtk_widget_set_size_request(control, std::max(w, 1), std::max(h, 1));
  if (record) gtk_layout_put(GTK_LAYOUT(record->canvas), control, x, y);
  gtk_widget_show(control);
}

void StyleWidget(GtkWidget* widget, const std::string& css) {
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
  g_object_unref(provider);
}

void SetRightToLeft(GtkWidget* widget) {
  gtk_widget_set_direction(widget, GTK_TEXT_DIR_RTL);
  if (GTK_IS_LABEL(widget)) gtk_label_set_justify(GTK_LABEL(widget), GTK_JUSTIFY_RIGHT);
  if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), SetChildrenDirection, nullptr);
}

WindowHandle OpenWindow(int x, int y, int clientWidth, int clientHeight, const std::string& title,
                        unsigned style) {
  if (WindowingStopped() || !HaveDisplay()) return 0;
  WindowHandle handle = NewPlatformHandle();
  WindowRecord record;
  record.style = style;
  record.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(record.window);
  gtk_window_set_title(window, title.c_str());
  record.resizable = (style & (WindowTool | WindowFixedSize)) == 0;
  if (style & WindowPopup) {
    gtk_window_set_decorated(window, FALSE);
  } else {
    record.header = gtk_header_bar_new();
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(record.header), TRUE);
    gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(record.header),
                                         record.resizable ? ":minimize,maximize,close" : ":close");
    gtk_header_bar_set_title(GTK_HEADER_BAR(record.header), title.c_str());
    if (style & WindowTool) gtk_style_context_add_class(gtk_widget_get_style_context(record.header), "titlebar");
    gtk_window_set_titlebar(window, record.header);
    gtk_widget_show(record.header);
  }
  if (style & WindowTool) {
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
    AttachToOwner(window);
  }
  gtk_window_set_resizable(window, record.resizable);
  record.canvas = gtk_layout_new(nullptr, nullptr);
  if (style & WindowPopup) {
    record.overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(window), record.overlay);
    gtk_container_add(GTK_CONTAINER(record.overlay), record.canvas);
    gtk_widget_show(record.overlay);
  } else {
    gtk_container_add(GTK_CONTAINER(window), record.canvas);
  }
  gtk_widget_show(record.canvas);
  record.openedX = x;
  record.openedY = y;
  g_signal_connect(record.canvas, "size-allocate", G_CALLBACK(OnCanvasAllocated), GINT_TO_POINTER(handle));
  g_signal_connect(record.window, "delete-event", G_CALLBACK(OnDelete), GINT_TO_POINTER(handle));
  g_signal_connect(record.window, "focus-in-event", G_CALLBACK(OnFocusIn), GINT_TO_POINTER(handle));
  g_signal_connect(record.window, "window-state-event", G_CALLBACK(OnWindowState), GINT_TO_POINTER(handle));
  g_signal_connect(record.window, "key-press-event", G_CALLBACK(OnWindowKey), GINT_TO_POINTER(handle));
  windows[handle] = record;
  WindowRecord& stored = windows[handle];
  RequestClientSize(stored, {clientWidth, clientHeight});
  stored.notified = stored.client;
  if (!(style & WindowHidden)) PlaceAndShow(handle, stored);
  return handle;
}

void ShowHiddenWindow(WindowHandle window) {
  WindowRecord* record = Record(window);
  if (record && !record->shown) PlaceAndShow(window, *record);
}

void CloseWindow(WindowHandle window) {
  WindowRecord* record = Record(window);
  if (!record) return;
  GtkWidget* widget = record->window;
  windows.erase(window);
  DropWindowEvents(window);
  gtk_widget_destroy(widget);
}

bool WindowExists(WindowHandle window) { return Record(window) != nullptr; }

void SetWindowTitle(WindowHandle window, const std::string& title) {
  WindowRecord* record = Record(window);
  if (!record) return;
  gtk_window_set_title(GTK_WINDOW(record->window), title.c_str());
  if (record->header) gtk_header_bar_set_title(GTK_HEADER_BAR(record->header), title.c_str());
}

void SetWindowColor(WindowHandle window, int red, int green, int blue) {
  WindowRecord* record = Record(window);
  if (!record) return;
  char css[120];
  std::snprintf(css, sizeof css, "* { background-color: rgb(%d,%d,%d); background-image: none; }", red, green,
                blue);
  StyleWidget(record->window, css);
}

void SetWindowRightToLeft(WindowHandle window) {
  if (WindowRecord* record = Record(window)) SetRightToLeft(record->window);
}

void SetWindowState(WindowHandle window, WindowState state) {
  WindowRecord* record = Record(window);
  if (!record) return;
  GtkWindow* gtkWindow = GTK_WINDOW(record->window);
  // A window without a caption fills the screen as the desktop's full screen, above
  // its panels and docks; the others are maximised.
  bool fullScreen = record->style & WindowPopup;
  if (state == WindowState::Maximized) {
    gtk_window_deiconify(gtkWindow);
    if (fullScreen)
      gtk_window_fullscreen(gtkWindow);
    else
      gtk_window_maximize(gtkWindow);
  } else if (state == WindowState::Minimized) {
    gtk_window_iconify(gtkWindow);
  } else {
    gtk_window_deiconify(gtkWindow);
    if (fullScreen) gtk_window_unfullscreen(gtkWindow);
    gtk_window_unmaximize(gtkWindow);
  }
  record->state = state;
}

WindowState GetWindowState(WindowHandle window) {
  WindowRecord* record = Record(window);
  return record ? record->state : WindowState::Normal;
}

void SetWindowTopmost(WindowHandle window, bool topmost) {
  if (WindowRecord* record = Record(window)) gtk_window_set_keep_above(GTK_WINDOW(record->window), topmost);
}

void ActivateWindow(WindowHandle window) {
  WindowRecord* record = Record(window);
  if (!record) return;
  gtk_window_present_with_time(GTK_WINDOW(record->window), GDK_CURRENT_TIME);
}

void ResizeWindowClient(WindowHandle window, int clientWidth, int clientHeight) {
  if (WindowRecord* record = Record(window)) RequestClientSize(*record, {clientWidth, clientHeight});
}

void MoveWindowTo(WindowHandle window, int x, int y) {
  if (WindowRecord* record = Record(window)) PlaceFrame(*record, x, y);
}

Size WindowOuterSize(WindowHandle window) {
  WindowRecord* record = Record(window);
  if (!record) return {};
  Size decoration = DecorationSize(*record);
  return {record->client.width + decoration.width, record->client.height + decoration.height};
}

Size WindowClientSize(WindowHandle window) {
  WindowRecord* record = Record(window);
  return record ? record->client : Size{};
}

Size PrimaryScreenSize() {
  if (!HaveDisplay()) return {};
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return {};
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return {};
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  return {area.width, area.height};
}

}  // namespace platform
