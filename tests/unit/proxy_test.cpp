// The HTTPS relay against a real local TLS server whose certificate a test
// authority signs for the gateway's names; verification stays on.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "base/quit.h"
#include "base/text.h"
#include "bridge/dispatcher.h"
#include "bridge/proxy.h"
#include "bridge/replies.h"
#include "server/http_server.h"
#include "platform/https.h"
#include "platform/fake/fake_platform.h"
#include "build_config.h"
#include "tests/support/proxy_tls_server.h"

namespace {

// The only two hosts the relay may reach, both taken from the build configuration. The tests build
// their addresses, routes and look-alikes from them, so another gateway needs no change here.
const std::string kApiHost = QUORIN_GATEWAY_API_HOST;
const std::string kDomain = QUORIN_GATEWAY_DOMAIN;

// One answer script taken apart. The status starts at -1 because 0 is a real value, the relay's
// answer to a request it refused or could not complete; -1 means the script was never read that
// far.
struct Answer {
  bool wellFormed = false;
  std::string id;
  long status = -1;
  std::string body;
};

// Reads a single-quoted script string starting at `at` (just after the quote),
// undoing the escapes a script engine would; moves `at` past the closing quote.
bool ReadQuoted(const std::string& script, size_t& at, std::string& text) {
  // Going past the end without a closing quote returns false, so a string cut short is not taken
  // for a complete one.
  for (; at < script.size(); ++at) {
    char c = script[at];
    if (c == '\'') {
      ++at;
      return true;
    }
    if (c == '\r' || c == '\n') return false;  // a raw line break ends a script string badly
    if (c != '\\') {
      text += c;
      continue;
    }
    // A backslash as the last character has nothing to escape, and stopping here also keeps the
    // next read inside the script.
    if (++at == script.size()) return false;
    char escaped = script[at];
    text += escaped == 'n' ? '\n' : escaped == 'r' ? '\r' : escaped == 't' ? '\t' : escaped;
  }
  return false;
}

// Takes "window.cvHttp && cvHttp('<id>',<status>,'<body>');" apart.
Answer ReadAnswer(const std::string& script) {
  Answer answer;
  const std::string head = "window.cvHttp && cvHttp('";
  if (script.rfind(head, 0) != 0) return answer;
  size_t at = head.size();
  // Reading script[at] is fine even when the script ends right after the id: at the position
  // size() a std::string yields a null character, which is not a comma.
  if (!ReadQuoted(script, at, answer.id) || script[at] != ',') return answer;
  // The status has no quotes, so it runs up to the comma and quote that open the body. In
  // cvHttp('a',200,'x'); the text between the two commas is "200".
  size_t comma = script.find(",'", at + 1);
  if (comma == std::string::npos) return answer;
  answer.status = std::stol(script.substr(at + 1, comma - at - 1));
  at = comma + 2;
  if (!ReadQuoted(script, at, answer.body)) return answer;
  // Comparing the whole remainder means that nothing may follow the call. A body that broke out of
  // its quotes, or a second statement after the call, leaves wellFormed false.
  answer.wellFormed = script.substr(at) == ");";
  return answer;
}

// Builds the JSON text a page passes for one request. Going through the JSON library matters,
// since bodies and header values with quotes or line breaks must reach the relay as data. Tests of
// malformed descriptions write their text by hand instead.
std::string Describe(const std::string& url, const std::string& method = "POST", const std::string& body = "",
                     const nlohmann::json& headers = nlohmann::json::object()) {
  return nlohmann::json{{"url", url}, {"method", method}, {"body", body}, {"headers", headers}}.dump();
}

std::string Api(const std::string& path) { return "https://" + kApiHost + path; }

// A bridge call is JSON inside JSON: the words become an array, and its text becomes the only
// element of an outer array. {"end"} turns into ["[\"end\"]"].
std::string CallText(const std::vector<std::string>& words) {
  return nlohmann::json::array({nlohmann::json(words).dump()}).dump();
}

// Sends requests through the relay to a TLS server on the loopback address, with the certificate
// still checked, against the test authority. The routing is shared by the whole process, so it is
// set for each test and cleared afterwards; a test that needs other limits or another server calls
// Route again, which replaces the settings as a whole.
class ProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without a listening server there is no port to route to, so the test stops here.
    ASSERT_TRUE(server_.ok());
    Route(server_.port(), ProxyTestPkiFile("test-ca.pem"));
  }
  void TearDown() override { bridge::detail::SetProxyTestRouting({}); }

  // Every name a test uses, the refused look-alikes included, reaches the server,
  // so a request that went out would be seen.
  void Route(int port, const std::string& caFile, long exchangeLimitMs = 30000, size_t responseLimit = 1 << 20) {
    bridge::detail::ProxyTestRouting routing;
    for (const std::string& host : {kApiHost, kDomain, "evil" + kApiHost, kApiHost + ".evil.test",
                                    kApiHost + ".", std::string("evil.test")})
      routing.connectTo.push_back(host + ":443:127.0.0.1:" + std::to_string(port));
    routing.caFile = caFile;
    // A limit of 30 seconds and one mebibyte is wide enough for ordinary tests. The tests about
    // limits pass small ones.
    routing.exchangeLimitMs = exchangeLimitMs;
    routing.responseLimitBytes = responseLimit;
    bridge::detail::SetProxyTestRouting(routing);
  }

  // Runs the request to its end on the calling thread and returns the parsed script. The check for
  // a well-formed script sits here, so refused and failed requests have to produce a proper answer
  // too.
  Answer Send(const std::string& description, const std::string& id = "r1") {
    Answer answer = ReadAnswer(bridge::ProxyAnswerScript(id, description));
    EXPECT_TRUE(answer.wellFormed);
    return answer;
  }

  TlsTestServer server_{ProxyTestPkiFile("gateway.pem"), ProxyTestPkiFile("gateway.key")};
};

