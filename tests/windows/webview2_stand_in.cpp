/*
 * Plays the WebView2 runtime inside the test process: COM objects pass the window layer's calls to
 * a StandInEngine and raise the engine's reports as events for the registered handlers.
 * StandInCreateEnvironment must come first, as it fixes the window's thread and makes the hidden
 * window through which later steps run, one per message, from a locked queue. File-level state
 * (`record`, the switches, `currentView`, `currentModel`) joins these objects to the functions at
 * the end, with which a test plays the user, the page or a failing process. winsock2.h precedes
 * windows.h, which could otherwise bring in the clashing winsock.h.
 */
#include <winsock2.h>

#include "tests/windows/webview2_stand_in.h"

#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "base/text.h"
#include "platform/common/bridge_key.h"
#include "webview2_stubs.h"

namespace {
// Counts the COM objects not yet destroyed, so a test can see a reference that was not given back.
// StandInReset leaves it alone: objects still alive would later take a zeroed count below zero.
int live = 0;
// How many of the next environment requests fail; each failing request takes one off.
int failEnvironments = 0;
// Extra turns of the message loop before the model registers a document script and answers.
int registrationDelay = 0;
// A view copies this when it is made, so a change does not touch views that already exist.
int viewVersion = 11;  // the newest ICoreWebView2_N the next views answer
bool holdScriptAnswers = false;                 // a busy page: no script gets its answer
// Whole ExecuteScript calls put aside while answers are held. The script itself has not run yet;
// StandInHoldScriptAnswers(false) makes the call again.
std::vector<std::function<void()>> heldAnswers;
// Both a log for the tests and the state behind getters such as get_Bounds, get_ZoomFactor and
// get_Source, so resetting it also changes what those getters answer.
StandInRecord record;
// Zero until the first environment is asked for, then that caller's thread for the rest of the
// process. No thread has the id 0, so a check made earlier fails.
DWORD uiThread = 0;
StandInEngineFactory engineFactory;

// ---------------------------------------------------------------------------
// Work for later, from the message loop of the thread that made the environment.
constexpr UINT kRunStep = WM_APP + 0x51;
// Made once and kept, also across StandInReset. Its messages are dispatched by the thread that
// created it, which is what brings the steps to the window's thread.
HWND poster = nullptr;
// Guards `steps` alone, which other threads may add to. It is not held while a step runs.
std::mutex stepsLock;
std::deque<std::function<void()>> steps;

// Takes one step from the front for each message. Every step posted brings its own message, so
// steps run in the order they were queued, and other window messages can come between two of them.
LRESULT CALLBACK PosterProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != kRunStep) return DefWindowProcW(hwnd, message, wParam, lParam);
  std::function<void()> step;
  {
    std::lock_guard<std::mutex> lock(stepsLock);
    if (steps.empty()) return 0;
    step = std::move(steps.front());
    steps.pop_front();
  }
  // Runs after the lock is released, because a step often queues another one, and taking a
  // std::mutex twice on one thread would hang.
  step();
  return 0;
}

// Has to run on the window's thread, since a window belongs to the thread that creates it. Later
// calls find `poster` set and do nothing.
void MakePoster() {
  if (poster) return;
  WNDCLASSW type{};
  type.lpfnWndProc = PosterProcedure;
  type.hInstance = GetModuleHandleW(nullptr);
  type.lpszClassName = L"QuorinStandInPoster";
  RegisterClassW(&type);
  // HWND_MESSAGE makes a message-only window: it is not shown and gets no broadcast messages.
  poster = CreateWindowExW(0, type.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, type.hInstance, nullptr);
}

void Later(std::function<void()> step) { StandInPostToUiThread(std::move(step)); }

// Runs `step` after `passes` further turns of the message loop.
void AfterPasses(int passes, std::function<void()> step) {
  // Even with no passes the step goes through the queue, so it does not run inside the caller.
  // With `passes` 2, two empty turns are queued one after the other and the step runs in the
  // third.
  if (passes <= 0) return Later(std::move(step));
  // `mutable` lets the lambda move its captured step onwards instead of copying it at each turn.
  Later([passes, step = std::move(step)]() mutable { AfterPasses(passes - 1, std::move(step)); });
}

// A call from another thread is counted as well as refused, so a test can find it even when the
// caller ignored the error.
bool OnUiThread() {
  if (GetCurrentThreadId() == uiThread) return true;
  ++record.wrongThreadCalls;
  return false;
}
// Returns from the method that uses it, so it belongs before anything that changes state, in
// methods that return an HRESULT.
#define STAND_IN_THREAD_CHECK() \
  if (!OnUiThread()) return RPC_E_WRONG_THREAD

// The copy is the caller's, to free with CoTaskMemFree. The extra unit holds the terminator: "ab"
// takes three wchar_t, six bytes on Windows. Null when memory ran out.
LPWSTR CoText(const std::string& text) {
  std::wstring wide = platform::Wide(text);
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(wchar_t)));
  if (copy) memcpy(copy, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
  return copy;
}
// The assignment inside the condition stores the copy and tests it, so after a failed allocation
// the target holds null.
HRESULT PutText(LPWSTR* target, const std::string& text) {
  if (!target) return E_POINTER;
  return (*target = CoText(text)) ? S_OK : E_OUTOFMEMORY;
}
// A null pointer counts as the empty text.
std::string TextOf(LPCWSTR text) { return text ? platform::NarrowText(text) : ""; }

// ---------------------------------------------------------------------------
// COM objects: one reference count, the interfaces of `Ids` and no others.
template <typename Base, const IID*... Ids>
class Object : public Base {
 public:
  Object() { ++live; }
  virtual ~Object() { --live; }
  // Answers IUnknown and the ids in the template's list. One cast serves them all, which holds as
  // long as the listed interfaces form a single chain of inheritance up to Base.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    bool known = IsEqualIID(id, IID_IUnknown) || (IsEqualIID(id, *Ids) || ...);
    if (!known) return E_NOINTERFACE;
    *object = static_cast<Base*>(this);
    // The caller gets a reference of its own and has to release it.
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // Kept in a local because the object, and with it the count, may be gone after the delete.
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 private:
  // Starts at one, which belongs to whoever made the object and is given up with Release. It is a
  // plain number, so references are to be taken and dropped on one thread.
  ULONG references_ = 1;
};

template <typename T>
struct Ref {  // holds one COM reference
  T* p = nullptr;
  Ref() = default;
  // Takes over a reference that already exists and adds none. Code that wraps a borrowed pointer
  // calls AddRef itself next to it.
  explicit Ref(T* taken) : p(taken) {}
  // Copying adds a reference. std::function copies what its lambda captured, so each copy of a
  // callback counts for itself.
  Ref(const Ref& other) : p(other.p) {
    if (p) p->AddRef();
  }
  Ref& operator=(const Ref&) = delete;
  ~Ref() {
    if (p) p->Release();
  }
};

// The handlers of one event, each held with a reference until removed.
template <typename Handler>
class HandlerList {
 public:
  ~HandlerList() { Clear(); }
  // Tokens count up from 1 within one list and are not used again after a removal, so an old token
  // cannot hit a newer handler.
  HRESULT Add(Handler* handler, EventRegistrationToken* token) {
    if (!handler || !token) return E_POINTER;
    handler->AddRef();
    token->value = ++last_;
    handlers_[token->value] = handler;
    return S_OK;
  }
  // An unknown token still gives S_OK, so removing a handler twice has no effect the second time.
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
    // Works on a copy with a reference for each handler, because a handler may add or remove
    // handlers, or close the view, while it runs. One removed during the raise is still called
    // this time; one added waits for the next.
    auto copy = handlers_;
    for (auto& [value, handler] : copy) handler->AddRef();
    for (auto& [value, handler] : copy) {
      handler->Invoke(sender, args);
      handler->Release();
    }
  }
  // Gives back the reference Add took for each handler. With the list empty, a second Clear does
  // nothing.
  void Clear() {
    for (auto& [value, handler] : handlers_) handler->Release();
    handlers_.clear();
  }

 private:
  // Ordered by token, so handlers are called in the order they were added.
  std::map<int64_t, Handler*> handlers_;
  int64_t last_ = 0;
};

