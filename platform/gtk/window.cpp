// Windows, the event wait, window menus and keyboard shortcuts on GTK 3.
//
// Every window is a GtkWindow whose client area is a GtkLayout (children at pixel
// positions, and no minimum size taken from them, so the window can shrink below
// a control). Windows with a caption get a header bar; their window menu (the
// system menu) opens from a button on it, with Alt+Space, and with F10 or
// Shift+F10 (desktops often take Alt+Space for their own menu). A window without a
// caption (full screen) shows that button while the pointer is at its top edge.
// Signals feed the event queue (platform/common/window/event_queue.h) that
// WaitForEvent serves while it runs the GLib main context.
#include <sys/prctl.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <map>
#include <vector>

#include "base/quit.h"
#include "platform/gtk/gtk_helpers.h"
#include "platform/gtk/gtk_internal.h"
#include "platform/window.h"

namespace platform {

namespace {
// Commands of the window menu's own entries, as the hook sees them.
constexpr uintptr_t kCommandRestore = 0xF120;
constexpr uintptr_t kCommandMinimize = 0xF020;
constexpr uintptr_t kCommandMaximize = 0xF030;
constexpr uintptr_t kCommandClose = 0xF060;

struct Shortcut {
  unsigned keyValue;
  int menuItem;
};

struct WindowRecord {
  GtkWidget* window = nullptr;
  GtkWidget* header = nullptr;  // null for popup windows
  GtkWidget* canvas = nullptr;
  GtkWidget* menuButton = nullptr;
  GtkWidget* overlay = nullptr;  // windows without a caption: the canvas and the edge button
  MenuHandle systemMenu = 0;
  unsigned style = 0;
  bool resizable = true;
  Size client;          // the client size asked for or last seen
  Size notified;        // the client size of the last size event
  Size decoration;       // outer size minus client size in the normal state
  int frameLeft = 0;     // the border the window draws itself, left of and above
  int frameTop = 0;      // the header bar (or the client area when there is none)
  bool resizeWhenRestored = false;  // a client size waits for the window to leave maximised
  Size pendingClient;
  WindowState state = WindowState::Normal;
  std::vector<Shortcut> shortcuts;
};

struct MenuRecord {
  GtkWidget* menu = nullptr;
  MenuHandle parent = 0;
  WindowHandle owner = 0;
};

std::map<WindowHandle, WindowRecord> windows;
std::map<MenuHandle, MenuRecord> menus;
MessageHook messageHook = nullptr;
bool automation = false;
bool stopped = false;

// The program's windows, dialogs, menus and tooltips use one UI font whose size
// and widths match those the pixel layouts of its windows were made for (a 9-point
// UI font at 96 dots per inch). Pages in a web view keep their own fonts: WebKit
// takes those from its settings, never from the widget's style. Titles are not
// bold, as in a Windows caption (which also spares loading the bold face).
const char* kBaseStyle = R"(
window, dialog, messagedialog, tooltip { font-family: "Open Sans", "Noto Sans", sans-serif; font-size: 11px; }
headerbar .title { font-weight: normal; }
.quorin-control { min-height: 0; min-width: 0; }
button.quorin-control { padding: 0 6px; }
entry.quorin-control { padding-top: 0; padding-bottom: 0; }
.quorin-control button { min-height: 0; padding-top: 0; padding-bottom: 0; }
combobox.quorin-control button { padding-left: 3px; padding-right: 3px; }
checkbutton.quorin-control { padding: 0; }
checkbutton.quorin-control check { margin: 0; }
checkbutton.quorin-control label { margin: 0 0 0 4px; }
checkbutton.quorin-control label:dir(rtl) { margin: 0 4px 0 0; }
.quorin-white { background-color: #ffffff; }
textview.quorin-control text { background-color: #ffffff; }
.quorin-clickable { background-color: transparent; }
)";

gboolean OnTimeUp(gpointer flag) {
  *static_cast<bool*>(flag) = true;
  return G_SOURCE_REMOVE;
}

WindowRecord* Record(WindowHandle window) {
  auto it = windows.find(window);
  return it == windows.end() ? nullptr : &it->second;
}

WindowHandle HandleOf(gpointer data) { return WindowHandle(GPOINTER_TO_INT(data)); }

bool TakeAutomationFlag(int* argc, char*** argv) {
  if (!argc || !argv || !*argv) return false;
  bool found = false;
  int kept = 0;
  for (int i = 0; i < *argc; ++i) {
    if (i > 0 && std::strcmp((*argv)[i], "--automation") == 0) {
      found = true;
      continue;
    }
    (*argv)[kept++] = (*argv)[i];
  }
  *argc = kept;
  (*argv)[kept] = nullptr;
  return found;
}

// The installed program's icon, read from the icon theme once at the start. Pictures
// rather than the icon's name: a name the theme lacks (a program run from its build
// folder, or a package removed while it runs) was seen to keep the save dialog from
// taking Enter.
void UseThemedProgramIcon() {
  GList* icons = nullptr;
  for (int size : {16, 32, 48, 64, 128, 256}) {
    GdkPixbuf* icon = gtk_icon_theme_load_icon(gtk_icon_theme_get_default(), "quorin", size,
                                               GTK_ICON_LOOKUP_FORCE_SIZE, nullptr);
    if (icon) icons = g_list_append(icons, icon);
  }
  if (icons) gtk_window_set_default_icon_list(icons);
  g_list_free_full(icons, g_object_unref);
}

void InstallBaseStyle() {
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, kBaseStyle, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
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

// GTK places a window by the frame inside the border it draws itself, except while
// it takes the window for maximised; (x, y) is where the whole frame goes.
void PlaceFrame(const WindowRecord& record, int x, int y) {
  GtkWindow* window = GTK_WINDOW(record.window);
  bool bordered = !gtk_window_is_maximized(window);
  gtk_window_move(window, x + (bordered ? record.frameLeft : 0), y + (bordered ? record.frameTop : 0));
}

// Asks GTK for an outer size that gives the client area `client`.
void RequestClientSize(WindowRecord& record, Size client) {
  record.client = client;
  if (!record.resizable) {
    gtk_widget_set_size_request(record.canvas, client.width, client.height);
    return;
  }
  // While GTK still takes a window being restored for maximised, it would size it
  // without the border it draws in the normal state: the size waits for the window
  // manager's answer.
  if (gtk_window_is_maximized(GTK_WINDOW(record.window)) && record.state != WindowState::Maximized) {
    record.resizeWhenRestored = true;
    record.pendingClient = client;
    return;
  }
  record.resizeWhenRestored = false;
  // GTK's resize takes the size inside the header bar and the frame.
  gtk_window_resize(GTK_WINDOW(record.window), std::max(1, client.width), std::max(1, client.height));
}

void OnCanvasAllocated(GtkWidget*, GdkRectangle* allocation, gpointer data) {
  WindowRecord* record = Record(HandleOf(data));
  if (!record || stopped) return;
  record->client = {allocation->width, allocation->height};
  MeasureDecoration(*record, *allocation);
  if (record->notified.width == allocation->width && record->notified.height == allocation->height) return;
  record->notified = record->client;
  QueueEvent(EventKind::Size, HandleOf(data));
}

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
  if (!stopped) QueueEvent(EventKind::Close, HandleOf(data));
  return TRUE;  // the program decides whether the window goes
}

gboolean OnWindowState(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  WindowRecord* record = Record(HandleOf(data));
  if (!record) return FALSE;
  GdkWindowState state = event->new_window_state;
  if (state & GDK_WINDOW_STATE_ICONIFIED)
    record->state = WindowState::Minimized;
  else if (state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN))
    record->state = WindowState::Maximized;
  else
    record->state = WindowState::Normal;
  if (record->resizeWhenRestored && !(state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN))) {
    // GTK applies the size at its next layout, after it has taken in the new state.
    record->resizeWhenRestored = false;
    gtk_window_resize(GTK_WINDOW(record->window), std::max(1, record->pendingClient.width),
                      std::max(1, record->pendingClient.height));
  }
  return FALSE;
}

void PopUpSystemMenu(WindowRecord& record, GdkEvent* event) {
  GtkWidget* menu = menus[record.systemMenu].menu;
  if (record.menuButton && gtk_widget_get_mapped(record.menuButton))
    gtk_menu_popup_at_widget(GTK_MENU(menu), record.menuButton, GDK_GRAVITY_SOUTH_WEST, GDK_GRAVITY_NORTH_WEST, event);
  else
    gtk_menu_popup_at_widget(GTK_MENU(menu), record.canvas, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, event);
}

gboolean OnWindowKey(GtkWidget*, GdkEventKey* event, gpointer data) {
  WindowRecord* record = Record(HandleOf(data));
  if (!record || stopped) return FALSE;
  guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  guint key = gdk_keyval_to_lower(event->keyval);
  bool menuKey = (modifiers == GDK_MOD1_MASK && key == GDK_KEY_space) ||
                 (key == GDK_KEY_F10 && (modifiers == 0 || modifiers == GDK_SHIFT_MASK));
  if (menuKey && record->systemMenu) {
    PopUpSystemMenu(*record, reinterpret_cast<GdkEvent*>(event));
    return TRUE;
  }
  if (modifiers != 0) return FALSE;
  for (const Shortcut& shortcut : record->shortcuts) {
    bool enter = shortcut.keyValue == GDK_KEY_Return && (key == GDK_KEY_KP_Enter || key == GDK_KEY_ISO_Enter);
    if (shortcut.keyValue == key || enter) {
      QueueEvent(EventKind::Menu, HandleOf(data), 0, shortcut.menuItem);
      return TRUE;
    }
  }
  return FALSE;
}

WindowHandle MenuOwner(MenuHandle menu) {
  for (int depth = 0; menu && depth < 64; ++depth) {
    auto it = menus.find(menu);
    if (it == menus.end()) return 0;
    if (it->second.owner) return it->second.owner;
    menu = it->second.parent;
  }
  return 0;
}

void RaiseSystemCommand(WindowHandle window, uintptr_t command) {
  if (messageHook && !stopped) messageHook(window, kSystemCommandMessage, command, 0);
}

void OnMenuEntry(GtkMenuItem* item, gpointer) {
  MenuHandle menu = MenuHandle(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), "quorin-menu")));
  int id = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), "quorin-id"));
  RaiseSystemCommand(MenuOwner(menu), uintptr_t(id));
}

