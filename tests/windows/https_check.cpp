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

std::string Pki(const std::string& file) { return OsGetEnvironment("QUORIN_TEST_PKI") + "/" + file; }

HttpsRequest Get(const std::string& host, const std::string& path, const std::string& caFile,
                 const std::string& port = OsGetEnvironment("QUORIN_TLS_PORT")) {
  HttpsRequest request;
  request.method = "GET";
  request.url = "https://" + host + path;
  request.routing.connectTo = {host + ":443:127.0.0.1:" + port};
  request.routing.caFile = caFile;
  request.connectLimitMs = 10000;
  request.exchangeLimitMs = 20000;
  return request;
}

TEST(HttpsExchange, AnswersFromAVerifiedServer) {
  ASSERT_FALSE(OsGetEnvironment("QUORIN_TLS_PORT").empty()) << "run through https_check.sh";
  HttpsResult result = HttpsExchange(Get(ApiHost, "/hello.txt", Pki("test-ca.pem")));
  EXPECT_EQ(result.failure, HttpsFailure::None);
  EXPECT_EQ(result.status, 200);
  EXPECT_EQ(result.body, "hello");
}

TEST(HttpsExchange, FailuresAreNamed) {
  HttpsRequest tooLarge = Get(ApiHost, "/big.txt", Pki("test-ca.pem"));
  tooLarge.responseLimitBytes = 1000;
  HttpsRequest plain = Get(ApiHost, "/hello.txt", Pki("test-ca.pem"));
  plain.url = "http://" + ApiHost + "/hello.txt";
  HttpsRequest badHeader = Get(ApiHost, "/hello.txt", Pki("test-ca.pem"));
  badHeader.headers = {{"X-Note", "a\r\nHost: evil.example"}};
  struct Case {
    const char* label;
    HttpsRequest request;
    HttpsFailure failure;
  } cases[] = {
      {"the system's authorities do not know the test one", Get(ApiHost, "/hello.txt", ""), HttpsFailure::Tls},
      {"another authority", Get(ApiHost, "/hello.txt", Pki("other-ca.pem")), HttpsFailure::Tls},
      {"a name the certificate is not for", Get("other.example", "/hello.txt", Pki("test-ca.pem")), HttpsFailure::Tls},
      {"over the response bound", tooLarge, HttpsFailure::TooLarge},
      {"not https", plain, HttpsFailure::Refused},
      {"a header that would add a line", badHeader, HttpsFailure::Refused},
      {"nobody listens", Get(ApiHost, "/hello.txt", Pki("test-ca.pem"), "1"), HttpsFailure::Connect},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    HttpsResult result = HttpsExchange(c.request);
    EXPECT_EQ(int(result.failure), int(c.failure));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.body, "");
  }
}

TEST(HttpsExchange, AbandonedExchangeEnds) {
  std::atomic<bool> abandon{true};
  HttpsRequest request = Get(ApiHost, "/hello.txt", Pki("test-ca.pem"));
  request.abandon = &abandon;
  HttpsResult result = HttpsExchange(request);
  EXPECT_TRUE(result.failure == HttpsFailure::Abandoned || result.failure == HttpsFailure::None);
}

}  // namespace
