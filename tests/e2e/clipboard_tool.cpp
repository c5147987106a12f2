// The clipboard from outside the program under test, as another desktop program
// uses it: "get" prints the clipboard's text (exit 3 when it holds none); "set TEXT"
// takes the clipboard with the text, prints "ready" and serves it until it is ended.
// Under Wayland a program sees the clipboard and may take it only while one of its
// windows holds the keyboard focus: there the tool shows a small window titled
// "clipboard tool" and acts once it has the focus (after "set" it hides it again).
#include <gdk/gdkwayland.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>

namespace {
const char* command = "";
const char* text = "";
int status = 0;
bool done = false;
GtkWidget* window = nullptr;

void Act() {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (std::strcmp(command, "get") == 0) {
    gchar* held = gtk_clipboard_wait_for_text(clipboard);
    if (held) std::fputs(held, stdout);
    status = held ? 0 : 3;
    g_free(held);
    std::fflush(stdout);
    return;
  }
  gtk_clipboard_set_text(clipboard, text, -1);
  // The text stays offered while the tool runs; the window would only be in the way.
  if (window) gtk_widget_hide(window);
  std::puts("ready");
  std::fflush(stdout);
}

gboolean OnFocus(GtkWidget*, GdkEvent*, gpointer) {
  if (!done) {
    done = true;
    Act();
    if (std::strcmp(command, "get") == 0) gtk_main_quit();
  }
  return FALSE;
}
}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv) || argc < 2) return 2;
  command = argv[1];
  bool set = std::strcmp(command, "set") == 0 && argc > 2;
  if (!set && std::strcmp(command, "get") != 0) return 2;
  if (set) text = argv[2];
  if (GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default())) {
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "clipboard tool");
    gtk_window_set_default_size(GTK_WINDOW(window), 200, 60);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(OnFocus), nullptr);
    gtk_widget_show(window);
  } else {
    done = true;
    Act();
    if (!set) return status;
  }
  gtk_main();
  return status;
}
