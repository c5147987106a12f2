// The real engine under Wine against the host's Chromium (engine_check.sh starts the
// driver and a page server): what the stand-in's objects will ask of it, answered by
// a real browser, on the thread that started it and from its message loop only.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/os.h"
#include "tests/windows/real_engine/chromium_engine.h"

namespace {

constexpr DWORD kHangLimitMs = 30000;  // a guard against a hang, never a measure

// Has no trailing slash, so callers add a path that begins with one, as in PagesOrigin() +
// "/index.html".
std::string PagesOrigin() { return "http://127.0.0.1:" + platform::OsGetEnvironment("QUORIN_PAGES_PORT"); }

// Dispatches this thread's messages until `done` holds; false when it never did.
bool PumpUntil(const std::function<bool()>& done) {
  // Taken once, so the limit covers the whole wait and not the gap between two messages.
  ULONGLONG start = GetTickCount64();
  while (!done()) {
    ULONGLONG elapsed = GetTickCount64() - start;
    if (elapsed >= kHangLimitMs) return false;
    // Sleeps for what is left of the limit: after 12000 ms, at most 18000 more. The check above
    // keeps the remainder above zero. MWMO_INPUTAVAILABLE makes it wake also for messages that an
    // earlier peek saw and left in the queue.
    MsgWaitForMultipleObjectsEx(0, nullptr, DWORD(kHangLimitMs - elapsed), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    MSG message;
    // Empties the queue before `done` is asked again, so several reports may have arrived by the
    // time it first holds.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return true;
}

// What the engine reported, and how the program answers.
class Recorder final : public StandInEngineEvents {
 public:
  // Filled in order of arrival; the tests rely on that when they read front() and back().
  std::vector<std::string> starting, sources, messages, completed, newWindows, downloads;
  std::vector<std::string> frameStarting;
  // Set by the fixture around its engine calls. A report that comes while it is set raises
  // reportedInsideCall, which stays raised until TearDown looks at it.
  bool insideCall = false;
  bool reportedInsideCall = false;
  // Asked for frames as well as for the top document. A test that refuses an address replaces it
  // before OpenPage.
  std::function<bool(const std::string&)> allow = [](const std::string&) { return true; };
  bool handleNewWindows = true;
  bool cancelDownloads = true;
  int browserExits = 0;

  void NavigationStarting(uint64_t, const std::string& uri, bool, bool, bool frame,
                          std::function<void(bool)> done) override {
    Seen();
    (frame ? frameStarting : starting).push_back(uri);
    // Answers before the event returns, so these tests take the path without a deferral.
    done(allow(uri));
  }
  void SourceChanged(const std::string& uri) override {
    Seen();
    sources.push_back(uri);
  }
  void ContentLoading(uint64_t) override { Seen(); }
  void NavigationCompleted(uint64_t, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status) override {
    Seen();
    // A failure keeps the number of its status, so a test can compare the text with "failed " and
    // the enum's value.
    completed.push_back(success ? "ok" : "failed " + std::to_string(status));
  }
  void WebMessageReceived(const std::string& source, const std::string& json,
                          const std::optional<std::string>& text) override {
    Seen();
    // For postMessage('hi') this gives the source, then "hi" in quotes, then text=hi. A value that
    // is no string has no text part.
    messages.push_back(source + " " + json + (text ? " text=" + *text : ""));
  }
  void NewWindowRequested(const std::string& uri, bool, std::function<void(bool)> done) override {
    Seen();
    newWindows.push_back(uri);
    done(handleNewWindows);
  }
  void DownloadStarting(const std::string& uri, const std::string&, const std::string& path,
                        std::function<void(bool, const std::string&)> done) override {
    Seen();
    downloads.push_back(uri);
    done(cancelDownloads, path);
  }
  void ContextMenuRequested(const StandInContextMenu&, std::function<void(const StandInContextMenuAnswer&)>) override {}
  void PermissionRequested(const std::string&, COREWEBVIEW2_PERMISSION_KIND, bool,
                           std::function<void(COREWEBVIEW2_PERMISSION_STATE)>) override {}
  void ScriptDialogOpening(const std::string&, COREWEBVIEW2_SCRIPT_DIALOG_KIND, const std::string&,
                           const std::string&, std::function<void(bool, const std::string&)> done) override {
    done(true, "");
  }
  void AcceleratorKeyPressed(COREWEBVIEW2_KEY_EVENT_KIND, UINT, INT, std::function<void(bool)>) override {}
  void ZoomFactorChanged(double) override {}
  void GotFocus() override {}
  void ProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND kind, COREWEBVIEW2_PROCESS_FAILED_REASON, int) override {
    Seen();
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) ++browserExits;
  }

 private:
  // Only raises a flag; TearDown turns it into one failure for the whole test.
  void Seen() {
    if (insideCall) reportedInsideCall = true;
  }
};

// Matches a part of an item, not the whole, so "/index.html" finds the full address.
bool Contains(const std::vector<std::string>& list, const std::string& text) {
  for (const std::string& item : list)
    if (item.find(text) != std::string::npos) return true;
  return false;
}

class RealEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(real_engine::DriverPort(), 0) << "run through engine_check.sh";
    engine = real_engine::MakeChromiumEngine(real_engine::DriverPort());
    std::optional<HRESULT> started;
    // Start is held to the same rule as later calls: its answer must come from the message loop,
    // not from inside Start.
    events.insideCall = true;
    engine->Start(StandInEngineStart{}, &events, [&](HRESULT result) {
      if (events.insideCall) events.reportedInsideCall = true;
      started = result;
    });
    events.insideCall = false;
    ASSERT_TRUE(PumpUntil([&] { return started.has_value(); }));
    ASSERT_EQ(*started, S_OK);
  }
  void TearDown() override {
    // TearDown runs even when an assertion in SetUp failed, and then the engine may not have been
    // made.
    if (engine) engine->Close();
    EXPECT_FALSE(events.reportedInsideCall) << "an answer came inside the call it answers";
  }

  // Calls `step` on the engine as the stand-in does: nothing may be reported inside.
  void Call(const std::function<void()>& step) {
    events.insideCall = true;
    step();
    events.insideCall = false;
  }

  // Waits for the answer and returns its JSON alone; the HRESULT is dropped. A script that never
  // answers gives "<no answer>", which no expected value equals.
  std::string Execute(const std::string& script) {
    std::optional<std::string> result;
    Call([&] { engine->ExecuteScript(script, [&](HRESULT, const std::string& json) { result = json; }); });
    EXPECT_TRUE(PumpUntil([&] { return result.has_value(); })) << script;
    return result.value_or("<no answer>");
  }

  // The document script is registered, and its answer awaited, before the navigation, because it
  // runs only in documents that load later. The page's message and the completion are awaited one
  // by one, so either may come first. A failed assertion here ends this helper, not the test that
  // called it.
  void OpenPage() {
    std::optional<HRESULT> added;
    Call([&] {
      engine->AddDocumentScript("window.order = ['document script'];",
                                [&](HRESULT result, const std::string&) { added = result; });
    });
    ASSERT_TRUE(PumpUntil([&] { return added.has_value(); }));
    Call([&] { engine->Navigate(PagesOrigin() + "/index.html"); });
    ASSERT_TRUE(PumpUntil([&] { return Contains(events.messages, "\"page ready\""); }));
    ASSERT_TRUE(PumpUntil([&] { return Contains(events.completed, "ok"); }));
  }

  // Declared before the engine, so it is destroyed after it: the engine holds a pointer to it.
  Recorder events;
  std::unique_ptr<StandInEngine> engine;
};