// The window menu's own entries act like the system's: the hook sees them first.
void OnStandardEntry(GtkMenuItem* item, gpointer data) {
  WindowHandle window = HandleOf(data);
  auto command = uintptr_t(GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(item), "quorin-command")));
  RaiseSystemCommand(window, command);
  if (!WindowExists(window)) return;
  if (command == kCommandRestore) SetWindowState(window, WindowState::Normal);
  if (command == kCommandMinimize) SetWindowState(window, WindowState::Minimized);
  if (command == kCommandMaximize) SetWindowState(window, WindowState::Maximized);
  if (command == kCommandClose) QueueEvent(EventKind::Close, window);
}

void AddStandardEntry(GtkWidget* menu, WindowHandle window, const char* text, uintptr_t command) {
  GtkWidget* item = gtk_menu_item_new_with_label(text);
  g_object_set_data(G_OBJECT(item), "quorin-command", GSIZE_TO_POINTER(command));
  g_signal_connect(item, "activate", G_CALLBACK(OnStandardEntry), GINT_TO_POINTER(window));
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  gtk_widget_show(item);
}

MenuHandle NewMenu(WindowHandle owner) {
  MenuHandle handle = NewPlatformHandle();
  GtkWidget* menu = gtk_menu_new();
  g_object_ref_sink(menu);
  menus[handle] = {menu, 0, owner};
  return handle;
}

