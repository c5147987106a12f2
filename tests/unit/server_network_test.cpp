// The server over real sockets on 127.0.0.1: the request table byte for byte, requests
// in pieces, idle and slow clients, long requests, clients that stop reading, and the
// choice of port.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <filesystem>
#include <atomic>
#include <thread>

#include "base/quit.h"
#include "base/text.h"
#include "platform/fake/fake_platform.h"
#include "platform/net.h"
#include "server/assets.h"
#include "server/http_server_internal.h"
#include "settings/settings.h"
#include "tests/support/server_cases.h"
#include "tests/support/window_test_helpers.h"

using namespace server;

namespace {

using namespace std::chrono_literals;

// Generous bound on every client read; it only turns a hang into a failure.
constexpr int ReadTimeoutSeconds = 20;

int OpenClient(int64_t port, int receiveBuffer = 0) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (receiveBuffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  timeval timeout{ReadTimeoutSeconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(uint16_t(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  return fd;
}

void SendAll(int fd, const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    ssize_t sent = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    ASSERT_GT(sent, 0);
    done += size_t(sent);
  }
}

// Everything the server sends until it closes; "<timeout>" appended when it never closes.
std::string ReadToEnd(int fd) {
  std::string answer;
  char chunk[65536];
  for (;;) {
    ssize_t got = recv(fd, chunk, sizeof chunk, 0);
    if (got > 0) {
      answer.append(chunk, size_t(got));
    } else {
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) answer += "<timeout>";
      if (got < 0 && errno == ECONNRESET) answer += "<reset>";
      return answer;
    }
  }
}

std::string Exchange(int64_t port, const std::string& request) {
  int fd = OpenClient(port);
  SendAll(fd, request);
  if (!base::EndsWith(request, "\r\n\r\n")) shutdown(fd, SHUT_WR);
  std::string answer = ReadToEnd(fd);
  close(fd);
  return answer;
}

std::string StoredBody(const Route& route) {
  std::string body(size_t(route.end - route.start), '\0');
  UnscrambleAsset(route.start, int(body.size()), reinterpret_cast<uint8_t*>(body.data()));
  return body;
}

std::string ExpectedAnswer(const RequestCase& c) {
  std::string answer = c.head;
  for (const Route& route : RouteList)
    if (!c.bodyOf.empty() && route.path == "/" + c.bodyOf) answer += StoredBody(route);
  return answer;
}

// A port nobody listens on just now.
int64_t FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// Our own server on a port that was free when asked; another port is tried when
// some other program took that one in between.
platform::NetServer ListenOnFreePort(int64_t& port) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    port = FreePort();
    if (platform::NetServer server = platform::NetCreateServer(port, "127.0.0.1")) return server;
  }
  return 0;
}

// Another program's server on a port: listens and never answers.
// `port` is 0 when the asked port could not be taken.
struct TakenPort {
  int fd = -1;
  int64_t port = 0;
  explicit TakenPort(int64_t wanted = 0) {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(wanted));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 4) != 0) return;
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
  }
  ~TakenPort() { close(fd); }
};

const std::string Cookie = "Cookie: session_token=" + Token + "\r\n";
const size_t BigBodySize = 8 << 20;  // far more than the socket buffers hold

// One server thread for the whole suite, as start-up runs it, with the packed files
// and one extra large route for the slow-reader cases. Nothing here stops it.
class ServingTest : public ::testing::Test {
 protected:
  static inline int64_t port = 0;
  static inline std::vector<uint8_t> bigBody;

