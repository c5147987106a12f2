// The HTTPS relay to the SMS gateway.
#pragma once

#include <string>

void ProxyHttpRequest(const std::string& requestId, const std::string& description);
bool IsAllowedProxyUrl(const std::string& url);