// The host must match one of the two names as a whole, ignoring case. A user name, a port, a
// trailing dot or another label on either side makes it a different host, and even the standard
// port 443 is refused when written out. An address may end after the host, but a query or fragment
// directly behind it is refused.
TEST(ProxyUrlTest, OnlyHttpsToAnAllowedHostExactly) {
  struct Case {
    std::string url;
    bool allowed;
  } cases[] = {
      {"https://" + kApiHost + "/v1/send", true},
      {"https://" + kDomain + "/", true},
      {"HTTPS://" + base::AsciiUpper(kApiHost) + "/x", true},
      {"https://" + kApiHost, true},
      {"http://" + kApiHost + "/x", false},
      {"https://" + kApiHost + ":443/x", false},
      {"https://user@" + kApiHost + "/x", false},
      {"https://evil" + kApiHost + "/x", false},
      {"https://" + kApiHost + ".evil.test/x", false},
      {"https://x." + kDomain + "/x", false},
      {"https://" + kApiHost + "./x", false},
      {"https://" + kApiHost + "?q=1", false},
      {"https://" + kApiHost + "#top", false},
      {"https://", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(bridge::IsAllowedProxyUrl(c.url), c.allowed) << c.url;
}

// An error status is an answer and not a failure: the page gets the number and the body, and only
// a request without an answer reports 0. The quote and the backslash in the body also pass through
// the escaping.
TEST_F(ProxyTest, ErrorStatusesComeBackWithTheirBodies) {
  for (int status : {401, 500}) {
    Answer answer = Send(Describe(Api("/status/" + std::to_string(status))));
    EXPECT_EQ(answer.status, status);
    EXPECT_EQ(answer.body, "status " + std::to_string(status) + ": it's \\ here");
  }
}

TEST_F(ProxyTest, QuotesBackslashesAndLineBreaksReachThePageIntact) {
  // The id comes from the page and is written into the script, so it needs the same escaping as
  // the body. The backslash at the end is the hardest case: left as it is, it would escape the
  // closing quote.
  const std::string id = "id 'one' \\ two\r\nthree\tfour\\";
  Answer answer = Send(Describe(Api("/tricky")), id);
  EXPECT_EQ(answer.id, id);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "it's a \\'quoted\\' line\r\nnext\nline\tend\\");
}

TEST_F(ProxyTest, RefusedRequestsAnswerZeroAndSendNothing) {
  const std::string echo = "/echo";
  const std::string refused[] = {
      Describe(Api(echo), "GET"),
      Describe(Api(echo), ""),
      Describe("http://" + kApiHost + echo),
      Describe("https://" + kApiHost + ":443" + echo),
      Describe("https://user@" + kApiHost + echo),
      Describe("https://evil" + kApiHost + echo),
      Describe("https://" + kApiHost + ".evil.test" + echo),
      Describe("https://" + kApiHost + "." + echo),
      Describe(Api(echo), "POST", "", {{"X-Split", "a\r\nX-Injected: 1"}}),
      Describe(Api(echo), "POST", "", {{"X-Bad\nName", "a"}}),
      // Framing headers from the page: "Host" and "Content-Length: 0" with a body
      // would put a second request of the page's on the gateway connection.
      Describe(Api(echo), "POST", "DELETE /v1/admin HTTP/1.1\r\nHost: " + kApiHost + "\r\n\r\n",
               {{"Host", kApiHost}, {"Content-Length", "0"}}),
      "not json {",
      "",
      "[\"" + Api(echo) + "\"]",
      nlohmann::json{{"url", 5}, {"method", "POST"}}.dump(),
  };
  // Every header that frames the request or steers the connection is the relay's
  // own: each alone, as written and in other case, refuses the request.
  const std::pair<std::string, std::string> framing[] = {
      {"Host", kApiHost},         {"Content-Length", "5"},   {"Transfer-Encoding", "chunked"},
      {"TE", "trailers"},         {"Connection", "keep-alive"}, {"Upgrade", "h2c"},
      {"Expect", "100-continue"}, {"Proxy-Authorization", "Basic eDp5"}, {"Proxy-Connection", "keep-alive"},
  };
  // The framing headers are added in three spellings each, because header names ignore case and a
  // check of the exact spelling would let "host" or "HOST" through.
  std::vector<std::string> descriptions(std::begin(refused), std::end(refused));
  for (const auto& [name, value] : framing) {
    descriptions.push_back(Describe(Api(echo), "POST", "", {{name, value}}));
    descriptions.push_back(Describe(Api(echo), "POST", "", {{base::AsciiLower(name), value}}));
    descriptions.push_back(Describe(Api(echo), "POST", "", {{base::AsciiUpper(name), value}}));
  }
  for (const std::string& description : descriptions) {
    // A refusal still answers under the id it was asked with, so the page can match it to its
    // request.
    Answer answer = Send(description, "id-7");
    EXPECT_EQ(answer.id, "id-7") << description;
    EXPECT_EQ(answer.status, 0) << description;
    EXPECT_EQ(answer.body, "") << description;
  }
  // The look-alike hosts are routed to this server as well, so no connection at all shows that the
  // requests were stopped before the network and did not just fail on it.
  EXPECT_EQ(server_.connections(), 0);
}

TEST_F(ProxyTest, SendsThePostAsDescribed) {
  const std::string body = "{\"text\":\"سلام\"}";
  // Headers with an empty or blank value must still be sent, and a value that is a number must not
  // make the request fail. For these the test checks only that the name arrives, not how the value
  // is written.
  nlohmann::json headers = {{"Content-Type", "application/json"},
                            {"X-Empty", ""},
                            {"X-Blanks", "  "},
                            {"X-Tab", "\t"},
                            {"X-Number", 5}};
  // Scheme and host in upper case and the method in lower case are accepted. The server sees the
  // method as "POST".
  Answer answer = Send(Describe("HTTPS://" + base::AsciiUpper(kApiHost) + "/echo", "post", body, headers));
  ASSERT_EQ(answer.status, 200);
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string& head = requests[0].head;
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, body);
  // The length counts bytes, not characters: the Persian word takes two bytes for each letter, and
  // size() counts the same way.
  EXPECT_NE(head.find("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos);
  EXPECT_NE(head.find("\r\nContent-Type: application/json\r\n"), std::string::npos);
  for (const char* given : {"X-Empty", "X-Blanks", "X-Tab"})
    EXPECT_NE(head.find("\r\n" + std::string(given) + ":"), std::string::npos) << given;
  EXPECT_NE(head.find("\r\nX-Number:"), std::string::npos);
  EXPECT_NE(head.find("\r\nUser-Agent: Mozilla/5.0 Gecko/41.0 Firefox/41.0\r\n"), std::string::npos);
  EXPECT_NE(head.find("\r\nAccept-Encoding: gzip\r\n"), std::string::npos);
  EXPECT_EQ(head.find("\r\nAccept:"), std::string::npos);
  // The server echoes the head, an empty line and the body, so one comparison covers the request
  // as sent and the answer's way back through the escaping.
  EXPECT_EQ(answer.body, head + "\r\n" + body);

  // No content type is made up when the page sends none, and a host with no path is fine.
  Answer bare = Send(Describe("https://" + kDomain, "POST", "a=1"));
  // The 404 is the test server's answer for "/". It shows that the request went out, and that a
  // missing path was sent as "/".
  EXPECT_EQ(bare.status, 404);
  requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].path, "/");
  EXPECT_EQ(requests[1].head.find("Content-Type"), std::string::npos);
}

