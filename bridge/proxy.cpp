#include "bridge/proxy.h"
void ProxyHttpRequest(const std::string&, const std::string&) {}
bool IsAllowedProxyUrl(const std::string&) { return false; }
