// The web view control on WebKitGTK 4.1.
//
// The bound function is a user script, injected into the top document at its
// start, that posts the JSON text of its arguments, behind a random key of this
// run, to a script message handler (frames see the handler too, but never the key);
// the handler answers after the program's handler has run, so the answers the
// program sends by script reach the page before the call's promise resolves.
// With --automation, WebDriver sessions are allowed and drive the first web view.
#include <glib/gstdio.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>

#include "base/messages.h"
#include "platform/common/bridge_key.h"
#include "platform/common/window/webview_state.h"
#include "platform/gtk/gtk_helpers.h"
#include "platform/gtk/gtk_internal.h"
#include "platform/desktop.h"
#include "platform/os.h"
#include "platform/webview.h"

namespace platform {

namespace {
// The script, the signal's detail and the registered handler must all use this same name, or
// messages find no receiver.
constexpr const char* kMessageChannel = "quorinBridge";

// What this backend keeps for one view beyond the shared state. Signal handlers reach it through
// Record by handle, not by a stored pointer, because the record may be erased while a callback is
// still due.
struct WebViewRecord : WebViewState {
  // The record holds no reference of its own, so the pointer is good only while the window lives;
  // Record checks that first.
  GtkWidget* view = nullptr;
  // Set once the message handler is registered, so that binding a second function does not
  // register it again.
  bool channelOpen = false;
  bool inspector = false;
  double scrollSteps = 0.0;  // Ctrl+wheel travel not yet turned into zoom steps
};

// A map keeps its records in place while others are added or erased, so a pointer from Record
// outlasts the creation of further views.
std::map<WebViewHandle, WebViewRecord> views;
WebKitWebContext* context = nullptr;
// The first view made in automation mode. It is not reset when that view goes, so later views are
// never the driven one.
WebViewHandle automationView = 0;

// The message's arguments when it carries the key; nullopt for anyone else's.
std::optional<std::string> KeyedArguments(const std::string& message) {
  const std::string& key = BridgeKey();
  // An empty key would match the start of every message, so it refuses them all. With the key
  // "k1", the message k1["a",2] yields ["a",2].
  if (key.empty() || message.compare(0, key.size(), key) != 0) return std::nullopt;
  return message.substr(key.size());
}

// Every access by handle goes through here. A record whose window is gone is erased on its next
// lookup, so callers must check for nullptr, and look up again after anything that may have run
// the main loop.
WebViewRecord* Record(WebViewHandle view) {
  auto it = views.find(view);
  if (it == views.end()) return nullptr;
  if (!WindowExists(it->second.window)) {  // destroyed with its window
    views.erase(it);
    return nullptr;
  }
  return &it->second;
}

// The handle itself travels in the signal's data pointer, packed by GINT_TO_POINTER, so there is
// nothing to allocate or free.
WebViewHandle HandleOf(gpointer data) { return WebViewHandle(GPOINTER_TO_INT(data)); }
WebKitWebView* ViewOf(const WebViewRecord& record) { return WEBKIT_WEB_VIEW(record.view); }

// The outer function keeps the channel and the key in local variables instead of on window, and
// binds postMessage before the page's own scripts run. Name and key go in as JSON strings, so
// quotes in them cannot break the script. A call with "a" and 2 posts the key followed by ["a",2].
std::string BindingScript(const std::string& name) {
  return "(function () {\n"
         "  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers." +
         std::string(kMessageChannel) +
         ";\n"
         "  if (!channel) return;\n"
         "  const post = channel.postMessage.bind(channel);\n"
         "  const key = " +
         JsonQuoted(BridgeKey()) +
         ";\n"
         "  window[" +
         JsonQuoted(name) +
         "] = function (...args) {\n"
         "    return post(key + JSON.stringify(args)).then(function () { return undefined; });\n"
         "  };\n"
         "})();\n";
}

// The reply is sent on every path, also when the message is ignored, so that the page's promise
// settles. It comes after the program's handler, and TRUE tells WebKit that the reply is taken
// care of.
gboolean OnScriptMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                         gpointer data) {
  WebViewRecord* record = Record(HandleOf(data));
  JSCValue* nothing = jsc_value_new_undefined(jsc_value_get_context(value));
  if (record && record->handler && !WindowingStopped()) {
    // Anything but a string counts as empty text, which carries no key.
    gchar* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
    std::optional<std::string> arguments = KeyedArguments(text ? text : "");
    g_free(text);
    // The origin is that of the view's current address, read before the handler runs because the
    // handler may navigate. Documents without a host give "".
    const gchar* address = webkit_web_view_get_uri(ViewOf(*record));
    std::string origin = OriginOfAddress(address ? address : "");
    if (arguments) record->handler(*arguments, origin);
  }
  webkit_script_message_reply_return_value(reply, nothing);
  g_object_unref(nothing);
  return TRUE;
}

// Documents of other origins never load in the view; links to them, and new
// windows, go to the user's browser.
gboolean OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer data) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebViewRecord* record = Record(HandleOf(data));
  if (!record) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string address = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    NewWindowAction next = DecideNewWindow(address, record->homeOrigin);
    if (next == NewWindowAction::LoadInView)
      webkit_web_view_load_uri(view, address.c_str());  // a new window of the application itself
    else if (next == NewWindowAction::OpenInBrowser)
      OpenAddress(address);
    return TRUE;
  }
  NavigationAction next =
      DecideNavigation(address, record->homeOrigin, webkit_navigation_action_is_user_gesture(action), false);
  if (next == NavigationAction::Load) return FALSE;
  webkit_policy_decision_ignore(decision);
  if (next == NavigationAction::RefuseAndOpenInBrowser) OpenAddress(address);
  return TRUE;
}

