/*
 * Imitates the WebView2 runtime inside the test process: it hands out COM objects that load no
 * page and run no script, but write what they are told into one shared record. Creation goes from
 * environment to controller to view, and each completion arrives later through a timer, so the
 * test must pump messages on the same thread. The StandIn functions at the end play the user and
 * the page by raising events on the newest live view or controller. StandInReset has to run
 * between tests, because the record outlives the objects.
 */
#include "tests/windows/webview2_stand_in.h"

#include <functional>
#include <map>
#include <utility>

#include "webview2_stubs.h"

namespace {
// Objects of this file now alive; the base class's constructor and destructor keep the count, so a
// reference left unreleased shows up as a number above zero.
int live = 0;
// Holds for one creation: StandInCreateEnvironment reads and clears it.
bool failNextEnvironment = false;
StandInRecord record;
std::vector<std::function<void()>> pending;

// Work that the runtime would do later, from the message loop.
void CALLBACK RunPending(HWND, UINT, UINT_PTR timer, DWORD) {
  // Windows timers repeat until killed, and a timer without a window is known only by the
  // identifier passed in here.
  KillTimer(nullptr, timer);
  std::vector<std::function<void()>> work;
  // Swapping first lets a step queue more work while the loop runs: the new step lands in the
  // emptied list and waits for its own timer. If two steps were queued before the first timer
  // fired, that one runs both and the second finds nothing to do.
  work.swap(pending);
  for (auto& step : work) step();
}

// Keeps completions out of the call that asked for them, as callers of the real runtime must
// expect. The step runs once the thread's message loop dispatches the timer.
void Later(std::function<void()> step) {
  pending.push_back(std::move(step));
  SetTimer(nullptr, 0, 0, RunPending);
}

// Text returned through COM belongs to the caller, who frees it with CoTaskMemFree, hence this
// allocator. The extra element is the terminating zero: "abc" takes 4 wide characters, 8 bytes.
// Null means the allocation failed, which the getters turn into E_OUTOFMEMORY.
LPWSTR CoText(const std::string& text) {
  std::wstring wide = platform::Wide(text);
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(wchar_t)));
  if (copy) memcpy(copy, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
  return copy;
}

// Shared COM part of the objects: it answers for IUnknown and the one interface named by Id. A new
// object starts with one reference, owned by whoever called new, and deletes itself when the last
// is released. The counter is a plain number, so all use must stay on one thread.
template <typename Base, const IID* Id>
class Object : public Base {
 public:
  Object() { ++live; }
  virtual ~Object() { --live; }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!IsEqualIID(id, IID_IUnknown) && !IsEqualIID(id, *Id)) return E_NOINTERFACE;
    *object = static_cast<Base*>(this);
    // The pointer handed out carries a reference of its own, which the caller must release.
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is copied first because the member is gone after delete.
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 private:
  ULONG references_ = 1;
};

// The handlers of one event, each held with a reference until removed.
template <typename Handler>
class HandlerList {
 public:
  ~HandlerList() { Clear(); }
  HRESULT Add(Handler* handler, EventRegistrationToken* token) {
    if (!handler || !token) return E_POINTER;
    handler->AddRef();
    // Tokens start at 1 and go on rising even after Clear, so an old token cannot match a later
    // handler.
    token->value = ++last_;
    handlers_[token->value] = handler;
    return S_OK;
  }
  // An unknown token, or one already removed, is accepted without effect.
  HRESULT Remove(EventRegistrationToken token) {
    auto it = handlers_.find(token.value);
    if (it != handlers_.end()) {
      it->second->Release();
      handlers_.erase(it);
    }
    return S_OK;
  }
  template <typename Sender, typename Args>
  void Raise(Sender* sender, Args* args) {
    // Walks a copy so that a handler may register another during the event without disturbing the
    // loop; the newcomer first hears the next event. The order is that of registration, since
    // tokens rise and the map sorts by them.
    auto copy = handlers_;
    for (auto& [value, handler] : copy) handler->Invoke(sender, args);
  }
  void Clear() {
    for (auto& [value, handler] : handlers_) handler->Release();
    handlers_.clear();
  }

 private:
  std::map<int64_t, Handler*> handlers_;
  int64_t last_ = 0;
};

// Two switches reach the record for tests to check; the others are accepted and dropped.
class Settings final : public Object<ICoreWebView2SettingsStub, &IID_ICoreWebView2Settings> {
 public:
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL enabled) override {
    record.devTools = enabled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL enabled) override {
    record.defaultScriptDialogs = enabled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL) override { return S_OK; }
};

// Carries one navigation to the handlers and brings their verdict back: Load reads Cancelled after
// the event and before it releases the object.
class NavigationArgs final
    : public Object<ICoreWebView2NavigationStartingEventArgsStub, &IID_ICoreWebView2NavigationStartingEventArgs> {
 public:
  NavigationArgs(std::string uri, bool user) : uri_(std::move(uri)), user_(user) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return (*uri = CoText(uri_)) ? S_OK : E_OUTOFMEMORY; }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override {
    *user = user_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancel_ = cancel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
    *cancel = cancel_;
    return S_OK;
  }
  bool Cancelled() const { return cancel_; }

 private:
  std::string uri_;
  bool user_;
  BOOL cancel_ = FALSE;
};