TEST_F(ProxyTest, EveryRequestGetsOneWellFormedAnswerScript) {
  // One description that leads to an exchange and one that cannot even be parsed, so both ways
  // through the relay must end in a single complete call.
  for (const std::string& description : {Describe(Api("/status/200")), std::string("not json")}) {
    platform::FakeReset();
    Answer answer = ReadAnswer(bridge::ProxyAnswerScript("one", description));
    EXPECT_TRUE(answer.wellFormed);
    EXPECT_EQ(answer.id, "one");
  }
}

// The relay itself asks for gzip, so it also has to unpack the answer; the page only ever sees the
// text.
TEST_F(ProxyTest, GzipResponseIsDecoded) {
  Answer answer = Send(Describe(Api("/gzip")));
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "decoded: it's gzip");
}

// The body stops being UTF-8 after "ok". The status stays 200 and the part before is kept, so a
// wrongly encoded answer is not treated as a failed request.
TEST_F(ProxyTest, BodyThatIsNotUtf8IsPassedOnAsFarAsItDecodes) {
  Answer answer = Send(Describe(Api("/latin1")));
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "ok");
}

TEST_F(ProxyTest, BodyIsCutBeforeTheFirstByteThatIsNotWellFormedUtf8) {
  // The server sends exactly the bytes given in hex in the path. The rows sit on the edges of
  // well-formed UTF-8: ED 9F BF is the last code point before the surrogates and passes, ED A0 80
  // is the first surrogate and is cut. A sequence counts only as a whole, so in E2 82 6F both
  // leading bytes are dropped along with what follows.
  struct Case {
    std::string hex;  // the body as sent
    std::string passed;
  } cases[] = {
      {"6f6b", "ok"},
      {"6f6bc3a9", "ok\xC3\xA9"},                  // U+00E9
      {"6f6be282ac", "ok\xE2\x82\xAC"},           // U+20AC
      {"6f6bf09f9880", "ok\xF0\x9F\x98\x80"},    // U+1F600
      {"6f6bed9fbf", "ok\xED\x9F\xBF"},           // U+D7FF, just below the surrogates
      {"6f6bee8080", "ok\xEE\x80\x80"},           // U+E000, just above them
      {"6f6bf48fbfbf", "ok\xF4\x8F\xBF\xBF"},    // U+10FFFF, the last code point
      {"6f6bc2806f6b", "ok\xC2\x80ok"},            // U+0080, the shortest two-byte form
      {"6f6bc0af", "ok"},                            // "/" written in two bytes
      {"6f6bc1bf", "ok"},                            // overlong two-byte form
      {"6f6be080af", "ok"},                          // overlong three-byte form
      {"6f6bf08080af", "ok"},                        // overlong four-byte form
      {"6f6beda080", "ok"},                          // U+D800, a surrogate
      {"6f6bedbfbf", "ok"},                          // U+DFFF, a surrogate
      {"6f6bf4908080", "ok"},                        // past U+10FFFF
      {"6f6b80", "ok"},                              // a continuation byte alone
      {"6f6bf8888080", "ok"},                        // a five-byte lead
      {"6f6bff", "ok"},
      {"6f6be282", "ok"},                            // cut short at the end
      {"6f6be2826f6b", "ok"},                        // cut short by a plain byte
      {"6f6bc3a9ff6f6b", "ok\xC3\xA9"},            // nothing after the first bad byte
  };
  for (const Case& c : cases) {
    Answer answer = Send(Describe(Api("/hex/" + c.hex)));
    EXPECT_EQ(answer.status, 200) << c.hex;
    EXPECT_EQ(answer.body, c.passed) << c.hex;
  }
}