  static void SetUpTestSuite() {
    FillAssetTable();
    RouteList.clear();
    BuildRoutes();
    bigBody.assign(BigBodySize, 0x42);
    RouteList.push_back(Route{"/big.bin", bigBody.data(), bigBody.data() + bigBody.size(),
                              "application/octet-stream", 1});
    ServerStarted = 0;
    ServerStopRequested = 0;
    // The thread ends at once when its port was taken in the meantime: then another.
    for (int attempt = 0; attempt < 20 && ServerStarted == 0; ++attempt) {
      port = FreePort();
      static std::atomic<bool> threadEnded;
      threadEnded = false;
      std::thread([] {
        HttpServerThread(ServerConfig{port, Token});
        threadEnded = true;
      }).detach();
      while (ServerStarted == 0 && !threadEnded) std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(ServerStarted, 1);
  }

  static const Route& RouteOf(const std::string& path) {
    for (const Route& route : RouteList)
      if (route.path == path) return route;
    throw std::logic_error("no route " + path);
  }
};

TEST_F(ServingTest, AnswersTheRequestTableByteForByte) {
  for (const RequestCase& c : RequestCases()) {
    if (c.stops) continue;  // the root page ends serving; see RootPageIsTheLastAnswer
    SCOPED_TRACE(c.request);
    std::string expected = c.request.empty() ? "" : ExpectedAnswer(c);  // nothing sent: no reply
    EXPECT_EQ(Exchange(port, c.request), expected);
  }
}

TEST_F(ServingTest, ARequestInTwoPiecesIsServedWhole) {
  // The first piece alone would be refused: its cookie is cut in the middle.
  int fd = OpenClient(port);
  SendAll(fd, "GET /js/app.js HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: session_tok");
  std::this_thread::sleep_for(50ms);
  SendAll(fd, "en=" + Token + "\r\n\r\n");
  EXPECT_EQ(ReadToEnd(fd), OkHead("js/app.js", "application/javascript", false) +
                               StoredBody(RouteOf("/js/app.js")));
  close(fd);
}

TEST_F(ServingTest, IdleAndTricklingClientsDoNotHoldUpOthers) {
  std::vector<int> idle;
  for (int i = 0; i < 10; ++i) idle.push_back(OpenClient(port));
  int trickler = OpenClient(port);
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    for (char c : std::string("GET /js/app.js HTTP/1.1\r\nX-Slow: yes"))
      if (!done) {
        send(trickler, &c, 1, MSG_NOSIGNAL);
        std::this_thread::sleep_for(20ms);
      }
  });
  std::this_thread::sleep_for(50ms);
  auto before = std::chrono::steady_clock::now();
  // Well below the idle clients' deadline, so a server that waited on them fails.
  int fd = OpenClient(port);
  timeval bound{4, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  SendAll(fd, "GET /index.html?token=" + Token + " HTTP/1.1\r\n\r\n");
  std::string answer = ReadToEnd(fd);
  auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - before);
  EXPECT_EQ(answer, OkHead("index.html", "text/html", true) + StoredBody(RouteOf("/index.html")));
  std::printf("answered beside 11 idle or trickling clients in %lld us\n", (long long)took.count());
  done = true;
  trickle.join();
  close(fd);
  close(trickler);
  for (int client : idle) close(client);
}

TEST_F(ServingTest, ASilentClientIsClosedWithoutReplyAtItsDeadline) {
  int fd = OpenClient(port);
  EXPECT_EQ(ReadToEnd(fd), "");  // closed by the server, well before the read bound
  close(fd);
}

TEST_F(ServingTest, ALongRequestIsAnsweredFromItsFirst8191Bytes) {
  auto padded = [](const std::string& head, const std::string& tail) {
    std::string request = head + "X-Pad: ";
    request.append(20000 - request.size() - tail.size() - 4, 'a');
    return request + "\r\n" + tail + "\r\n";
  };
  // The cookie inside the first 8191 bytes counts ...
  std::string inside = padded("GET /js/db.js HTTP/1.1\r\n" + Cookie, "");
  ASSERT_EQ(inside.size(), 20000u);
  EXPECT_EQ(Exchange(port, inside),
            OkHead("js/db.js", "application/javascript", false) + StoredBody(RouteOf("/js/db.js")));
  // ... and one behind them does not.
  std::string behind = padded("GET /js/db.js HTTP/1.1\r\n", Cookie);
  ASSERT_EQ(behind.size(), 20000u);
  EXPECT_EQ(Exchange(port, behind), Forbidden);
}

