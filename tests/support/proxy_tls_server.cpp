/*
 * Serves HTTPS on a loopback port, one request per connection, for tests that need a gateway. The
 * constructor loads the certificate, binds the port and starts one accepting thread, which gives
 * each connection a thread of its own. That thread does the handshake, reads and records the
 * request, picks an answer by answerer or path, then closes. One mutex guards the request list,
 * the TLS context and the release flag, which these threads share with the test's thread. Blocking
 * waits are cut into short slices so that every thread notices the stop flag and the destructor
 * can join it.
 */
#include "tests/support/proxy_tls_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#ifndef QUORIN_PROXY_TEST_PKI
#error "QUORIN_PROXY_TEST_PKI names the folder of the test certificates"
#endif

std::string ProxyTestPkiFile(const std::string& name) { return std::string(QUORIN_PROXY_TEST_PKI) + "/" + name; }

namespace {

std::string Gzip(const std::string& text) {
  z_stream stream{};
  // Window bits 15 plus 16 makes zlib write a gzip header and trailer instead of its own wrapper,
  // matching the "Content-Encoding: gzip" sent with the result.
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // The buffer holds the worst case, so a single deflate call with Z_FINISH can complete; the
  // resize below cuts it to the bytes produced.
  std::string out(deflateBound(&stream, uLong(text.size())) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = uInt(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = uInt(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// "6f6b" -> "ok"; stops at the first pair that is not hexadecimal.
std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    char* end = nullptr;
    std::string pair = hex.substr(i, 2);
    long value = std::strtol(pair.c_str(), &end, 16);
    if (*end != '\0') break;
    bytes += char(value);
  }
  return bytes;
}

std::string ReasonOf(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

// Reads into `text` until `enough` says so; false when the peer left or we stop.
template <typename Enough>
bool ReadUntil(SSL* ssl, std::string& text, const std::atomic<bool>& stop, Enough enough) {
  char buffer[16384];
  // The condition is tested before each read, so bytes that already arrived count: a body that
  // came along with the head needs no further read, which could otherwise wait for data that never
  // comes.
  while (!enough()) {
    if (stop.load()) return false;
    int got = SSL_read(ssl, buffer, sizeof buffer);
    if (got > 0) {
      text.append(buffer, size_t(got));
      continue;
    }
    int error = SSL_get_error(ssl, got);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) continue;  // receive time-out
    return false;
  }
  return true;
}

size_t ContentLength(const std::string& head) {
  std::string lower = head;
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  // The leading line break ties the match to the start of a header line. Lower-casing keeps every
  // offset, so the position found also holds in `head`; 17 is the length of the searched text, and
  // strtoull skips the blank after the colon. Without the header the length is 0.
  size_t at = lower.find("\r\ncontent-length:");
  return at == std::string::npos ? 0 : size_t(std::strtoull(head.c_str() + at + 17, nullptr, 10));
}

void WriteAll(SSL* ssl, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    int wrote = SSL_write(ssl, bytes.data() + done, int(bytes.size() - done));
    if (wrote <= 0) {
      int error = SSL_get_error(ssl, wrote);
      // The retry passes the same pointer and length, as OpenSSL requires after an unfinished
      // write; `done` moves only on success.
      if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) continue;
      return;
    }
    done += size_t(wrote);
  }
}

// Each extra header must bring its own "\r\n", as in "Location: /loop\r\n", because the blank line
// that ends the head follows directly. The length counts the body as sent, so a gzip body is
// measured packed.
std::string Response(int status, const std::string& body, const std::string& extraHeaders = "") {
  return "HTTP/1.1 " + std::to_string(status) + " " + ReasonOf(status) + "\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
}

// The caller owns the returned context. Null means that creation or one of the two files failed.
SSL_CTX* ServerContext(const std::string& certFile, const std::string& keyFile) {
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (!context || SSL_CTX_use_certificate_chain_file(context, certFile.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
    SSL_CTX_free(context);
    return nullptr;
  }
  return context;
}

}  // namespace

TlsTestServer::TlsTestServer(const std::string& certFile, const std::string& keyFile) {
  signal(SIGPIPE, SIG_IGN);  // a client that gave up must not end the test program
  context_ = ServerContext(certFile, keyFile);
  if (!context_) return;
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port in `address` is still 0, so the system picks a free one, and getsockname reads it
  // back for port().
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 64) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (listener_ >= 0) close(listener_);
    listener_ = -1;
    return;
  }
  port_ = ntohs(address.sin_port);
  // Started last, since the loop uses the listener set up above; after a failed set-up no thread
  // runs and ok() is false.
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