// Each new address must pass the same check as the first, so a redirect to a foreign host, to
// plain http or to an address with a port or user ends with status 0. 307 and 308 repeat the POST
// with its body, while 302 and 303 turn it into a GET without one.
TEST_F(ProxyTest, RedirectsAreFollowedOnlyToAllowedHttpsHosts) {
  struct Case {
    std::string path;
    long status;
    std::string echoedRequestLine;  // of the followed request; "" when not followed
    bool otherHost = false;         // followed to the other allowed host
  } cases[] = {
      {"/redirect/302?https://evil.test/echo", 0, ""},
      {"/redirect/307?https://evil.test/echo", 0, ""},
      {"/redirect/302?http://" + kApiHost + "/echo", 0, ""},
      {"/redirect/302?https://" + kApiHost + ":443/echo", 0, ""},
      {"/redirect/302?https://user@" + kApiHost + "/echo", 0, ""},
      {"/redirect/307?https://" + kDomain + "/echo", 200, "POST /echo HTTP/1.1", true},
      {"/redirect/308?/echo", 200, "POST /echo HTTP/1.1"},
      {"/redirect/303?https://" + kApiHost + "/echo", 200, "GET /echo HTTP/1.1"},
      {"/redirect/302?/echo", 200, "GET /echo HTTP/1.1"},
      {"/loop", 0, ""},
  };
  for (const auto& c : cases) {
    // A server for each row makes its connection count start at zero, so the count belongs to this
    // redirect alone.
    TlsTestServer server(ProxyTestPkiFile("gateway.pem"), ProxyTestPkiFile("gateway.key"));
    Route(server.port(), ProxyTestPkiFile("test-ca.pem"));
    Answer answer =
        Send(Describe(Api(c.path), "POST", "payload",
                      {{"Authorization", "Bearer secret"}, {"Cookie", "session=secret"}, {"X-Kept", "1"}}));
    EXPECT_EQ(answer.status, c.status) << c.path;
    if (c.echoedRequestLine.empty()) {
      EXPECT_EQ(answer.body, "") << c.path;
      // A single connection means that only the redirect itself was fetched: evil.test is routed
      // to this server too, so following it would have been counted. The loop is left out because
      // it is followed some way before it is given up.
      if (c.path != "/loop") {
        EXPECT_EQ(server.connections(), 1) << c.path;
      }
      continue;
    }
    EXPECT_EQ(answer.body.rfind(c.echoedRequestLine + "\r\n", 0), 0u) << c.path << "\n" << answer.body;
    EXPECT_NE(answer.body.find("\r\nX-Kept: 1\r\n"), std::string::npos) << c.path;
    // The method expected after the redirect is read from the echoed request line, and the payload
    // must be there exactly when it is still a POST. X-Kept has to arrive in both cases, while
    // Authorization and Cookie are dropped when the redirect leads to the other host.
    bool post = c.echoedRequestLine.rfind("POST", 0) == 0;
    EXPECT_EQ(base::EndsWith(answer.body, "\r\n\r\npayload"), post) << c.path;
    // Credentials stay with the host they were meant for.
    EXPECT_EQ(answer.body.find("\r\nAuthorization: Bearer secret\r\n") != std::string::npos, !c.otherHost)
        << c.path;
    EXPECT_EQ(answer.body.find("\r\nCookie: session=secret\r\n") != std::string::npos, !c.otherHost) << c.path;
  }
}

