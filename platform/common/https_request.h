// What every HTTPS backend refuses before anything goes out (platform/https.h).
#pragma once

#include "platform/https.h"

namespace platform {

// True for an "https" address, a method of GET or POST, and headers whose names and
// values hold no CR, LF or NUL (and names no ":"). Pure; any thread.
bool HttpsRequestIsSendable(const HttpsRequest& request);

}  // namespace platform
