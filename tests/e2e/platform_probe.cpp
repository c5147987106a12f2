// A small program on the GTK window layer alone, driven by the end-to-end tests of
// that layer: one window with a web view that fills it, a window menu with a few
// entries, and a bound function "probeCall" whose calls the program answers by
// appending a record to the page's `window.probeAnswers`.
//
//   platform_probe [--automation] <start address> <home origin> [maximized]
//
// With "maximized" the window is maximised before it was ever shown, as the shell's
// main window is. The first argument of a call picks an action: "size" w h,
// "maximize", "zoom" f, "messagebox" title text [flags], "inputbox" text, "run"
// script, "form" (opens a window of controls at fixed places, the hard cases of
// the program's own windows), "exit" code; anything else only answers. Each answer
// also tells what GTK made of the form's controls and the icons of the message
// boxes on screen. Events and hook calls are printed on stdout, one a line.
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/gtk/gtk_internal.h"
#include "platform/webview.h"
#include "platform/window.h"

namespace {
platform::WindowHandle window = 0;
platform::WebViewHandle view = 0;
platform::WindowHandle form = 0;

// Controls placed as the switch window, the settings window and the runtime prompt
// place them, with their longest texts.
void OpenForm() {
  if (form) return;
  form = platform::OpenWindow(0, 0, 475, 200, "Probe form", platform::WindowFixedSize);
  platform::CreateLabel(form, 0, 10, 70, 20, "Parameter 1:", platform::ControlAlignRight | platform::ControlWhiteBackground);
  platform::CreateLabel(form, 10, 40, 100, 20, "Window Layout", platform::ControlAlignRight);
  platform::ControlHandle switches = platform::CreateDropDownList(form, 75, 70, 285, 25);
  platform::AddListItem(switches, "supperadministrator");
  platform::AddListItem(switches, std::string(200, '_'));
  platform::SetControlState(switches, 1);
  platform::ControlHandle layout = platform::CreateDropDownList(form, 115, 105, 50, 25);
  platform::AddListItem(layout, "LTR");
  platform::AddListItem(layout, "RTL");
  platform::SetControlState(layout, 1);
  platform::CreateCheckBox(form, 285, 140, 180, 20, "Dont show this window again.", platform::ControlAlignRight);
}

int TextWidth(GtkWidget* widget, const char* text) {
  PangoLayout* layout = gtk_widget_create_pango_layout(widget, text);
  int width = 0;
  pango_layout_get_pixel_size(layout, &width, nullptr);
  g_object_unref(layout);
  return width;
}

// How a control of the form came out: its size, and whether its text shows whole
// on one line ("room" is the width its text has, "text" the width it needs).
nlohmann::json ControlReport(GtkWidget* control) {
  GtkAllocation box;
  gtk_widget_get_allocation(control, &box);
  nlohmann::json report = {{"size", {box.width, box.height}}};
  if (GTK_IS_LABEL(control)) {
    PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(control));
    report["text"] = gtk_label_get_text(GTK_LABEL(control));
    report["lines"] = pango_layout_get_line_count(layout);
    report["room"] = box.width;
    report["needs"] = TextWidth(control, gtk_label_get_text(GTK_LABEL(control)));
  } else if (GTK_IS_CHECK_BUTTON(control)) {
    GtkWidget* label = gtk_bin_get_child(GTK_BIN(control));
    report["text"] = gtk_label_get_text(GTK_LABEL(label));
    report["lines"] = pango_layout_get_line_count(gtk_label_get_layout(GTK_LABEL(label)));
    report["room"] = gtk_widget_get_allocated_width(label);
    report["needs"] = TextWidth(label, gtk_label_get_text(GTK_LABEL(label)));
  } else if (GTK_IS_COMBO_BOX_TEXT(control)) {
    gchar* text = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(control));
    GtkWidget* cell = gtk_bin_get_child(GTK_BIN(control));  // the cell view showing the choice
    report["text"] = text ? text : "";
    report["lines"] = 1;
    report["room"] = cell ? gtk_widget_get_allocated_width(cell) - 2 : 0;  // less the cell's padding
    report["needs"] = cell && text ? TextWidth(cell, text) : 0;
    g_free(text);
  }
  return report;
}

nlohmann::json FormReport() {
  nlohmann::json reports = nlohmann::json::array();
  if (!form) return reports;
  GList* children = gtk_container_get_children(GTK_CONTAINER(platform::WindowCanvas(form)));
  for (GList* child = children; child; child = child->next) reports.push_back(ControlReport(GTK_WIDGET(child->data)));
  g_list_free(children);
  return reports;
}

void CollectIcons(GtkWidget* widget, gpointer list) {
  if (GTK_IS_IMAGE(widget) && gtk_widget_get_mapped(widget) &&
      gtk_image_get_storage_type(GTK_IMAGE(widget)) == GTK_IMAGE_ICON_NAME)
    static_cast<std::vector<GtkWidget*>*>(list)->push_back(widget);
  if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), CollectIcons, list);
}

// The icons of the message boxes on screen: name, whether the icon theme has it,
// and the side of the text it stands on.
nlohmann::json MessageBoxReport() {
  nlohmann::json boxes = nlohmann::json::array();
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item; item = item->next) {
    GtkWidget* box = GTK_WIDGET(item->data);
    if (!GTK_IS_MESSAGE_DIALOG(box) || !gtk_widget_get_mapped(box)) continue;
    std::vector<GtkWidget*> images;
    CollectIcons(box, &images);
    GtkWidget* text = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(box));
    nlohmann::json icons = nlohmann::json::array();
    for (GtkWidget* image : images) {
      const gchar* name = nullptr;
      gtk_image_get_icon_name(GTK_IMAGE(image), &name, nullptr);
      int x = 0;
      gtk_widget_translate_coordinates(image, text, 0, 0, &x, nullptr);
      icons.push_back({{"name", name ? name : ""},
                       {"inTheme", name && gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), name)},
                       {"side", x < 0 ? "left" : "right"}});
    }
    boxes.push_back({{"title", gtk_window_get_title(GTK_WINDOW(box))}, {"icons", icons}});
  }
  g_list_free(windows);
  return boxes;
}