TEST_F(ServingTest, AClientThatClosesEarlyLeavesTheServerServing) {
  for (int round = 0; round < 3; ++round) {
    int fd = OpenClient(port, 4096);
    SendAll(fd, "GET /big.bin HTTP/1.1\r\n" + Cookie + "\r\n");
    char first[256];
    ASSERT_GT(recv(fd, first, sizeof first, 0), 0);
    linger reset{1, 0};  // close with a reset while the body is still going out
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(fd);
  }
  EXPECT_EQ(Exchange(port, "GET /js/sms.js HTTP/1.1\r\n" + Cookie + "\r\n"),
            OkHead("js/sms.js", "application/javascript", false) + StoredBody(RouteOf("/js/sms.js")));
}

TEST_F(ServingTest, AClientThatStopsReadingIsGivenUpAndOthersAreServedAfter) {
  int stalled = OpenClient(port, 4096);
  SendAll(stalled, "GET /big.bin HTTP/1.1\r\n" + Cookie + "\r\n");
  char first[256];
  ASSERT_GT(recv(stalled, first, sizeof first, 0), 0);
  // Served once the stalled body is given up (about 5 s of waiting on it).
  EXPECT_EQ(Exchange(port, "GET /js/seed.js HTTP/1.1\r\n" + Cookie + "\r\n"),
            OkHead("js/seed.js", "application/javascript", false) + StoredBody(RouteOf("/js/seed.js")));
  close(stalled);
}

// The root page is answered, and then no page any more. This ends the suite's
// serving, so it is the suite's last test.
TEST_F(ServingTest, RootPageIsTheLastAnswer) {
  EXPECT_EQ(Exchange(port, "GET /?token=" + Token + " HTTP/1.1\r\n\r\n"), RootAnswer);
  EXPECT_EQ(ServerStopRequested, 1);
  int fd = OpenClient(port);
  timeval shortly{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &shortly, sizeof shortly);
  SendAll(fd, "GET /index.html?token=" + Token + " HTTP/1.1\r\n\r\n");
  EXPECT_EQ(ReadToEnd(fd), "<timeout>");
  close(fd);
}