TlsTestServer::~TlsTestServer() {
  stop_ = true;
  // The acceptor goes first because it appends to `workers_`; once it has ended, the list can be
  // walked without a lock.
  if (acceptor_.joinable()) acceptor_.join();
  for (auto& worker : workers_) worker.join();
  if (listener_ >= 0) close(listener_);
  SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

std::vector<TlsTestRequest> TlsTestServer::requests() const {
  std::lock_guard<std::mutex> hold(lock_);
  return requests_;
}

bool TlsTestServer::UseCertificate(const std::string& certFile, const std::string& keyFile) {
  SSL_CTX* context = ServerContext(certFile, keyFile);
  if (!context) return false;
  std::lock_guard<std::mutex> hold(lock_);
  SSL_CTX_free(static_cast<SSL_CTX*>(context_));  // connections keep the one they started with
  context_ = context;
  return true;
}

void TlsTestServer::ReleaseHeld() {
  std::lock_guard<std::mutex> hold(lock_);
  released_ = true;
  heldReleased_.notify_all();
}

void TlsTestServer::AcceptLoop() {
  while (!stop_.load()) {
    pollfd waiting{listener_, POLLIN, 0};
    if (poll(&waiting, 1, 50) <= 0) continue;
    int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    // Counted before the handshake, so a client that rejects the certificate counts as a
    // connection too.
    ++connections_;
    workers_.emplace_back([this, client] { Serve(client); });
  }
}

void TlsTestServer::Serve(int client) {
  // A short receive time-out lets a waiting read notice that the server stops.
  timeval wait{0, 50000};
  setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  SSL* ssl = nullptr;
  {
    // SSL_new takes its own reference to the context. Under the lock, UseCertificate cannot free
    // that context between the reading of the pointer and the taking of the reference.
    std::lock_guard<std::mutex> hold(lock_);
    ssl = SSL_new(static_cast<SSL_CTX*>(context_));
  }
  SSL_set_fd(ssl, client);
  int accepted;
  while ((accepted = SSL_accept(ssl)) <= 0 && !stop_.load()) {
    int error = SSL_get_error(ssl, accepted);
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) break;
  }
  std::string text;
  size_t headEnd = std::string::npos;
  bool haveHead = accepted == 1 && ReadUntil(ssl, text, stop_, [&] {
                    headEnd = text.find("\r\n\r\n");
                    return headEnd != std::string::npos;
                  });
  if (haveHead) {
    TlsTestRequest request;
    // Keeps the line break of the last header but not the blank line, so ContentLength sees whole
    // lines and /echo adds the blank line itself.
    request.head = text.substr(0, headEnd + 2);
    size_t bodyLength = ContentLength(request.head);
    // The result is ignored: if the client leaves early, the request is recorded with the part of
    // the body that arrived.
    ReadUntil(ssl, text, stop_, [&] { return text.size() >= headEnd + 4 + bodyLength; });
    request.body = text.substr(headEnd + 4);
    size_t space = request.head.find(' ');
    request.method = request.head.substr(0, space);
    // For "GET /echo HTTP/1.1" the spaces are at 3 and 9, so 5 characters from 4 on give "/echo".
    // A query stays part of the path.
    request.path = request.head.substr(space + 1, request.head.find(' ', space + 1) - space - 1);
    {
      std::lock_guard<std::mutex> hold(lock_);
      // Recorded before any answer goes out, so a client that has its answer finds its request in
      // requests().
      requests_.push_back(request);
    }
    const std::string& path = request.path;
    // Called without the lock and possibly on several connection threads at once, so an answerer
    // must guard any state it shares.
    std::optional<TlsTestAnswer> answer = answerer_ ? answerer_(request) : std::nullopt;
    if (answer && answer->status == 0) {
      // Closed without a word, as a gateway that went away.
    } else if (answer) {
      WriteAll(ssl, Response(answer->status, answer->body, "Content-Type: " + answer->contentType + "\r\n"));
    } else if (path == "/echo") {
      WriteAll(ssl, Response(200, request.head + "\r\n" + request.body));
    } else if (path.rfind("/status/", 0) == 0) {
      int status = std::atoi(path.c_str() + 8);
      WriteAll(ssl, Response(status, "status " + std::to_string(status) + ": it's \\ here"));
    } else if (path == "/tricky") {
      WriteAll(ssl, Response(200, "it's a \\'quoted\\' line\r\nnext\nline\tend\\"));
    } else if (path == "/gzip") {
      WriteAll(ssl, Response(200, Gzip("decoded: it's gzip"), "Content-Encoding: gzip\r\n"));
    } else if (path == "/latin1") {
      WriteAll(ssl, Response(200, "ok\xffrest"));
    } else if (path.rfind("/gzip-bytes/", 0) == 0) {
      // Small on the wire, large only once decoded.
      std::string decoded(std::strtoull(path.c_str() + 12, nullptr, 10), 'x');
      WriteAll(ssl, Response(200, Gzip(decoded), "Content-Encoding: gzip\r\n"));
    } else if (path.rfind("/hex/", 0) == 0) {
      WriteAll(ssl, Response(200, FromHex(path.substr(5))));
    } else if (path.rfind("/bytes/", 0) == 0) {
      WriteAll(ssl, Response(200, std::string(std::strtoull(path.c_str() + 7, nullptr, 10), 'x')));
    } else if (path.rfind("/redirect/", 0) == 0) {
      size_t query = path.find('?');
      int status = std::atoi(path.c_str() + 10);
      // Everything after the first "?" is the target, so the target may hold a query of its own;
      // atoi above stops at that "?".
      std::string location = query == std::string::npos ? "" : path.substr(query + 1);
      WriteAll(ssl, Response(status, "moved", "Location: " + location + "\r\n"));
    } else if (path == "/loop") {
      WriteAll(ssl, Response(302, "again", "Location: /loop\r\n"));
    } else if (path.rfind("/held/", 0) == 0) {
      bool released = false;
      {
        std::unique_lock<std::mutex> hold(lock_);
        while (!released_ && !stop_.load()) heldReleased_.wait_for(hold, std::chrono::milliseconds(50));
        // Copied under the lock so that the answer is written without it. A stop without a release
        // leaves the request unanswered.
        released = released_;
      }
      if (released) WriteAll(ssl, Response(200, "held " + path.substr(6)));
    } else if (path.rfind("/delay/", 0) == 0) {
      long ms = std::strtol(path.c_str() + 7, nullptr, 10);
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
      while (std::chrono::steady_clock::now() < until && !stop_.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (!stop_.load()) WriteAll(ssl, Response(200, "delayed " + std::to_string(ms)));
    } else if (path == "/hang") {
      std::string ignored;
      ReadUntil(ssl, ignored, stop_, [] { return false; });  // until the client leaves
    } else {
      WriteAll(ssl, Response(404, "not found"));
    }
    // Sends the closing notice without waiting for the client's; Content-Length has already told
    // the client where the body ends.
    SSL_shutdown(ssl);
  }
  // SSL_set_fd leaves the socket to the caller, so freeing the session does not close it and the
  // next line must.
  SSL_free(ssl);
  close(client);
}
