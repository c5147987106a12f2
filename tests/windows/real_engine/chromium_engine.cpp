#include <winsock2.h>
#include <ws2tcpip.h>

#include "tests/windows/real_engine/chromium_engine.h"

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

namespace real_engine {

namespace {
using nlohmann::json;

constexpr UINT kLinesArrived = WM_APP + 1;
constexpr const wchar_t* kLinkClass = L"QuorinRealEngineLink";
constexpr int kQueryLimitMs = 5000;

bool StartWinsock() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

SOCKET Connect(int port) {
  if (!StartWinsock() || port <= 0) return INVALID_SOCKET;
  SOCKET link = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (link == INVALID_SOCKET) return link;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(link, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    closesocket(link);
    return INVALID_SOCKET;
  }
  BOOL noDelay = TRUE;
  setsockopt(link, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
  return link;
}

bool SendLine(SOCKET link, const json& message) {
  std::string line = message.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  size_t sent = 0;
  while (sent < line.size()) {
    int now = send(link, line.data() + sent, static_cast<int>(line.size() - sent), 0);
    if (now <= 0) return false;
    sent += static_cast<size_t>(now);
  }
  return true;
}

// Reads lines until the connection ends; false at its end.
class LineReader {
 public:
  explicit LineReader(SOCKET link) : link_(link) {}
  bool Next(std::string& line) {
    for (;;) {
      size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return true;
      }
      char chunk[16384];
      int got = recv(link_, chunk, sizeof chunk, 0);
      if (got <= 0) return false;
      buffer_.append(chunk, static_cast<size_t>(got));
    }
  }

 private:
  SOCKET link_;
  std::string buffer_;
};

// Makes the folder and the levels above it that are missing, as the runtime makes
// its user data folder.
void MakeFolders(const std::wstring& folder) {
  for (size_t at = folder.find_first_of(L"\\/", 3); at != std::wstring::npos; at = folder.find_first_of(L"\\/", at + 1))
    CreateDirectoryW(folder.substr(0, at).c_str(), nullptr);
  CreateDirectoryW(folder.c_str(), nullptr);
}

// The host path of a folder of the program, made when missing (Wine maps its drives
// onto host folders, and names only what is there); empty outside Wine.
std::string HostPath(const std::wstring& folder) {
  if (folder.empty()) return "";
  MakeFolders(folder);
  using UnixName = char*(CDECL*)(LPCWSTR);
  auto unixName = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!unixName) return "";
  char* name = unixName(folder.c_str());
  if (!name) return "";
  std::string path = name;
  HeapFree(GetProcessHeap(), 0, name);
  return path;
}

COREWEBVIEW2_WEB_ERROR_STATUS WebErrorStatus(const std::string& name) {
  static const std::map<std::string, COREWEBVIEW2_WEB_ERROR_STATUS> table = {
      {"operationCanceled", COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED},
      {"hostNameNotResolved", COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED},
      {"cannotConnect", COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT},
      {"connectionReset", COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET},
      {"connectionAborted", COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED},
      {"timeout", COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT},
      {"certificateInvalid", COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID},
      {"disconnected", COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED},
  };
  auto it = table.find(name);
  return it == table.end() ? COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN : it->second;
}

COREWEBVIEW2_SCRIPT_DIALOG_KIND DialogKind(const std::string& name) {
  if (name == "confirm") return COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM;
  if (name == "prompt") return COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT;
  if (name == "beforeunload") return COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD;
  return COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT;
}

std::string Text(const json& message, const char* name) {
  auto it = message.find(name);
  return it != message.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool Flag(const json& message, const char* name) {
  auto it = message.find(name);
  return it != message.end() && it->is_boolean() && it->get<bool>();
}

template <typename Number>
Number NumberOf(const json& message, const char* name) {
  auto it = message.find(name);
  return it != message.end() && it->is_number() ? it->get<Number>() : Number{};
}

class ChromiumEngine final : public StandInEngine {
 public:
  explicit ChromiumEngine(int port) : port_(port) {}
  ~ChromiumEngine() override {
    lifetime_.reset();
    Disconnect();
    if (window_) {
      SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
      DestroyWindow(window_);
    }
    std::lock_guard<std::mutex> lock(inboxLock_);
    window_ = nullptr;
  }

  void Start(const StandInEngineStart& start, StandInEngineEvents* events, std::function<void(HRESULT)> done) override {
    events_ = events;
    startDone_ = std::move(done);
    window_ = MakeLinkWindow();
    link_ = window_ ? Connect(port_) : INVALID_SOCKET;
    if (link_ == INVALID_SOCKET || !SendLine(link_, json{{"role", "engine"}})) {
      Arrive("");  // reported from the message loop: the engine cannot start
      return;
    }
    reader_ = std::thread([this, link = link_] { ReadLines(link); });
    RECT client{};
    if (start.parent) GetClientRect(start.parent, &client);
    json request = {{"op", "start"}, {"profile", HostPath(start.userDataFolder)},
                    {"width", client.right - client.left}, {"height", client.bottom - client.top}};
    Request(std::move(request), [this](const json& reply) {
      started_ = !reply.contains("error");
      if (auto done = std::exchange(startDone_, nullptr)) done(started_ ? S_OK : E_FAIL);
    });
  }

  void Navigate(const std::string& uri) override { Request({{"op", "navigate"}, {"uri", uri}}); }
  void Reload() override { Request({{"op", "reload"}}); }

  void AddDocumentScript(const std::string& script, std::function<void(HRESULT, const std::string&)> done) override {
    Request({{"op", "addScript"}, {"script", script}}, [done](const json& reply) {
      if (reply.contains("error"))
        done(E_FAIL, "");
      else
        done(S_OK, Text(reply, "scriptId"));
    });
  }

  void RemoveDocumentScript(const std::string& id) override { Request({{"op", "removeScript"}, {"scriptId", id}}); }

  void ExecuteScript(const std::string& script, std::function<void(HRESULT, const std::string&)> done) override {
    Request({{"op", "execute"}, {"script", script}}, [done](const json& reply) {
      if (reply.contains("error"))
        done(E_FAIL, "null");
      else
        done(S_OK, Text(reply, "json"));
    });
  }

  void PostWebMessage(const std::string& message) override { Request({{"op", "post"}, {"json", message}}); }

  void ApplySettings(const StandInEngineSettings& settings) override {
    Request({{"op", "settings"},
             {"settings",
              {{"scriptEnabled", settings.scriptEnabled}, {"webMessageEnabled", settings.webMessageEnabled},
               {"defaultScriptDialogs", settings.defaultScriptDialogs},
               {"defaultContextMenus", settings.defaultContextMenus}, {"devTools", settings.devTools}}}});
  }

  void SetBounds(RECT bounds) override {
    Request({{"op", "bounds"}, {"left", bounds.left}, {"top", bounds.top}, {"right", bounds.right},
             {"bottom", bounds.bottom}});
  }

  // A headless browser has no window of its own to hide, zoom or place.
  void SetVisible(bool) override {}
  void SetZoom(double) override {}
  void ParentWindowMoved() override {}
  void OpenDevTools() override {}

  void MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override { Request({{"op", "focus"}}); }

  void Close() override {
    if (closed_) return;
    closed_ = true;
    if (link_ != INVALID_SOCKET) SendLine(link_, json{{"op", "close"}});
    Disconnect();
  }

 private:
  // The reader thread: every line to the window's thread; an empty one at the end.
  void ReadLines(SOCKET link) {
    LineReader reader(link);
    std::string line;
    while (reader.Next(line))
      if (!line.empty()) Arrive(line);
    Arrive("");
  }

  void Arrive(std::string line) {
    std::lock_guard<std::mutex> lock(inboxLock_);
    inbox_.push_back(std::move(line));
    if (window_) PostMessageW(window_, kLinesArrived, 0, 0);
  }

  static LRESULT CALLBACK LinkProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kLinesArrived) {
      if (auto* engine = reinterpret_cast<ChromiumEngine*>(GetWindowLongPtrW(window, GWLP_USERDATA))) engine->Drain();
      return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  HWND MakeLinkWindow() {
    static const bool registered = [] {
      WNDCLASSW type{};
      type.lpfnWndProc = LinkProc;
      type.hInstance = GetModuleHandleW(nullptr);
      type.lpszClassName = kLinkClass;
      return RegisterClassW(&type) != 0;
    }();
    if (!registered) return nullptr;
    HWND window = CreateWindowExW(0, kLinkClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr),
                                  nullptr);
    if (window) SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return window;
  }

  // One line at a time: a handler may run a message loop of its own (a box), which
  // takes the next lines; the engine may be gone when a handler returns.
  void Drain() {
    std::weak_ptr<int> alive = lifetime_;
    for (;;) {
      std::string line;
      {
        std::lock_guard<std::mutex> lock(inboxLock_);
        if (inbox_.empty()) return;
        line = std::move(inbox_.front());
        inbox_.pop_front();
      }
      if (line.empty())
        Ended();
      else
        Handle(json::parse(line, nullptr, false));
      if (alive.expired()) return;
    }
  }

  void Handle(const json& message) {
    if (!message.is_object()) return;
    if (message.contains("reply")) {
      auto it = replies_.find(NumberOf<int64_t>(message, "reply"));
      if (it == replies_.end()) return;
      auto done = std::move(it->second);
      replies_.erase(it);
      if (done) done(message);
      return;
    }
    if (!closed_ && events_) Report(message);
  }

  // Answers an event that waited for the program; nothing once the engine is gone.
  auto Answerer(const json& message) {
    return [this, alive = std::weak_ptr<int>(lifetime_), ask = NumberOf<int64_t>(message, "ask")](json fields) {
      if (alive.expired() || closed_ || link_ == INVALID_SOCKET) return;
      fields["op"] = "answer";
      fields["ask"] = ask;
      SendLine(link_, fields);
    };
  }

  void Report(const json& message) {
    std::string event = Text(message, "event");
    auto answer = Answerer(message);
    if (event == "navigationStarting") {
      events_->NavigationStarting(NumberOf<uint64_t>(message, "navigationId"), Text(message, "uri"),
                                  Flag(message, "userInitiated"), Flag(message, "isRedirect"), Flag(message, "frame"),
                                  [answer](bool allowed) { answer({{"allowed", allowed}}); });
    } else if (event == "sourceChanged") {
      events_->SourceChanged(Text(message, "uri"));
    } else if (event == "contentLoading") {
      events_->ContentLoading(NumberOf<uint64_t>(message, "navigationId"));
    } else if (event == "navigationCompleted") {
      events_->NavigationCompleted(NumberOf<uint64_t>(message, "navigationId"), Flag(message, "success"),
                                   WebErrorStatus(Text(message, "status")));
    } else if (event == "webMessage") {
      std::optional<std::string> text;
      if (message.contains("text")) text = Text(message, "text");
      events_->WebMessageReceived(Text(message, "source"), Text(message, "json"), text);
    } else if (event == "newWindowRequested") {
      events_->NewWindowRequested(Text(message, "uri"), Flag(message, "userInitiated"),
                                  [answer](bool handled) { answer({{"handled", handled}}); });
    } else if (event == "downloadStarting") {
      events_->DownloadStarting(Text(message, "uri"), Text(message, "mimeType"), Text(message, "resultFilePath"),
                                [answer](bool cancel, const std::string& path) {
                                  answer({{"cancel", cancel}, {"resultFilePath", path}});
                                });
    } else if (event == "scriptDialog") {
      events_->ScriptDialogOpening(Text(message, "uri"), DialogKind(Text(message, "kind")), Text(message, "message"),
                                   Text(message, "defaultText"), [answer](bool accepted, const std::string& text) {
                                     answer({{"accepted", accepted}, {"resultText", text}});
                                   });
    } else if (event == "processFailed") {
      Failed(Text(message, "kind") == "renderProcessExited" ? COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED
                                                            : COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED,
             Text(message, "reason") == "crashed" ? COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED
                                                  : COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED,
             NumberOf<int>(message, "exitCode"));
    }
  }

  void Failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind, COREWEBVIEW2_PROCESS_FAILED_REASON reason, int exitCode) {
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
      if (browserGone_) return;
      browserGone_ = true;
    }
    events_->ProcessFailed(kind, reason, exitCode);
  }

  // The connection ended: what waited fails, and a running engine's browser is gone.
  void Ended() {
    std::weak_ptr<int> alive = lifetime_;
    if (auto done = std::exchange(startDone_, nullptr)) {
      done(HRESULT_FROM_WIN32(ERROR_CONNECTION_REFUSED));
      return;
    }
    auto waiting = std::move(replies_);
    replies_.clear();
    json failure = {{"error", "the engine's connection ended"}};
    for (auto& [id, done] : waiting) {
      if (done) done(failure);
      if (alive.expired()) return;
    }
    if (started_ && !closed_ && events_)
      Failed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED, COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED, 1);
  }

  void Request(json message, std::function<void(const json&)> done = nullptr) {
    if (link_ == INVALID_SOCKET || closed_ || browserGone_) {
      if (done) {
        // Answered from the message loop, as every answer is.
        replies_[--failedId_] = std::move(done);
        Arrive(json{{"reply", failedId_}, {"error", "the engine is not running"}}.dump());
      }
      return;
    }
    int64_t id = ++nextId_;
    message["id"] = id;
    if (done) replies_[id] = std::move(done);
    SendLine(link_, message);
  }

  // The connection ends; the window stays until the engine goes, for the answers
  // still to come from the message loop.
  void Disconnect() {
    if (link_ != INVALID_SOCKET) {
      shutdown(link_, SD_BOTH);
      closesocket(link_);
      link_ = INVALID_SOCKET;
    }
    if (reader_.joinable()) reader_.join();
  }

  int port_;
  StandInEngineEvents* events_ = nullptr;
  std::function<void(HRESULT)> startDone_;
  HWND window_ = nullptr;
  SOCKET link_ = INVALID_SOCKET;
  std::thread reader_;
  std::mutex inboxLock_;
  std::deque<std::string> inbox_;
  std::map<int64_t, std::function<void(const json&)>> replies_;
  int64_t nextId_ = 0;
  int64_t failedId_ = 0;
  bool started_ = false;
  bool closed_ = false;
  bool browserGone_ = false;
  std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};
}  // namespace

int DriverPort() {
  const char* text = std::getenv("QUORIN_REAL_ENGINE_PORT");
  if (!text) return 0;
  const char* end = text + std::strlen(text);
  int port = 0;
  auto [stop, error] = std::from_chars(text, end, port);
  return error == std::errc() && stop == end && port >= 1 && port <= 65535 ? port : 0;
}

std::unique_ptr<StandInEngine> MakeChromiumEngine(int port) { return std::make_unique<ChromiumEngine>(port); }

std::string AskBrowserVersion(int port) {
  SOCKET link = Connect(port);
  if (link == INVALID_SOCKET) return "";
  DWORD limit = kQueryLimitMs;
  setsockopt(link, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
  std::string version;
  std::string line;
  LineReader reader(link);
  if (SendLine(link, json{{"role", "query"}}) && SendLine(link, json{{"id", 1}, {"op", "version"}}) &&
      reader.Next(line)) {
    json reply = json::parse(line, nullptr, false);
    if (reply.is_object()) version = Text(reply, "version");
  }
  closesocket(link);
  return version;
}

}  // namespace real_engine
