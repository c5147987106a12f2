// Window menus (the system menu) and keyboard shortcuts on GTK 3.
//
// A window with a caption opens its window menu from a button on its header bar; a
// window without a caption (full screen) shows that button while the pointer is at
// its top edge. Every window also opens it with Alt+Space, and with F10 or
// Shift+F10 (desktops often take Alt+Space for their own menu). The menu's own
// entries and the program's raise kSystemCommandMessage into the message hook.
#include <cstdint>
#include <map>

#include "base/messages.h"
#include "platform/gtk/gtk_helpers.h"
#include "platform/gtk/gtk_internal.h"
#include "platform/gtk/window_record.h"
#include "platform/window.h"

namespace platform {

namespace {
// Commands of the window menu's own entries, as the hook sees them.
constexpr uintptr_t kCommandRestore = 0xF120;
constexpr uintptr_t kCommandMinimize = 0xF020;
constexpr uintptr_t kCommandMaximize = 0xF030;
constexpr uintptr_t kCommandClose = 0xF060;

struct MenuRecord {
  GtkWidget* menu = nullptr;
  MenuHandle parent = 0;
  WindowHandle owner = 0;
};

std::map<MenuHandle, MenuRecord> menus;
MessageHook messageHook = nullptr;

void PopUpSystemMenu(WindowRecord& record, GdkEvent* event) {
  GtkWidget* menu = menus[record.systemMenu].menu;
  if (record.menuButton && gtk_widget_get_mapped(record.menuButton))
    gtk_menu_popup_at_widget(GTK_MENU(menu), record.menuButton, GDK_GRAVITY_SOUTH_WEST, GDK_GRAVITY_NORTH_WEST, event);
  else
    gtk_menu_popup_at_widget(GTK_MENU(menu), record.canvas, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, event);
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
  if (messageHook && !WindowingStopped()) messageHook(window, kSystemCommandMessage, command, 0);
}

void OnMenuEntry(GtkMenuItem* item, gpointer) {
  MenuHandle menu = MenuHandle(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), "quorin-menu")));
  int id = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), "quorin-id"));
  RaiseSystemCommand(MenuOwner(menu), uintptr_t(id));
}

// The window menu's own entries act like the system's: the hook sees them first.
void OnStandardEntry(GtkMenuItem* item, gpointer data) {
  WindowHandle window = WindowOfSignal(data);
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


// The top-edge button of a window without a caption: shown while the pointer is at
// the edge or on the button, and while its menu is open.
gboolean OnTopEdgeEntered(GtkWidget*, GdkEventCrossing*, gpointer button) {
  gtk_widget_show(GTK_WIDGET(button));
  return FALSE;
}

gboolean OnEdgeButtonLeft(GtkWidget* button, GdkEventCrossing* event, gpointer data) {
  WindowRecord* record = FindWindowRecord(WindowOfSignal(data));
  bool menuOpen = record && gtk_widget_get_visible(menus[record->systemMenu].menu);
  if (event->detail != GDK_NOTIFY_INFERIOR && !menuOpen) gtk_widget_hide(button);
  return FALSE;
}

void OnEdgeMenuClosed(GtkMenuShell*, gpointer button) { gtk_widget_hide(GTK_WIDGET(button)); }

void OnEdgeButtonClicked(GtkButton*, gpointer data) {
  WindowRecord* record = FindWindowRecord(WindowOfSignal(data));
  if (!record) return;
  GdkEvent* event = gtk_get_current_event();
  PopUpSystemMenu(*record, event);
  if (event) gdk_event_free(event);
}

void AddTopEdgeMenuButton(WindowRecord& record, WindowHandle window) {
  constexpr int edgeHeight = 2;
  GtkWidget* button = gtk_button_new_from_icon_name("open-menu-symbolic", GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(button, base::WindowMenuTooltip);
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

gboolean OnWindowKey(GtkWidget*, GdkEventKey* event, gpointer data) {
  WindowRecord* record = FindWindowRecord(WindowOfSignal(data));
  if (!record || WindowingStopped()) return FALSE;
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
      QueueEvent(EventKind::Menu, WindowOfSignal(data), 0, shortcut.menuItem);
      return TRUE;
    }
  }
  return FALSE;
}

MenuHandle WindowSystemMenu(WindowHandle window) {
  WindowRecord* record = FindWindowRecord(window);
  if (!record) return 0;
  if (record->systemMenu) return record->systemMenu;
  MenuHandle handle = NewMenu(window);
  GtkWidget* menu = menus[handle].menu;
  AddStandardEntry(menu, window, base::RestoreMenuText, kCommandRestore);
  if (record->resizable) {
    AddStandardEntry(menu, window, base::MinimizeMenuText, kCommandMinimize);
    AddStandardEntry(menu, window, base::MaximizeMenuText, kCommandMaximize);
  }
  AppendMenuSeparator(handle);
  AddStandardEntry(menu, window, base::CloseMenuText, kCommandClose);
  record->systemMenu = handle;
  if (record->header) {
    record->menuButton = gtk_menu_button_new();
    gtk_widget_set_tooltip_text(record->menuButton, base::WindowMenuTooltip);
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

MenuHandle CreatePopupMenu() { return HaveDisplay() ? NewMenu(0) : 0; }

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

void AddKeyboardShortcut(WindowHandle window, int keyCode, int menuItem) {
  WindowRecord* record = FindWindowRecord(window);
  unsigned keyValue = KeyValueForKeyCode(keyCode);
  if (record && keyValue) record->shortcuts.push_back({keyValue, menuItem});
}

}  // namespace platform