void SetChildrenDirection(GtkWidget* widget, gpointer) { SetRightToLeft(widget); }

// The top-edge button of a window without a caption: shown while the pointer is at
// the edge or on the button, and while its menu is open.
gboolean OnTopEdgeEntered(GtkWidget*, GdkEventCrossing*, gpointer button) {
  gtk_widget_show(GTK_WIDGET(button));
  return FALSE;
}

gboolean OnEdgeButtonLeft(GtkWidget* button, GdkEventCrossing* event, gpointer data) {
  WindowRecord* record = Record(HandleOf(data));
  bool menuOpen = record && gtk_widget_get_visible(menus[record->systemMenu].menu);
  if (event->detail != GDK_NOTIFY_INFERIOR && !menuOpen) gtk_widget_hide(button);
  return FALSE;
}

void OnEdgeMenuClosed(GtkMenuShell*, gpointer button) { gtk_widget_hide(GTK_WIDGET(button)); }

void OnEdgeButtonClicked(GtkButton*, gpointer data) {
  WindowRecord* record = Record(HandleOf(data));
  if (!record) return;
  GdkEvent* event = gtk_get_current_event();
  PopUpSystemMenu(*record, event);
  if (event) gdk_event_free(event);
}

void AddTopEdgeMenuButton(WindowRecord& record, WindowHandle window) {
  constexpr int edgeHeight = 2;
  GtkWidget* button = gtk_button_new_from_icon_name("open-menu-symbolic", GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(button, "Window menu (Alt+Space, F10)");
  gtk_widget_set_halign(button, GTK_ALIGN_START);
  gtk_widget_set_valign(button, GTK_ALIGN_START);
  gtk_widget_set_margin_start(button, 4);
  gtk_widget_set_margin_top(button, 4);
  gtk_widget_add_events(button, GDK_LEAVE_NOTIFY_MASK);
  GtkWidget* edge = gtk_event_box_new();
  gtk_widget_set_size_request(edge, -1, edgeHeight);
  gtk_widget_set_valign(edge, GTK_ALIGN_START);
  gtk_event_box_set_visible_window(GTK_EVENT_BOX(edge), FALSE);
  gtk_widget_add_events(edge, GDK_ENTER_NOTIFY_MASK);
  gtk_overlay_add_overlay(GTK_OVERLAY(record.overlay), edge);
  gtk_overlay_add_overlay(GTK_OVERLAY(record.overlay), button);
  gpointer data = GINT_TO_POINTER(window);
  g_signal_connect(edge, "enter-notify-event", G_CALLBACK(OnTopEdgeEntered), button);
  g_signal_connect(button, "leave-notify-event", G_CALLBACK(OnEdgeButtonLeft), data);
  g_signal_connect(button, "clicked", G_CALLBACK(OnEdgeButtonClicked), data);
  g_signal_connect(menus[record.systemMenu].menu, "deactivate", G_CALLBACK(OnEdgeMenuClosed), button);
  gtk_widget_show(edge);
  record.menuButton = button;  // hidden until the pointer comes to the edge
}



}  // namespace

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
  GtkWindow* visible = nullptr;
  for (auto& [handle, record] : windows) {
    if (!gtk_widget_get_visible(record.window)) continue;
    if (gtk_window_is_active(GTK_WINDOW(record.window))) return GTK_WINDOW(record.window);
    visible = GTK_WINDOW(record.window);
  }
  return visible;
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