TEST_F(ProxyTest, ExchangeAndResponseSizeAreBounded) {
  // The exchange may take one second and the body may have 1,000 bytes, so the hanging request
  // ends quickly and the sizes below fall right on the edge.
  Route(server_.port(), ProxyTestPkiFile("test-ca.pem"), 1000, 1000);
  Answer hung = Send(Describe(Api("/hang")));
  EXPECT_EQ(hung.status, 0);
  EXPECT_EQ(hung.body, "");

  Answer fits = Send(Describe(Api("/bytes/1000")));
  EXPECT_EQ(fits.status, 200);
  EXPECT_EQ(fits.body, std::string(1000, 'x'));

  // One byte over the limit loses the whole answer, status included. The page never gets a body
  // that was cut at the limit and looks complete.
  Answer tooBig = Send(Describe(Api("/bytes/1001")));
  EXPECT_EQ(tooBig.status, 0);
  EXPECT_EQ(tooBig.body, "");

  // A few dozen bytes on the wire that decode to 5,000: only the decoded size counts.
  Answer inflated = Send(Describe(Api("/gzip-bytes/5000")));
  EXPECT_EQ(inflated.status, 0);
  EXPECT_TRUE(inflated.body.empty()) << inflated.body.size() << " bytes passed on";
  Answer inflatedFits = Send(Describe(Api("/gzip-bytes/1000")));
  EXPECT_EQ(inflatedFits.status, 200);
  EXPECT_EQ(inflatedFits.body, std::string(1000, 'x'));
}

TEST_F(ProxyTest, CertificateAndHostNameAreVerified) {
  // The server and its certificate stay the same; only the authority trusted changes, so the
  // signature is the one reason to fail.
  Route(server_.port(), ProxyTestPkiFile("other-ca.pem"));
  EXPECT_EQ(Send(Describe(Api("/echo"))).status, 0);

  // The reverse case: the authority is the right one, but the certificate is made out for another
  // name.
  TlsTestServer wrongName(ProxyTestPkiFile("wrong-name.pem"), ProxyTestPkiFile("wrong-name.key"));
  ASSERT_TRUE(wrongName.ok());
  Route(wrongName.port(), ProxyTestPkiFile("test-ca.pem"));
  EXPECT_EQ(Send(Describe(Api("/echo"))).status, 0);
  // Both failures happen during the handshake, so no request, and nothing the page put in it,
  // reaches either server.
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_TRUE(wrongName.requests().empty());
}

// A loopback port that nothing listens on.
int ClosedLoopbackPort() {
  int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  // The port is left at zero, which lets the system choose a free one. getsockname then tells
  // which it was, and closing the socket leaves it without a listener.
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  close(probe);
  return ntohs(address.sin_port);
}

