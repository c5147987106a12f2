// One HTTPS exchange through WinHTTP, the system's HTTP client. Redirects are never
// followed (the caller checks each one); a watcher closes the request when the
// exchange's time is up or the caller abandons it, which ends any call in progress.
#include "platform/https.h"
#include "platform/common/https_request.h"

#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>

#include <chrono>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <thread>

#include "base/text.h"
#include "platform/win32/wide.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// Closes a WinHTTP handle when it goes out of scope.
struct Internet {
  // Used for the session and the connection; the request handle belongs to Watcher instead,
  // because it may have to be closed early from another thread.
  HINTERNET handle = nullptr;
  ~Internet() {
    if (handle) WinHttpCloseHandle(handle);
  }
};

struct Address {
  std::string host;
  int port = 443;
  std::string path;  // with its query
};

bool ParseAddress(const std::string& url, Address& address) {
  std::wstring wide = Wide(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  // A length of -1 with a null pointer asks for a pointer into the given string instead of a copy,
  // so `wide` must live until the parts have been narrowed.
  parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = DWORD(-1);
  parts.dwSchemeLength = DWORD(-1);
  if (!WinHttpCrackUrl(wide.c_str(), DWORD(wide.size()), 0, &parts) || parts.nScheme != INTERNET_SCHEME_HTTPS ||
      parts.dwHostNameLength == 0)
    return false;
  address.host = Narrow(parts.lpszHostName, parts.dwHostNameLength);
  address.port = parts.nPort;
  address.path = Narrow(parts.lpszUrlPath, parts.dwUrlPathLength) + Narrow(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (address.path.empty()) address.path = "/";
  return true;
}

// The test routing's "host:port:connect-host:connect-port" for this address, if any.
bool RoutedTo(const HttpsRouting& routing, const Address& address, std::string& host, int& port) {
  const std::string prefix = base::AsciiLower(address.host) + ":" + std::to_string(address.port) + ":";
  for (const std::string& entry : routing.connectTo) {
    if (base::AsciiLower(entry).rfind(prefix, 0) != 0) continue;
    std::string target = entry.substr(prefix.size());
    // The last colon separates the port, so an IPv6 host keeps its own colons.
    size_t colon = target.rfind(':');
    if (colon == std::string::npos) continue;
    host = target.substr(0, colon);
    port = std::atoi(target.c_str() + colon + 1);
    return port > 0 && port < 65536;
  }
  return false;
}

// The bytes of a file ("" when it cannot be read). Read with the system's calls:
// a C++ file stream would link the whole locale machinery into the program.
std::string FileText(const std::string& path) {
  HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "";
  std::string text;
  char buffer[16384];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  CloseHandle(file);
  return text;
}

// The certificates of a PEM file.
HCERTSTORE LoadAuthorities(const std::string& path) {
  std::string pem = FileText(path);
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
  const std::string begin = "-----BEGIN CERTIFICATE-----", end = "-----END CERTIFICATE-----";
  for (size_t at = pem.find(begin); store && at != std::string::npos; at = pem.find(begin, at + 1)) {
    size_t stop = pem.find(end, at);
    if (stop == std::string::npos) break;
    std::string block = pem.substr(at, stop + end.size() - at);
    DWORD size = 0;
    if (!CryptStringToBinaryA(block.c_str(), DWORD(block.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr,
                              nullptr))
      continue;
    std::string der(size, '\0');
    if (CryptStringToBinaryA(block.c_str(), DWORD(block.size()), CRYPT_STRING_BASE64HEADER,
                             reinterpret_cast<BYTE*>(der.data()), &size, nullptr, nullptr))
      CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()), size,
                                       CERT_STORE_ADD_ALWAYS, nullptr);
  }
  return store;
}

// The server's certificate is good for `host`, and its chain ends at one of the
// authorities (the system's when `authorities` is null).
bool VerifyServer(HINTERNET request, const std::string& host, HCERTSTORE authorities) {
  PCCERT_CONTEXT certificate = nullptr;
  DWORD size = sizeof certificate;
  if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &certificate, &size) || !certificate)
    return false;
  CERT_CHAIN_PARA chainPara{};
  chainPara.cbSize = sizeof chainPara;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  // The extra store supplies certificates for building the chain: the given authorities, or else
  // those that came along with the server's own certificate.
  bool good = CertGetCertificateChain(nullptr, certificate, nullptr, authorities ? authorities : certificate->hCertStore,
                                      &chainPara, 0, nullptr, &chain);
  if (good) {
    std::wstring name = Wide(host);
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.pwszServerName = name.data();
    CERT_CHAIN_POLICY_PARA policyPara{};
    policyPara.cbSize = sizeof policyPara;
    // The system does not know private authorities, so the policy has to let an unknown root pass;
    // the search in `authorities` below makes up for that.
    policyPara.dwFlags = authorities ? CERT_CHAIN_POLICY_ALLOW_UNKNOWN_CA_FLAG : 0;
    policyPara.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    // The return value only says that the policy could be evaluated; the verdict on name, dates
    // and trust is in status.dwError.
    good = CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policyPara, &status) && status.dwError == 0;
    if (good && authorities) {
      // An unknown authority passed the policy: it must be one of ours.
      const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
      // The chain runs from the server's certificate up, so the last element is its top: index 2
      // in a chain of three.
      PCCERT_CONTEXT top = simple->rgpElement[simple->cElement - 1]->pCertContext;
      PCCERT_CONTEXT ours = CertFindCertificateInStore(authorities, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, top, nullptr);
      good = ours != nullptr;
      if (ours) CertFreeCertificateContext(ours);
    }
    CertFreeCertificateChain(chain);
  }
  CertFreeCertificateContext(certificate);
  return good;
}