void ChangeZoom(WebViewRecord& record, int direction) {
  WebKitWebView* view = ViewOf(record);
  double factor = direction == 0 ? 1.0 : NextZoomFactor(webkit_web_view_get_zoom_level(view), direction > 0);
  webkit_web_view_set_zoom_level(view, factor);
}

gboolean OnViewKey(GtkWidget*, GdkEventKey* event, gpointer data) {
  WebViewRecord* record = Record(HandleOf(data));
  if (!record) return FALSE;
  guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  KeyChord chord{WebKeyOf(event->keyval, event->hardware_keycode), (modifiers & GDK_CONTROL_MASK) != 0,
                 (modifiers & GDK_SHIFT_MASK) != 0, (modifiers & GDK_MOD1_MASK) != 0};
  switch (DecideKey(chord, record->inspector)) {
    case KeyAction::ZoomIn:
      ChangeZoom(*record, +1);
      return TRUE;
    case KeyAction::ZoomOut:
      ChangeZoom(*record, -1);
      return TRUE;
    case KeyAction::ZoomReset:
      ChangeZoom(*record, 0);
      return TRUE;
    case KeyAction::DevTools:
      webkit_web_inspector_show(webkit_web_view_get_inspector(ViewOf(*record)));
      return TRUE;
    default:
      return FALSE;  // the page's, or the window's own (the window manager has Alt+Space and Alt+F4)
  }
}

gboolean OnViewScroll(GtkWidget*, GdkEventScroll* event, gpointer data) {
  WebViewRecord* record = Record(HandleOf(data));
  // Unlike the keys, the wheel needs Ctrl alone. Once that holds, each scroll event is consumed,
  // so the page does not scroll while it zooms.
  if (!record || (event->state & gtk_accelerator_get_default_mod_mask()) != GDK_CONTROL_MASK) return FALSE;
  if (event->direction == GDK_SCROLL_UP) {
    ChangeZoom(*record, +1);
  } else if (event->direction == GDK_SCROLL_DOWN) {
    ChangeZoom(*record, -1);
  } else if (event->direction == GDK_SCROLL_SMOOTH) {
    // Touchpads and fine wheels report fractions, with up as negative. Three events of -0.4 add up
    // to -1.2: one step larger, and -0.2 stays for the next event.
    record->scrollSteps += event->delta_y;
    for (; record->scrollSteps <= -1.0; record->scrollSteps += 1.0) ChangeZoom(*record, +1);
    for (; record->scrollSteps >= 1.0; record->scrollSteps -= 1.0) ChangeZoom(*record, -1);
  }
  return TRUE;
}

// WebDriver's session end closes the view: the program ends as if its window were closed.
void OnViewClose(WebKitWebView*, gpointer data) {
  WebViewRecord* record = Record(HandleOf(data));
  // Only an event is queued; the view stays until the program acts on it. Without automation, a
  // page's request to close does nothing.
  if (record && AutomationMode()) QueueEvent(EventKind::Close, record->window);
}