// An event's answer: given when the handlers have returned and every deferral taken
// in them is complete.
struct Answer {
  std::function<void()> give;
  int deferrals = 0;
  // Set once the handlers have returned. Until then a deferral that is taken and completed within
  // a handler cannot bring the answer out before the other handlers have run.
  bool raised = false;
  bool given = false;
  // Called when the raise ends and at each completed deferral; whichever comes last gives the
  // answer. A deferral completed later: the raise ends with the count at 1 and nothing happens,
  // then Complete brings it to 0 and `give` runs. One completed inside the handler: Complete finds
  // `raised` false, and the end of the raise answers.
  void Check() {
    if (raised && deferrals == 0 && !given) {
      // Set before `give` runs, so that a Check reached from inside it cannot answer a second
      // time.
      given = true;
      if (give) give();
    }
  }
};

class Deferral final : public Object<ICoreWebView2DeferralStub, &IID_ICoreWebView2Deferral> {
 public:
  // Counts from the moment it is made. The shared pointer keeps the answer alive after the event's
  // arguments are released.
  explicit Deferral(std::shared_ptr<Answer> answer) : answer_(std::move(answer)) { ++answer_->deferrals; }
  HRESULT STDMETHODCALLTYPE Complete() override {
    STAND_IN_THREAD_CHECK();
    // A second Complete is refused before the count changes; otherwise it could use up another
    // handler's deferral.
    if (done_) return E_UNEXPECTED;
    done_ = true;
    --answer_->deferrals;
    answer_->Check();
    return S_OK;
  }

 private:
  // Nothing but Complete takes the count down: a deferral that is released without it leaves the
  // event unanswered.
  std::shared_ptr<Answer> answer_;
  bool done_ = false;
};

// Event arguments that may be deferred.
template <typename Base, const IID* Id>
class Deferrable : public Object<Base, Id> {
 public:
  // Shared with each deferral made from these arguments.
  std::shared_ptr<Answer> answer = std::make_shared<Answer>();
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    STAND_IN_THREAD_CHECK();
    if (!deferral) return E_POINTER;
    *deferral = new Deferral(answer);
    return S_OK;
  }
};

// Raises an event with `args` and gives its answer with `give` once it has one.
template <typename List, typename Sender, typename Args>
void RaiseAndAnswer(List& list, Sender* sender, Args* args, std::function<void()> give) {
  // `give` reaches the arguments through a plain pointer, so a handler that defers keeps its own
  // reference to them until it calls Complete.
  args->answer->give = std::move(give);
  // Args::Interface is the type the handlers' Invoke expects, which is why each deferrable
  // arguments class names it.
  list.Raise(sender, static_cast<typename Args::Interface*>(args));
  args->answer->raised = true;
  // Without a deferral the answer is given here, before this function returns.
  args->answer->Check();
}

// ---------------------------------------------------------------------------
// Event arguments.
class NavigationArgs final
    : public Object<ICoreWebView2NavigationStartingEventArgsStub, &IID_ICoreWebView2NavigationStartingEventArgs> {
 public:
  // These arguments take no deferral: the view reads the choice as soon as the handlers have
  // returned, so a later put_Cancel has no effect.
  NavigationArgs(uint64_t id, std::string uri, bool user, bool redirect)
      : id_(id), uri_(std::move(uri)), user_(user), redirect_(redirect) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return PutText(uri, uri_); }
  // The comma stores the value and then yields S_OK; the other short getters and setters do the
  // same.
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override { return *user = user_, S_OK; }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* redirect) override { return *redirect = redirect_, S_OK; }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override { return *id = id_, S_OK; }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    STAND_IN_THREAD_CHECK();
    return cancel_ = cancel, S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override { return *cancel = cancel_, S_OK; }
  bool Cancelled() const { return cancel_; }

 private:
  uint64_t id_;
  std::string uri_;
  bool user_, redirect_;
  BOOL cancel_ = FALSE;
};

class ContentLoadingArgs final
    : public Object<ICoreWebView2ContentLoadingEventArgsStub, &IID_ICoreWebView2ContentLoadingEventArgs> {
 public:
  explicit ContentLoadingArgs(uint64_t id) : id_(id) {}
  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* error) override { return *error = FALSE, S_OK; }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override { return *id = id_, S_OK; }

 private:
  uint64_t id_;
};

class NavigationCompletedArgs final
    : public Object<ICoreWebView2NavigationCompletedEventArgsStub, &IID_ICoreWebView2NavigationCompletedEventArgs> {
 public:
  NavigationCompletedArgs(uint64_t id, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status)
      : id_(id), success_(success), status_(status) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) override { return *success = success_, S_OK; }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) override {
    return *status = status_, S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override { return *id = id_, S_OK; }

 private:
  uint64_t id_;
  bool success_;
  COREWEBVIEW2_WEB_ERROR_STATUS status_;
};

class NewWindowArgs final
    : public Deferrable<ICoreWebView2NewWindowRequestedEventArgsStub, &IID_ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  using Interface = ICoreWebView2NewWindowRequestedEventArgs;
  NewWindowArgs(std::string uri, bool user) : uri_(std::move(uri)), user_(user) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return PutText(uri, uri_); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override { return *user = user_, S_OK; }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    STAND_IN_THREAD_CHECK();
    return handled_ = handled, S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override { return *handled = handled_, S_OK; }
  // Public because the view's answer reads it. Left alone, it tells the engine that nobody took
  // the window.
  BOOL handled_ = FALSE;

 private:
  std::string uri_;
  bool user_;
};

class MessageArgs final
    : public Object<ICoreWebView2WebMessageReceivedEventArgsStub, &IID_ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  MessageArgs(std::string source, std::string json, std::optional<std::string> text)
      : source_(std::move(source)), json_(std::move(json)), text_(std::move(text)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override { return PutText(source, source_); }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override { return PutText(json, json_); }
  // Separates a string from other values: the message 'hi' gives hi, an object gives E_INVALIDARG
  // and a null pointer. An empty string is still a string and succeeds.
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
    if (!text) return E_POINTER;
    *text = nullptr;
    return text_ ? PutText(text, *text_) : E_INVALIDARG;
  }

 private:
  std::string source_, json_;
  std::optional<std::string> text_;
};

class ProcessFailedArgs final
    : public Object<ICoreWebView2ProcessFailedEventArgsStub, &IID_ICoreWebView2ProcessFailedEventArgs> {
 public:
  explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    return *kind = kind_, S_OK;
  }

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

class DialogArgs final
    : public Deferrable<ICoreWebView2ScriptDialogOpeningEventArgsStub, &IID_ICoreWebView2ScriptDialogOpeningEventArgs> {
 public:
  using Interface = ICoreWebView2ScriptDialogOpeningEventArgs;
  // `preset` is the prompt's default text. It does not become the result: a handler that accepts
  // without put_ResultText answers with an empty text.
  DialogArgs(std::string uri, COREWEBVIEW2_SCRIPT_DIALOG_KIND kind, std::string message, std::string preset)
      : uri_(std::move(uri)), kind_(kind), message_(std::move(message)), preset_(std::move(preset)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return PutText(uri, uri_); }
  HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_SCRIPT_DIALOG_KIND* kind) override { return *kind = kind_, S_OK; }
  HRESULT STDMETHODCALLTYPE get_Message(LPWSTR* message) override { return PutText(message, message_); }
  HRESULT STDMETHODCALLTYPE get_DefaultText(LPWSTR* text) override { return PutText(text, preset_); }
  HRESULT STDMETHODCALLTYPE get_ResultText(LPWSTR* text) override { return PutText(text, result_); }
  HRESULT STDMETHODCALLTYPE put_ResultText(LPCWSTR text) override {
    STAND_IN_THREAD_CHECK();
    return result_ = TextOf(text), S_OK;
  }
  HRESULT STDMETHODCALLTYPE Accept() override {
    STAND_IN_THREAD_CHECK();
    return accepted_ = true, S_OK;
  }
  // Stays false unless a handler calls Accept, so a dialog nobody answers counts as dismissed.
  bool accepted_ = false;
  std::string result_;

 private:
  std::string uri_;
  COREWEBVIEW2_SCRIPT_DIALOG_KIND kind_;
  std::string message_, preset_;
};