// Handled starts as FALSE, so a request that no handler claims is reported as unhandled.
class NewWindowArgs final
    : public Object<ICoreWebView2NewWindowRequestedEventArgsStub, &IID_ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  explicit NewWindowArgs(std::string uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return (*uri = CoText(uri_)) ? S_OK : E_OUTOFMEMORY; }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override {
    *user = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    handled_ = handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
    *handled = handled_;
    return S_OK;
  }
  bool Handled() const { return handled_; }

 private:
  std::string uri_;
  BOOL handled_ = FALSE;
};

class MessageArgs final
    : public Object<ICoreWebView2WebMessageReceivedEventArgsStub, &IID_ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  MessageArgs(std::string source, std::string text) : source_(std::move(source)), text_(std::move(text)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
    return (*source = CoText(source_)) ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
    return (*text = CoText(text_)) ? S_OK : E_OUTOFMEMORY;
  }

 private:
  std::string source_;
  std::string text_;
};

class WebView;
// Not an owning pointer: the view sets it when built and clears it when destroyed, so the StandIn
// functions can test it for null.
WebView* currentView = nullptr;
class Controller;
Controller* currentController = nullptr;

class WebView final : public Object<ICoreWebView2Stub, &IID_ICoreWebView2> {
 public:
  WebView() { currentView = this; }
  ~WebView() override {
    // A newer view may have taken the place already; the older one must then leave the pointer
    // alone.
    if (currentView == this) currentView = nullptr;
    if (settings_) settings_->Release();
  }
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    // Made at the first request and kept. The view holds one reference until its destructor, and
    // each caller gets another.
    if (!settings_) settings_ = new Settings();
    settings_->AddRef();
    *settings = settings_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override { return (*uri = CoText(record.source)) ? S_OK : E_OUTOFMEMORY; }
  // Navigation by the program, marked as not started by the user; it still passes through the
  // NavigationStarting handlers and can be cancelled.
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    Load(platform::NarrowText(uri), false);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) override {
    record.documentScripts.push_back(platform::NarrowText(script));
    // Completes within the call, unlike ExecuteScript, and gives every script the same identifier.
    if (done) done->Invoke(S_OK, L"script1");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* done) override {
    record.executedScripts.push_back(platform::NarrowText(script));
    if (done) {
      // The caller may release its handler as soon as this returns, so the queued step holds a
      // reference until it has run. The result is the JSON text "null", whatever the script was.
      done->AddRef();
      Later([done] {
        done->Invoke(S_OK, L"null");
        done->Release();
      });
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                   EventRegistrationToken* token) override {
    return navigation_.Add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) override {
    return navigation_.Remove(token);
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                   EventRegistrationToken* token) override {
    return newWindow_.Add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) override {
    return newWindow_.Remove(token);
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                   EventRegistrationToken* token) override {
    return message_.Add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override {
    return message_.Remove(token);
  }
  HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* handler,
                                               EventRegistrationToken* token) override {
    return loading_.Add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) override { return loading_.Remove(token); }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                              EventRegistrationToken* token) override {
    return failed_.Add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) override { return failed_.Remove(token); }
  HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler* handler,
                                                    EventRegistrationToken* token) override {
    return dialog_.Add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken token) override {
    return dialog_.Remove(token);
  }

  // Raises NavigationStarting first and lets the handlers decide. A cancelled address is added to
  // refusedNavigations and leaves the source as it was; otherwise the address becomes the source
  // and ContentLoading follows. With page A loaded and B refused, get_Source still answers A.
  void Load(const std::string& address, bool user) {
    auto* args = new NavigationArgs(address, user);
    navigation_.Raise(static_cast<ICoreWebView2*>(this), static_cast<ICoreWebView2NavigationStartingEventArgs*>(args));
    if (args->Cancelled()) {
      record.refusedNavigations.push_back(address);
    } else {
      record.navigations.push_back(address);
      record.source = address;
      // There are no arguments to offer, so a ContentLoading handler receives null and must not
      // read them.
      loading_.Raise(static_cast<ICoreWebView2*>(this), static_cast<ICoreWebView2ContentLoadingEventArgs*>(nullptr));
    }
    args->Release();
  }
  bool OpenWindow(const std::string& address) {
    auto* args = new NewWindowArgs(address);
    newWindow_.Raise(static_cast<ICoreWebView2*>(this), static_cast<ICoreWebView2NewWindowRequestedEventArgs*>(args));
    bool handled = args->Handled();
    args->Release();
    return handled;
  }
  void Post(const std::string& text) {
    // The message names the last accepted address as its source, so a test chooses the sender by
    // navigating first.
    auto* args = new MessageArgs(record.source, text);
    message_.Raise(static_cast<ICoreWebView2*>(this), static_cast<ICoreWebView2WebMessageReceivedEventArgs*>(args));
    args->Release();
  }
  // Lets go of all handlers, which may themselves hold references to the view; the view object
  // lives on until its last reference is released.
  void Close() {
    navigation_.Clear();
    newWindow_.Clear();
    message_.Clear();
    loading_.Clear();
    failed_.Clear();
    dialog_.Clear();
  }

 private:
  Settings* settings_ = nullptr;
  HandlerList<ICoreWebView2NavigationStartingEventHandler> navigation_;
  HandlerList<ICoreWebView2NewWindowRequestedEventHandler> newWindow_;
  HandlerList<ICoreWebView2WebMessageReceivedEventHandler> message_;
  HandlerList<ICoreWebView2ContentLoadingEventHandler> loading_;
  HandlerList<ICoreWebView2ProcessFailedEventHandler> failed_;
  HandlerList<ICoreWebView2ScriptDialogOpeningEventHandler> dialog_;
};

