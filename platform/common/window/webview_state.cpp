/*
 * Each call looks the view's record up anew through the backend's WebViewStateOf, so an unknown
 * handle reads as 0 or false and setting a handler on it does nothing. Log entries written before
 * a handler is set wait in the record.
 */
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

void WriteWebViewLog(WebViewState& state, const std::string& text) {
  constexpr size_t kKeptEntries = 16;
  std::string entry = "web view: " + text;
  if (state.log)
    state.log(entry);
  else if (state.unlogged.size() < kKeptEntries)
    state.unlogged.push_back(entry);
}

void SetWebViewLogHandler(WebViewHandle view, WebViewLogHandler handler) {
  WebViewState* state = WebViewStateOf(view);
  if (!state) return;
  state->log = handler;
  if (!handler) return;
  // Swapped out before the calls, so a handler that sets a handler again finds the list empty and
  // delivers no entry twice.
  std::vector<std::string> kept;
  kept.swap(state->unlogged);
  for (const std::string& entry : kept) handler(entry);
}

}  // namespace platform