// Runs later from the main loop, so it looks the record up again: the view may have gone since the
// process ended.
gboolean ReportEndedProcess(gpointer data) {
  WebViewRecord* record = Record(HandleOf(data));
  if (record && record->endedHandler && !WindowingStopped()) record->endedHandler(HandleOf(data));
  return G_SOURCE_REMOVE;
}

// The first page of the run has been drawn: the note of a missing first frame goes.
gboolean OnFirstFrameDrawn(GtkWidget*, GdkFrameClock*, gpointer) {
  g_unlink(FirstFrameNotePath().c_str());
  return G_SOURCE_REMOVE;
}

void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  static bool firstFinished = false;
  WebViewRecord* record = Record(HandleOf(data));
  if (record && event == WEBKIT_LOAD_COMMITTED) record->documentSerial = NewDocumentSerial();
  if (event == WEBKIT_LOAD_FINISHED && !firstFinished) {
    firstFinished = true;
    gtk_widget_add_tick_callback(GTK_WIDGET(view), OnFirstFrameDrawn, nullptr, nullptr);
  }
}

// The first load starts the web process. The engine takes the new process's
// connection from the event loop and only then sends it its first work: the loop
// is let run through what is ready (the program's own events stay queued), so the
// process starts on that work while the program goes on before its main loop.
void LetNewWebProcessConnect() {
  static bool connected = false;
  if (connected) return;
  connected = true;
  for (int pass = 0; pass < 50 && g_main_context_pending(nullptr); ++pass) g_main_context_iteration(nullptr, FALSE);
}

// Not under WebDriver: a driven run is a test, and the fallback renderer would
// change what it sees (WebDriver's screenshots hang with it).
void NoteFirstFrameAwaited() {
  static bool noted = false;
  if (noted || AutomationMode()) return;
  noted = true;
  std::string path = FirstFrameNotePath();
  gchar* folder = g_path_get_dirname(path.c_str());
  g_mkdir_with_parents(folder, 0700);
  g_free(folder);
  g_file_set_contents(path.c_str(), "", 0, nullptr);
}

void OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  WebViewRecord* record = Record(HandleOf(data));
  if (record) record->documentSerial = NewDocumentSerial();
  if (record && reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API)
    WriteWebViewLog(*record, reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                                 ? "the web process exceeded its memory limit"
                                 : "the web process ended");
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  g_idle_add(ReportEndedProcess, data);
}

// nullptr tells WebKit that no new view is made.
GtkWidget* OnCreateWindow(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// A WebDriver session gets the view that already exists rather than a new one; nullptr when it has
// gone with its window.
WebKitWebView* OnAutomationCreateView(WebKitAutomationSession*, gpointer) {
  WebViewRecord* record = Record(automationView);
  return record ? ViewOf(*record) : nullptr;
}

// Name and version are what the session reports to the WebDriver client. The session keeps its own
// reference to info, so ours is dropped at once.
void OnAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, g_get_prgname());
  webkit_application_info_set_version(info, 2, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(OnAutomationCreateView), nullptr);
}

// The page's alert, confirm and prompt (and the question before leaving a page that
// asks for one) are the program's own boxes: titled like the program's window, never
// with the page's address (which carries the session token), and with buttons in the
// layout's language. Enter answers OK, Escape cancels.
using base::ScriptDialogWords;

GtkWidget* ScriptDialogBox(GtkWindow* owner, WebKitScriptDialogType type, const std::string& message,
                           const ScriptDialogWords& words) {
  bool leaving = type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM;
  // The "%s" format keeps percent signs in the page's message as plain text.
  GtkWidget* box = gtk_message_dialog_new(owner, GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER, GTK_BUTTONS_NONE, "%s",
                                          leaving ? words.leaveQuestion : message.c_str());
  const char* title = owner ? gtk_window_get_title(owner) : nullptr;
  gtk_window_set_title(GTK_WINDOW(box), title ? title : g_get_application_name());
  // An alert has nothing to refuse, so it gets the OK button alone.
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT)
    gtk_dialog_add_button(GTK_DIALOG(box), leaving ? words.stay : words.cancel, GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(box), leaving ? words.leave : words.ok, GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  return box;
}