class PermissionArgs final
    : public Deferrable<ICoreWebView2PermissionRequestedEventArgsStub, &IID_ICoreWebView2PermissionRequestedEventArgs> {
 public:
  using Interface = ICoreWebView2PermissionRequestedEventArgs;
  PermissionArgs(std::string uri, COREWEBVIEW2_PERMISSION_KIND kind, bool user)
      : uri_(std::move(uri)), kind_(kind), user_(user) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return PutText(uri, uri_); }
  HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) override {
    return *kind = kind_, S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override { return *user = user_, S_OK; }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* state) override { return *state = state_, S_OK; }
  HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE state) override {
    STAND_IN_THREAD_CHECK();
    return state_ = state, S_OK;
  }
  // Remains at the default when no handler decides; the engine is then told just that.
  COREWEBVIEW2_PERMISSION_STATE state_ = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;

 private:
  std::string uri_;
  COREWEBVIEW2_PERMISSION_KIND kind_;
  bool user_;
};

// Counted apart from the event's arguments, so a handler may keep it after they are gone.
class DownloadOperation final : public Object<ICoreWebView2DownloadOperationStub, &IID_ICoreWebView2DownloadOperation> {
 public:
  DownloadOperation(std::string uri, std::string mime) : uri_(std::move(uri)), mime_(std::move(mime)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return PutText(uri, uri_); }
  HRESULT STDMETHODCALLTYPE get_MimeType(LPWSTR* mime) override { return PutText(mime, mime_); }

 private:
  std::string uri_, mime_;
};

class DownloadArgs final
    : public Deferrable<ICoreWebView2DownloadStartingEventArgsStub, &IID_ICoreWebView2DownloadStartingEventArgs> {
 public:
  using Interface = ICoreWebView2DownloadStartingEventArgs;
  // `operation_` takes over the reference the new object is born with, and releases it with these
  // arguments.
  DownloadArgs(const std::string& uri, const std::string& mime, std::string path)
      : path_(std::move(path)), operation_(new DownloadOperation(uri, mime)) {}
  HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** operation) override {
    if (!operation) return E_POINTER;
    operation_.p->AddRef();
    *operation = operation_.p;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override { return *cancel = cancel_, S_OK; }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    STAND_IN_THREAD_CHECK();
    return cancel_ = cancel, S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) override { return PutText(path, path_); }
  // Replaces the path the engine proposed. The new one goes back to the engine when the event is
  // answered.
  HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR path) override {
    STAND_IN_THREAD_CHECK();
    return path_ = TextOf(path), S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override { return *handled = handled_, S_OK; }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    STAND_IN_THREAD_CHECK();
    return handled_ = handled, S_OK;
  }
  BOOL cancel_ = FALSE;
  std::string path_;

 private:
  Ref<DownloadOperation> operation_;
  // Read back by get_Handled only; the answer to the engine carries just `cancel_` and `path_`.
  BOOL handled_ = FALSE;
};

class MenuItem final : public Object<ICoreWebView2ContextMenuItemStub, &IID_ICoreWebView2ContextMenuItem> {
 public:
  explicit MenuItem(StandInMenuItem item) : item_(std::move(item)) {}
  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* name) override { return PutText(name, item_.name); }
  // The runtime's name doubles as the label, since StandInMenuItem has no text of its own for
  // display.
  HRESULT STDMETHODCALLTYPE get_Label(LPWSTR* label) override { return PutText(label, item_.name); }
  HRESULT STDMETHODCALLTYPE get_CommandId(INT32* id) override { return *id = item_.commandId, S_OK; }
  HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND* kind) override {
    return *kind = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND, S_OK;
  }
  const StandInMenuItem& Item() const { return item_; }

 private:
  StandInMenuItem item_;
};

class MenuItems final
    : public Object<ICoreWebView2ContextMenuItemCollectionStub, &IID_ICoreWebView2ContextMenuItemCollection> {
 public:
  // Makes one COM item for each entry. The list holds the first reference of each and gives it up
  // on removal or in the destructor.
  explicit MenuItems(const std::vector<StandInMenuItem>& items) {
    for (const StandInMenuItem& item : items) items_.push_back(new MenuItem(item));
  }
  ~MenuItems() override {
    for (MenuItem* item : items_) item->Release();
  }
  HRESULT STDMETHODCALLTYPE get_Count(UINT32* count) override { return *count = UINT32(items_.size()), S_OK; }
  HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index, ICoreWebView2ContextMenuItem** item) override {
    if (!item) return E_POINTER;
    // Covers the empty menu too, where even index 0 is out of range.
    if (index >= items_.size()) return E_INVALIDARG;
    items_[index]->AddRef();
    *item = items_[index];
    return S_OK;
  }
  // Later items move down by one: taking index 1 out of copy, paste, saveAs leaves saveAs at 1. A
  // handler that removes several therefore goes from the end, or does not advance after a removal.
  HRESULT STDMETHODCALLTYPE RemoveValueAtIndex(UINT32 index) override {
    STAND_IN_THREAD_CHECK();
    if (index >= items_.size()) return E_INVALIDARG;
    // Drops only the list's reference; a handler that fetched the item can go on using it.
    items_[index]->Release();
    items_.erase(items_.begin() + index);
    return S_OK;
  }
  // Turns what the handlers left in the list back into the engine's plain form, in the same order.
  std::vector<StandInMenuItem> Items() const {
    std::vector<StandInMenuItem> items;
    for (MenuItem* item : items_) items.push_back(item->Item());
    return items;
  }

 private:
  std::vector<MenuItem*> items_;
};

class MenuTarget final : public Object<ICoreWebView2ContextMenuTargetStub, &IID_ICoreWebView2ContextMenuTarget> {
 public:
  // Copies the menu, so the target stays valid by itself when a handler keeps it.
  explicit MenuTarget(const StandInContextMenu& menu) : menu_(menu) {}
  HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND* kind) override {
    return *kind = menu_.target, S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsEditable(BOOL* editable) override { return *editable = menu_.editable, S_OK; }
  HRESULT STDMETHODCALLTYPE get_IsRequestedForMainFrame(BOOL* main) override { return *main = TRUE, S_OK; }
  HRESULT STDMETHODCALLTYPE get_PageUri(LPWSTR* uri) override { return PutText(uri, menu_.pageUri); }

 private:
  StandInContextMenu menu_;
};

class MenuArgs final
    : public Deferrable<ICoreWebView2ContextMenuRequestedEventArgsStub, &IID_ICoreWebView2ContextMenuRequestedEventArgs> {
 public:
  using Interface = ICoreWebView2ContextMenuRequestedEventArgs;
  // The items are COM objects that handlers may remove; `menu` itself is not changed by that.
  explicit MenuArgs(const StandInContextMenu& menu)
      : items_(new MenuItems(menu.items)), target_(new MenuTarget(menu)), location_(menu.location) {}
  HRESULT STDMETHODCALLTYPE get_MenuItems(ICoreWebView2ContextMenuItemCollection** items) override {
    if (!items) return E_POINTER;
    items_.p->AddRef();
    *items = items_.p;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ContextMenuTarget(ICoreWebView2ContextMenuTarget** target) override {
    if (!target) return E_POINTER;
    target_.p->AddRef();
    *target = target_.p;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Location(POINT* location) override { return *location = location_, S_OK; }
  HRESULT STDMETHODCALLTYPE put_SelectedCommandId(INT32 id) override {
    STAND_IN_THREAD_CHECK();
    return selected_ = id, S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_SelectedCommandId(INT32* id) override { return *id = selected_, S_OK; }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    STAND_IN_THREAD_CHECK();
    return handled_ = handled, S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override { return *handled = handled_, S_OK; }
  // Called when the event is answered, so it includes changes made under a deferral, such as
  // removed items.
  StandInContextMenuAnswer Result() const { return {handled_ != FALSE, items_.p->Items(), selected_}; }

 private:
  Ref<MenuItems> items_;
  Ref<MenuTarget> target_;
  POINT location_;
  // -1 means that no command was chosen, the same mark StandInContextMenuAnswer uses.
  INT32 selected_ = -1;
  BOOL handled_ = FALSE;
};

class KeyArgs final
    : public Object<ICoreWebView2AcceleratorKeyPressedEventArgsStub, &IID_ICoreWebView2AcceleratorKeyPressedEventArgs> {
 public:
  // Takes no deferral: the view reads `handled_` straight after the handlers return.
  KeyArgs(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT key, INT lParam) : kind_(kind), key_(key), lParam_(lParam) {}
  HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* kind) override { return *kind = kind_, S_OK; }
  HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* key) override { return *key = key_, S_OK; }
  HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* lParam) override { return *lParam = lParam_, S_OK; }
  HRESULT STDMETHODCALLTYPE get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* status) override {
    *status = {};
    status->RepeatCount = 1;
    // Takes the status apart as a key message's lParam is laid out: bits 16 to 23 are the scan
    // code and bit 29 says whether Alt is down. For 0x20440001 that gives scan code 0x44 with Alt
    // held.
    status->ScanCode = (UINT32(lParam_) >> 16) & 0xff;
    status->IsMenuKeyDown = (lParam_ & (1 << 29)) != 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override { return *handled = handled_, S_OK; }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    STAND_IN_THREAD_CHECK();
    return handled_ = handled, S_OK;
  }
  BOOL handled_ = FALSE;

 private:
  COREWEBVIEW2_KEY_EVENT_KIND kind_;
  UINT key_;
  INT lParam_;
};