TEST_F(RealEngine, DocumentScriptsRunFirstAndTheTopDocumentPostsItsMessages) {
  OpenPage();
  EXPECT_EQ(Execute("window.order"), "[\"document script\",\"page\"]");
  EXPECT_EQ(events.starting.front(), PagesOrigin() + "/index.html");
  EXPECT_TRUE(Contains(events.sources, "/index.html"));
  EXPECT_TRUE(Contains(events.frameStarting, "/frame.html"));
  // The frame posted too, but only the top document's messages reach the view.
  EXPECT_TRUE(Contains(events.messages, PagesOrigin() + "/index.html \"page ready\" text=page ready"));
  EXPECT_FALSE(Contains(events.messages, "from a frame"));
}

TEST_F(RealEngine, ScriptsAnswerWithTheJsonOfTheirValue) {
  OpenPage();
  const struct {
    const char* script;
    const char* json;
  } cases[] = {
      {"1 + 1", "2"},
      {"'it\\'s'", "\"it's\""},
      {"({a: [1, 'b'], c: null})", "{\"a\":[1,\"b\"],\"c\":null}"},
      {"undefined", "null"},
      {"NaN", "null"},
      {"(() => { const o = {}; o.self = o; return o; })()", "null"},
      {"throw new Error('no')", "null"},
      {"var later = 5; later", "5"},
      {"later * 2", "10"},  // a declared global stays for the next script
      {"document.title", "\"engine page\""},
  };
  // The cases run in order in one page, and the order matters: `later * 2` gives 10 because the
  // case before it set `later` to 5.
  for (const auto& item : cases) EXPECT_EQ(Execute(item.script), item.json) << item.script;
}

