// Address rules of the web view on Windows (no window needed), kept apart so they
// can be tested on their own. Any thread.
#pragma once

#include <string>

namespace platform {

// "scheme://host[:port]" of an address, the port left out when it is the scheme's
// default; "" when the address has no host (about:, data:, file: ...).
std::string OriginOfAddress(const std::string& address);
// Whether a navigation to `address` may happen inside the web view whose home
// origin is `homeOrigin` ("" lets everything in). Of the documents without an
// address of their own only about:blank stays; data:, blob: and about:srcdoc
// documents, which any script can write, never load.
bool StaysInWebView(const std::string& address, const std::string& homeOrigin);
// Whether an address refused by the web view may be handed to the user's browser.
bool IsBrowserAddress(const std::string& address);

}  // namespace platform
