#include "bridge/proxy.h"

#include <chrono>
#include <nlohmann/json.hpp>
#include <utility>

#include "base/text.h"
#include "bridge/curl_library.h"
#include "bridge/replies.h"
#include "build_config.h"

namespace {

constexpr long kConnectTimeoutMs = 30000;
constexpr const char* kUserAgent = "Mozilla/5.0 Gecko/41.0 Firefox/41.0";

ProxyTestRouting routing;  // the defaults: system authorities, normal name resolution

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
  request.method = AsciiUpper(StringMember(value, "method"));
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
  const std::string lower = AsciiLower(name);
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
    if (AsciiLower(header.first) == AsciiLower(name)) return true;
  return false;
}

struct BodySink {
  std::string* body;
  size_t limit;
};

size_t CollectBody(char* data, size_t size, size_t count, void* context) {
  auto* sink = static_cast<BodySink*>(context);
  size_t bytes = size * count;
  if (bytes > sink->limit - sink->body->size()) return 0;  // over the bound: the transfer fails
  sink->body->append(data, bytes);
  return bytes;
}

curl_slist* HeaderLines(const CurlLibrary& lib, const ProxyRequest& request, bool dropCredentials) {
  curl_slist* lines = nullptr;
  for (const auto& [name, value] : request.headers) {
    if (dropCredentials && (AsciiLower(name) == "authorization" || AsciiLower(name) == "cookie")) continue;
    // libcurl leaves out a header written "Name:" (blanks after the colon too);
    // "Name;" sends it with an empty value, which is what blanks alone mean in HTTP.
    bool blank = value.find_first_not_of(" \t") == std::string::npos;
    std::string line = blank ? name + ";" : name + ": " + value;
    lines = lib.slistAppend(lines, line.c_str());
  }
  // Only the user agent and the accepted encoding are ours: libcurl's own defaults
  // for these are left out unless the page sets them.
  for (const char* own : {"Accept", "Content-Type", "Expect"})
    if (!HasHeader(request, own)) lines = lib.slistAppend(lines, (std::string(own) + ":").c_str());
  return lines;
}

struct Hop {
  CURLcode code = CURLE_FAILED_INIT;
  long status = 0;
  std::string body;
  std::string redirectUrl;  // absolute, "" when the response is not a redirect
};

// One request and its response, no redirect followed.
Hop SendOnce(const CurlLibrary& lib, const std::string& url, const std::string& method,
             const ProxyRequest& request, bool dropCredentials, long timeLeftMs) {
  Hop hop;
  CURL* curl = lib.easyInit();
  if (!curl) return hop;
  curl_slist* headers = HeaderLines(lib, request, dropCredentials);
  curl_slist* connectTo = nullptr;
  for (const auto& entry : routing.connectTo) connectTo = lib.slistAppend(connectTo, entry.c_str());
  BodySink sink{&hop.body, routing.responseLimitBytes};

  lib.easySetopt(curl, CURLOPT_URL, url.c_str());
  lib.easySetopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  lib.easySetopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  lib.easySetopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  lib.easySetopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  lib.easySetopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!routing.caFile.empty()) lib.easySetopt(curl, CURLOPT_CAINFO, routing.caFile.c_str());
  if (connectTo) lib.easySetopt(curl, CURLOPT_CONNECT_TO, connectTo);
  lib.easySetopt(curl, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  lib.easySetopt(curl, CURLOPT_TIMEOUT_MS, timeLeftMs);
  lib.easySetopt(curl, CURLOPT_USERAGENT, kUserAgent);
  lib.easySetopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip");
  lib.easySetopt(curl, CURLOPT_HTTPHEADER, headers);
  lib.easySetopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(routing.responseLimitBytes));
  lib.easySetopt(curl, CURLOPT_WRITEFUNCTION, CollectBody);
  lib.easySetopt(curl, CURLOPT_WRITEDATA, &sink);
  if (method == "POST") {
    lib.easySetopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
    lib.easySetopt(curl, CURLOPT_POSTFIELDS, request.body.data());
  } else {
    lib.easySetopt(curl, CURLOPT_HTTPGET, 1L);
  }

  hop.code = lib.easyPerform(curl);
  if (hop.code == CURLE_OK) {
    lib.easyGetinfo(curl, CURLINFO_RESPONSE_CODE, &hop.status);
    char* location = nullptr;
    if (lib.easyGetinfo(curl, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
      hop.redirectUrl = location;
  }
  lib.easyCleanup(curl);
  lib.slistFreeAll(headers);
  lib.slistFreeAll(connectTo);
  return hop;
}

std::string HostOf(const std::string& url) {
  size_t end = url.find('/', 8);
  return AsciiLower(url.substr(8, end == std::string::npos ? std::string::npos : end - 8));
}

bool IsFollowedRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Sends the request and follows redirects ourselves, so that each target is
// checked against the allowed hosts before anything connects to it. As libcurl
// does when it follows, 301, 302 and 303 go on as GET, 307 and 308 repeat the POST,
// and credentials are not carried to the other host.
ProxyResult Exchange(const CurlLibrary& lib, const ProxyRequest& request) {
  ProxyResult result;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(routing.exchangeLimitMs);
  std::string url = request.url;
  std::string method = "POST";
  const std::string firstHost = HostOf(url);
  for (int hops = 0; hops <= kProxyRedirectLimit; ++hops) {
    long timeLeftMs =
        long(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    if (timeLeftMs <= 0) return {};
    Hop hop = SendOnce(lib, url, method, request, HostOf(url) != firstHost, timeLeftMs);
    if (hop.code != CURLE_OK) return {};
    if (!IsFollowedRedirect(hop.status) || hop.redirectUrl.empty()) return {hop.status, std::move(hop.body)};
    if (!IsAllowedProxyUrl(hop.redirectUrl)) return {};
    if (hop.status != 307 && hop.status != 308) method = "GET";
    url = hop.redirectUrl;
  }
  return result;  // too many redirects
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
  if (AsciiLower(url.substr(0, 8)) != "https://") return false;
  std::string host = HostOf(url);
  return host == AsciiLower(QUORIN_GATEWAY_API_HOST) || host == AsciiLower(QUORIN_GATEWAY_DOMAIN);
}

std::string ProxyAnswerScript(const std::string& requestId, const std::string& description) {
  ProxyResult result;
  ProxyRequest request = ReadProxyRequest(description);
  if (request.method == "POST" && IsAllowedProxyUrl(request.url) && HeadersAreSafe(request)) {
    if (const CurlLibrary* curl = Curl()) result = Exchange(*curl, request);
  }
  result.body.resize(ValidUtf8Length(result.body));
  return HttpReply(requestId, result.status, result.body);
}

void SetProxyTestRouting(const ProxyTestRouting& testRouting) { routing = testRouting; }