// The box owns the returned field, so its text must be read before the box is destroyed. New GTK 3
// widgets start hidden, hence the explicit show.
GtkWidget* AddPromptField(GtkWidget* box, const char* text) {
  GtkWidget* field = gtk_entry_new();
  gtk_entry_set_text(GTK_ENTRY(field), text ? text : "");
  gtk_entry_set_activates_default(GTK_ENTRY(field), TRUE);
  gtk_entry_set_width_chars(GTK_ENTRY(field), 40);
  gtk_box_pack_start(GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(box))), field, FALSE, FALSE, 0);
  gtk_widget_show(field);
  gtk_widget_grab_focus(field);
  return field;
}

gboolean OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  WebViewRecord* record = Record(HandleOf(data));
  GtkWidget* owner = record ? WindowWidget(record->window) : nullptr;
  if (!owner || WindowingStopped()) {  // nobody to ask: the answer is "no"
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_PROMPT)
      webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
    return TRUE;
  }
  bool rightToLeft = gtk_widget_get_direction(owner) == GTK_TEXT_DIR_RTL;
  const char* message = webkit_script_dialog_get_message(dialog);
  GtkWidget* box = ScriptDialogBox(GTK_WINDOW(owner), type, PlainLineEnds(message ? message : ""), base::ScriptDialogWordsFor(rightToLeft));
  GtkWidget* field = type == WEBKIT_SCRIPT_DIALOG_PROMPT
                         ? AddPromptField(box, webkit_script_dialog_prompt_get_default_text(dialog))
                         : nullptr;
  if (rightToLeft) SetRightToLeft(box);
  gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER_ON_PARENT);
  bool confirmed = gtk_dialog_run(GTK_DIALOG(box)) == GTK_RESPONSE_OK;
  if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM || type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
    webkit_script_dialog_confirm_set_confirmed(dialog, confirmed);
  if (field && confirmed) webkit_script_dialog_prompt_set_text(dialog, gtk_entry_get_text(GTK_ENTRY(field)));
  gtk_widget_destroy(box);
  return TRUE;
}

// The page never writes files by itself: "savefile", with its dialog, is the way.
void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const gchar* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (!DownloadAllowed(uri ? uri : "")) webkit_download_cancel(download);
}

WebPermission PermissionOf(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    WebKitUserMediaPermissionRequest* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    return webkit_user_media_permission_is_for_video_device(media) ? WebPermission::Camera : WebPermission::Microphone;
  }
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return WebPermission::Location;
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return WebPermission::Notifications;
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return WebPermission::ClipboardRead;
  return WebPermission::Other;
}

gboolean OnPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  if (PermissionGranted(PermissionOf(request)))
    webkit_permission_request_allow(request);
  else
    webkit_permission_request_deny(request);
  return TRUE;
}

// Made on first use and shared by every view, so the download and automation signals are connected
// only once.
WebKitWebContext* SharedContext() {
  if (context) return context;
  context = webkit_web_context_new();
  g_signal_connect(context, "download-started", G_CALLBACK(OnDownloadStarted), nullptr);
  if (AutomationMode()) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(OnAutomationStarted), nullptr);
  }
  return context;
}
}  // namespace

WebViewState* WebViewStateOf(WebViewHandle view) { return Record(view); }

WebViewHandle CreateWebView(WindowHandle window, int x, int y, int width, int height) {
  if (!WindowCanvas(window) || WindowingStopped()) return 0;
  bool driven = AutomationMode() && automationView == 0;
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", SharedContext(),
                                            "user-content-manager", content, "is-controlled-by-automation",
                                            driven ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  if (!view) return 0;
  NoteFirstFrameAwaited();
  WebViewHandle handle = NewPlatformHandle();
  WebViewRecord& record = views[handle];
  record.window = window;
  record.view = view;
  record.documentSerial = NewDocumentSerial();
  if (driven) automationView = handle;
  gpointer data = GINT_TO_POINTER(handle);
  g_signal_connect(view, "decide-policy", G_CALLBACK(OnDecidePolicy), data);
  g_signal_connect(view, "key-press-event", G_CALLBACK(OnViewKey), data);
  g_signal_connect(view, "scroll-event", G_CALLBACK(OnViewScroll), data);
  g_signal_connect(view, "close", G_CALLBACK(OnViewClose), data);
  g_signal_connect(view, "create", G_CALLBACK(OnCreateWindow), data);
  g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), data);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(OnWebProcessTerminated), data);
  g_signal_connect(view, "script-dialog", G_CALLBACK(OnScriptDialog), data);
  g_signal_connect(view, "permission-request", G_CALLBACK(OnPermissionRequest), data);
  PlaceControl(window, view, x, y, width, height);
  gtk_widget_hide(view);  // shown when the program says so
  return handle;
}