bool AutomationMode() { return automation; }
bool WindowingStopped() { return stopped; }

bool StartWindowing(int* argc, char*** argv) {
  // Everything the program, its settings store and the web engine create (the
  // page's stored data holds the gateway key) is for the user alone.
  umask(077);
  automation = TakeAutomationFlag(argc, argv);
  // The web engine's inspector servers let any local user read and drive the page
  // (and its token); only a WebDriver run may have them. The engine reads these
  // before any web view exists.
  if (!automation) {
    g_unsetenv("WEBKIT_INSPECTOR_SERVER");
    g_unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
  }
  // Under WebDriver the program must not outlive the driver that started it.
  if (automation) prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (!gtk_init_check(argc, argv)) return false;
  // One window class and icon whatever the executable's file name, so that the task
  // bar ties every window to the desktop entry (StartupWMClass=quorin). Set after the
  // start, which derives "Quorin" from the name. The program name stays the file's:
  // WebKit keeps each program's page storage in a folder of that name.
  gdk_set_program_class("quorin");
  UseThemedProgramIcon();
  InstallBaseStyle();
  return true;
}

void StopWindowing() {
  if (stopped) return;
  stopped = true;
  CloseEventQueue();
  // Hands text we put on the clipboard to a clipboard manager, when there is one.
  if (gdk_display_get_default()) gtk_clipboard_store(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  std::vector<GtkWidget*> open;
  for (auto& [handle, record] : windows) open.push_back(record.window);
  windows.clear();
  for (GtkWidget* window : open) gtk_widget_destroy(window);
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
}

WindowHandle OpenWindow(int x, int y, int clientWidth, int clientHeight, const std::string& title,
                        unsigned style) {
  if (stopped) return 0;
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
  if (style & WindowTool) gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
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
  EstimateFrame(record);
  g_signal_connect(record.canvas, "size-allocate", G_CALLBACK(OnCanvasAllocated), GINT_TO_POINTER(handle));
  g_signal_connect(record.window, "delete-event", G_CALLBACK(OnDelete), GINT_TO_POINTER(handle));
  g_signal_connect(record.window, "window-state-event", G_CALLBACK(OnWindowState), GINT_TO_POINTER(handle));
  g_signal_connect(record.window, "key-press-event", G_CALLBACK(OnWindowKey), GINT_TO_POINTER(handle));
  windows[handle] = record;
  WindowRecord& stored = windows[handle];
  RequestClientSize(stored, {clientWidth, clientHeight});
  stored.notified = stored.client;
  if (style & WindowCentered) {
    Size screen = PrimaryScreenSize();
    Size outer = WindowOuterSize(handle);
    x = (screen.width - outer.width) / 2;
    y = (screen.height - outer.height) / 2;
  }
  PlaceFrame(stored, x, y);
  gtk_widget_show(record.window);
  return handle;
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
  if (state == WindowState::Maximized) {
    gtk_window_deiconify(gtkWindow);
    gtk_window_maximize(gtkWindow);
  } else if (state == WindowState::Minimized) {
    gtk_window_iconify(gtkWindow);
  } else {
    gtk_window_deiconify(gtkWindow);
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
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return {};
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return {};
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  return {area.width, area.height};
}

MenuHandle WindowSystemMenu(WindowHandle window) {
  WindowRecord* record = Record(window);
  if (!record) return 0;
  if (record->systemMenu) return record->systemMenu;
  MenuHandle handle = NewMenu(window);
  GtkWidget* menu = menus[handle].menu;
  AddStandardEntry(menu, window, "Restore", kCommandRestore);
  if (record->resizable) {
    AddStandardEntry(menu, window, "Minimize", kCommandMinimize);
    AddStandardEntry(menu, window, "Maximize", kCommandMaximize);
  }
  AppendMenuSeparator(handle);
  AddStandardEntry(menu, window, "Close", kCommandClose);
  record->systemMenu = handle;
  if (record->header) {
    record->menuButton = gtk_menu_button_new();
    gtk_widget_set_tooltip_text(record->menuButton, "Window menu (Alt+Space, F10)");
    gtk_button_set_image(GTK_BUTTON(record->menuButton),
                         gtk_image_new_from_icon_name("open-menu-symbolic", GTK_ICON_SIZE_BUTTON));
    gtk_menu_button_set_popup(GTK_MENU_BUTTON(record->menuButton), menu);
    gtk_header_bar_pack_start(GTK_HEADER_BAR(record->header), record->menuButton);
    gtk_widget_show(record->menuButton);
  } else {
    gtk_menu_attach_to_widget(GTK_MENU(menu), record->canvas, nullptr);
    if (record->overlay) AddTopEdgeMenuButton(*record, window);
  }
  return handle;
}

MenuHandle CreatePopupMenu() { return NewMenu(0); }

void AppendMenuSeparator(MenuHandle menu) {
  auto it = menus.find(menu);
  if (it == menus.end()) return;
  GtkWidget* separator = gtk_separator_menu_item_new();
  gtk_menu_shell_append(GTK_MENU_SHELL(it->second.menu), separator);
  gtk_widget_show(separator);
}

void AppendMenuItem(MenuHandle menu, int id, const std::string& text) {
  auto it = menus.find(menu);
  if (it == menus.end()) return;
  GtkWidget* item = gtk_menu_item_new_with_label(text.c_str());
  g_object_set_data(G_OBJECT(item), "quorin-menu", GINT_TO_POINTER(menu));
  g_object_set_data(G_OBJECT(item), "quorin-id", GINT_TO_POINTER(id));
  g_signal_connect(item, "activate", G_CALLBACK(OnMenuEntry), nullptr);
  gtk_menu_shell_append(GTK_MENU_SHELL(it->second.menu), item);
  gtk_widget_show(item);
}

void AppendSubmenu(MenuHandle menu, MenuHandle submenu, const std::string& text) {
  auto parent = menus.find(menu);
  auto child = menus.find(submenu);
  if (parent == menus.end() || child == menus.end() || menu == submenu) return;
  if (gtk_menu_get_attach_widget(GTK_MENU(child->second.menu))) return;  // a menu hangs in one place only
  child->second.parent = menu;
  GtkWidget* item = gtk_menu_item_new_with_label(text.c_str());
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), child->second.menu);
  gtk_menu_shell_append(GTK_MENU_SHELL(parent->second.menu), item);
  gtk_widget_show(item);
}

