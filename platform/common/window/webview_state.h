// What every web view backend keeps of a view beside its engine, and the functions
// of platform/webview.h that only read or set that. A backend's view record is a
// WebViewState, which the backend hands out through WebViewStateOf. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/webview.h"

namespace platform {

struct WebViewState {
  WindowHandle window = 0;
  std::string homeOrigin;  // "" lets every document in
  WebViewCallHandler handler = nullptr;
  WebViewEndedHandler endedHandler = nullptr;
  WebViewLogHandler log = nullptr;
  std::vector<std::string> unlogged;  // written before a log handler was set
  uint64_t documentSerial = 0;
};

// Writes "web view: " and `text` to the view's log handler; kept (the first few) until
// one is set when there is none yet.
void WriteWebViewLog(WebViewState& state, const std::string& text);

// A document number never given before in this run.
uint64_t NewDocumentSerial();
// The state of an existing view; nullptr when there is none. Each backend has its own.
WebViewState* WebViewStateOf(WebViewHandle view);

}  // namespace platform
