// The relay against a direct libcurl POST to the same local TLS server: each side
// makes a fresh connection per request with the same TLS verification, as the relay
// does; the two are measured alternately, 200 rounds, and their medians compared.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bridge/proxy.h"
#include "build_config.h"
#include "tests/support/proxy_tls_server.h"

namespace {

// Rounds that count; the warm-up rounds come on top.
constexpr int kRounds = 200;
const std::string kBody = "{\"to\":\"+989120000000\",\"text\":\"Your code is 4711\"}";

// Stores blanks instead of the received bytes, so the body still grows as a real one would. It
// must return the full byte count, since libcurl treats a smaller one as a write error and aborts
// the transfer.
size_t Discard(char*, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(size * count, ' ');
  return size * count;
}

// Returns the HTTP status, or 0 when the transfer failed. A new handle per call means no
// connection is left to reuse. The caller keeps ownership of `connectTo`.
long DirectPost(const std::string& url, curl_slist* connectTo, const std::string& caFile) {
  CURL* curl = curl_easy_init();
  std::string body;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CONNECT_TO, connectTo);
  curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "Mozilla/5.0 Gecko/41.0 Firefox/41.0");
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(kBody.size()));
  // libcurl keeps only this pointer and does not copy the data, which is fine for a constant that
  // outlives the transfer.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, kBody.data());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  long status = 0;
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  curl_slist_free_all(headers);
  return status;
}

// Takes a copy, so sorting leaves the caller's samples in order. For 200 values it averages those
// at 100 and 99; for an odd count both indexes are the same. The list must not be empty.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return (values[values.size() / 2] + values[(values.size() - 1) / 2]) / 2;
}

}  // namespace

int main() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  TlsTestServer server(ProxyTestPkiFile("gateway.pem"), ProxyTestPkiFile("gateway.key"));
  if (!server.ok()) {
    std::fprintf(stderr, "the TLS test server did not start\n");
    return 1;
  }
  // Sends connections for the gateway's host and port 443 to the local server, while the URL, and
  // so the name checked in the certificate, stays the gateway's.
  const std::string entry = std::string(QUORIN_GATEWAY_API_HOST) + ":443:127.0.0.1:" + std::to_string(server.port());
  const std::string caFile = ProxyTestPkiFile("test-ca.pem");
  bridge::detail::ProxyTestRouting routing;
  routing.connectTo = {entry};
  routing.caFile = caFile;
  bridge::detail::SetProxyTestRouting(routing);
  curl_slist* connectTo = curl_slist_append(nullptr, entry.c_str());

  const std::string url = "https://" + std::string(QUORIN_GATEWAY_API_HOST) + "/status/200";
  // The body here is kBody escaped once more as a JSON string, so both sides post the same bytes;
  // change the two together.
  const std::string description =
      "{\"url\":\"" + url + "\",\"method\":\"POST\",\"body\":" + "\"{\\\"to\\\":\\\"+989120000000\\\"," +
      "\\\"text\\\":\\\"Your code is 4711\\\"}\",\"headers\":{\"Content-Type\":\"application/json\"}}";

  // The relay's answer is checked only here, before timing; inside the loop it is ignored, while
  // the direct status is checked in every round.
  if (bridge::ProxyAnswerScript("bench", description).find(",200,'") == std::string::npos) {
    std::fprintf(stderr, "the relay did not reach the server\n");
    return 1;
  }

  using Clock = std::chrono::steady_clock;
  std::vector<double> relay, direct;
  for (int round = 0; round < kRounds + 5; ++round) {
    auto start = Clock::now();
    bridge::ProxyAnswerScript("bench", description);
    // One reading ends the relay's span and starts the direct one, so nothing between them goes
    // uncounted.
    auto middle = Clock::now();
    long status = DirectPost(url, connectTo, caFile);
    auto end = Clock::now();
    if (status != 200) {
      std::fprintf(stderr, "direct POST answered %ld\n", status);
      return 1;
    }
    if (round < 5) continue;  // warm-up
    relay.push_back(std::chrono::duration<double, std::milli>(middle - start).count());
    direct.push_back(std::chrono::duration<double, std::milli>(end - middle).count());
  }
  curl_slist_free_all(connectTo);
  std::printf("relayed small POST:   median %.3f ms of %d\n", Median(relay), kRounds);
  std::printf("direct libcurl POST:  median %.3f ms of %d\n", Median(direct), kRounds);
  // Above 1 the relay is slower. The target is only printed: missing it does not change the exit
  // status.
  std::printf("ratio relay/direct:   %.3f (target <= 1.1)\n", Median(relay) / Median(direct));
  return 0;
}
