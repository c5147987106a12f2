// Message boxes, the input box and the save dialog, on GTK 3. Each runs modally in
// a nested main loop, so bridge calls and timers keep being dispatched meanwhile.
#include <gdk/gdkwayland.h>

#include <cstdio>
#include <functional>

#include "base/messages.h"
#include "platform/gtk/gtk_helpers.h"
#include "platform/gtk/gtk_internal.h"
#include "platform/window.h"

namespace platform {

namespace {
void RunModal(GtkWidget* dialog) {
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_dialog_run(GTK_DIALOG(dialog));
}

// GTK 3 no longer shows an image in message boxes; the box gets the theme's
// standard icon of its kind, at the text's leading side (the right side when
// right to left), 32 pixels as on other systems.
void AddKindIcon(GtkWidget* box, const char* iconName) {
  GtkWidget* row = gtk_widget_get_parent(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(box)));
  if (!GTK_IS_BOX(row)) return;
  GtkWidget* icon = gtk_image_new_from_icon_name(iconName, GTK_ICON_SIZE_DIALOG);
  gtk_image_set_pixel_size(GTK_IMAGE(icon), 32);
  gtk_widget_set_valign(icon, GTK_ALIGN_START);
  gtk_box_pack_start(GTK_BOX(row), icon, FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(row), icon, 0);
  gtk_widget_show(icon);
}

// The text starts at the icon's side rather than being centred (the right side
// once the box is made right to left).
void AlignTextToStart(GtkWidget* box) {
  GList* parts = gtk_container_get_children(GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(box))));
  for (GList* part = parts; part; part = part->next) {
    if (!GTK_IS_LABEL(part->data)) continue;
    gtk_widget_set_halign(GTK_WIDGET(part->data), GTK_ALIGN_START);
    gtk_label_set_xalign(GTK_LABEL(part->data), 0.0f);
    gtk_label_set_justify(GTK_LABEL(part->data), GTK_JUSTIFY_LEFT);
  }
  g_list_free(parts);
}

GtkWidget* NewMessageBox(const std::string& title, const std::string& text, unsigned flags) {
  GtkMessageType type = GTK_MESSAGE_OTHER;
  if (flags & BoxWarningIcon) type = GTK_MESSAGE_WARNING;
  if (flags & BoxErrorIcon) type = GTK_MESSAGE_ERROR;
  GtkWidget* box = gtk_message_dialog_new(DialogParent(), GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s",
                                          PlainLineEnds(text).c_str());
  gtk_window_set_title(GTK_WINDOW(box), PlainLineEnds(title).c_str());
  // Read by its title, as the window shows it, not by the kind of box.
  atk_object_set_name(gtk_widget_get_accessible(box), PlainLineEnds(title).c_str());
  if (type == GTK_MESSAGE_WARNING) AddKindIcon(box, "dialog-warning");
  if (type == GTK_MESSAGE_ERROR) AddKindIcon(box, "dialog-error");
  AlignTextToStart(box);
  if (flags & BoxRightToLeft) SetRightToLeft(box);
  return box;
}

struct FocusWork {
  const std::function<void()>& shown;
  bool done = false;
};

gboolean OnBoxFocused(GtkWidget*, GdkEvent*, gpointer data) {
  auto* work = static_cast<FocusWork*>(data);
  if (!work->done) {
    work->done = true;
    if (work->shown) work->shown();
  }
  return FALSE;
}

// Without a display the box's text goes to standard error, and the program goes on
// as after its OK.
bool BoxShownInText(const std::string& title, const std::string& text) {
  if (HaveDisplay()) return false;
  std::fprintf(stderr, "%s: %s\n", PlainLineEnds(title).c_str(), PlainLineEnds(text).c_str());
  return true;
}
}  // namespace

bool MessageBoxesGoToStandardError() { return !HaveDisplay(); }

void ShowMessageBox(const std::string& title, const std::string& text, unsigned flags) {
  if (WindowingStopped() || BoxShownInText(title, text)) return;
  GtkWidget* box = NewMessageBox(title, text, flags);
  RunModal(box);
  gtk_widget_destroy(box);
}

// Only Wayland ties the clipboard to the keyboard focus; elsewhere the work runs
// before the box shows, so that no window manager's focus rule can hold it back.
void ShowMessageBoxWithFocus(const std::string& title, const std::string& text, unsigned flags,
                             const std::function<void()>& shown, const std::function<void()>& answered) {
  if (WindowingStopped() || BoxShownInText(title, text)) return;
  GtkWidget* box = NewMessageBox(title, text, flags);
  FocusWork work{shown};
  if (GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(box)))
    g_signal_connect(box, "focus-in-event", G_CALLBACK(OnBoxFocused), &work);
  else
    OnBoxFocused(box, nullptr, &work);
  RunModal(box);
  if (answered) answered();
  gtk_widget_destroy(box);
}

std::string ShowInputBox(const std::string& title, const std::string& label, const std::string& text) {
  if (WindowingStopped() || BoxShownInText(title, label)) return text;
  GtkWidget* box = gtk_dialog_new_with_buttons(title.c_str(), DialogParent(), GTK_DIALOG_MODAL, base::OkAccessButton,
                                               GTK_RESPONSE_OK, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(box));
  gtk_container_set_border_width(GTK_CONTAINER(area), 10);
  gtk_box_set_spacing(GTK_BOX(area), 6);
  GtkWidget* caption = gtk_label_new(label.c_str());
  gtk_label_set_xalign(GTK_LABEL(caption), 0.0f);
  GtkWidget* field = gtk_entry_new();
  gtk_entry_set_text(GTK_ENTRY(field), text.c_str());
  gtk_entry_set_activates_default(GTK_ENTRY(field), TRUE);
  gtk_entry_set_width_chars(GTK_ENTRY(field), 48);
  gtk_box_pack_start(GTK_BOX(area), caption, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(area), field, FALSE, FALSE, 0);
  gtk_widget_show_all(area);
  gtk_widget_grab_focus(field);
  gtk_editable_select_region(GTK_EDITABLE(field), -1, -1);  // caret at the end, nothing selected
  gtk_editable_set_position(GTK_EDITABLE(field), -1);
  RunModal(box);
  std::string answer = gtk_entry_get_text(GTK_ENTRY(field));
  gtk_widget_destroy(box);
  return answer;
}

std::string ShowSaveDialog(const std::string& title, const std::string& fileName, const std::string& filterName,
                           const std::string& filterPattern, const std::string& startFolder) {
  if (WindowingStopped() || !HaveDisplay()) return "";
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(title.c_str(), DialogParent(), GTK_FILE_CHOOSER_ACTION_SAVE,
                                  base::SaveAccessButton, base::CancelAccessButton);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, FALSE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (!startFolder.empty() && g_file_test(startFolder.c_str(), G_FILE_TEST_IS_DIR))
    gtk_file_chooser_set_current_folder(chooser, startFolder.c_str());
  gtk_file_chooser_set_current_name(chooser, fileName.c_str());
  std::vector<std::string> patterns = SplitFilterPatterns(filterPattern);
  if (!patterns.empty()) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, filterName.c_str());
    for (const std::string& pattern : patterns) gtk_file_filter_add_pattern(filter, pattern.c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the filter
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  std::string chosen;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    gchar* path = gtk_file_chooser_get_filename(chooser);
    if (path) chosen = path;
    g_free(path);
  }
  g_object_unref(dialog);
  return chosen;
}

}  // namespace platform
