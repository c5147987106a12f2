// One HTTPS exchange through libcurl.
#include "platform/https.h"
#include "platform/common/https_request.h"

#include "base/text.h"
#include "platform/curl/curl_library.h"

namespace platform {

namespace {

// The body never grows past the limit, so limit minus size in CollectBody cannot wrap below zero.
struct BodySink {
  std::string* body;
  size_t limit;
  bool overflowed = false;
};

// Returning fewer bytes than were offered makes libcurl stop the transfer. With a limit of 100 and
// 90 bytes held, a chunk of 10 is appended and one of 11 is refused whole.
size_t CollectBody(char* data, size_t size, size_t count, void* context) {
  auto* sink = static_cast<BodySink*>(context);
  size_t bytes = size * count;
  if (bytes > sink->limit - sink->body->size()) {  // over the bound: the transfer fails
    sink->overflowed = true;
    return 0;
  }
  sink->body->append(data, bytes);
  return bytes;
}

// libcurl calls this during the transfer, and a nonzero result ends it with
// CURLE_ABORTED_BY_CALLBACK, which FailureOf reports as Abandoned. Without a flag the exchange
// cannot be abandoned.
int CheckAbandoned(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* abandon = static_cast<const std::atomic<bool>*>(context);
  return abandon && abandon->load() ? 1 : 0;
}

// Header names are compared without regard to case, so a caller's "content-type" counts as
// "Content-Type".
bool HasHeader(const HttpsRequest& request, const std::string& name) {
  for (const HttpsHeader& header : request.headers)
    if (base::AsciiLower(header.name) == base::AsciiLower(name)) return true;
  return false;
}

// Builds the list that HttpsExchange hands to libcurl and frees afterwards. slistAppend copies
// each line, so the temporary strings may go at once.
curl_slist* HeaderLines(const CurlLibrary& lib, const HttpsRequest& request) {
  curl_slist* lines = nullptr;
  for (const HttpsHeader& header : request.headers) {
    // libcurl leaves out a header written "Name:" (blanks after the colon too);
    // "Name;" sends it with an empty value.
    bool blank = header.value.find_first_not_of(" \t") == std::string::npos;
    std::string line = blank ? header.name + ";" : header.name + ": " + header.value;
    lines = lib.slistAppend(lines, line.c_str());
  }
  // libcurl's own defaults for these are left out unless the caller sets them.
  for (const char* own : {"Accept", "Content-Type", "Expect"})
    if (!HasHeader(request, own)) lines = lib.slistAppend(lines, (std::string(own) + ":").c_str());
  return lines;
}

HttpsFailure FailureOf(CURLcode code, const BodySink& sink) {
  // Checked first, so an overflow is TooLarge whatever code libcurl gives for the stopped
  // transfer.
  if (sink.overflowed) return HttpsFailure::TooLarge;
  switch (code) {
    case CURLE_OK: return HttpsFailure::None;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT: return HttpsFailure::Refused;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT: return HttpsFailure::Connect;
    case CURLE_OPERATION_TIMEDOUT: return HttpsFailure::TimedOut;
    case CURLE_FILESIZE_EXCEEDED:
    case CURLE_WRITE_ERROR: return HttpsFailure::TooLarge;
    case CURLE_ABORTED_BY_CALLBACK: return HttpsFailure::Abandoned;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE: return HttpsFailure::Tls;
    default: return HttpsFailure::Broken;
  }
}

void SetRequestOptions(const CurlLibrary& lib, CURL* curl, const HttpsRequest& request) {
  lib.easySetopt(curl, CURLOPT_URL, request.url.c_str());
  lib.easySetopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  lib.easySetopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // Redirects are not followed; HttpsExchange reports their target in redirectTo instead.
  lib.easySetopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  lib.easySetopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 requires the certificate to match the host name.
  lib.easySetopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!request.routing.caFile.empty()) lib.easySetopt(curl, CURLOPT_CAINFO, request.routing.caFile.c_str());
  // No signals: the exchange runs on a worker among other threads.
  lib.easySetopt(curl, CURLOPT_NOSIGNAL, 1L);
  lib.easySetopt(curl, CURLOPT_CONNECTTIMEOUT_MS, request.connectLimitMs);
  lib.easySetopt(curl, CURLOPT_TIMEOUT_MS, request.exchangeLimitMs);
  lib.easySetopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip");
  // This stops a body whose announced length is over the limit; CollectBody catches one that
  // announces none or grows past it when unpacked.
  lib.easySetopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(request.responseLimitBytes));
  // Without this libcurl never calls CheckAbandoned.
  lib.easySetopt(curl, CURLOPT_NOPROGRESS, 0L);
  lib.easySetopt(curl, CURLOPT_XFERINFOFUNCTION, CheckAbandoned);
  lib.easySetopt(curl, CURLOPT_XFERINFODATA, request.abandon);
  if (request.method == "POST") {
    lib.easySetopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
    // libcurl keeps this pointer without copying, so the request must stay unchanged until
    // easyPerform returns. The size set above lets the body hold NUL bytes.
    lib.easySetopt(curl, CURLOPT_POSTFIELDS, request.body.data());
  } else {
    lib.easySetopt(curl, CURLOPT_HTTPGET, 1L);
  }
}

}  // namespace

// Blocks until the exchange ends. The failure is set ahead of each check, so an early return
// already carries its reason. None means only that the transfer finished: a 404 still gives None,
// with 404 in status.
HttpsResult HttpsExchange(const HttpsRequest& request) {
  HttpsResult result;
  const CurlLibrary* lib = Curl();
  if (!lib) return result;
  result.failure = HttpsFailure::Refused;
  if (!HttpsRequestIsSendable(request)) return result;
  result.failure = HttpsFailure::Unavailable;
  CURL* curl = lib->easyInit();
  if (!curl) return result;
  curl_slist* headers = HeaderLines(*lib, request);
  curl_slist* connectTo = nullptr;
  for (const std::string& entry : request.routing.connectTo) connectTo = lib->slistAppend(connectTo, entry.c_str());
  std::string body;
  BodySink sink{&body, request.responseLimitBytes};
  SetRequestOptions(*lib, curl, request);
  // libcurl does not copy the list, so it is freed only after the transfer.
  lib->easySetopt(curl, CURLOPT_HTTPHEADER, headers);
  if (connectTo) lib->easySetopt(curl, CURLOPT_CONNECT_TO, connectTo);
  lib->easySetopt(curl, CURLOPT_WRITEFUNCTION, CollectBody);
  lib->easySetopt(curl, CURLOPT_WRITEDATA, &sink);

  CURLcode code = lib->easyPerform(curl);
  result.failure = FailureOf(code, sink);
  if (result.failure == HttpsFailure::None) {
    lib->easyGetinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    // Moved only on success, so a broken transfer hands out no partial body.
    result.body = std::move(body);
    // The address belongs to the curl handle and must be read before easyCleanup.
    char* location = nullptr;
    if (lib->easyGetinfo(curl, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) result.redirectTo = location;
  }
  lib->easyCleanup(curl);
  lib->slistFreeAll(headers);
  // Freeing a null list does nothing, so an exchange without connectTo entries needs no check.
  lib->slistFreeAll(connectTo);
  return result;
}

}  // namespace platform