// The platform's exchange on its own: one request, no redirect followed, and each
// way of failing named.
TEST(HttpsExchangeTest, AnswersOrNamesTheFailure) {
  TlsTestServer server(ProxyTestPkiFile("gateway.pem"), ProxyTestPkiFile("gateway.key"));
  TlsTestServer wrongName(ProxyTestPkiFile("wrong-name.pem"), ProxyTestPkiFile("wrong-name.key"));
  ASSERT_TRUE(server.ok());
  ASSERT_TRUE(wrongName.ok());
  // Gives a request that would succeed as it stands; each case then changes one thing, so the
  // failure reported can come only from that. The small limits let the slow and the large case
  // fail quickly.
  auto request = [&](const std::string& path, int port) {
    platform::HttpsRequest request;
    request.url = Api(path);
    request.body = "b";
    request.exchangeLimitMs = 1000;
    request.responseLimitBytes = 100;
    request.routing.connectTo = {kApiHost + ":443:127.0.0.1:" + std::to_string(port)};
    request.routing.caFile = ProxyTestPkiFile("test-ca.pem");
    return request;
  };
  const int port = server.port();
  platform::HttpsRequest otherAuthority = request("/echo", port);
  otherAuthority.routing.caFile = ProxyTestPkiFile("other-ca.pem");
  platform::HttpsRequest plain = request("/echo", port);
  plain.url = "http://" + kApiHost + "/echo";
  platform::HttpsRequest splitHeader = request("/echo", port);
  // The line break would start a second header line. The exchange refuses it by itself,
  // independently of the relay's own check of the page's headers.
  splitHeader.headers = {{"X-A", "1\r\nX-B: 2"}};
  platform::HttpsRequest get = request("/echo", port);
  get.method = "GET";
  std::atomic<bool> abandoned{true};
  platform::HttpsRequest abandon = request("/hang", port);
  // The flag is already set when the exchange starts. With a limit of 60 seconds, a prompt end can
  // come only from the flag and not from the time running out.
  abandon.exchangeLimitMs = 60000;
  abandon.abandon = &abandoned;
  struct Case {
    std::string name;
    platform::HttpsRequest request;
    platform::HttpsFailure failure;
    long status;
    std::string redirectTo;
  } cases[] = {
      {"answer", request("/status/500", port), platform::HttpsFailure::None, 500, ""},
      {"get", get, platform::HttpsFailure::None, 200, ""},
      {"redirect not followed", request("/redirect/302?/echo", port), platform::HttpsFailure::None, 302, Api("/echo")},
      {"other authority", otherAuthority, platform::HttpsFailure::Tls, 0, ""},
      {"wrong name", request("/echo", wrongName.port()), platform::HttpsFailure::Tls, 0, ""},
      {"no https", plain, platform::HttpsFailure::Refused, 0, ""},
      {"header line break", splitHeader, platform::HttpsFailure::Refused, 0, ""},
      {"slow", request("/hang", port), platform::HttpsFailure::TimedOut, 0, ""},
      {"nobody listening", request("/echo", ClosedLoopbackPort()), platform::HttpsFailure::Connect, 0, ""},
      {"large", request("/bytes/101", port), platform::HttpsFailure::TooLarge, 0, ""},
      {"abandoned", abandon, platform::HttpsFailure::Abandoned, 0, ""},
  };
  // A failure comes with status 0, no body and no redirect address. An error status or a redirect
  // is no failure at this level: 500 is reported as it is, and 302 gives the target as a full
  // address for the caller to decide on.
  for (const Case& c : cases) {
    platform::HttpsResult result = platform::HttpsExchange(c.request);
    EXPECT_EQ(result.failure, c.failure) << c.name;
    EXPECT_EQ(result.status, c.status) << c.name;
    EXPECT_EQ(result.redirectTo, c.redirectTo) << c.name;
    if (c.failure != platform::HttpsFailure::None) {
      EXPECT_EQ(result.body, "") << c.name;
    }
  }
  auto requests = server.requests();
  // The exchanges run one after the other in the order of the table, so the second request seen is
  // the GET. Its body "b" must not have been sent.
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[1].method, "GET");
  EXPECT_EQ(requests[1].body, "");
  EXPECT_TRUE(wrongName.requests().empty());
}

// The user's proxy settings in the environment are honoured: a proxy that cannot be
// reached fails the exchange, unless the host is one that goes direct.
TEST(HttpsExchangeTest, ProxySettingsOfTheEnvironmentAreHonoured) {
  TlsTestServer server(ProxyTestPkiFile("gateway.pem"), ProxyTestPkiFile("gateway.key"));
  ASSERT_TRUE(server.ok());
  // A proxy address where nobody listens makes the use of the proxy visible: an exchange that goes
  // through it fails to connect, while one that goes direct succeeds.
  const std::string deadProxy = "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort());
  platform::HttpsRequest request;
  request.url = Api("/status/200");
  request.exchangeLimitMs = 5000;
  request.routing.connectTo = {kApiHost + ":443:127.0.0.1:" + std::to_string(server.port())};
  request.routing.caFile = ProxyTestPkiFile("test-ca.pem");
  struct Case {
    const char* noProxy;
    platform::HttpsFailure failure;
  } cases[] = {{"", platform::HttpsFailure::Connect}, {QUORIN_GATEWAY_API_HOST, platform::HttpsFailure::None}};
  for (const Case& c : cases) {
    // The variables belong to the whole process, so they are set just before the exchange and
    // removed right after it, ahead of the check, to keep them from reaching other exchanges.
    setenv("https_proxy", deadProxy.c_str(), 1);
    setenv("no_proxy", c.noProxy, 1);
    platform::HttpsResult result = platform::HttpsExchange(request);
    unsetenv("https_proxy");
    unsetenv("no_proxy");
    EXPECT_EQ(result.failure, c.failure) << c.noProxy;
  }
  // Only the row that names the gateway in no_proxy reached the server.
  EXPECT_EQ(server.requests().size(), 1u);
}

// Runs the main thread's work until `done` holds; false when it did not within the bound.
bool RunMainThreadUntil(const std::function<bool()>& done, int boundMs = 30000) {
  // The workers hand their answers to the main thread, which here is the test itself, so simply
  // sleeping would never deliver them. The condition is checked again after each slice of work,
  // and the steady clock keeps the bound correct if the system time is changed.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    platform::FakeRunMainThreadWork(100);
  }
  return true;
}

