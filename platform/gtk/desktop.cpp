// Desktop services on GTK and GIO: clipboard, addresses, date and time settings,
// programs.
#include <gdk/gdkwayland.h>
#include <glib-unix.h>
#include <glib/gstdio.h>
#include <spawn.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/common/argument_text.h"
#include "platform/desktop.h"
#include "platform/os.h"
#include "platform/gtk/gtk_helpers.h"
#include "platform/gtk/gtk_internal.h"

// InheritedVariable keeps entries by prefix, so it relies on environ's "NAME=value" form.
extern char** environ;

namespace platform {

namespace {
// The automation channel of a WebDriver session is ours alone; programs we start
// must not try to open it again.
bool InheritedVariable(const char* entry) { return std::strncmp(entry, "WEBKIT_INSPECTOR_SERVER=", 24) != 0; }

void ForgetChild(GPid, gint, gpointer) {}  // GLib reaps it
}  // namespace

std::string GetClipboardText(bool* hasText) {
  if (hasText) *hasText = false;
  if (!HaveDisplay()) return "";
  gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  if (hasText) *hasText = text != nullptr;
  std::string result = text ? text : "";
  g_free(text);
  return result;
}

namespace {
// Whether the clipboard still holds the text this program put there: GTK forgets
// the text (and calls ForgetClipboardText) once another program takes the
// clipboard or this one puts something else there.
bool clipboardHoldsOurText = false;

void ServeClipboardText(GtkClipboard*, GtkSelectionData* selection, guint, gpointer text) {
  const auto* held = static_cast<const std::string*>(text);
  gtk_selection_data_set_text(selection, held->data(), gint(held->size()));
}

void ForgetClipboardText(GtkClipboard*, gpointer text) {
  delete static_cast<std::string*>(text);
  clipboardHoldsOurText = false;
}

gboolean OnServeTimeUp(gpointer flag) {
  *static_cast<bool*>(flag) = true;
  return G_SOURCE_REMOVE;
}

// Under Wayland the compositor answers a selection it took by offering it back to
// the focused program (GTK's owner-change); one it refused stays unanswered.
bool WaylandTookSelection(bool* changed) {
  constexpr gint64 answerWaitUs = 2000 * 1000;
  gint64 end = g_get_monotonic_time() + answerWaitUs;
  while (!*changed && g_get_monotonic_time() < end) {
    bool timeUp = false;
    guint timer = g_timeout_add(50, OnServeTimeUp, &timeUp);
    while (!*changed && !timeUp) g_main_context_iteration(nullptr, TRUE);
    if (!timeUp) g_source_remove(timer);
  }
  return *changed;
}

void OnOwnerChange(GtkClipboard*, GdkEvent*, gpointer changed) { *static_cast<bool*>(changed) = true; }
}  // namespace

bool SetClipboardText(const std::string& text) {
  if (!HaveDisplay()) return false;
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_text_targets(list, 0);
  int count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
  gtk_target_list_unref(list);
  auto* held = new std::string(text);
  bool changed = false;
  gulong watch = g_signal_connect(clipboard, "owner-change", G_CALLBACK(OnOwnerChange), &changed);
  clipboardHoldsOurText =
      gtk_clipboard_set_with_data(clipboard, targets, guint(count), ServeClipboardText, ForgetClipboardText, held);
  if (!clipboardHoldsOurText) delete held;
  gtk_target_table_free(targets, count);
  gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  bool taken = clipboardHoldsOurText;
  if (taken && GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default())) taken = WaylandTookSelection(&changed);
  g_signal_handler_disconnect(clipboard, watch);
  return taken;
}

namespace {
// A copy that goes on serving the clipboard after its end leaves its process id and
// start time in the user's runtime folder, under the program file's name, so that a
// new copy can end it rather than count it as running.
std::string OwnFileName() {
  gchar* path = g_file_read_link("/proc/self/exe", nullptr);
  std::string name = path ? path : "";
  g_free(path);
  name = name.substr(name.find_last_of('/') + 1);
  gchar* lower = g_ascii_strdown(name.c_str(), -1);
  name = lower;
  g_free(lower);
  return name;
}

std::string ServerNotePath() {
  return std::string(g_get_user_runtime_dir()) + "/quorin-clipboard-" + OwnFileName();
}

bool FindProcess(uint32_t id, OsProcess* found) {
  for (const OsProcess& process : OsListProcesses()) {
    if (process.id != id) continue;
    *found = process;
    return true;
  }
  return false;
}

void NoteClipboardServer() {
  OsProcess self;
  if (!FindProcess(OsCurrentProcessId(), &self)) return;
  std::string note = std::to_string(self.id) + " " + std::to_string(self.startTime) + "\n";
  g_file_set_contents(ServerNotePath().c_str(), note.c_str(), gssize(note.size()), nullptr);
}

void ForgetClipboardServer() {
  std::string path = ServerNotePath();
  gchar* note = nullptr;
  if (!g_file_get_contents(path.c_str(), &note, nullptr, nullptr)) return;
  bool ours = std::strtoul(note, nullptr, 10) == OsCurrentProcessId();
  g_free(note);
  if (ours) g_unlink(path.c_str());
}

gboolean OnServerEnded(gpointer ended) {
  *static_cast<bool*>(ended) = true;
  return G_SOURCE_CONTINUE;
}
}  // namespace