// ---------------------------------------------------------------------------
// The in-process model of the engine.

// A JSON string literal's text; nullopt when `literal` is none. Escapes are UTF-16
// code units, so the literal is read as UTF-16.
std::optional<std::string> JsonText(const std::string& literal) {
  // The length check keeps a single quotation mark from passing as both the opening and the
  // closing one.
  if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"') return std::nullopt;
  std::u16string units = base::Utf8ToUtf16(std::string_view(literal).substr(1, literal.size() - 2));
  std::u16string text;
  for (size_t i = 0; i < units.size(); ++i) {
    // Ordinary units are copied; so is a backslash at the very end, which has nothing after it to
    // escape.
    if (units[i] != u'\\' || i + 1 == units.size()) {
      text += units[i];
      continue;
    }
    char16_t e = units[++i];
    if (e == u'u' && i + 4 < units.size()) {
      text += char16_t(std::stoul(base::Utf16ToUtf8(units.substr(i + 1, 4)), nullptr, 16));
      i += 4;
      continue;
    }
    const std::u16string plain = u"bfnrt", meant = u"\b\f\n\r\t";
    size_t at = plain.find(e);
    // The two strings run in parallel: n is at 2 in the first, and the line feed at 2 in the
    // second. A letter not found there stands for itself, which covers the quotation mark, the
    // backslash and the slash.
    text += at == std::u16string::npos ? e : meant[at];
  }
  return base::Utf16ToUtf8(text);
}

// Keeps empty fields: two tabs in a row give an empty field between them, and an empty line gives
// one empty field.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  // The equal case matters for a line that ends in a tab: `start` is then the line's size, and one
  // more, empty, field is added.
  while (start <= line.size()) {
    size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return fields;
}

// The Node.js documents behind the model (stand_in_scripts.js), one connection.
class Scripts {
 public:
  // Without a usable port, or when the connection fails, the object stays unconnected and Exchange
  // returns no lines, so the model still navigates but no script runs.
  Scripts() {
    char port[16];
    DWORD length = GetEnvironmentVariableA("QUORIN_STAND_IN_SCRIPTS", port, sizeof port);
    // The call returns 0 when the variable is not set, and the size it needs when the buffer is
    // too small, hence the two tests.
    if (length == 0 || length >= sizeof port) return;
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(u_short(atoi(port)));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (socket_ != INVALID_SOCKET && connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      closesocket(socket_);
      // Back to the one value that Connected tests.
      socket_ = INVALID_SOCKET;
    }
  }
  ~Scripts() {
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
  }
  bool Connected() const { return socket_ != INVALID_SOCKET; }
  // Sends one command and reads the lines of its answer up to "end".
  std::vector<std::vector<std::string>> Exchange(const std::string& verb, const std::string& text) {
    std::vector<std::vector<std::string>> lines;
    if (!Connected()) return lines;
    // One command is one line: a JSON array of the verb and its text.
    std::string command = "[" + platform::JsonQuoted(verb) + "," + platform::JsonQuoted(text) + "]\n";
    // A send that took only part of the command counts as a failure too, since the other side
    // would be left waiting for the rest.
    if (send(socket_, command.data(), int(command.size()), 0) != int(command.size())) return Fail(lines);
    for (;;) {
      // A chunk may end within a line or hold several lines. Bytes after the newline stay in
      // `buffered_` for the next round, and the socket is read only when no whole line is waiting.
      size_t newline = buffered_.find('\n');
      if (newline != std::string::npos) {
        std::string line = buffered_.substr(0, newline);
        buffered_.erase(0, newline + 1);
        if (line == "end") return lines;
        std::vector<std::string> fields;
        // String literals are decoded; a field that is no literal, such as a bare null or a
        // number, passes unchanged. Deliver depends on the bare null to tell that a message has no
        // text.
        for (const std::string& field : Fields(line)) fields.push_back(field == "null" ? field : JsonText(field).value_or(field));
        lines.push_back(fields);
        continue;
      }
      char chunk[4096];
      int got = recv(socket_, chunk, sizeof chunk, 0);
      // 0 means that the other side closed the connection, a negative number an error. Both end
      // the exchange with the lines read so far.
      if (got <= 0) return Fail(lines);
      buffered_.append(chunk, size_t(got));
    }
  }

 private:
  // Gives the connection up for good: this object does not connect again, so later exchanges
  // return nothing at once.
  std::vector<std::vector<std::string>> Fail(std::vector<std::vector<std::string>>& lines) {
    closesocket(socket_);
    socket_ = INVALID_SOCKET;
    return lines;
  }
  SOCKET socket_ = INVALID_SOCKET;
  std::string buffered_;
};

class ModelEngine;
// The model made last; the functions at the end that run scripts in the page or its frame go to
// it.
ModelEngine* currentModel = nullptr;

class ModelEngine final : public StandInEngine {
 public:
  ModelEngine() { currentModel = this; }
  // Steps still in the queue hold the shared flag, not the engine, and do nothing once it is
  // false. `currentModel` is cleared only if no newer model has taken its place.
  ~ModelEngine() override {
    if (currentModel == this) currentModel = nullptr;
    *alive_ = false;
  }
  void Start(const StandInEngineStart&, StandInEngineEvents* events, std::function<void(HRESULT)> done) override {
    events_ = events;
    // Even this immediate success goes through the queue, to keep the rule that no answer comes
    // from inside the call.
    Later(Guard([done] { done(S_OK); }));
  }
  void Navigate(const std::string& uri) override {
    // Numbered at the call and not when the step runs, so the ids follow the order in which
    // navigations were asked for. The first is 1.
    uint64_t id = ++navigations_;
    Later(Guard([this, id, uri] {
      // The answer is guarded as well, since the engine may be closed before it comes. An allowed
      // load gets a step of its own, so it does not run inside the handlers' event.
      events_->NavigationStarting(id, uri, false, false, false, Guard1<bool>([this, id, uri](bool allowed) {
        if (allowed) Later(Guard([this, id, uri] { Load(id, uri); }));
      }));
    }));
  }
  // A reload is a new navigation to the last loaded address, with a new id and a new question to
  // the handlers. Before the first load there is nothing to repeat.
  void Reload() override {
    std::string uri = source_;
    if (!uri.empty()) Navigate(uri);
  }
  void AddDocumentScript(const std::string& script, std::function<void(HRESULT, const std::string&)> done) override {
    std::string id = std::to_string(++scriptIds_);
    // The script becomes known to the documents only when this step runs. With no delay it is
    // registered ahead of a Navigate called right after it. With a delay of 3, that Navigate has
    // already asked and loaded by then, and its document lacks the script.
    AfterPasses(registrationDelay, Guard([this, script, id, done] {
      documentScripts_.push_back(script);
      Deliver(scripts_.Exchange("add", script));
      done(S_OK, id);
    }));
  }
  void RemoveDocumentScript(const std::string&) override {}
  void ExecuteScript(const std::string& script, std::function<void(HRESULT, const std::string&)> done) override {
    // Keeps the whole call and not a finished answer, so the script runs in the page as it is at
    // the time of release.
    if (holdScriptAnswers) {
      heldAnswers.push_back(Guard([this, script, done] { ExecuteScript(script, done); }));
      return;
    }
    Later(Guard([this, script, done] {
      // Stands when no result line comes back, for instance without a connection to the scripts.
      // Lines other than the result are messages the script posted, and are queued for the host.
      std::string json = "null";
      for (const auto& line : scripts_.Exchange("run", script))
        if (line.size() == 2 && line[0] == "result") json = line[1];
        else Deliver({line});
      done(S_OK, json);
    }));
  }
  void PostWebMessage(const std::string& json) override {
    // The answer holds whatever the page's listeners posted in reply.
    Later(Guard([this, json] { Deliver(scripts_.Exchange("post", json)); }));
  }
  void ApplySettings(const StandInEngineSettings& settings) override { record.settings = settings; }
  void SetBounds(RECT bounds) override { record.bounds = bounds; }
  void SetVisible(bool visible) override { record.visible = visible; }
  void SetZoom(double factor) override {
    // Setting the factor that already holds raises no event, so a handler that sets the same zoom
    // again does not go round in circles.
    if (factor == record.zoom) return;
    // Stored at once, so get_ZoomFactor answers with the new factor before the event has been
    // raised.
    record.zoom = factor;
    Later(Guard([this, factor] { events_->ZoomFactorChanged(factor); }));
  }
  void MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override { ++record.focusMoves; }
  void ParentWindowMoved() override { ++record.parentMoves; }
  void OpenDevTools() override { ++record.devToolsOpened; }
  // One flag silences every guarded step still waiting, which is how no event comes after Close.
  void Close() override { *alive_ = false; }