// The network layer itself: a client that resets never raises SIGPIPE, and a client
// that does not read makes sends report 0 rather than block.
TEST(NetworkLayer, SendsToGoneOrFullClientsReportInsteadOfKilling) {
  int64_t port = 0;
  platform::NetServer server = ListenOnFreePort(port);
  ASSERT_NE(server, 0);
  EXPECT_EQ(platform::NetCreateServer(port, "127.0.0.1"), 0);  // taken
  int fd = OpenClient(port, 4096);
  SendAll(fd, "GET / HTTP/1.1\r\n\r\n");
  ASSERT_EQ(platform::NetPollServerEvent(server, 10000), platform::NetEventDataArrived);
  platform::NetConnection client = platform::NetEventClient(server);
  char buffer[64];
  ASSERT_EQ(platform::NetReceive(client, buffer, sizeof buffer), 18);
  EXPECT_EQ(std::string(buffer, 18), "GET / HTTP/1.1\r\n\r\n");
  std::vector<char> block(1 << 16, 'x');
  int accepted = 0, total = 0;
  for (int i = 0; i < 10000 && (accepted = platform::NetSendBytes(client, block.data(), int(block.size()))) > 0; ++i)
    total += accepted;
  EXPECT_EQ(accepted, 0) << "a client that reads nothing fills up";
  EXPECT_GT(total, 0);
  linger reset{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  close(fd);
  int result = 0;
  for (int i = 0; i < 100 && result >= 0; ++i) {
    platform::NetWaitWritable(client, 100);
    result = platform::NetSendBytes(client, block.data(), int(block.size()));
  }
  EXPECT_LT(result, 0);
  platform::NetSendText(client, "still alive");
  platform::NetCloseConnection(client);
  platform::NetCloseServer(server);
}

TEST(NetworkLayer, RefusesPortsOutsideTheRangeAndBadAddresses) {
  EXPECT_EQ(platform::NetCreateServer(0, "127.0.0.1"), 0);
  EXPECT_EQ(platform::NetCreateServer(65536, "127.0.0.1"), 0);
  EXPECT_EQ(platform::NetCreateServer(-1, "127.0.0.1"), 0);
  EXPECT_EQ(platform::NetCreateServer(FreePort(), "localhost"), 0);
}

TEST(NetworkLayer, DropsTheOldestWaitingClientWhenTooManyWait) {
  int64_t port = 0;
  platform::NetServer server = ListenOnFreePort(port);
  ASSERT_NE(server, 0);
  std::vector<int> waiting;
  for (int i = 0; i < platform::NetPendingLimit + 1; ++i) {
    waiting.push_back(OpenClient(port));
    SendAll(waiting.back(), "GET / HTTP/1.1\r\n");  // a request begun, not ended
    platform::NetPollServerEvent(server, 20);       // accept
  }
  EXPECT_EQ(ReadToEnd(waiting.front()), "") << "the oldest was closed";
  SendAll(waiting.back(), "GET / HTTP/1.1\r\n\r\n");
  EXPECT_EQ(platform::NetPollServerEvent(server, 10000), platform::NetEventDataArrived);
  EXPECT_NE(platform::NetEventClient(server), 0);
  platform::NetCloseConnection(platform::NetEventClient(server));
  for (int fd : waiting) close(fd);
  platform::NetCloseServer(server);
}

// Clients that connect and send nothing are held back by the system for a while, so
// a flood of them does not push out a client whose request is under way.
TEST(NetworkLayer, SilentClientsDoNotPushOutARequestUnderWay) {
  int64_t port = 0;
  platform::NetServer server = ListenOnFreePort(port);
  ASSERT_NE(server, 0);
  int begun = OpenClient(port);
  SendAll(begun, "GET /a HTTP/1.1\r\n");
  platform::NetPollServerEvent(server, 20);  // accept
  std::vector<int> silent;
  for (int i = 0; i < platform::NetPendingLimit + 1; ++i) {
    silent.push_back(OpenClient(port));
    platform::NetPollServerEvent(server, 0);
  }
  SendAll(begun, "\r\n");
  ASSERT_EQ(platform::NetPollServerEvent(server, 10000), platform::NetEventDataArrived);
  char buffer[64];
  EXPECT_EQ(platform::NetReceive(platform::NetEventClient(server), buffer, sizeof buffer), 19);
  EXPECT_EQ(std::string(buffer, 19), "GET /a HTTP/1.1\r\n\r\n");
  platform::NetCloseConnection(platform::NetEventClient(server));
  close(begun);
  for (int fd : silent) close(fd);
  platform::NetCloseServer(server);
}

// The choice of port at start-up, on the real settings store.
class ServerStartTest : public ::testing::Test {
 protected:
  std::filesystem::path folder;

  void SetUp() override {
    char pattern[] = "/tmp/quorin-server-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    setenv("XDG_CONFIG_HOME", pattern, 1);
    platform::FakeReset();
    FillAssetTable();
    RouteList.clear();
    ServerStarted = 0;
    ServerStopRequested = 0;
    settings::WriteSetting("servertestprobe", "1");
    ASSERT_EQ(settings::ReadSetting("servertestprobe"), "1") << "the settings store does not keep a value";
    settings::DeleteSetting("servertestprobe");
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
};

TEST_F(ServerStartTest, AFixedPortOf8100OrLessStartsNothing) {
  const std::pair<const char*, int64_t> ports[] = {{"8100", 8100}, {"80", 80}, {"$1FA4", 8100}};
  for (const auto& [port, number] : ports) {
    settings::WriteSetting("port", port);
    settings::WriteSetting("cansetport", "1");
    ServerStart start = StartHttpServer(ServerConfig{61000, Token});
    EXPECT_EQ(start.port, number) << port;
    EXPECT_FALSE(start.serving);
    EXPECT_FALSE(start.failed);
    EXPECT_EQ(ServerStarted, 0);
    EXPECT_TRUE(RouteList.empty());
  }
}

// What a start that found no port left behind: the boxes shown, whether the server
// started and what "/>" remembers.
std::string EndOfStart(const ServerStart& start) {
  std::string boxes;
  for (const platform::FakeMessageBox& box : platform::Fake().messageBoxes) boxes += box.title + "|" + box.text + ";";
  return "failed=" + std::to_string(start.failed) + " serving=" + std::to_string(start.serving) +
         " boxes=" + boxes + " started=" + std::to_string(ServerStarted.load()) + " remembered=" + settings::ReadSetting("/>");
}

const std::string NoServerEnd =
    "failed=1 serving=0 boxes=Error|Failed to start HTTP server!; started=0 remembered=remembered";

TEST_F(ServerStartTest, AFixedOrConcurrentPortHeldByAnotherEndsWithTheFailureBox) {
  for (bool viaFixedPort : {true, false}) {
    SCOPED_TRACE(viaFixedPort ? "fixed port" : "concurrency");
    platform::FakeReset();
    TakenPort taken;
    ASSERT_NE(taken.port, 0);
    settings::WriteSetting("/>", "remembered");
    settings::WriteSetting("port", viaFixedPort ? " +" + std::to_string(taken.port) + "x" : "9000");
    settings::WriteSetting("cansetport", viaFixedPort ? "1" : "0");
    ServerConfig config{taken.port, Token};
    config.allowConcurrency = !viaFixedPort;
    EXPECT_EQ(EndOfStart(StartHttpServer(config)), NoServerEnd);
  }
}

// Whether this process may make a network namespace of its own (root, or a
// container that allows it), tried in a child so this one keeps its network.
bool CanMakeNetworkNamespace() {
  pid_t child = fork();
  if (child == 0) _exit(unshare(CLONE_NEWNET) == 0 ? 0 : 1);
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// In a network namespace of its own, so no other test's server meets it: every port
// the start may try is held by another listener. The namespace needs a process of
// its own: the child prints what the start left and ends.
[[noreturn]] void StartWithEveryPortHeld() {
  if (unshare(CLONE_NEWNET) != 0) _exit(4);
  int control = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq loopback{};
  std::strcpy(loopback.ifr_name, "lo");
  loopback.ifr_flags = IFF_UP | IFF_LOOPBACK | IFF_RUNNING;
  if (ioctl(control, SIOCSIFFLAGS, &loopback) != 0) _exit(5);
  std::vector<std::unique_ptr<TakenPort>> held;
  held.push_back(std::make_unique<TakenPort>(50123));
  for (int64_t port = 60000; port <= 65000; ++port) held.push_back(std::make_unique<TakenPort>(port));
  for (const auto& listener : held)
    if (listener->port == 0) _exit(6);
  settings::WriteSetting("/>", "remembered");
  settings::WriteSetting("cansetport", "0");
  std::fprintf(stderr, "%s\n", EndOfStart(StartHttpServer(ServerConfig{50123, Token})).c_str());
  std::fflush(stderr);
  _exit(0);
}

TEST_F(ServerStartTest, TheRememberedPortAndEveryTryHeldByOthersEndsWithTheFailureBox) {
  if (!CanMakeNetworkNamespace()) GTEST_SKIP() << "no network namespace of our own here (needs root)";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(StartWithEveryPortHeld(), ::testing::ExitedWithCode(0), "^" + Literal(NoServerEnd) + "\n$");
}

// Start-up with the remembered port taken by another program moves to a new port,
// remembers it and serves there.
TEST_F(ServerStartTest, ATakenRememberedPortMovesToANewOneThatIsRemembered) {
  TakenPort taken;
  ASSERT_NE(taken.port, 0);
  settings::WriteSetting("cansetport", "0");
  ServerStart start = StartHttpServer(ServerConfig{taken.port, Token});
  EXPECT_TRUE(start.serving);
  EXPECT_FALSE(start.failed);
  int64_t port = start.port;
  std::string stored = settings::ReadSetting("/>");
  EXPECT_GE(port, 60000);
  EXPECT_LE(port, 65000);
  EXPECT_EQ(settings::DecodePort(stored), port);
  EXPECT_EQ(stored.find('='), std::string::npos) << stored;
  EXPECT_EQ(ServerStarted, 1);
  EXPECT_TRUE(base::EndsWith(Exchange(port, "GET /missing.css HTTP/1.1\r\n" + Cookie + "\r\n"), "404 Not Found"));
  ServerStopRequested = 1;  // the serving thread ends on its next poll
}

// A root request that reaches the serving thread while start-up still waits for it
// ends the serving, and the wait shows the notice before it goes on. The request
// is queued as soon as the port listens, so it is usually answered within the
// wait's first pause; a start whose wait ended first is tried again on a new port.
TEST_F(ServerStartTest, ARootRequestDuringTheStartWaitShowsTheNotice) {
  const std::string notice = "Velnor Control Center|An attempt To gain unauthorized access...;";
  bool noticed = false;
  for (int attempt = 0; attempt < 50 && !noticed; ++attempt) {
    platform::FakeReset();
    int64_t port = FreePort();
    settings::WriteSetting("port", std::to_string(port));
    settings::WriteSetting("cansetport", "1");
    std::atomic<bool> starting{true};
    std::thread attacker([&] {
      while (starting) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        timeval timeout{ReadTimeoutSeconds, 0};  // another program may hold the port and never answer
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
          SendAll(fd, "GET /?token=" + Token + " HTTP/1.1\r\n\r\n");
          ReadToEnd(fd);
          close(fd);
          return;
        }
        close(fd);
      }
    });
    ServerStart start = StartHttpServer(ServerConfig{61000, Token});
    starting = false;
    attacker.join();
    if (start.failed) continue;  // another program took the port in between
    EXPECT_TRUE(start.serving);
    std::string boxes = EndOfStart(start);
    noticed = boxes.find(notice) != std::string::npos;
    if (noticed) {
      EXPECT_EQ(boxes, "failed=0 serving=1 boxes=" + notice + " started=1 remembered=");
    }
    ServerStopRequested = 1;  // a thread whose wait ended first stops on its next poll
  }
  EXPECT_TRUE(noticed) << "no start in 50 showed the notice";
}

// The serving thread shows no box itself: its failure box is handed to the main
// thread and shown there, while the main thread waits for events.
TEST_F(ServerStartTest, TheServingThreadsFailureBoxIsShownByTheMainThread) {
  TakenPort taken;
  ASSERT_NE(taken.port, 0);
  std::thread::id shownOn;
  platform::Fake().onMessageBox = [&](const platform::FakeMessageBox&) { shownOn = std::this_thread::get_id(); };
  std::thread serving(HttpServerThread, ServerConfig{taken.port, Token});
  serving.join();
  EXPECT_TRUE(platform::Fake().messageBoxes.empty());
  EXPECT_TRUE(platform::FakeMainThreadWorkWaits());
  EXPECT_EQ(platform::WaitForEvent(0), platform::EventKind::None);
  ASSERT_EQ(platform::Fake().messageBoxes.size(), 1u);
  EXPECT_EQ(platform::Fake().messageBoxes[0].title, "Quorin");
  EXPECT_EQ(platform::Fake().messageBoxes[0].text, "Cannot start HTTP server!");
  EXPECT_EQ(shownOn, std::this_thread::get_id());
  EXPECT_EQ(ServerStarted, 0);
}
}  // namespace