const char* StateName(platform::WindowState state) {
  if (state == platform::WindowState::Maximized) return "maximized";
  if (state == platform::WindowState::Minimized) return "minimized";
  return "normal";
}

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void FitView() {
  platform::Size client = platform::WindowClientSize(window);
  platform::MoveWebView(view, 0, 0, client.width, client.height);
  platform::ShowWebView(view, true);
}

std::string Act(const nlohmann::json& call) {
  std::string action = call.size() > 0 && call[0].is_string() ? call[0].get<std::string>() : "";
  auto text = [&](size_t i) { return call.size() > i && call[i].is_string() ? call[i].get<std::string>() : ""; };
  auto number = [&](size_t i) { return call.size() > i && call[i].is_number() ? call[i].get<double>() : 0.0; };
  if (action == "size") platform::ResizeWindowClient(window, int(number(1)), int(number(2)));
  if (action == "maximize") platform::SetWindowState(window, platform::WindowState::Maximized);
  if (action == "zoom") platform::PutWebViewZoom(view, number(1));
  if (action == "messagebox") platform::ShowMessageBox(text(1), text(2), call.size() > 3 ? unsigned(number(3)) : platform::BoxWarningIcon);
  if (action == "form") OpenForm();
  if (action == "inputbox") return platform::ShowInputBox("Probe input", "Text: ", text(1));
  if (action == "run") platform::RunWebViewScript(view, text(1));
  if (action == "exit") {
    platform::StopWindowing();
    _exit(int(number(1)));
  }
  return "";
}

void OnCall(const std::string& argumentsJson, const std::string& origin) {
  Say("call " + origin + " " + argumentsJson);
  nlohmann::json call = nlohmann::json::parse(argumentsJson, nullptr, false);
  std::string typed = call.is_array() ? Act(call) : "";
  platform::Size client = platform::WindowClientSize(window);
  platform::Size outer = platform::WindowOuterSize(window);
  platform::Size screen = platform::PrimaryScreenSize();
  nlohmann::json answer = {
      {"arguments", argumentsJson},
      {"origin", origin},
      {"typed", typed},
      {"zoom", platform::GetWebViewZoom(view)},
      {"document", platform::WebViewDocumentSerial(view)},
      {"client", {client.width, client.height}},
      {"outer", {outer.width, outer.height}},
      {"screen", {screen.width, screen.height}},
      {"state", StateName(platform::GetWindowState(window))},
      {"form", FormReport()},
      {"boxes", MessageBoxReport()},
  };
  platform::RunWebViewScript(view, "window.probeAnswers = (window.probeAnswers || []).concat([" + answer.dump() + "]);");
}

void OnHook(platform::WindowHandle from, unsigned message, uintptr_t wParam, intptr_t) {
  Say("hook " + std::to_string(from == window) + " " + std::to_string(message) + " " + std::to_string(wParam));
  if (message != platform::kSystemCommandMessage || wParam != 2000) return;
  // As the shell's size presets do: restore, size, centre.
  platform::SetWindowState(window, platform::WindowState::Normal);
  platform::ResizeWindowClient(window, 800, 600);
  platform::Size screen = platform::PrimaryScreenSize();
  platform::Size outer = platform::WindowOuterSize(window);
  platform::MoveWindowTo(window, (screen.width - outer.width) / 2, (screen.height - outer.height) / 2);
}
}  // namespace

int main(int argc, char** argv) {
  if (!platform::StartWindowing(&argc, &argv)) return 2;
  if (argc < 3) return 3;
  window = platform::OpenWindow(0, 0, 640, 480, "Probe window", platform::WindowOverlapped | platform::WindowCentered);
  if (argc > 3 && std::string(argv[3]) == "maximized") platform::SetWindowState(window, platform::WindowState::Maximized);
  platform::SetWindowColor(window, 102, 126, 234);
  platform::MenuHandle menu = platform::WindowSystemMenu(window);
  platform::AppendMenuSeparator(menu);
  platform::AppendMenuItem(menu, 1000, "Settings ...");
  platform::MenuHandle sizes = platform::CreatePopupMenu();
  platform::AppendMenuItem(sizes, 2000, "800 × 600");
  platform::AppendMenuSeparator(menu);
  platform::AppendSubmenu(menu, sizes, "Set Window Size");
  platform::InstallMessageHook(OnHook);
  platform::AddKeyboardShortcut(window, 13, 100);
  view = platform::CreateWebView(window, 0, 0, 640, 480);
  if (!view) return 4;
  platform::SetWebViewHomeOrigin(view, argv[2]);
  platform::BindWebViewFunction(view, "probeCall", OnCall);
  platform::NavigateWebView(view, argv[1]);
  FitView();
  platform::FocusWebView(view);
  Say("ready");
  for (;;) {
    platform::EventKind event = platform::WaitForEvent(50);
    if (event == platform::EventKind::None) continue;
    Say("event " + std::to_string(int(event)) + " " + std::to_string(platform::CurrentEventMenuItem()));
    if (event == platform::EventKind::Size) FitView();
    if (event == platform::EventKind::Close) {
      platform::StopWindowing();
      return 0;
    }
  }
}