TEST_F(RealEngine, MessagesToThePageReachItsListeners) {
  OpenPage();
  const struct {
    const char* json;
    const char* echoed;
  } cases[] = {
      {"\"hello\"", "{\"echo\":\"hello\"}"},
      {"{\"n\":[1,2]}", "{\"echo\":{\"n\":[1,2]}}"},
  };
  for (const auto& item : cases) {
    Call([&] { engine->PostWebMessage(item.json); });
    EXPECT_TRUE(PumpUntil([&] { return Contains(events.messages, item.echoed); })) << item.json;
  }
}

TEST_F(RealEngine, WebMessagesTurnedOffGoNowhere) {
  OpenPage();
  StandInEngineSettings off;
  off.webMessageEnabled = false;
  Call([&] { engine->ApplySettings(off); });
  Execute("chrome.webview.postMessage('while off')");
  Call([&] { engine->PostWebMessage("\"to the page while off\""); });
  Call([&] { engine->ApplySettings(StandInEngineSettings{}); });
  // Sent after the messages under test. Messages arrive in order, so once this one is here, an
  // earlier one that had got through would be here too.
  Execute("chrome.webview.postMessage('barrier')");
  ASSERT_TRUE(PumpUntil([&] { return Contains(events.messages, "\"barrier\""); }));
  // Covers both directions: a message that reached the page would come back in its echo, which
  // also holds the words "while off".
  EXPECT_FALSE(Contains(events.messages, "while off"));
}

TEST_F(RealEngine, ACancelledNavigationLeavesThePageAsItWas) {
  // Set before OpenPage and refuses /away.html alone, so the first page and its frame still load.
  events.allow = [](const std::string& uri) { return uri.find("/away.html") == std::string::npos; };
  OpenPage();
  Execute("window.kept = 1; document.getElementById('away').click()");
  ASSERT_TRUE(PumpUntil([&] { return Contains(events.starting, "/away.html"); }));
  // The first completion belongs to index.html, which OpenPage waited for; the second is the
  // cancelled navigation's.
  ASSERT_TRUE(PumpUntil([&] { return events.completed.size() >= 2; }));
  EXPECT_EQ(events.completed.back(), "failed " + std::to_string(COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED));
  // The title alone could come from a reloaded page; `window.kept` shows that the same document is
  // still there.
  EXPECT_EQ(Execute("[document.title, window.kept]"), "[\"engine page\",1]");
}

TEST_F(RealEngine, NewWindowsAndDownloadsAskFirst) {
  OpenPage();
  Execute("window.open('/away.html')");
  ASSERT_TRUE(PumpUntil([&] { return Contains(events.newWindows, "/away.html"); }));
  Execute("document.getElementById('file').click()");
  ASSERT_TRUE(PumpUntil([&] { return Contains(events.downloads, "/file.zip"); }));
  EXPECT_EQ(Execute("document.title"), "\"engine page\"");
}

TEST_F(RealEngine, CallsAfterTheEndAreAnsweredWithFailure) {
  OpenPage();
  // The engine object lives on after this, and TearDown closes it again, so Close has to bear a
  // second call.
  Call([&] { engine->Close(); });
  std::optional<HRESULT> result;
  Call([&] { engine->ExecuteScript("1", [&](HRESULT answer, const std::string&) { result = answer; }); });
  ASSERT_TRUE(PumpUntil([&] { return result.has_value(); }));
  EXPECT_TRUE(FAILED(*result));
  EXPECT_EQ(events.browserExits, 0);  // a close is no failure
}

TEST(RealEngineStart, WithoutADriverTheStartFails) {
  // Port 1: nobody listens there on this machine.
  auto engine = real_engine::MakeChromiumEngine(1);
  Recorder events;
  std::optional<HRESULT> started;
  engine->Start(StandInEngineStart{}, &events, [&](HRESULT result) { started = result; });
  // No message has been dispatched since Start, so an answer here would have come from inside the
  // call.
  EXPECT_FALSE(started.has_value());
  ASSERT_TRUE(PumpUntil([&] { return started.has_value(); }));
  EXPECT_TRUE(FAILED(*started));
  EXPECT_EQ(real_engine::AskBrowserVersion(1), "");
  // The counterpart of the line above: with the real port the same question gets a version, so
  // this test needs the driver as well.
  EXPECT_FALSE(real_engine::AskBrowserVersion(real_engine::DriverPort()).empty());
}

}  // namespace
