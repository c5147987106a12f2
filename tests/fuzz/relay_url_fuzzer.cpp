// The relay's address check against libcurl's own URL parser. Whatever text the
// check lets through must be, as libcurl reads it for the transfer, an https address
// of one of the two gateway hosts with no user, password or login options and the
// default port. A text that libcurl refuses is never sent anywhere, so the check may
// let it through.
#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bridge/proxy.h"
#include "build_config.h"

namespace {

// The same parse that libcurl runs on CURLOPT_URL before it connects: a scheme is
// guessed when missing, and unknown schemes are parsed rather than refused.
constexpr unsigned kTransferParseFlags = CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME;

std::string Part(CURLU* url, CURLUPart which, CURLUcode* code) {
  char* text = nullptr;
  *code = curl_url_get(url, which, &text, 0);
  std::string value = text ? text : "";
  curl_free(text);
  return value;
}

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

[[noreturn]] void Finding(const std::string& url, const char* what, const std::string& seen) {
  std::fprintf(stderr, "accepted \"%s\": %s \"%s\"\n", url.c_str(), what, seen.c_str());
  std::abort();
}

// Checks what libcurl would connect to for an address the relay accepted.
void CheckAccepted(const std::string& url) {
  CURLU* parsed = curl_url();
  if (!parsed) std::abort();
  // The transfer is given the address as a C string: it ends at the first NUL.
  CURLUcode code = curl_url_set(parsed, CURLUPART_URL, url.c_str(), kTransferParseFlags);
  if (code == CURLUE_OK) {
    std::string scheme = Part(parsed, CURLUPART_SCHEME, &code);
    if (code != CURLUE_OK || Lower(scheme) != "https") Finding(url, "scheme", scheme);
    std::string host = Part(parsed, CURLUPART_HOST, &code);
    std::string lowerHost = Lower(host);
    if (code != CURLUE_OK ||
        (lowerHost != Lower(QUORIN_GATEWAY_API_HOST) && lowerHost != Lower(QUORIN_GATEWAY_DOMAIN)))
      Finding(url, "host", host);
    std::string port = Part(parsed, CURLUPART_PORT, &code);
    if (code != CURLUE_NO_PORT && !(code == CURLUE_OK && port == "443")) Finding(url, "port", port);
    std::string user = Part(parsed, CURLUPART_USER, &code);
    if (code != CURLUE_NO_USER) Finding(url, "user", user);
    std::string password = Part(parsed, CURLUPART_PASSWORD, &code);
    if (code != CURLUE_NO_PASSWORD) Finding(url, "password", password);
    std::string options = Part(parsed, CURLUPART_OPTIONS, &code);
    if (code != CURLUE_NO_OPTIONS) Finding(url, "login options", options);
    std::string zone = Part(parsed, CURLUPART_ZONEID, &code);
    if (code != CURLUE_NO_ZONEID) Finding(url, "zone", zone);
  }
  curl_url_cleanup(parsed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string url(reinterpret_cast<const char*>(data), size);
  if (bridge::IsAllowedProxyUrl(url)) CheckAccepted(url);
  // A redirect target reaches the check as libcurl's absolute form of the Location
  // header; that form must hold to the same rule.
  CURLU* base = curl_url();
  if (!base) return 0;
  std::string start = std::string("https://") + QUORIN_GATEWAY_API_HOST + "/v1/messages";
  char* resolved = nullptr;
  if (curl_url_set(base, CURLUPART_URL, start.c_str(), kTransferParseFlags) == CURLUE_OK &&
      curl_url_set(base, CURLUPART_URL, url.c_str(), kTransferParseFlags) == CURLUE_OK &&
      curl_url_get(base, CURLUPART_URL, &resolved, 0) == CURLUE_OK && resolved) {
    std::string target = resolved;
    if (bridge::IsAllowedProxyUrl(target)) CheckAccepted(target);
  }
  curl_free(resolved);
  curl_url_cleanup(base);
  return 0;
}
