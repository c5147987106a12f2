// The start and end of the toolkit and the event wait on GTK 3: the display, the
// program's icon and base style, and the GLib main context that WaitForEvent runs
// while it serves the event queue (platform/common/window/event_queue.h).
#include <cstdio>
#include <cstring>
#include <string>

#include "base/quit.h"
#include "platform/gtk/gtk_helpers.h"
#include "platform/gtk/gtk_internal.h"
#include "platform/gtk/window_record.h"
#include "platform/os.h"
#include "platform/window.h"

namespace platform {

namespace {
bool automation = false;
bool stopped = false;
bool displayTried = false;  // HaveDisplay asked the toolkit for the display
bool displayOpen = false;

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

// NVIDIA's own driver, or a run before this one that never showed its first page
// (the renderer drew nothing, or the display ended the program): the engine then
// draws without DMA-BUF buffers. The engine reads the variable when it starts.
void ChooseWebRenderer() {
  bool userSet = g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER") != nullptr;
  bool nvidia = g_file_test("/sys/module/nvidia", G_FILE_TEST_IS_DIR);
  bool missed = g_file_test(FirstFrameNotePath().c_str(), G_FILE_TEST_EXISTS);
  if (DmabufRendererOff(userSet, nvidia, missed)) g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", TRUE);
}

void InstallBaseStyle() {
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, kBaseStyle, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

}  // namespace

std::string FirstFrameNotePath() {
  const char* name = g_get_prgname();
  return std::string(g_get_user_cache_dir()) + "/quorin-first-frame-" + (name ? name : "quorin");
}

bool AutomationMode() { return automation; }
bool WindowingStopped() { return stopped; }

bool StartWindowing(int* argc, char*** argv) {
  automation = TakeAutomationFlag(argc, argv);
  OsSetUpProcess(automation);
  // The toolkit takes its own options now; the display is opened only when the
  // first window, box or clipboard needs it (HaveDisplay), so that what needs none
  // works without one (over ssh, in a script).
  return gtk_parse_args(argc, argv);
}

bool HaveDisplay() {
  if (displayTried) return displayOpen;
  displayTried = true;
  displayOpen = gtk_init_check(nullptr, nullptr);
  if (!displayOpen) {
    std::fprintf(stderr, "%s: cannot open the display\n", g_get_prgname() ? g_get_prgname() : "quorin");
    return false;
  }
  ChooseWebRenderer();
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
  DestroyAllWindows();
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
}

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

}  // namespace platform
