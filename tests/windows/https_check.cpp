// HTTPS exchanges through WinHTTP under Wine against a real TLS server on loopback
// (tests/windows/https_check.sh starts it, serving a folder): its certificate is
// signed by a test authority for the gateway's names, and verification stays on.
#include <gtest/gtest.h>

#include <string>

#include "build_config.h"
#include "platform/https.h"
#include "platform/os.h"

namespace {

const std::string ApiHost = QUORIN_GATEWAY_API_HOST;

// The folder of certificates comes from QUORIN_TEST_PKI at each call, so the variable must be set
// before a test builds its request.
std::string Pki(const std::string& file) { return platform::OsGetEnvironment("QUORIN_TEST_PKI") + "/" + file; }

platform::HttpsRequest Get(const std::string& host, const std::string& path, const std::string& caFile,
                 const std::string& port = platform::OsGetEnvironment("QUORIN_TLS_PORT")) {
  platform::HttpsRequest request;
  request.method = "GET";
  request.url = "https://" + host + path;
  request.routing.connectTo = {host + ":443:127.0.0.1:" + port};
  request.routing.caFile = caFile;
  request.connectLimitMs = 10000;
  request.exchangeLimitMs = 20000;
  return request;
}

TEST(HttpsExchange, AnswersFromAVerifiedServer) {
  // Stops here with a hint when the server's port is not set, since the exchange below could then
  // fail only in a confusing way.
  ASSERT_FALSE(platform::OsGetEnvironment("QUORIN_TLS_PORT").empty()) << "run through https_check.sh";
  platform::HttpsResult result = platform::HttpsExchange(Get(ApiHost, "/hello.txt", Pki("test-ca.pem")));
  EXPECT_EQ(result.failure, platform::HttpsFailure::None);
  EXPECT_EQ(result.status, 200);
  EXPECT_EQ(result.body, "hello");
}

TEST(HttpsExchange, FailuresAreNamed) {
  platform::HttpsRequest tooLarge = Get(ApiHost, "/big.txt", Pki("test-ca.pem"));
  tooLarge.responseLimitBytes = 1000;
  platform::HttpsRequest plain = Get(ApiHost, "/hello.txt", Pki("test-ca.pem"));
  plain.url = "http://" + ApiHost + "/hello.txt";
  platform::HttpsRequest badHeader = Get(ApiHost, "/hello.txt", Pki("test-ca.pem"));
  badHeader.headers = {{"X-Note", "a\r\nHost: evil.example"}};
  // Each case departs from the working request in one respect, so the expected failure has one
  // cause. The last one passes port "1" in place of the server's.
  struct Case {
    const char* label;
    platform::HttpsRequest request;
    platform::HttpsFailure failure;
  } cases[] = {
      {"the system's authorities do not know the test one", Get(ApiHost, "/hello.txt", ""), platform::HttpsFailure::Tls},
      {"another authority", Get(ApiHost, "/hello.txt", Pki("other-ca.pem")), platform::HttpsFailure::Tls},
      {"a name the certificate is not for", Get("other.example", "/hello.txt", Pki("test-ca.pem")), platform::HttpsFailure::Tls},
      {"over the response bound", tooLarge, platform::HttpsFailure::TooLarge},
      {"not https", plain, platform::HttpsFailure::Refused},
      {"a header that would add a line", badHeader, platform::HttpsFailure::Refused},
      {"nobody listens", Get(ApiHost, "/hello.txt", Pki("test-ca.pem"), "1"), platform::HttpsFailure::Connect},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    platform::HttpsResult result = platform::HttpsExchange(c.request);
    EXPECT_EQ(int(result.failure), int(c.failure));
    // A failed exchange must hand over nothing of the answer: even over the response bound, status
    // stays 0 and the body empty.
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.body, "");
  }
}

TEST(HttpsExchange, AbandonedExchangeEnds) {
  // The flag is already set when the exchange starts, and it outlives the call that reads it
  // through the pointer.
  std::atomic<bool> abandon{true};
  platform::HttpsRequest request = Get(ApiHost, "/hello.txt", Pki("test-ca.pem"));
  request.abandon = &abandon;
  platform::HttpsResult result = platform::HttpsExchange(request);
  // Both outcomes pass: what is checked is that the call returns, and with no other kind of
  // failure.
  EXPECT_TRUE(result.failure == platform::HttpsFailure::Abandoned || result.failure == platform::HttpsFailure::None);
}

}  // namespace
