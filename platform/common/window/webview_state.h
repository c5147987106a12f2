// What every web view backend keeps of a view beside its engine, and the functions
// of platform/webview.h that only read or set that. A backend's view record is a
// WebViewState, which the backend hands out through WebViewStateOf. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/webview.h"

namespace platform {

struct WebViewState {
  WindowHandle window = 0;
  std::string homeOrigin;  // "" lets every document in
  WebViewCallHandler handler = nullptr;
  WebViewEndedHandler endedHandler = nullptr;
  WebViewLogHandler log = nullptr;
  uint64_t documentSerial = 0;
};

// A document number never given before in this run.
uint64_t NewDocumentSerial();
// The state of an existing view; nullptr when there is none. Each backend has its own.
WebViewState* WebViewStateOf(WebViewHandle view);

}  // namespace platform