// The relay's workers behind the real dispatcher, on the fake window layer.
class RelayWorkersTest : public ProxyTest {
 protected:
  // The base class comes first, so the routing is in place before the bridge is bound. FakeReset
  // has to come before the window is opened, since it would remove it.
  void SetUp() override {
    ProxyTest::SetUp();
    platform::FakeReset();
    window_ = platform::OpenWindow(0, 0, 800, 600, "Quorin", platform::WindowOverlapped);
    view_ = platform::CreateWebView(window_, 0, 0, 800, 600);
    bridge::BridgeContext context;
    context.run.homeOrigin = kOrigin;
    context.run.servedPort = 8123;
    context.run.sessionToken = "0123456789ABCDEF0123456789ABCDEF";
    context.webView = view_;
    context.window = window_;
    context.windowTitle = "Quorin";
    bridge::BindBridge(context);
  }
  // The order matters. Held answers are released first so that no worker is left waiting for them,
  // then the workers are stopped, and only then is the routing they use cleared.
  void TearDown() override {
    server_.ReleaseHeld();
    EXPECT_TRUE(bridge::StopBridgeWork(10000));
    ProxyTest::TearDown();
  }

  // The answers the page got so far, in order.
  std::vector<Answer> PageAnswers() {
    // The fake records each script run in the view, so the answers are picked out by the way they
    // begin.
    std::vector<Answer> answers;
    for (const std::string& script : platform::Fake().scripts)
      if (script.rfind("window.cvHttp", 0) == 0) answers.push_back(ReadAnswer(script));
    return answers;
  }
  // Sends an "http" call the way a page does, with the origin the dispatcher was bound to. The
  // result is the direct reply to the call, which is empty for this kind; the answer itself comes
  // later as a script.
  std::vector<std::string> Call(const std::string& id, const std::string& path) {
    return bridge::AnswerBridgeCall(CallText({"http", id, Describe(Api(path))}), kOrigin);
  }

  static constexpr const char* kOrigin = "http://127.0.0.1:8123";
  platform::WindowHandle window_ = 0;
  platform::WebViewHandle view_ = 0;
};

TEST_F(RelayWorkersTest, TheCallReturnsAtOnceAndTheFastAnswerOvertakesTheSlowOne) {
  const std::thread::id mainThread = std::this_thread::get_id();
  std::vector<std::string> delivered;
  std::vector<std::thread::id> deliveredOn;
  // The vectors have no lock, because the relay calls this on the main thread only. The check of
  // the thread ids further down confirms it.
  auto record = [&](const std::string& script) {
    delivered.push_back(script);
    deliveredOn.push_back(std::this_thread::get_id());
  };
  // The server keeps back answers under /held/ until ReleaseHeld is called. The first request is
  // therefore certain to be unfinished when the second is answered, without relying on timing.
  bridge::StartProxyRequest("slow", Describe(Api("/held/slow")), record);
  bridge::StartProxyRequest("fast", Describe(Api("/status/200")), record);
  ASSERT_TRUE(RunMainThreadUntil([&] { return !delivered.empty(); }));
  EXPECT_EQ(ReadAnswer(delivered[0]).id, "fast");
  server_.ReleaseHeld();
  ASSERT_TRUE(RunMainThreadUntil([&] { return delivered.size() == 2; }));
  Answer slow = ReadAnswer(delivered[1]);
  EXPECT_TRUE(slow.wellFormed);
  EXPECT_EQ(slow.id, "slow");
  EXPECT_EQ(slow.status, 200);
  EXPECT_EQ(slow.body, "held slow");
  for (std::thread::id id : deliveredOn) EXPECT_EQ(id, mainThread);

  // Through the dispatcher: the "http" call itself answers nothing; the page gets
  // its one answer later.
  EXPECT_TRUE(Call("page", "/status/201").empty());
  ASSERT_TRUE(RunMainThreadUntil([&] { return PageAnswers().size() == 1; }));
  EXPECT_EQ(PageAnswers()[0].id, "page");
  EXPECT_EQ(PageAnswers()[0].status, 201);
}

TEST_F(RelayWorkersTest, AtMostFourExchangesRunAtOnceAndTheRestWait) {
  std::vector<std::string> ids;
  // Two more calls than there are workers, so some have to wait. Each still returns at once with
  // an empty reply.
  for (int i = 1; i <= bridge::kProxyWorkerLimit + 2; ++i) {
    ids.push_back("h" + std::to_string(i));
    EXPECT_TRUE(Call(ids.back(), "/held/" + ids.back()).empty());
  }
  ASSERT_TRUE(RunMainThreadUntil([&] { return server_.requests().size() == size_t(bridge::kProxyWorkerLimit); }));
  // The others wait for a free worker: nothing more reaches the gateway meanwhile.
  EXPECT_FALSE(bridge::WaitForProxyRequests(300));
  // The wait above both shows that work is still open and leaves 300 ms in which a surplus
  // connection would have appeared.
  EXPECT_EQ(server_.connections(), bridge::kProxyWorkerLimit);
  EXPECT_TRUE(PageAnswers().empty());
  server_.ReleaseHeld();
  ASSERT_TRUE(RunMainThreadUntil([&] { return PageAnswers().size() == ids.size(); }));
  std::vector<std::string> answered;
  for (const Answer& answer : PageAnswers()) {
    EXPECT_TRUE(answer.wellFormed);
    EXPECT_EQ(answer.body, "held " + answer.id);
    answered.push_back(answer.id);
  }
  // The workers finish in no fixed order, so the ids are sorted before comparing. The expected
  // list is already in text order as long as the numbers have a single digit.
  std::sort(answered.begin(), answered.end());
  EXPECT_EQ(answered, ids);
  // The waiting requests were sent after all, each on a connection of its own: 4 + 2 = 6.
  EXPECT_EQ(server_.connections(), bridge::kProxyWorkerLimit + 2);
}

