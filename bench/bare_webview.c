/* The anchor of the shell's benchmarks: a bare WebKitGTK program with one window
 * and one web view, nothing else. It binds the same global function as the shell
 * (a user script posting the JSON text of its arguments to a script message
 * handler) and answers the way the shell does, by evaluating a script:
 *   a call holding "getreg"  -> (async function() { ProceduresetResultValue = '100'; })();
 *   a call holding "load"    -> localStorage.setItem('load','1');
 * Any other call is answered with nothing.
 *
 *   bare_webview [--automation] <address>
 *
 * With --automation, WebDriver may drive it (as the shell allows). It ends when its
 * window is closed or when a WebDriver session ends. */
#include <string.h>
#include <sys/prctl.h>
#include <signal.h>
#include <webkit2/webkit2.h>

static WebKitWebView* view;

static const char* binding =
    "(function () {"
    "  const channel = window.webkit.messageHandlers.bare;"
    "  window.corvaneCallbackProcedurePointer = function (...args) {"
    "    return channel.postMessage(JSON.stringify(args)).then(function () { return undefined; });"
    "  };"
    "})();";

static void run(const char* script) {
  webkit_web_view_evaluate_javascript(view, script, -1, NULL, NULL, NULL, NULL, NULL);
}

static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  (void)manager;
  (void)data;
  char* text = jsc_value_to_string(value);
  if (strstr(text, "getreg")) run("(async function() { ProceduresetResultValue = '100'; })();");
  else if (strstr(text, "load")) run("localStorage.setItem('load','1');");
  g_free(text);
  JSCValue* nothing = jsc_value_new_undefined(jsc_value_get_context(value));
  webkit_script_message_reply_return_value(reply, nothing);
  g_object_unref(nothing);
  return TRUE;
}

static WebKitWebView* on_create_view(WebKitAutomationSession* session, gpointer data) {
  (void)session;
  (void)data;
  return view;
}

static void on_automation(WebKitWebContext* context, WebKitAutomationSession* session, gpointer data) {
  (void)context;
  (void)data;
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, g_get_prgname());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_view), NULL);
}

static void on_close(WebKitWebView* closed, gpointer data) {
  (void)closed;
  (void)data;
  gtk_main_quit();
}

int main(int argc, char** argv) {
  gboolean automation = argc > 1 && strcmp(argv[1], "--automation") == 0;
  if (automation) prctl(PR_SET_PDEATHSIG, SIGTERM);
  gtk_init(&argc, &argv);
  if (argc < 2 + automation) return 2;
  const char* address = argv[1 + automation];

  WebKitWebContext* context = webkit_web_context_new();
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation), NULL);
  }
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-with-reply-received::bare", G_CALLBACK(on_message), NULL);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bare", NULL);
  WebKitUserScript* script = webkit_user_script_new(binding, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1027, 768);
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                      "is-controlled-by-automation", automation, NULL));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  g_signal_connect(view, "close", G_CALLBACK(on_close), NULL);
  gtk_widget_show_all(window);
  gtk_window_maximize(GTK_WINDOW(window));
  webkit_web_view_load_uri(view, address);
  gtk_main();
  return 0;
}