  // The test's hands on the page.
  std::string RunInPage(const std::string& verb, const std::string& script) {
    // Unlike ExecuteScript this returns the value directly, and an error as "error: " and its
    // text. Messages the script posts still arrive through the queue, so a test pumps before it
    // looks for them.
    std::string answer = "null";
    for (const auto& line : scripts_.Exchange(verb, script)) {
      if (line.size() == 2 && line[0] == "result") answer = line[1];
      else if (line.size() == 2 && line[0] == "error") answer = "error: " + line[1];
      else Deliver({line});
    }
    return answer;
  }
  void LoadFrame(const std::string& uri) {
    // Raises the event directly from the caller. A frame shares the counter with the top
    // documents, but raises no source change and no completion.
    events_->NavigationStarting(++navigations_, uri, false, false, true, [this, uri](bool allowed) {
      if (allowed) Deliver(scripts_.Exchange("frame", uri));
    });
  }
  bool Connected() const { return scripts_.Connected(); }
  StandInEngineEvents* Events() { return events_; }

 private:
  // The order is fixed: the source is set before the handlers hear of the content, then the page's
  // scripts run and their messages are queued. The completion is queued last, so messages posted
  // while loading reach the host before it.
  void Load(uint64_t id, const std::string& uri) {
    source_ = uri;
    events_->SourceChanged(uri);
    events_->ContentLoading(id);
    Deliver(scripts_.Exchange("load", uri));
    Later(Guard([this, id] { events_->NavigationCompleted(id, true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN); }));
  }
  // The page's messages reach the host later, each in its own turn, in order.
  void Deliver(const std::vector<std::vector<std::string>>& lines) {
    for (const auto& line : lines) {
      // A message line has four fields: the word message, the source, the JSON and the text. Lines
      // of another shape are passed over.
      if (line.size() != 4 || line[0] != "message") continue;
      std::optional<std::string> text;
      if (line[3] != "null") text = line[3];
      Later(Guard([this, line, text] { events_->WebMessageReceived(line[1], line[2], text); }));
    }
  }
  // A step that does nothing once the engine is gone or closed.
  std::function<void()> Guard(std::function<void()> step) {
    // Captures the flag by shared pointer, so it can be read after the engine is destroyed. The
    // step itself may then refer to `this` freely, because it is not entered once the flag is
    // false.
    return [alive = alive_, step = std::move(step)] {
      if (*alive) step();
    };
  }
  template <typename T>
  std::function<void(T)> Guard1(std::function<void(T)> step) {
    // The same for a callback with one argument, such as the answer to NavigationStarting.
    return [alive = alive_, step = std::move(step)](T value) {
      if (*alive) step(value);
    };
  }

  StandInEngineEvents* events_ = nullptr;
  // Shared with the queued steps and set to false by Close and by the destructor; nothing sets it
  // back to true.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  Scripts scripts_;
  std::vector<std::string> documentScripts_;
  std::string source_;
  uint64_t navigations_ = 0;
  int scriptIds_ = 0;
};

// ---------------------------------------------------------------------------
// The view, the controller and the settings.
class Settings final
    : public Object<ICoreWebView2Settings3Stub, &IID_ICoreWebView2Settings, &IID_ICoreWebView2Settings2,
                    &IID_ICoreWebView2Settings3> {
 public:
  explicit Settings(std::function<void(const StandInEngineSettings&)> apply) : apply_(std::move(apply)) {}
// Each setter hands over the full set of values, not only the one that changed, so the engine can
// replace what it had. A BOOL other than 0 is stored as true.
#define STAND_IN_SETTING(Name, field)                                  \
  HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {          \
    STAND_IN_THREAD_CHECK();                                           \
    values_.field = value != FALSE;                                    \
    apply_(values_);                                                   \
    return S_OK;                                                       \
  }                                                                    \
  HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override {         \
    STAND_IN_THREAD_CHECK();                                           \
    if (!value) return E_POINTER;                                      \
    *value = values_.field;                                            \
    return S_OK;                                                       \
  }
  STAND_IN_SETTING(IsScriptEnabled, scriptEnabled)
  STAND_IN_SETTING(IsWebMessageEnabled, webMessageEnabled)
  STAND_IN_SETTING(AreDefaultScriptDialogsEnabled, defaultScriptDialogs)
  STAND_IN_SETTING(AreDefaultContextMenusEnabled, defaultContextMenus)
  STAND_IN_SETTING(AreDevToolsEnabled, devTools)
  STAND_IN_SETTING(IsStatusBarEnabled, statusBar)
  STAND_IN_SETTING(IsZoomControlEnabled, zoomControl)
  STAND_IN_SETTING(AreBrowserAcceleratorKeysEnabled, browserAcceleratorKeys)
#undef STAND_IN_SETTING

 private:
  std::function<void(const StandInEngineSettings&)> apply_;
  // Starts from the defaults of StandInEngineSettings; the engine is told nothing until a setter
  // is called.
  StandInEngineSettings values_;
};

using ViewBase = Object<ICoreWebView2_11Stub, &IID_ICoreWebView2, &IID_ICoreWebView2_2, &IID_ICoreWebView2_3,
                        &IID_ICoreWebView2_4, &IID_ICoreWebView2_5, &IID_ICoreWebView2_6, &IID_ICoreWebView2_7,
                        &IID_ICoreWebView2_8, &IID_ICoreWebView2_9, &IID_ICoreWebView2_10, &IID_ICoreWebView2_11>;

class WebView;
// The view made last, to which the functions at the end send what the user or the browser does.
WebView* currentView = nullptr;

// Writes the add and remove pair for one event. The list may belong to another object: Controller
// uses it with lists that live in its view.
#define STAND_IN_EVENT(Name, Handler, list)                                                                  \
  HRESULT STDMETHODCALLTYPE add_##Name(Handler* handler, EventRegistrationToken* token) override {          \
    STAND_IN_THREAD_CHECK();                                                                                 \
    return list.Add(handler, token);                                                                         \
  }                                                                                                          \
  HRESULT STDMETHODCALLTYPE remove_##Name(EventRegistrationToken token) override {                          \
    STAND_IN_THREAD_CHECK();                                                                                 \
    return list.Remove(token);                                                                               \
  }

// The web view: the layer's calls go to the engine; the engine's reports come back
// as the runtime's events.
class WebView final : public ViewBase, public StandInEngineEvents {
 public:
  // Takes over the engine, which then lives as long as the view does.
  explicit WebView(std::unique_ptr<StandInEngine> engine) : engine_(std::move(engine)) { currentView = this; }
  ~WebView() override {
    // A newer view may have taken the place already, and must not lose it when an older one goes.
    if (currentView == this) currentView = nullptr;
    ClearEvents();
  }
  // A plain pointer without a reference, since the controller already holds one to the view and
  // two would keep each other alive. The controller sets it to null when it is destroyed.
  void SetController(ICoreWebView2Controller* controller) { controller_ = controller; }
  StandInEngine& Engine() { return *engine_; }

