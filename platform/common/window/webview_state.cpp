#include "platform/common/window/webview_state.h"

namespace platform {

namespace {
uint64_t lastDocumentSerial = 0;
}  // namespace

uint64_t NewDocumentSerial() { return ++lastDocumentSerial; }

bool WebViewExists(WebViewHandle view) { return WebViewStateOf(view) != nullptr; }

bool HasWebViewController(WebViewHandle view) { return WebViewStateOf(view) != nullptr; }

uint64_t WebViewDocumentSerial(WebViewHandle view) {
  WebViewState* state = WebViewStateOf(view);
  return state ? state->documentSerial : 0;
}

void SetWebViewEndedHandler(WebViewHandle view, WebViewEndedHandler handler) {
  if (WebViewState* state = WebViewStateOf(view)) state->endedHandler = handler;
}

void SetWebViewLogHandler(WebViewHandle view, WebViewLogHandler handler) {
  if (WebViewState* state = WebViewStateOf(view)) state->log = handler;
}

}  // namespace platform
