// A small HTTPS server on 127.0.0.1: the test gateway of the relay's unit tests, its
// benchmark and (as the program quorin_tls_gateway) the end-to-end tests. Unless its
// answerer answers first, it answers by the request path:
//   /echo            200, body: the request head as received, a blank line, the body
//   /status/<code>   that status, body "status <code>: it's \ here"
//   /tricky          200, a body with apostrophes, backslashes, tabs and line breaks
//   /gzip            200, gzip-encoded body "decoded: it's gzip"
//   /latin1          200, body "ok" + byte 0xFF + "rest" (not UTF-8)
//   /bytes/<n>       200, n bytes "x"
//   /redirect/<code>?<url>  that status with "Location: <url>"
//   /loop            302 back to itself
//   /hang            reads the request and never answers
//   /held/<text>     200, body "held <text>", once ReleaseHeld() was called
//   /delay/<ms>      200, body "delayed <ms>", that many milliseconds after the request
// Anything else is 404.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct TlsTestRequest {
  std::string method;
  std::string path;
  std::string head;  // request line and header lines as received
  std::string body;
};

struct TlsTestAnswer {
  int status = 200;  // 0: the connection is closed without an answer
  std::string body;
  std::string contentType = "application/json";
};

// Answers a request before the built-in paths; nullopt leaves it to them. Runs on
// the connection's own thread.
using TlsTestAnswerer = std::function<std::optional<TlsTestAnswer>(const TlsTestRequest&)>;

class TlsTestServer {
 public:
  TlsTestServer(const std::string& certFile, const std::string& keyFile);
  ~TlsTestServer();
  TlsTestServer(const TlsTestServer&) = delete;
  TlsTestServer& operator=(const TlsTestServer&) = delete;

  bool ok() const { return listener_ >= 0 && context_ != nullptr; }
  int port() const { return port_; }
  int connections() const { return connections_.load(); }
  std::vector<TlsTestRequest> requests() const;
  // Lets every held request, now and later, have its answer.
  void ReleaseHeld();
  // Connections accepted from now on present this certificate; false when the files
  // do not load (the old one stays).
  bool UseCertificate(const std::string& certFile, const std::string& keyFile);
  // Set before the first request.
  void SetAnswerer(TlsTestAnswerer answerer) { answerer_ = std::move(answerer); }

 private:
  void AcceptLoop();
  void Serve(int socket);

  void* context_ = nullptr;  // SSL_CTX
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex lock_;
  std::vector<TlsTestRequest> requests_;
  std::condition_variable heldReleased_;
  TlsTestAnswerer answerer_;
  bool released_ = false;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

// The certificate files made at configure time (tests/support/pki.cmake).
std::string ProxyTestPkiFile(const std::string& name);