  // An older runtime: the versions above `viewVersion` are not there.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    // Index 0 is version 2, hence the `version - 2` below.
    const IID* versions[] = {&IID_ICoreWebView2_2, &IID_ICoreWebView2_3, &IID_ICoreWebView2_4,
                             &IID_ICoreWebView2_5, &IID_ICoreWebView2_6, &IID_ICoreWebView2_7,
                             &IID_ICoreWebView2_8, &IID_ICoreWebView2_9, &IID_ICoreWebView2_10,
                             &IID_ICoreWebView2_11};
    // With `version_` 5, the ids of versions 6 to 11 are refused and those of 2 to 5 go on to the
    // base. ICoreWebView2 itself is not in the table, so it is there for each setting.
    for (int version = 2; version <= 11; ++version)
      if (IsEqualIID(id, *versions[version - 2]) && version > version_) {
        if (object) *object = nullptr;
        return E_NOINTERFACE;
      }
    return ViewBase::QueryInterface(id, object);
  }

  // --- ICoreWebView2_11
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    STAND_IN_THREAD_CHECK();
    if (!settings) return E_POINTER;
    // Made at the first request and the same object from then on. It is stored directly in `p`,
    // which thereby takes over its first reference.
    if (!settings_.p)
      settings_.p = new Settings([this](const StandInEngineSettings& values) {
        // Setters called on a closed view still succeed, but reach no engine.
        if (!dead_) engine_->ApplySettings(values);
      });
    settings_.p->AddRef();
    *settings = settings_.p;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
    STAND_IN_THREAD_CHECK();
    // Comes from the record, which SourceChanged fills and StandInUserNavigates changes as well.
    return PutText(uri, record.source);
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    STAND_IN_THREAD_CHECK();
    if (!uri) return E_INVALIDARG;
    if (dead_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    engine_->Navigate(TextOf(uri));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reload() override {
    STAND_IN_THREAD_CHECK();
    if (dead_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    // Counts the request, so it goes up even when the model has no page to load again.
    ++record.reloads;
    engine_->Reload();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override {
    STAND_IN_THREAD_CHECK();
    if (dead_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    // With the tools turned off the call still succeeds, and opens nothing.
    if (record.settings.devTools) engine_->OpenDevTools();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) override {
    STAND_IN_THREAD_CHECK();
    if (!script) return E_INVALIDARG;
    if (dead_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    // Ref takes over a reference, and the AddRef below supplies it. `done` may be null: the script
    // is then registered with nobody told.
    Ref<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> held(done);
    if (done) done->AddRef();
    record.documentScripts.push_back(TextOf(script));
    // The lambda's copy keeps the handler alive until the answer, and releases it also when the
    // engine drops the callback without calling it.
    engine_->AddDocumentScript(TextOf(script), [held](HRESULT result, const std::string& id) {
      if (held.p) held.p->Invoke(result, platform::Wide(id).c_str());
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* done) override {
    STAND_IN_THREAD_CHECK();
    if (!script) return E_INVALIDARG;
    if (dead_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    Ref<ICoreWebView2ExecuteScriptCompletedHandler> held(done);
    if (done) done->AddRef();
    // Recorded at the call, so a script shows up here even while its answer is held back.
    record.executedScripts.push_back(TextOf(script));
    engine_->ExecuteScript(TextOf(script), [held](HRESULT result, const std::string& json) {
      if (held.p) held.p->Invoke(result, platform::Wide(json).c_str());
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    STAND_IN_THREAD_CHECK();
    if (dead_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    engine_->PostWebMessage(TextOf(json));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
    STAND_IN_THREAD_CHECK();
    if (dead_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    // Plain text becomes a JSON string literal, the form in which the engine takes each message.
    engine_->PostWebMessage(platform::JsonQuoted(TextOf(text)));
    return S_OK;
  }
  STAND_IN_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler, navigation_)
  STAND_IN_EVENT(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler, frameNavigation_)
  STAND_IN_EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler, loading_)
  STAND_IN_EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler, completed_)
  STAND_IN_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler, newWindow_)
  STAND_IN_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler, message_)
  STAND_IN_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler, failed_)
  STAND_IN_EVENT(ScriptDialogOpening, ICoreWebView2ScriptDialogOpeningEventHandler, dialog_)
  STAND_IN_EVENT(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler, permission_)
  STAND_IN_EVENT(DownloadStarting, ICoreWebView2DownloadStartingEventHandler, download_)
  STAND_IN_EVENT(ContextMenuRequested, ICoreWebView2ContextMenuRequestedEventHandler, menu_)

  // --- the controller's events, raised through its list
  HandlerList<ICoreWebView2ZoomFactorChangedEventHandler> zoom_;
  // Public because Controller adds and removes handlers here through its `view_`.
  HandlerList<ICoreWebView2AcceleratorKeyPressedEventHandler> keys_;
  HandlerList<ICoreWebView2FocusChangedEventHandler> focus_;

  // --- StandInEngineEvents
  void NavigationStarting(uint64_t id, const std::string& uri, bool user, bool redirect, bool frame,
                          std::function<void(bool)> done) override {
    // The arguments start with one reference, which is released after the raise; the other events
    // do the same. A handler that wants them longer takes its own.
    auto* args = new NavigationArgs(id, uri, user, redirect);
    (frame ? frameNavigation_ : navigation_).Raise(Self(), static_cast<ICoreWebView2NavigationStartingEventArgs*>(args));
    // Read before the Release, which may destroy the arguments.
    bool allowed = !args->Cancelled();
    args->Release();
    // Recorded before `done` lets the engine go on. A refused address goes to the list for its
    // kind, while allowed frames are not recorded.
    if (!allowed) (frame ? record.refusedFrames : record.refusedNavigations).push_back(uri);
    if (allowed && !frame) record.navigations.push_back(uri);
    done(allowed);
  }
  // Only the record changes; no handler is told.
  void SourceChanged(const std::string& uri) override { record.source = uri; }
  void ContentLoading(uint64_t id) override {
    auto* args = new ContentLoadingArgs(id);
    loading_.Raise(Self(), static_cast<ICoreWebView2ContentLoadingEventArgs*>(args));
    args->Release();
  }
  void NavigationCompleted(uint64_t id, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status) override {
    auto* args = new NavigationCompletedArgs(id, success, status);
    completed_.Raise(Self(), static_cast<ICoreWebView2NavigationCompletedEventArgs*>(args));
    args->Release();
  }
  void WebMessageReceived(const std::string& source, const std::string& json,
                          const std::optional<std::string>& text) override {
    auto* args = new MessageArgs(source, json, text);
    message_.Raise(Self(), static_cast<ICoreWebView2WebMessageReceivedEventArgs*>(args));
    args->Release();
  }
  void NewWindowRequested(const std::string& uri, bool user, std::function<void(bool)> done) override {
    auto* args = new NewWindowArgs(uri, user);
    // The lambda reads `handled_` when it runs, not now, so a choice made under a deferral counts.
    RaiseAndAnswer(newWindow_, Self(), args, [args, done] { done(args->handled_ != FALSE); });
    args->Release();
  }
  void DownloadStarting(const std::string& uri, const std::string& mime, const std::string& path,
                        std::function<void(bool, const std::string&)> done) override {
    auto* args = new DownloadArgs(uri, mime, path);
    RaiseAndAnswer(download_, Self(), args, [args, done] { done(args->cancel_ != FALSE, args->path_); });
    args->Release();
  }
  void ContextMenuRequested(const StandInContextMenu& menu,
                            std::function<void(const StandInContextMenuAnswer&)> done) override {
    auto* args = new MenuArgs(menu);
    // With menus turned off the engine hears "handled" with no items and no command, so it shows
    // nothing. The setting is read from the record, where the model's ApplySettings puts it.
    if (!record.settings.defaultContextMenus) {  // no menu at all, and no event
      args->Release();
      return done(StandInContextMenuAnswer{true, {}, -1});
    }
    RaiseAndAnswer(menu_, Self(), args, [args, done] { done(args->Result()); });
    args->Release();
  }
  void PermissionRequested(const std::string& uri, COREWEBVIEW2_PERMISSION_KIND kind, bool user,
                           std::function<void(COREWEBVIEW2_PERMISSION_STATE)> done) override {
    auto* args = new PermissionArgs(uri, kind, user);
    RaiseAndAnswer(permission_, Self(), args, [args, done] { done(args->state_); });
    args->Release();
  }
  void ScriptDialogOpening(const std::string& uri, COREWEBVIEW2_SCRIPT_DIALOG_KIND kind, const std::string& message,
                           const std::string& preset, std::function<void(bool, const std::string&)> done) override {
    auto* args = new DialogArgs(uri, kind, message, preset);
    RaiseAndAnswer(dialog_, Self(), args, [args, done] { done(args->accepted_, args->result_); });
    args->Release();
  }
  void AcceleratorKeyPressed(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT key, INT lParam,
                             std::function<void(bool)> done) override {
    auto* args = new KeyArgs(kind, key, lParam);
    // The controller is the sender here, as for the zoom and focus events, because handlers for
    // these are registered on it.
    keys_.Raise(controller_, static_cast<ICoreWebView2AcceleratorKeyPressedEventArgs*>(args));
    bool handled = args->handled_ != FALSE;
    args->Release();
    done(handled);
  }
  void ZoomFactorChanged(double factor) override {
    // Also needed when the change did not come from SetZoom, as in StandInUserZooms, so that
    // get_ZoomFactor agrees with the event.
    record.zoom = factor;
    zoom_.Raise(controller_, static_cast<IUnknown*>(nullptr));
  }
  void GotFocus() override { focus_.Raise(controller_, static_cast<IUnknown*>(nullptr)); }
  void ProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND kind, COREWEBVIEW2_PROCESS_FAILED_REASON, int) override {
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
      // Set before the handlers run, so that one calling back into the view already gets
      // ERROR_INVALID_STATE. The other kinds of failure leave the view usable.
      dead_ = true;
      engine_->Close();
    }
    auto* args = new ProcessFailedArgs(kind);
    failed_.Raise(Self(), static_cast<ICoreWebView2ProcessFailedEventArgs*>(args));
    args->Release();
  }

  bool Dead() const { return dead_; }
  // May be called again: the engine is closed only by the first call, and not here when a browser
  // exit has closed it already. Dropping the handlers also frees what they hold, such as a
  // reference back to this view.
  void Close() {
    if (!dead_) engine_->Close();
    dead_ = true;
    ClearEvents();
  }

 private:
  // The sender the handlers expect is the first interface version, so the cast goes down the chain
  // to it.
  ICoreWebView2* Self() { return static_cast<ICoreWebView2*>(static_cast<ICoreWebView2_11*>(this)); }
  // A new event list belongs here too; left out, its handlers would stay held, after Close, until
  // the view is destroyed.
  void ClearEvents() {
    navigation_.Clear();
    frameNavigation_.Clear();
    loading_.Clear();
    completed_.Clear();
    newWindow_.Clear();
    message_.Clear();
    failed_.Clear();
    dialog_.Clear();
    permission_.Clear();
    download_.Clear();
    menu_.Clear();
    zoom_.Clear();
    keys_.Clear();
    focus_.Clear();
  }

  std::unique_ptr<StandInEngine> engine_;
  // Fixed for this view's lifetime, so it does not change its interfaces halfway.
  int version_ = viewVersion;
  ICoreWebView2Controller* controller_ = nullptr;  // the owner, which outlives the view's use
  Ref<Settings> settings_;
  bool dead_ = false;
  HandlerList<ICoreWebView2NavigationStartingEventHandler> navigation_, frameNavigation_;
  HandlerList<ICoreWebView2ContentLoadingEventHandler> loading_;
  HandlerList<ICoreWebView2NavigationCompletedEventHandler> completed_;
  HandlerList<ICoreWebView2NewWindowRequestedEventHandler> newWindow_;
  HandlerList<ICoreWebView2WebMessageReceivedEventHandler> message_;
  HandlerList<ICoreWebView2ProcessFailedEventHandler> failed_;
  HandlerList<ICoreWebView2ScriptDialogOpeningEventHandler> dialog_;
  HandlerList<ICoreWebView2PermissionRequestedEventHandler> permission_;
  HandlerList<ICoreWebView2DownloadStartingEventHandler> download_;
  HandlerList<ICoreWebView2ContextMenuRequestedEventHandler> menu_;
};

class Controller final : public Object<ICoreWebView2ControllerStub, &IID_ICoreWebView2Controller> {
 public:
  // Takes over the caller's reference to the view and releases it in the destructor.
  Controller(HWND parent, WebView* view) : view_(view) {
    record.parent = parent;
    view_->SetController(this);
  }
  ~Controller() override {
    // Closing comes first, to stop the engine and drop the handlers. The view may outlive this
    // object if the program holds a reference to it, so its pointer back is cleared before the
    // release.
    view_->Close();
    view_->SetController(nullptr);
    view_->Release();
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override {
    STAND_IN_THREAD_CHECK();
    if (!view) return E_POINTER;
    // Refused after Close, but not after a browser exit: the view can still be fetched then, and
    // its own calls report the failure.
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    view_->AddRef();
    *view = static_cast<ICoreWebView2*>(static_cast<ICoreWebView2_11*>(view_));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override {
    STAND_IN_THREAD_CHECK();
    // The last state can be read even after Close; only changing it is refused.
    return *visible = record.visible, S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    STAND_IN_THREAD_CHECK();
    if (Gone()) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    view_->Engine().SetVisible(visible != FALSE);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override {
    STAND_IN_THREAD_CHECK();
    return *bounds = record.bounds, S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    STAND_IN_THREAD_CHECK();
    if (Gone()) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    view_->Engine().SetBounds(bounds);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* factor) override {
    STAND_IN_THREAD_CHECK();
    if (Gone()) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    return *factor = record.zoom, S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double factor) override {
    STAND_IN_THREAD_CHECK();
    if (Gone()) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    // Sends the factor on without storing it here; the event comes back through the view's
    // ZoomFactorChanged.
    view_->Engine().SetZoom(factor);
    return S_OK;
  }
  STAND_IN_EVENT(ZoomFactorChanged, ICoreWebView2ZoomFactorChangedEventHandler, view_->zoom_)
  STAND_IN_EVENT(AcceleratorKeyPressed, ICoreWebView2AcceleratorKeyPressedEventHandler, view_->keys_)
  STAND_IN_EVENT(GotFocus, ICoreWebView2FocusChangedEventHandler, view_->focus_)
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
    STAND_IN_THREAD_CHECK();
    if (Gone()) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    view_->Engine().MoveFocus(reason);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    STAND_IN_THREAD_CHECK();
    if (Gone()) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    view_->Engine().ParentWindowMoved();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    STAND_IN_THREAD_CHECK();
    // Closing again succeeds and is not counted, so `controllersClosed` counts controllers and not
    // calls.
    if (closed_) return S_OK;
    closed_ = true;
    record.closed = true;
    ++record.controllersClosed;
    view_->Close();
    return S_OK;
  }

 private:
  // Joins the two ways to an end: Close on this controller, and the exit of the browser process
  // noticed by the view.
  bool Gone() const { return closed_ || view_->Dead(); }
  WebView* view_;
  bool closed_ = false;
};
#undef STAND_IN_EVENT

class Environment final : public Object<ICoreWebView2EnvironmentStub, &IID_ICoreWebView2Environment> {
 public:
  explicit Environment(StandInEngineStart start) : start_(std::move(start)) {}
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override {
    STAND_IN_THREAD_CHECK();
    // Required here, unlike for scripts, because the handler is the only way to hand over the
    // controller.
    if (!done) return E_POINTER;
    if (!IsWindow(parent)) return E_INVALIDARG;
    Ref<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> held(done);
    done->AddRef();
    // A copy for each controller, so one environment can serve several parent windows.
    StandInEngineStart start = start_;
    start.parent = parent;
    Later([held, start] {
      // The factory is looked up when this step runs, so the one set at that moment counts. An
      // empty one means the model.
      std::unique_ptr<StandInEngine> engine = engineFactory ? engineFactory() : MakeModelEngine();
      auto* view = new WebView(std::move(engine));
      auto* controller = new Controller(start.parent, view);
      // The engine gets the view as its events before the program knows of either, so nothing it
      // reports is lost for want of a receiver.
      view->Engine().Start(start, view, [held, controller](HRESULT result) {
        held.p->Invoke(result, SUCCEEDED(result) ? controller : nullptr);
        // Gives up the reference of the maker, so a handler that wants the controller takes its
        // own. After a failed start this is the last one, and the controller goes, taking its view
        // along. It relies on the engine answering once.
        controller->Release();
      });
    });
    return S_OK;
  }

 private:
  StandInEngineStart start_;
};
}  // namespace

// ---------------------------------------------------------------------------
void SetStandInEngineFactory(StandInEngineFactory factory) { engineFactory = std::move(factory); }
std::unique_ptr<StandInEngine> MakeModelEngine() { return std::make_unique<ModelEngine>(); }

void StandInPostToUiThread(std::function<void()> step) {
  {
    // The step is queued before its message is posted, so the message finds it. The lock ends with
    // the block and is not held during the post.
    std::lock_guard<std::mutex> lock(stepsLock);
    steps.push_back(std::move(step));
  }
  PostMessageW(poster, kRunStep, 0, 0);
}

HRESULT STDAPICALLTYPE StandInCreateEnvironment(PCWSTR browserFolder, PCWSTR userDataFolder,
                                                ICoreWebView2EnvironmentOptions*,
                                                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
  if (!done) return E_POINTER;
  // The first caller settles which thread is the window's. An environment asked for from another
  // thread later gets RPC_E_WRONG_THREAD.
  if (uiThread == 0) uiThread = GetCurrentThreadId();
  STAND_IN_THREAD_CHECK();
  // Before the first Later, which posts to this window.
  MakePoster();
  // Decided and counted down at the call, so of two requests in a row with a count of 1 the first
  // fails and the second succeeds, whenever their steps run.
  bool fail = failEnvironments > 0;
  if (fail) --failEnvironments;
  StandInEngineStart start;
  // A std::wstring cannot be made from a null pointer, so null becomes the empty text.
  start.browserFolder = browserFolder ? browserFolder : L"";
  start.userDataFolder = userDataFolder ? userDataFolder : L"";
  record.userDataFolder = start.userDataFolder;
  Ref<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> held(done);
  done->AddRef();
  Later([held, fail, start] {
    if (fail) {
      // The call itself has returned S_OK by now; the failure reaches the program through the
      // handler alone.
      held.p->Invoke(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), nullptr);
      return;
    }
    ++record.environments;
    auto* environment = new Environment(start);
    held.p->Invoke(S_OK, environment);
    // The handler has to take its own reference during Invoke, or the environment ends here.
    environment->Release();
  });
  return S_OK;
}

void StandInFailNextEnvironment(int count) { failEnvironments = count; }
StandInRecord& StandIn() { return record; }
// Puts the record and the switches back for the next test. The thread, the hidden window, the
// engine factory, queued steps and the count of live objects stay as they are.
void StandInReset() {
  record = StandInRecord();
  registrationDelay = 0;
  failEnvironments = 0;
  holdScriptAnswers = false;
  // Scripts still held are dropped here without an answer.
  heldAnswers.clear();
  viewVersion = 11;
}
int StandInLiveObjects() { return live; }

bool StandInPumpUntil(const std::function<bool()>& done) {
  // Dispatches at most one message per pass and asks `done` after each, so it stops soon after the
  // condition holds. 400 passes that each wait the full 10 ms make about 4 seconds; a busy queue
  // uses them up faster.
  for (int pass = 0; pass < 400 && !done(); ++pass) {
    MSG message;
    if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      MsgWaitForMultipleObjectsEx(0, nullptr, 10, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // Asked once more, because the last pass may have been the one that fulfilled it.
  return done();
}

void StandInDelayScriptRegistration(int passes) { registrationDelay = passes; }
void StandInModelViewVersion(int version) { viewVersion = version; }
void StandInHoldScriptAnswers(bool hold) {
  holdScriptAnswers = hold;
  if (hold) return;
  std::vector<std::function<void()>> released;
  // The list is emptied first and each call queued again in its old order. They run from the
  // message loop, and if answers are held again before that, they go back on the list.
  released.swap(heldAnswers);
  for (auto& answer : released) Later(std::move(answer));
}
// False both without a model and when the model has no connection to the scripts, so a test can
// tell that scripts will not run.
bool StandInScriptsConnected() { return currentModel && currentModel->Connected(); }
// Gives the value's JSON or a text that begins with "error: "; the missing view is reported in
// that same form.
std::string StandInRunInPage(const std::string& script) {
  return currentModel ? currentModel->RunInPage("run", script) : "error: no view";
}
std::string StandInRunInFrame(const std::string& script) {
  return currentModel ? currentModel->RunInPage("runframe", script) : "error: no view";
}
void StandInLoadFrame(const std::string& address) {
  if (currentModel) currentModel->LoadFrame(address);
}

// Null when no view exists. Events raised through it reach the handlers as if the engine had sent
// them.
StandInEngineEvents* StandInEvents() { return currentView; }

void StandInPostWebMessage(const std::string& text) {
  // Raised directly, so the handlers have run when this returns. The text goes along both as JSON
  // and as it is, like a string the page posted.
  if (currentView) currentView->WebMessageReceived(record.source, platform::JsonQuoted(text), text);
}

// Asks the handlers as a link the user clicked would, and on approval changes just the source: no
// document loads and no completion follows. The id 0 cannot meet one of the model's, which start
// at 1.
void StandInUserNavigates(const std::string& address) {
  if (currentView)
    currentView->NavigationStarting(0, address, true, false, false, [address](bool allowed) {
      if (allowed) record.source = address;
    });
}

bool StandInRequestNewWindow(const std::string& address) {
  if (!currentView) return false;
  // Shared with the callback, because a deferral may be completed after the wait below has given
  // up and this function has returned.
  auto answer = std::make_shared<std::optional<bool>>();
  currentView->NewWindowRequested(address, true, [answer](bool handled) { *answer = handled; });
  StandInPumpUntil([answer] { return answer->has_value(); });
  // No answer in time reads the same as "not handled".
  return answer->value_or(false);
}

void StandInUserZooms(double factor) {
  if (currentView) currentView->ZoomFactorChanged(factor);
}

void StandInProcessFails(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  // Takes the path of a real report. For the browser process this means that the view is dead
  // afterwards; the view does not look at the reason or the exit code.
  if (currentView) currentView->ProcessFailed(kind, COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED, 1);
}

bool StandInPressKey(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT virtualKey) {
  if (!currentView) return false;
  // As the key's window message has it: the context bit says whether Alt is held
  // (F10 is a system key without it).
  bool alt = GetKeyState(VK_MENU) < 0;
  // Bit 0 is a repeat count of 1, bits 16 and up the scan code, bit 29 Alt. A key with scan code
  // 0x44 gives 0x00440001 alone and 0x20440001 with Alt, which KeyArgs takes apart again.
  INT lParam = INT(1 | (MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC) << 16) | (alt ? 1u << 29 : 0u));
  bool handled = false;
  // A reference to the local is enough here, because the view answers key events before it
  // returns.
  currentView->AcceleratorKeyPressed(kind, virtualKey, lParam, [&handled](bool answer) { handled = answer; });
  return handled;
}

StandInContextMenuAnswer StandInRightClick(const StandInContextMenu& menu) {
  auto answer = std::make_shared<std::optional<StandInContextMenuAnswer>>();
  if (currentView)
    currentView->ContextMenuRequested(menu, [answer](const StandInContextMenuAnswer& given) { *answer = given; });
  // Lets a handler that deferred the menu finish from the message loop. Without a view nothing can
  // answer, and the wait runs to its end.
  StandInPumpUntil([answer] { return answer->has_value(); });
  // The fallback reads as a menu that nobody handled, with no items and no command.
  return answer->value_or(StandInContextMenuAnswer{});
}

// Returns whether the download was cancelled, so true means that it was stopped. False also stands
// for no view and for no answer in time.
bool StandInStartDownload(const std::string& uri) {
  auto cancelled = std::make_shared<std::optional<bool>>();
  if (currentView)
    currentView->DownloadStarting(uri, "application/octet-stream", "C:\\users\\Downloads\\file",
                                  [cancelled](bool cancel, const std::string&) { *cancelled = cancel; });
  StandInPumpUntil([cancelled] { return cancelled->has_value(); });
  return cancelled->value_or(false);
}

COREWEBVIEW2_PERMISSION_STATE StandInRequestPermission(const std::string& uri, COREWEBVIEW2_PERMISSION_KIND kind) {
  auto state = std::make_shared<std::optional<COREWEBVIEW2_PERMISSION_STATE>>();
  if (currentView)
    currentView->PermissionRequested(uri, kind, true, [state](COREWEBVIEW2_PERMISSION_STATE given) { *state = given; });
  StandInPumpUntil([state] { return state->has_value(); });
  // The default state stands for no decision, no view and no answer in time alike.
  return state->value_or(COREWEBVIEW2_PERMISSION_STATE_DEFAULT);
}

// Does not wait, unlike the functions above: `answered` is called when the handlers and their
// deferrals are done, so a test can act while the dialog is open. Without a view it is not called.
void StandInOpenScriptDialog(COREWEBVIEW2_SCRIPT_DIALOG_KIND kind, const std::string& message,
                             const std::string& defaultText, std::function<void(bool, const std::string&)> answered) {
  if (currentView) currentView->ScriptDialogOpening(record.source, kind, message, defaultText, std::move(answered));
}