// Ends the exchange from outside: at its deadline, when the caller abandons it, or
// when the own server check fails (Stop).
class Watcher {
 public:
  // Takes over the request handle, which is closed exactly once: by StopHeld when there is a
  // reason, otherwise by the destructor. The thread starts at once, so the deadline also covers
  // the setup that follows.
  Watcher(HINTERNET request, Clock::time_point deadline, const std::atomic<bool>* abandon)
      : request_(request), deadline_(deadline), abandon_(abandon), thread_([this] { Run(); }) {}
  ~Watcher() {
    {
      // Set under the lock, so the thread cannot test done_, miss the notification and then sleep
      // a full interval.
      std::lock_guard<std::mutex> hold(lock_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
    // The thread has been joined by now, so it can no longer close the handle between this test
    // and the call.
    if (reason_ == HttpsFailure::None) WinHttpCloseHandle(request_);
  }
  // Closes the request for this reason, unless it was closed already.
  void Stop(HttpsFailure reason) {
    std::lock_guard<std::mutex> hold(lock_);
    StopHeld(reason);
  }
  // Why the request was closed: None while it was not.
  HttpsFailure Reason() {
    std::lock_guard<std::mutex> hold(lock_);
    return reason_;
  }

 private:
  // Needs lock_ held. The first reason stands; a later one neither replaces it nor closes the
  // handle a second time.
  void StopHeld(HttpsFailure reason) {
    if (reason_ != HttpsFailure::None) return;
    reason_ = reason;
    WinHttpCloseHandle(request_);
  }
  void Run() {
    std::unique_lock<std::mutex> hold(lock_);
    while (!done_ && reason_ == HttpsFailure::None) {
      // Setting the abandon flag wakes nobody, so it is polled. The wait releases the lock, which
      // lets Stop and Reason in, and a deadline at 5000 ms is noticed by about 5100 ms.
      if (abandon_ && abandon_->load()) StopHeld(HttpsFailure::Abandoned);
      else if (Clock::now() >= deadline_) StopHeld(HttpsFailure::TimedOut);
      else wake_.wait_for(hold, std::chrono::milliseconds(100));
    }
  }
  HINTERNET request_;
  Clock::time_point deadline_;
  // May be null when the caller has no way to abandon; otherwise the flag must outlive the
  // watcher.
  const std::atomic<bool>* abandon_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool done_ = false;
  HttpsFailure reason_ = HttpsFailure::None;
  // Declared last because members are initialised in this order: the thread uses the lock, the
  // condition and the flags as soon as it runs.
  std::thread thread_;
};

// The own server check, made once the connection is up and before the request goes.
struct ServerCheck {
  // The name from the URL, not the routed host, since the certificate has to match the former.
  std::string host;
  HCERTSTORE authorities = nullptr;
  Watcher* watcher = nullptr;
};

// This status comes after the TLS handshake and before the request is written, so closing the
// handle here keeps the headers and body from a server that fails the check. The send then fails,
// and Exchange takes the Tls reason from the watcher.
void CALLBACK OnStatus(HINTERNET request, DWORD_PTR context, DWORD status, LPVOID, DWORD) {
  auto* check = reinterpret_cast<ServerCheck*>(context);
  if (status != WINHTTP_CALLBACK_STATUS_SENDING_REQUEST || !check) return;
  if (!VerifyServer(request, check->host, check->authorities)) check->watcher->Stop(HttpsFailure::Tls);
}

HttpsFailure FailureOfError(DWORD error) {
  switch (error) {
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case ERROR_WINHTTP_CONNECTION_ERROR: return HttpsFailure::Connect;
    case ERROR_WINHTTP_TIMEOUT: return HttpsFailure::TimedOut;
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR: return HttpsFailure::Tls;
    // Also takes in the error of a call cut short by the watcher; Exchange replaces that result
    // with the watcher's reason.
    default: return HttpsFailure::Broken;
  }
}

std::string HeaderLines(const HttpsRequest& request, const std::string& hostHeader) {
  std::string lines;
  if (!hostHeader.empty()) lines += "Host: " + hostHeader + "\r\n";
  for (const HttpsHeader& header : request.headers) {
    // A blank value is written as "Name:" with no space after the colon.
    bool blank = header.value.find_first_not_of(" \t") == std::string::npos;
    lines += header.name + ":" + (blank ? "" : " " + header.value) + "\r\n";
  }
  return lines;
}

// The status and, for a redirect, its target made absolute against the request.
void ReadHead(HINTERNET request, const HttpsRequest& sent, HttpsResult& result) {
  DWORD status = 0, size = sizeof status;
  WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                      &status, &size, WINHTTP_NO_HEADER_INDEX);
  result.status = long(status);
  if (status < 300 || status > 399) return;
  size = 0;
  // Called without a buffer to learn the size in bytes; a size still at 0 means there is no
  // Location header.
  WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (size == 0) return;
  std::wstring location(size / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, location.data(), &size,
                           WINHTTP_NO_HEADER_INDEX))
    return;
  // The measured size includes the terminator and the final one does not: for 10 characters the
  // sizes are 22 and 20 bytes, so the 12-character buffer shrinks to 10.
  location.resize(size / sizeof(wchar_t));
  std::string target = Narrow(location);
  Address base;
  if (target.find("://") != std::string::npos || !ParseAddress(sent.url, base)) {
    result.redirectTo = target;
    return;
  }
  std::string origin = "https://" + base.host + (base.port == 443 ? "" : ":" + std::to_string(base.port));
  // "//host/path" has to be tested before "/path", or the other host would be taken for a path on
  // this one.
  if (target.rfind("//", 0) == 0) result.redirectTo = "https:" + target;
  else if (!target.empty() && target[0] == '/') result.redirectTo = origin + target;
  else {
    // A relative target replaces what follows the last slash of the path without its query: "c"
    // against "/a/b?x=1" gives "/a/c".
    std::string path = base.path.substr(0, base.path.find('?'));
    result.redirectTo = origin + path.substr(0, path.rfind('/') + 1) + target;
  }
}