// An answer belongs to the document that asked for it, and a new page might use the same ids.
// Loading a page of the same origin counts as leaving too, so the origin alone cannot decide
// whether an answer is delivered.
TEST_F(RelayWorkersTest, AnAnswerForADocumentThatWasLeftIsDropped) {
  struct Case {
    std::string name;
    std::function<void(platform::WebViewHandle)> leave;
  } cases[] = {
      {"navigation", [](platform::WebViewHandle view) { platform::NavigateWebView(view, std::string(kOrigin) + "/other.html"); }},
      {"reload", [](platform::WebViewHandle view) { platform::NavigateWebView(view, std::string(kOrigin) + "/index.html"); }},
  };
  for (const Case& c : cases) {
    // A fresh server is needed for each case, because releasing one lets its later /held/ requests
    // through as well, and the count of requests has to begin at zero.
    TlsTestServer server(ProxyTestPkiFile("gateway.pem"), ProxyTestPkiFile("gateway.key"));
    Route(server.port(), ProxyTestPkiFile("test-ca.pem"));
    platform::Fake().scripts.clear();
    EXPECT_TRUE(Call("asked", "/held/old").empty());
    ASSERT_TRUE(RunMainThreadUntil([&] { return server.requests().size() == 1; })) << c.name;
    c.leave(view_);
    server.ReleaseHeld();
    // Only when the worker has finished and the main thread has run what it queued does an empty
    // list prove that the answer was dropped and not merely late.
    ASSERT_TRUE(bridge::WaitForProxyRequests(30000)) << c.name;
    platform::FakeRunMainThreadWork(0);
    EXPECT_TRUE(PageAnswers().empty()) << c.name;
    // The document shown now gets the answers it asks for.
    EXPECT_TRUE(Call("new", "/held/new").empty());
    ASSERT_TRUE(RunMainThreadUntil([&] { return PageAnswers().size() == 1; })) << c.name;
    EXPECT_EQ(PageAnswers()[0].id, "new") << c.name;
    EXPECT_EQ(PageAnswers()[0].body, "held new") << c.name;
  }
}

TEST_F(RelayWorkersTest, QuittingWithExchangesInFlightEndsThemAndDropsTheirAnswers) {
  // The limit of 60 seconds for an exchange is far beyond the 10 seconds that StopBridgeWork gets
  // below, so the stop can succeed only if the running exchanges are broken off.
  Route(server_.port(), ProxyTestPkiFile("test-ca.pem"), 60000);
  for (int i = 0; i < bridge::kProxyWorkerLimit + 2; ++i) EXPECT_TRUE(Call("hung", "/hang").empty());
  // Quitting starts once the workers are all busy and the two remaining calls are waiting, so both
  // kinds are covered.
  ASSERT_TRUE(RunMainThreadUntil([&] { return server_.requests().size() == size_t(bridge::kProxyWorkerLimit); }));
  std::vector<std::string> ended = bridge::AnswerBridgeCall(CallText({"end"}), kOrigin);
  EXPECT_EQ(ended, std::vector<std::string>{bridge::CloseWindowReply()});
  ASSERT_TRUE(base::QuitRequested());
  // The exchanges are abandoned: the workers leave long before the exchange bound.
  EXPECT_TRUE(bridge::StopBridgeWork(10000));
  // Gives an answer that was queued before the stop its chance to run, so that the empty list
  // below means something.
  platform::FakeRunMainThreadWork(200);
  EXPECT_TRUE(PageAnswers().empty());
  EXPECT_EQ(server_.connections(), bridge::kProxyWorkerLimit);  // the waiting ones never went out
  EXPECT_EQ(base::TakeQuitRequest(), 0);

  // The relay starts afresh for a later run of the bridge.
  EXPECT_TRUE(Call("after", "/status/200").empty());
  // Stopping must not leave the relay in an abandoned state: a new call has to start a worker and
  // deliver its answer as before.
  ASSERT_TRUE(RunMainThreadUntil([&] { return PageAnswers().size() == 1; }));
  EXPECT_EQ(PageAnswers()[0].id, "after");
}

}  // namespace