void InstallMessageHook(MessageHook hook) { messageHook = hook; }

EventKind WaitForEvent(int timeoutMs) {
  if (!EventsQueued() && !stopped) {
    if (timeoutMs == 0) {
      while (!EventsQueued() && g_main_context_iteration(nullptr, FALSE)) {
      }
    } else {
      bool timeUp = false;
      GSource* timer = nullptr;
      if (timeoutMs > 0) {
        timer = g_timeout_source_new(guint(timeoutMs));
        g_source_set_callback(timer, OnTimeUp, &timeUp, nullptr);
        g_source_attach(timer, nullptr);
      }
      // A quit asked for by a call dispatched here ends the wait, so the loops unwind.
      while (!EventsQueued() && !timeUp && !stopped && !base::QuitRequested()) g_main_context_iteration(nullptr, TRUE);
      if (timer) {
        g_source_destroy(timer);
        g_source_unref(timer);
      }
    }
  }
  return TakeQueuedEvent();
}

void AddKeyboardShortcut(WindowHandle window, int keyCode, int menuItem) {
  WindowRecord* record = Record(window);
  unsigned keyValue = KeyValueForKeyCode(keyCode);
  if (record && keyValue) record->shortcuts.push_back({keyValue, menuItem});
}

}  // namespace platform
