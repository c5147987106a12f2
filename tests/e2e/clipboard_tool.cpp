// The clipboard from outside the program under test, as another desktop program
// uses it: "get" prints the clipboard's text (exit 3 when it holds none); "set TEXT"
// takes the clipboard with the text, prints "ready" and serves it until it is ended.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv) || argc < 2) return 2;
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (std::strcmp(argv[1], "get") == 0) {
    gchar* text = gtk_clipboard_wait_for_text(clipboard);
    if (!text) return 3;
    std::fputs(text, stdout);
    g_free(text);
    return 0;
  }
  if (std::strcmp(argv[1], "set") == 0 && argc > 2) {
    gtk_clipboard_set_text(clipboard, argv[2], -1);
    std::puts("ready");
    std::fflush(stdout);
    gtk_main();
    return 0;
  }
  return 2;
}