void HandOverClipboard(int maxMilliseconds) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return;
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (gdk_display_supports_clipboard_persistence(display)) {
    gtk_clipboard_store(clipboard);  // the manager keeps a copy
    return;
  }
  // No manager: the text lives as long as this process owns the clipboard, unless
  // a new copy ends it first (SIGTERM ends the wait; the program then ends as usual).
  if (!clipboardHoldsOurText) return;
  bool ended = false;
  guint watch = g_unix_signal_add(SIGTERM, OnServerEnded, &ended);
  NoteClipboardServer();
  gint64 end = g_get_monotonic_time() + gint64(maxMilliseconds) * 1000;
  while (clipboardHoldsOurText && !ended && g_get_monotonic_time() < end) {
    bool timeUp = false;
    guint timer = g_timeout_add(100, OnServeTimeUp, &timeUp);
    while (!timeUp && !ended) g_main_context_iteration(nullptr, TRUE);
    if (!timeUp) g_source_remove(timer);
  }
  ForgetClipboardServer();
  g_source_remove(watch);
  signal(SIGTERM, SIG_DFL);  // nothing may hold the end up any longer
}

void EndClipboardServer() {
  std::string path = ServerNotePath();
  gchar* note = nullptr;
  if (!g_file_get_contents(path.c_str(), &note, nullptr, nullptr)) return;
  char* rest = nullptr;
  uint32_t id = uint32_t(std::strtoul(note, &rest, 10));
  uint64_t startTime = std::strtoull(rest, nullptr, 10);
  g_free(note);
  OsProcess server;
  // Only the copy the note names, when it still runs as this program of this user.
  bool named = FindProcess(id, &server) && id != OsCurrentProcessId() && server.sameUser &&
               server.startTime == startTime && g_ascii_strcasecmp(server.fileName.c_str(), OwnFileName().c_str()) == 0;
  if (named) OsTerminateProcess(id, 0, startTime);
  g_unlink(path.c_str());
}

bool OpenAddress(const std::string& address) {
  if (address.empty()) return false;
  GError* error = nullptr;
  bool opened = g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error);
  if (error) g_error_free(error);
  return opened;
}

namespace {
struct DateTimePanel {
  const char* desktop;  // as XDG_CURRENT_DESKTOP names it
  const char* program;
  const char* arguments;
};

// The order counts in the second pass of OpenDateTimeSettings, where the first program that starts
// wins.
const DateTimePanel dateTimePanels[] = {
    {"GNOME", "gnome-control-center", "datetime"}, {"KDE", "systemsettings", "kcm_clock"},
    {"X-Cinnamon", "cinnamon-settings", "calendar"}, {"MATE", "mate-time-admin", ""},
    {"XFCE", "time-admin", ""},                     {"LXQt", "lxqt-admin-time", ""},
    {"Unity", "unity-control-center", "datetime"},
};

// The variable may hold several names: "ubuntu:GNOME" is split at the colon and its second part
// matches "GNOME", whatever the case. Unset, it matches nothing.
bool IsCurrentDesktop(const char* desktop) {
  const char* current = g_getenv("XDG_CURRENT_DESKTOP");
  if (!current) return false;
  gchar** names = g_strsplit(current, ":", -1);
  bool found = false;
  for (gchar** name = names; *name && !found; ++name) found = g_ascii_strcasecmp(*name, desktop) == 0;
  g_strfreev(names);
  return found;
}

bool StartPanel(const DateTimePanel& panel) {
  gchar* path = g_find_program_in_path(panel.program);
  if (!path) return false;
  bool started = StartProgram(path, panel.arguments, "");
  g_free(path);
  return started;
}
}  // namespace

// The running desktop's own panel first, then any other that is installed.
bool OpenDateTimeSettings() {
  for (const DateTimePanel& panel : dateTimePanels)
    if (IsCurrentDesktop(panel.desktop) && StartPanel(panel)) return true;
  for (const DateTimePanel& panel : dateTimePanels)
    if (StartPanel(panel)) return true;
  return false;
}

bool StartProgram(const std::string& path, const std::string& argumentText, const std::string& folder) {
  if (path.empty()) return false;
  std::vector<std::string> arguments = ArgumentsOfText(argumentText);
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<char*> environment;
  for (char** entry = environ; *entry; ++entry)
    if (InheritedVariable(*entry)) environment.push_back(*entry);
  environment.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  // The new program starts with every signal at its default and none blocked.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t child = 0;
  bool search = path.find('/') == std::string::npos;
  int failure = search ? posix_spawnp(&child, path.c_str(), &actions, &attributes, argv.data(), environment.data())
                       : posix_spawn(&child, path.c_str(), &actions, &attributes, argv.data(), environment.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (failure != 0) return false;
  g_child_watch_add(child, ForgetChild, nullptr);
  return true;
}

}  // namespace platform
