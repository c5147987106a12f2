#include "bridge/proxy.h"

#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <utility>

#include "base/text.h"
#include "bridge/replies.h"
#include "build_config.h"

namespace bridge {

namespace {

constexpr long kConnectTimeoutMs = 30000;
constexpr const char* kUserAgent = "Mozilla/5.0 Gecko/41.0 Firefox/41.0";

std::mutex routingLock;
detail::ProxyTestRouting routing;  // the defaults: system authorities, normal name resolution

detail::ProxyTestRouting CurrentRouting() {
  std::lock_guard<std::mutex> hold(routingLock);
  return routing;
}

struct ProxyRequest {
  std::string url;
  std::string method;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

struct ProxyResult {
  long status = 0;
  std::string body;
};

std::string StringMember(const nlohmann::json& object, const char* name) {
  auto member = object.find(name);
  return member != object.end() && member->is_string() ? member->get<std::string>() : "";
}

ProxyRequest ReadProxyRequest(const std::string& description) {
  ProxyRequest request;
  nlohmann::json value = nlohmann::json::parse(description, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return request;
  request.url = StringMember(value, "url");
  request.method = base::AsciiUpper(StringMember(value, "method"));
  request.body = StringMember(value, "body");
  auto headers = value.find("headers");
  if (headers != value.end() && headers->is_object())
    for (auto& [name, headerValue] : headers->items())
      request.headers.emplace_back(name, headerValue.is_string() ? headerValue.get<std::string>() : "");
  return request;
}

// Headers that frame the request or steer the connection are the relay's own: with
// them a page could end the request early and smuggle a second one behind it.
bool IsFramingHeader(const std::string& name) {
  const std::string lower = base::AsciiLower(name);
  for (const char* own : {"host", "content-length", "transfer-encoding", "te", "connection", "upgrade", "expect"})
    if (lower == own) return true;
  return lower.rfind("proxy-", 0) == 0;
}

// A carriage return, line feed or NUL would split a header line and let the text
// add request lines of its own.
bool HeadersAreSafe(const ProxyRequest& request) {
  for (const auto& [name, value] : request.headers)
    if (name.empty() || name.find_first_of(std::string("\r\n\0", 3)) != std::string::npos ||
        value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos || IsFramingHeader(name))
      return false;
  return true;
}

bool HasHeader(const ProxyRequest& request, const std::string& name) {
  for (const auto& header : request.headers)
    if (base::AsciiLower(header.first) == base::AsciiLower(name)) return true;
  return false;
}

// The page's headers, without credentials when the request goes to another host
// than the page named, and the relay's user agent unless the page sets its own.
std::vector<platform::HttpsHeader> HeadersToSend(const ProxyRequest& request, bool dropCredentials) {
  std::vector<platform::HttpsHeader> headers;
  for (const auto& [name, value] : request.headers) {
    if (dropCredentials && (base::AsciiLower(name) == "authorization" || base::AsciiLower(name) == "cookie")) continue;
    headers.push_back({name, value});
  }
  if (!HasHeader(request, "User-Agent")) headers.push_back({"User-Agent", kUserAgent});
  return headers;
}

std::string HostOf(const std::string& url) {
  size_t end = url.find('/', 8);
  return base::AsciiLower(url.substr(8, end == std::string::npos ? std::string::npos : end - 8));
}

bool IsFollowedRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Sends the request and follows redirects ourselves, so that each target is
// checked against the allowed hosts before anything connects to it. 301, 302 and 303
// go on as GET, 307 and 308 repeat the POST, and credentials are not carried to the
// other host.
ProxyResult Exchange(const ProxyRequest& request, const detail::ProxyTestRouting& route, const std::atomic<bool>* abandon) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(route.exchangeLimitMs);
  platform::HttpsRequest hop;
  hop.url = request.url;
  hop.method = "POST";
  hop.body = request.body;
  hop.connectLimitMs = kConnectTimeoutMs;
  hop.responseLimitBytes = route.responseLimitBytes;
  hop.abandon = abandon;
  hop.routing = {route.connectTo, route.caFile};
  const std::string firstHost = HostOf(request.url);
  for (int hops = 0; hops <= kProxyRedirectLimit; ++hops) {
    hop.exchangeLimitMs =
        long(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    if (hop.exchangeLimitMs <= 0 || (abandon && abandon->load())) return {};
    hop.headers = HeadersToSend(request, HostOf(hop.url) != firstHost);
    platform::HttpsResult result = platform::HttpsExchange(hop);
    if (result.failure != platform::HttpsFailure::None) return {};
    if (!IsFollowedRedirect(result.status) || result.redirectTo.empty()) return {result.status, std::move(result.body)};
    if (!IsAllowedProxyUrl(result.redirectTo)) return {};
    if (result.status != 307 && result.status != 308) {
      hop.method = "GET";
      hop.body.clear();
    }
    hop.url = result.redirectTo;
  }
  return {};  // too many redirects
}

// The length of the longest prefix that is well-formed UTF-8.
size_t ValidUtf8Length(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t length;
    unsigned minimum;
    if (lead < 0x80) length = 1, minimum = 0;
    else if ((lead & 0xE0) == 0xC0) length = 2, minimum = 0x80;
    else if ((lead & 0xF0) == 0xE0) length = 3, minimum = 0x800;
    else if ((lead & 0xF8) == 0xF0) length = 4, minimum = 0x10000;
    else return i;
    if (i + length > text.size()) return i;
    unsigned point = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return i;
      point = (point << 6) | (next & 0x3F);
    }
    if (point < minimum || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return i;
    i += length;
  }
  return i;
}

}  // namespace

bool IsAllowedProxyUrl(const std::string& url) {
  if (base::AsciiLower(url.substr(0, 8)) != "https://") return false;
  std::string host = HostOf(url);
  return host == base::AsciiLower(QUORIN_GATEWAY_API_HOST) || host == base::AsciiLower(QUORIN_GATEWAY_DOMAIN);
}

std::string ProxyAnswerScript(const std::string& requestId, const std::string& description,
                              const std::atomic<bool>* abandon) {
  ProxyResult result;
  ProxyRequest request = ReadProxyRequest(description);
  if (request.method == "POST" && IsAllowedProxyUrl(request.url) && HeadersAreSafe(request))
    result = Exchange(request, CurrentRouting(), abandon);
  result.body.resize(ValidUtf8Length(result.body));
  return HttpReply(requestId, result.status, result.body);
}

void detail::SetProxyTestRouting(const ProxyTestRouting& testRouting) {
  std::lock_guard<std::mutex> hold(routingLock);
  routing = testRouting;
}

}  // namespace bridge