class Controller final : public Object<ICoreWebView2ControllerStub, &IID_ICoreWebView2Controller> {
 public:
  // Builds its view at once and keeps that first reference. The closed flag is not cleared here:
  // after an earlier Close, a new controller gives out no view until StandInReset.
  explicit Controller(HWND parent) : view_(new WebView()) {
    record.parent = parent;
    currentController = this;
  }
  ~Controller() override {
    if (currentController == this) currentController = nullptr;
    // Someone else may still hold the view, so its handlers are dropped explicitly and not left to
    // its destructor.
    view_->Close();
    view_->Release();
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override {
    if (record.closed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    view_->AddRef();
    *view = view_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override {
    *visible = record.visible;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    record.visible = visible;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override {
    *bounds = record.bounds;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    record.bounds = bounds;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* factor) override {
    *factor = record.zoom;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double factor) override {
    // Setting the present factor raises nothing, so a handler that writes back the value it was
    // told does not start a new round. From 1.0, setting 1.25 raises one event and setting 1.25
    // again none.
    if (factor != record.zoom) Zoom(factor);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler* handler,
                                                  EventRegistrationToken* token) override {
    return zoom_.Add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken token) override { return zoom_.Remove(token); }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override {
    ++record.focusMoves;
    return S_OK;
  }
  // Drops the handlers of both controller and view, so later events reach nobody, although the
  // objects remain until released.
  HRESULT STDMETHODCALLTYPE Close() override {
    record.closed = true;
    zoom_.Clear();
    view_->Close();
    return S_OK;
  }

  void Zoom(double factor) {
    // Stored before the event, because the handlers get null arguments and must ask get_ZoomFactor
    // for the new value.
    record.zoom = factor;
    zoom_.Raise(static_cast<ICoreWebView2Controller*>(this), static_cast<IUnknown*>(nullptr));
  }
  WebView* View() { return view_; }

 private:
  WebView* view_;
  HandlerList<ICoreWebView2ZoomFactorChangedEventHandler> zoom_;
};

class Environment final : public Object<ICoreWebView2EnvironmentStub, &IID_ICoreWebView2Environment> {
 public:
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override {
    if (!done) return E_POINTER;
    // Checked when asked, not when the queued step runs; a bad parent fails here and the handler
    // is not called.
    if (!IsWindow(parent)) return E_INVALIDARG;
    done->AddRef();
    Later([parent, done] {
      auto* controller = new Controller(parent);
      done->Invoke(S_OK, controller);
      // Gives up the creator's reference: the controller survives only if the handler took one of
      // its own during Invoke.
      controller->Release();
      done->Release();
    });
    return S_OK;
  }
};
}  // namespace

HRESULT STDAPICALLTYPE StandInCreateEnvironment(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
  if (!done) return E_POINTER;
  // The choice is taken at the call, not when the step runs, so of two creations queued together
  // just the first fails. The failure reaches the handler as a missing file, while the call itself
  // still returns S_OK.
  bool fail = failNextEnvironment;
  failNextEnvironment = false;
  done->AddRef();
  Later([done, fail] {
    if (fail) {
      done->Invoke(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), nullptr);
    } else {
      auto* environment = new Environment();
      done->Invoke(S_OK, environment);
      environment->Release();
    }
    done->Release();
  });
  return S_OK;
}

void StandInFailNextEnvironment() { failNextEnvironment = true; }
StandInRecord& StandIn() { return record; }
// Restores the record alone; live objects, queued steps and a pending failure request stay as they
// are.
void StandInReset() { record = StandInRecord(); }
int StandInLiveObjects() { return live; }

void StandInPostWebMessage(const std::string& text) {
  if (currentView) currentView->Post(text);
}

void StandInUserNavigates(const std::string& address) {
  if (currentView) currentView->Load(address, true);
}

// True when a handler claimed the request; false when none did or no view exists.
bool StandInRequestNewWindow(const std::string& address) { return currentView && currentView->OpenWindow(address); }

// Raises the event even if the factor is unchanged, unlike put_ZoomFactor.
void StandInUserZooms(double factor) {
  if (currentController) currentController->Zoom(factor);
}