// Reads the body up to the bound; None, TooLarge or the failure of the read.
HttpsFailure ReadBody(HINTERNET request, size_t limit, std::string& body) {
  char chunk[16384];
  for (;;) {
    DWORD got = 0;
    if (!WinHttpReadData(request, chunk, sizeof chunk, &got)) return FailureOfError(GetLastError());
    if (got == 0) return HttpsFailure::None;
    // The body never exceeds the limit, so the subtraction cannot wrap. With a limit of 20000 and
    // 16384 bytes held, 3616 more still fit and 3617 are too many. The count is of unpacked bytes,
    // since WinHTTP undoes gzip before they are read.
    if (got > limit - body.size()) return HttpsFailure::TooLarge;
    body.append(chunk, got);
  }
}

// Runs the exchange in a fixed order: open the handles, start the watcher, set the options, send,
// then read head and body. Failing to get a handle leaves the result at Unavailable.
HttpsResult Exchange(const HttpsRequest& request, const Address& address) {
  HttpsResult result;
  result.failure = HttpsFailure::Unavailable;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(request.exchangeLimitMs);
  Internet session{WinHttpOpen(L"Quorin", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, 0)};
  if (!session.handle) return result;
  // The connect limit is capped by the whole limit: 10000 and 5000 give 5000. These timeouts apply
  // to single steps, so only the watcher bounds their sum.
  int limit = int(request.exchangeLimitMs), connectLimit = int(std::min(request.connectLimitMs, request.exchangeLimitMs));
  WinHttpSetTimeouts(session.handle, connectLimit, connectLimit, limit, limit);

  std::string connectHost = address.host;
  int connectPort = address.port;
  bool routed = RoutedTo(request.routing, address, connectHost, connectPort);
  Internet connection{WinHttpConnect(session.handle, Wide(connectHost).c_str(), INTERNET_PORT(connectPort), 0)};
  if (!connection.handle) return result;
  HINTERNET handle = WinHttpOpenRequest(connection.handle, Wide(request.method).c_str(), Wide(address.path).c_str(),
                                        nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE);
  if (!handle) return result;
  // From here on the watcher owns `handle`. It is declared after the session and the connection,
  // so it is destroyed first and the request closes before its parents.
  Watcher watcher(handle, deadline, request.abandon);

  // Each exchange has a session of its own, so its connection is never reused.
  DWORD disabled = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_AUTHENTICATION |
                   WINHTTP_DISABLE_KEEP_ALIVE;
  WinHttpSetOption(handle, WINHTTP_OPTION_DISABLE_FEATURE, &disabled, sizeof disabled);
  DWORD decompression = WINHTTP_DECOMPRESSION_FLAG_GZIP;
  WinHttpSetOption(handle, WINHTTP_OPTION_DECOMPRESSION, &decompression, sizeof decompression);
  // Test routing: the system checks the chain and the name against what it connects
  // to, so those checks are made here against the real name and the given authorities.
  ServerCheck check{address.host, request.routing.caFile.empty() ? nullptr : LoadAuthorities(request.routing.caFile),
                    &watcher};
  if (routed || check.authorities) {
    // Routing alone waives only the system's name check, and the chain must still end at a system
    // authority. Unknown authorities are let through only when a file of them was given. Without
    // either, the system's checks stay in force and no callback is set.
    DWORD flags = SECURITY_FLAG_IGNORE_CERT_CN_INVALID | (check.authorities ? SECURITY_FLAG_IGNORE_UNKNOWN_CA : 0);
    WinHttpSetOption(handle, WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof flags);
    ServerCheck* context = &check;
    // The option's value is the pointer itself, so the address of a pointer variable is passed. It
    // must be set before sending, as OnStatus does nothing without a context.
    WinHttpSetOption(handle, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
    WinHttpSetStatusCallback(handle, OnStatus, WINHTTP_CALLBACK_FLAG_SEND_REQUEST, 0);
  }
  // When routed, WinHTTP would name the host it connects to, so the real one is given:
  // "example.org" for port 443, "example.org:8443" for port 8443.
  std::string hostHeader = routed ? address.host + (address.port == 443 ? "" : ":" + std::to_string(address.port)) : "";
  std::wstring headers = Wide(HeaderLines(request, hostHeader));
  // A body is sent with POST only. The reference keeps the temporary string alive to the end of
  // the function, and WinHTTP needs the buffer until the response has arrived.
  const std::string& body = request.method == "POST" ? request.body : std::string();

  bool ok = WinHttpSendRequest(handle, headers.c_str(), DWORD(headers.size()), const_cast<char*>(body.data()),
                               DWORD(body.size()), DWORD(body.size()), 0) &&
            WinHttpReceiveResponse(handle, nullptr);
  result.failure = ok ? HttpsFailure::None : FailureOfError(GetLastError());
  if (ok) {
    ReadHead(handle, request, result);
    result.failure = ReadBody(handle, request.responseLimitBytes, result.body);
  }
  // The watcher's reason outranks the error of the call it interrupted, and also a success if the
  // time ran out just after the last read.
  if (HttpsFailure reason = watcher.Reason(); reason != HttpsFailure::None) result.failure = reason;
  // Closed only after the send, because OnStatus reads this store during it.
  if (check.authorities) CertCloseStore(check.authorities, 0);
  // A failed exchange hands back no partial answer: a 200 whose body was too large returns status
  // 0 and an empty body.
  if (result.failure != HttpsFailure::None) {
    result.status = 0;
    result.body.clear();
    result.redirectTo.clear();
  }
  return result;
}

}  // namespace

HttpsResult HttpsExchange(const HttpsRequest& request) {
  HttpsResult result;
  // Refused stands for a request turned down before any handle is opened, so nothing has reached
  // the network.
  result.failure = HttpsFailure::Refused;
  Address address;
  if (!HttpsRequestIsSendable(request) || !ParseAddress(request.url, address)) return result;
  return Exchange(request, address);
}

}  // namespace platform