void ShowWebView(WebViewHandle view, bool visible) {
  WebViewRecord* record = Record(view);
  if (!record) return;
  if (visible)
    gtk_widget_show(record->view);
  else
    gtk_widget_hide(record->view);
}

void MoveWebView(WebViewHandle view, int x, int y, int width, int height) {
  WebViewRecord* record = Record(view);
  if (!record) return;
  GtkWidget* canvas = WindowCanvas(record->window);
  gtk_layout_move(GTK_LAYOUT(canvas), record->view, x, y);
  // At least one pixel each way: GTK reads a size of -1 as "natural size", so a negative width
  // must not get through.
  gtk_widget_set_size_request(record->view, std::max(width, 1), std::max(height, 1));
}

void FocusWebView(WebViewHandle view) {
  if (WebViewRecord* record = Record(view)) gtk_widget_grab_focus(record->view);
}

void NavigateWebView(WebViewHandle view, const std::string& url) {
  WebViewRecord* record = Record(view);
  if (!record) return;
  webkit_web_view_load_uri(ViewOf(*record), url.c_str());
  LetNewWebProcessConnect();
}

// Nothing waits for the script: without a callback its result and its errors are dropped.
void RunWebViewScript(WebViewHandle view, const std::string& script) {
  if (WebViewRecord* record = Record(view))
    webkit_web_view_evaluate_javascript(ViewOf(*record), script.c_str(), gssize(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

void BindWebViewFunction(WebViewHandle view, const std::string& name, WebViewCallHandler handler) {
  WebViewRecord* record = Record(view);
  if (!record) return;
  // One handler serves all functions bound on a view; the latest one given replaces the former,
  // and messages do not carry the function's name.
  record->handler = handler;
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(ViewOf(*record));
  if (!record->channelOpen) {
    // Connected before the handler is registered, so that no message can arrive without a
    // receiver. The detail after "::" limits the signal to this channel.
    g_signal_connect(content, (std::string("script-message-with-reply-received::") + kMessageChannel).c_str(),
                     G_CALLBACK(OnScriptMessage), GINT_TO_POINTER(view));
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageChannel, nullptr);
    record->channelOpen = true;
  }
  std::string script = BindingScript(name);
  // The two null lists set no limit by address, so the script goes into each later top document,
  // whatever its origin.
  WebKitUserScript* binding = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, binding);
  webkit_user_script_unref(binding);
  RunWebViewScript(view, script);  // the document already there gets it too
}

void SetWebViewHomeOrigin(WebViewHandle view, const std::string& origin) {
  if (WebViewRecord* record = Record(view)) record->homeOrigin = HomeOriginOf(origin);
}

// Sets both halves: the flag that lets OnViewKey open the inspector, and WebKit's own setting that
// makes it available.
void EnableWebViewInspector(WebViewHandle view, bool enabled) {
  WebViewRecord* record = Record(view);
  if (!record) return;
  record->inspector = enabled;
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(ViewOf(*record)), enabled);
}

// A view that is gone reports 1.0, the unzoomed factor.
double GetWebViewZoom(WebViewHandle view) {
  WebViewRecord* record = Record(view);
  return record ? webkit_web_view_get_zoom_level(ViewOf(*record)) : 1.0;
}

void PutWebViewZoom(WebViewHandle view, double factor) {
  WebViewRecord* record = Record(view);
  // Ignores NaN, infinity, zero and negative factors. Others are not rounded to the zoom steps:
  // 1.2 is kept until the next key or wheel step takes it to 1.25 or 1.1.
  if (record && std::isfinite(factor) && factor > 0) webkit_web_view_set_zoom_level(ViewOf(*record), factor);
}

// WebKit's default data folder is already the program's own (named by g_get_prgname).
void SetWebViewProgramName(const std::string&) {}

// The engine is linked into the program, so it is there whenever the program runs.
bool WebEngineInstalled() { return true; }

// The web process starts when the view first loads a page.
bool WebEngineStartsAtNavigation() { return true; }

}  // namespace platform
