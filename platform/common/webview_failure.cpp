// The reason the last web view could not be made, shared by every window backend.
#include "platform/webview.h"

namespace platform {

namespace {
WebViewFailure lastFailure;
}  // namespace

WebViewFailure LastWebViewFailure() { return lastFailure; }

void NoteWebViewFailure(uint32_t code, const std::string& text) { lastFailure = {code, text}; }

}  // namespace platform
