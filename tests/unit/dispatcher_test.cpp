// The script bridge on the fake window layer, with the real settings store in a
// private configuration folder.
#include "bridge/dispatcher.h"
#include "bridge/replies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "base/quit.h"
#include "platform/fake/fake_platform.h"
#include "platform/os.h"
#include "server/http_server.h"
#include "settings/settings.h"
#include "shell/shell_state.h"
#include "shell/startup_internal.h"
#include "shell/switches.h"
#include "ui/main_window.h"
#include "ui/settings_window.h"
#include "tests/support/fake_run.h"
#include "tests/support/held_copies.h"
#include "tests/support/test_env.h"

namespace {
using Json = nlohmann::json;

constexpr const char* kToken = "0123456789ABCDEF0123456789ABCDEF";
constexpr const char* kOrigin = "http://127.0.0.1:8123";

// A call as the page makes it: the command message is the JSON text of an array of
// strings, passed as the first argument.
std::string CallText(const std::vector<std::string>& words) {
  return Json::array({Json(words).dump()}).dump();
}

void Call(const std::vector<std::string>& words, const std::string& origin = kOrigin) {
  bridge::DispatchBridgeCall(CallText(words), origin);
}

// The bridge's context as start-up makes it, from the run's values as they are now,
// with our server serving on `servedPort` (0: none serves).
bridge::BridgeContext ContextOfThisRun(int64_t servedPort = 8123) {
  return shell::MakeBridgeContext(shell::RunFactsOf(servedPort));
}
void Bind(int64_t servedPort = 8123) { bridge::BindBridge(ContextOfThisRun(servedPort)); }

class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    configFolder = MakeTemporaryFolder("quorin-bridge-");
    ASSERT_FALSE(configFolder.empty());
    ASSERT_TRUE(UseFreshSettingsStore(configFolder));
    StartFakeRun(std::string(kOrigin) + "/index.html", 8123, kToken);
    platform::ShowWebView(ui::MainWebView, false);
  }
  void TearDown() override { std::filesystem::remove_all(configFolder); }

  std::string configFolder;
};

TEST(EscapeScriptText, EscapesForSingleQuotesInAScript) {
  struct Case {
    std::string text;
    std::string escaped;
  };
  for (const Case& c : std::vector<Case>{
           {"", ""},
           {"plain text ی", "plain text ی"},
           {"it's", "it\\'s"},
           {"a\\b", "a\\\\b"},
           // The backslash before an apostrophe is doubled, then the apostrophe escaped.
           {"\\'", "\\\\\\'"},
           {"one\r\ntwo\tthree", "one\\r\\ntwo\\tthree"},
           {"'\\\n", "\\'\\\\\\n"},
           {"\"double\" `tick` \v \x01 \u2028 \u2029", "\"double\" `tick` \v \x01 \u2028 \u2029"},
       }) {
    EXPECT_EQ(bridge::EscapeScriptText(c.text), c.escaped) << c.text;
  }
}

TEST(SavedFileReply, NamesTheSavedFileWithoutItsFolder) {
  const struct {
    const char* path;
    const char* answer;  // the call's arguments
  } cases[] = {
      {"/home/user/report.csv", "(1,'report.csv');"},
      {"C:\\Users\\user\\Documents\\backup.zip", "(1,'backup.zip');"},
      {"Z:\\tmp/mixed\\it's.json", "(1,'it\\'s.json');"},
      {"", "(0,'');"},
  };
  for (const auto& item : cases) {
    EXPECT_EQ(bridge::SavedFileReply(item.path), std::string("window.cvSaved && cvSaved") + item.answer) << item.path;
    EXPECT_EQ(bridge::PiecewiseBegunReply(item.path), std::string("window.cvSaveBegun && cvSaveBegun") + item.answer)
        << item.path;
    EXPECT_EQ(bridge::PiecewiseEndedReply(item.path), std::string("window.cvSaveEnded && cvSaveEnded") + item.answer)
        << item.path;
  }
}

TEST(GetJsonStringMember, ReadsOnlyStringMembersOfExactlyThatName) {
  struct Case {
    std::string json;
    std::string name;
    std::string value;
  };
  for (const Case& c : std::vector<Case>{
           {R"({"url":"https://a/b","n":5})", "url", "https://a/b"},
           {R"({"url":"x"})", "URL", ""},
           {R"({"url":5})", "url", ""},
           {R"({"url":null})", "url", ""},
           {R"({"url":["x"]})", "url", ""},
           {R"({"other":"x"})", "url", ""},
           {R"({"url":"line\nend \u00e9"})", "url", "line\nend é"},
           {R"(["url"])", "url", ""},
           {"not json", "url", ""},
           {"", "url", ""},
       }) {
    EXPECT_EQ(bridge::GetJsonStringMember(c.json, c.name), c.value) << c.json;
  }
}

TEST(ReadBridgeCall, TakesTheCommandMessageApartInTwoLevels) {
  struct Case {
    std::string parameters;
    bridge::BridgeCommand call;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {R"(["[\"getreg\",\"WindowZoom\"]"])", {"getreg", "WindowZoom", ""}, R"(["getreg","WindowZoom"])"},
           // The array itself instead of its text.
           {R"([["getreg","WindowZoom"]])", {"", "", ""}, ""},
           // A number at index 1 leaves argument1 empty.
           {R"(["[\"setreg\",5,\"value\"]"])", {"setreg", "", "value"}, R"(["setreg",5,"value"])"},
           {R"(["[\"GETREG\",\"WindowZoom\"]"])", {"GETREG", "WindowZoom", ""}, R"(["GETREG","WindowZoom"])"},
           {R"(["[\"a\",\"b\",\"c\",\"d\"]"])", {"a", "b", "c"}, R"(["a","b","c","d"])"},
           {R"(["[\"load\"]","ignored"])", {"load", "", ""}, R"(["load"])"},
           {R"(["[null,\"x\"]"])", {"", "x", ""}, R"([null,"x"])"},
           {R"(["{\"command\":\"load\"}"])", {"", "", ""}, R"({"command":"load"})"},
           {R"(["\"load\""])", {"", "", ""}, R"("load")"},
           {R"(["not json"])", {"", "", ""}, "not json"},
           {R"([""])", {"", "", ""}, ""},
           {R"([5])", {"", "", ""}, ""},
           // Step 2 does not apply: the whole text is the command message.
           {R"([])", {"", "", ""}, "[]"},
           {R"("[\"load\"]")", {"", "", ""}, R"("[\"load\"]")"},
           {"not json", {"", "", ""}, "not json"},
           {"", {"", "", ""}, ""},
           {R"(["[\"load\"")", {"", "", ""}, R"(["[\"load\"")"},
           // Half of a character pair (the page cut an emoji) reads as U+FFFD, in
           // either level; a whole pair and an escaped backslash stay as they are.
           {R"(["[\"savefile\",\"a\\ud83d.json\",\"e30=\"]"])", {"savefile", "a\uFFFD.json", "e30="},
            R"(["savefile","a\ud83d.json","e30="])"},
           {R"(["[\"http\",\"\\ude00x\",\"x\\ud83d\"]"])", {"http", "\uFFFDx", "x\uFFFD"},
            R"(["http","\ude00x","x\ud83d"])"},
           {R"(["[\"http\",\"\\ud83d\\u0041\",\"\\ud83d\\ude00\"]"])", {"http", "\uFFFDA", "\U0001F600"},
            R"(["http","\ud83d\u0041","\ud83d\ude00"])"},
           {R"(["[\"http\",\"\\\\ud83d\"]"])", {"http", R"(\ud83d)", ""}, R"(["http","\\ud83d"])"},
           {R"(["[\"load\"]","\ud800"])", {"load", "", ""}, R"(["load"])"},
       }) {
    SCOPED_TRACE(c.parameters);
    std::string message = "unset";
    bridge::BridgeCommand call = bridge::ReadBridgeCall(c.parameters, &message);
    EXPECT_EQ(call.command, c.call.command);
    EXPECT_EQ(call.argument1, c.call.argument1);
    EXPECT_EQ(call.argument2, c.call.argument2);
    EXPECT_EQ(message, c.message);
  }
}

TEST(ReadBridgeCall, SurvivesDeepNesting) {
  std::string deep(100000, '[');
  EXPECT_EQ(bridge::ReadBridgeCall(deep).command, "");
  std::string closed = std::string(50000, '[') + std::string(50000, ']');
  EXPECT_EQ(bridge::ReadBridgeCall(Json::array({closed}).dump()).command, "");
}

TEST_F(DispatcherTest, GetregAnswersWithTheEscapedStoredValue) {
  settings::WriteSetting("WindowZoom", "125");
  settings::WriteSetting("note", "it's a\\b\nline");
  Call({"getreg", "WindowZoom"});
  Call({"getreg", "note"});
  Call({"getreg", "missing"});
  Call({"getreg", ""});
  Call({"getreg"});
  EXPECT_EQ(platform::Fake().scripts, (std::vector<std::string>{
                                "(async function() { ProceduresetResultValue = '125'; })();",
                                "(async function() { ProceduresetResultValue = 'it\\'s a\\\\b\\nline'; })();",
                                "(async function() { ProceduresetResultValue = ''; })();",
                            }));
}

TEST_F(DispatcherTest, SetregWritesOnlyWithNameAndValue) {
  Call({"setreg", "thermalWidth", "80"});
  Call({"setreg", "DarkMode", "it's\\\n"});
  EXPECT_EQ(settings::ReadSetting("thermalWidth"), "80");
  EXPECT_EQ(settings::ReadSetting("DarkMode"), "it's\\\n");
  Call({"setreg", "thermalWidth", ""});
  Call({"setreg", "", "90"});
  Call({"setreg", "thermalWidth"});
  EXPECT_EQ(settings::ReadSetting("thermalWidth"), "80");
  EXPECT_TRUE(platform::Fake().scripts.empty());
}

// A value the page sent that did not reach the store is told in a box, once even
// when further writes are tried while that box is open.
TEST_F(DispatcherTest, SetregThatCannotWriteSaysSo) {
  ASSERT_TRUE(MakeSettingsUnwritable(configFolder));
  platform::Fake().onMessageBox = [&](const platform::FakeMessageBox&) { Call({"setreg", "DarkMode", "1"}); };
  Call({"setreg", "thermalWidth", "80"});
  ASSERT_EQ(platform::Fake().messageBoxes.size(), 1u);
  EXPECT_EQ(platform::Fake().messageBoxes[0].text.rfind("The setting was not saved: ", 0), 0u);
  EXPECT_TRUE(platform::Fake().scripts.empty());
}

TEST_F(DispatcherTest, CallsThatDoNotNameACommandDoNothingWithoutDeveloperAccess) {
  settings::WriteSetting("thermalWidth", "70");
  for (const std::string& parameters :
       {std::string(R"([["getreg","thermalWidth"]])"), CallText({"GETREG", "thermalWidth"}),
        CallText({"Load"}), CallText({""}), std::string("not json"), std::string("[]")}) {
    bridge::DispatchBridgeCall(parameters, kOrigin);
  }
  EXPECT_TRUE(platform::Fake().scripts.empty());
  EXPECT_TRUE(platform::Fake().inputBoxes.empty());
  EXPECT_FALSE(shell::ShellState.DeveloperMode);
  EXPECT_FALSE(platform::Fake().controls.at(ui::MainWebView).visible);
}

TEST_F(DispatcherTest, CallsFromAnotherOriginAreDropped) {
  settings::WriteSetting("thermalWidth", "70");
  for (const std::string origin : {"http://evil.example", "http://127.0.0.1:8124", "http://localhost:8123",
                                   "https://127.0.0.1:8123", "http://127.0.0.1:81234", "null", ""}) {
    SCOPED_TRACE(origin);
    Call({"getreg", "thermalWidth"}, origin);
    Call({"setreg", "thermalWidth", "1"}, origin);
    Call({"load"}, origin);
    Call({"maximize"}, origin);
    Call({"runprogram", "timedate.cpl"}, origin);
  }
  EXPECT_TRUE(platform::Fake().scripts.empty());
  EXPECT_EQ(settings::ReadSetting("thermalWidth"), "70");
  EXPECT_FALSE(platform::Fake().controls.at(ui::MainWebView).visible);
  EXPECT_EQ(platform::Fake().windows.at(ui::MainWindow).state, platform::WindowState::Normal);
  EXPECT_EQ(platform::Fake().dateTimeOpened, 0);

  Call({"getreg", "thermalWidth"});
  EXPECT_EQ(platform::Fake().scripts.size(), 1u);
}

TEST_F(DispatcherTest, NoCallIsServedBeforeTheStartAddressIsKnown) {
  Bind(0);
  Call({"getreg", "thermalWidth"}, "");
  Call({"getreg", "thermalWidth"}, kOrigin);
  EXPECT_TRUE(platform::Fake().scripts.empty());
}

// A start address whose port our own server does not listen on belongs to whoever
// holds that port: no call from it is served.
TEST_F(DispatcherTest, NoCallIsServedUnlessOurServerListensOnTheStartPort) {
  settings::WriteSetting("thermalWidth", "70");
  for (int64_t served : {int64_t(0), int64_t(8124), int64_t(81230)}) {
    SCOPED_TRACE(served);
    bridge::BridgeContext context = ContextOfThisRun();
    context.run.servedPort = served;
    bridge::BindBridge(context);
    Call({"getreg", "thermalWidth"});
    Call({"setreg", "thermalWidth", "1"});
    Call({"load"});
  }
  EXPECT_TRUE(platform::Fake().scripts.empty());
  EXPECT_EQ(settings::ReadSetting("thermalWidth"), "70");
}

TEST_F(DispatcherTest, LoadShowsTheViewAndCopiesEverySetting) {
  settings::WriteSetting("thermalWidth", "70");
  settings::WriteSetting("note's", "a'b\\c\nd");
  settings::WriteSetting("DarkMode", "0");
  Call({"load"});
  const platform::FakeControl& view = platform::Fake().controls.at(ui::MainWebView);
  EXPECT_TRUE(view.visible);
  EXPECT_TRUE(view.focused);
  std::vector<std::string> scripts = platform::Fake().scripts,
                           expected = {"localStorage.setItem('thermalWidth','70');",
                                       "localStorage.setItem('note\\'s','a\\'b\\\\c\\nd');",
                                       "localStorage.setItem('DarkMode','0');"};
  if (!SettingsStoreBehaviour().enumeratesInCreationOrder) {  // the order is the system's
    std::sort(scripts.begin(), scripts.end());
    std::sort(expected.begin(), expected.end());
  }
  EXPECT_EQ(scripts, expected);
}

TEST_F(DispatcherTest, LoadWithNoStoredSettingsOnlyShowsTheView) {
  Call({"load"});
  EXPECT_TRUE(platform::Fake().controls.at(ui::MainWebView).visible);
  EXPECT_TRUE(platform::Fake().controls.at(ui::MainWebView).focused);
  EXPECT_TRUE(platform::Fake().scripts.empty());
}

// Start-up's hook after "load" (it gives the start's freed memory back) comes once
// for each served "load", after every answer of it has been run, and for no other call.
TEST_F(DispatcherTest, LoadAnsweredComesAfterTheAnswersOfEachServedLoad) {
  settings::WriteSetting("thermalWidth", "70");
  settings::WriteSetting("DarkMode", "0");
  bridge::BridgeContext context = ContextOfThisRun();
  ASSERT_TRUE(context.loadAnswered);
  std::vector<size_t> scriptsRunAtHook;
  context.loadAnswered = [&] { scriptsRunAtHook.push_back(platform::Fake().scripts.size()); };
  bridge::BindBridge(context);
  struct Case {
    std::vector<std::string> words;
    std::string origin;
    std::vector<size_t> scriptsRunAtHook;  // one entry per hook call
  } cases[] = {
      {{"load"}, kOrigin, {2}},
      {{"load", "extra", "words"}, kOrigin, {2}},
      {{"Load"}, kOrigin, {}},
      {{"getreg", "thermalWidth"}, kOrigin, {}},
      {{"maximize"}, kOrigin, {}},
      {{"load"}, "http://evil.example", {}},
      {{"load"}, "http://127.0.0.1:8124", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(CallText(c.words) + " from " + c.origin);
    platform::Fake().scripts.clear();
    scriptsRunAtHook.clear();
    Call(c.words, c.origin);
    EXPECT_EQ(scriptsRunAtHook, c.scriptsRunAtHook);
  }
}

TEST_F(DispatcherTest, MaximizeMaximisesTheMainWindow) {
  Call({"maximize"});
  EXPECT_EQ(platform::Fake().windows.at(ui::MainWindow).state, platform::WindowState::Maximized);
}

TEST_F(DispatcherTest, RunprogramWarnsOnceAndOpensDateAndTimeEveryTime) {
  int nestedCalls = 0;
  platform::Fake().onMessageBox = [&](const platform::FakeMessageBox&) {
    // A call that arrives while the warning is up shows no second box.
    ++nestedCalls;
    Call({"runprogram", "nested.exe"});
  };
  Call({"runprogram", "timedate.cpl"});
  Call({"runprogram", "cmd.exe /c del"});
  Call({"runprogram", "calc.exe"});
  Call({"runprogram", "TIMEDATE.CPL"});
  Call({"runprogram", "timedate.cpl"});
  Call({"runprogram", ""});

  EXPECT_EQ(platform::Fake().dateTimeOpened, 2);
  EXPECT_EQ(nestedCalls, 1);
  ASSERT_EQ(platform::Fake().messageBoxes.size(), 1u);
  EXPECT_EQ(platform::Fake().messageBoxes[0].title, "Quorin: Risk of hacking!");
  EXPECT_EQ(platform::Fake().messageBoxes[0].text,
            "The data you have uploaded contains code that requests the execution of software, such as:\r"
            "cmd.exe /c del");
  EXPECT_EQ(platform::Fake().messageBoxes[0].flags, unsigned(platform::BoxWarningIcon));
  EXPECT_TRUE(platform::Fake().startedPrograms.empty());
  EXPECT_TRUE(platform::Fake().openedAddresses.empty());
  EXPECT_TRUE(platform::Fake().scripts.empty());
}

TEST_F(DispatcherTest, RunprogramSaysWhereToSetTheTimeWhenNoPanelOpens) {
  platform::Fake().dateTimeWorks = false;
  Call({"runprogram", "timedate.cpl"});
  EXPECT_EQ(platform::Fake().dateTimeOpened, 1);
  ASSERT_EQ(platform::Fake().messageBoxes.size(), 1u);
  EXPECT_EQ(platform::Fake().messageBoxes[0].text, "Set the date and time in the system settings of your desktop.");
}

TEST_F(DispatcherTest, SecrettokenConfirmsOnlyTheExactToken) {
  struct Case {
    std::string token;
    bool confirmed;
  };
  for (const Case& c : std::vector<Case>{{kToken, true},
                                         {"0123456789abcdef0123456789abcdef", false},
                                         {std::string(kToken) + " ", false},
                                         {"0123456789ABCDEF", false},
                                         {"", false}}) {
    SCOPED_TRACE(c.token);
    platform::Fake().scripts.clear();
    Call({"secrettoken", c.token});
    if (c.confirmed)
      EXPECT_EQ(platform::Fake().scripts, std::vector<std::string>{std::string("CorvaneSuccess_secrettoken('") + kToken + "');"});
    else
      EXPECT_TRUE(platform::Fake().scripts.empty());
  }
  // An empty token never confirms, whatever the run's token is.
  shell::ShellState.SessionToken = "";
  Bind();
  platform::Fake().scripts.clear();
  Call({"secrettoken", ""});
  Call({"secrettoken"});
  EXPECT_TRUE(platform::Fake().scripts.empty());
}

TEST_F(DispatcherTest, ShowswitchesListsEverySwitchWithTheSeparatorAfterEach) {
  // Developer mode or not, every entry is listed, separators included.
  for (bool developerMode : {false, true}) {
    shell::ShellState.DeveloperMode = developerMode;
    platform::Fake().scripts.clear();
    Call({"showswitches"});
    EXPECT_EQ(platform::Fake().scripts,
              std::vector<std::string>{
                  "{const corvaneResultsView=document.getElementById('corvaneResultsView');"
                  "corvaneResultsView.innerHTML=`Switches: , setting, settings, -, supperadministrator, concurrency, "
                  "end, runtime, logodelay, autobackup, setreg, -, developer, debuger, --, url, uri, `;}"});
  }
}

TEST_F(DispatcherTest, AnUnknownCallShowsWhatThePageSentOnlyWithTheDeveloperPassphrase) {
  const std::string digest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
  const std::string builtDigest = shell::DeveloperPassphraseDigest();
  shell::detail::SetDeveloperPassphraseDigestForTests(digest);
  struct Case {
    std::string stored;  // "debuger" under the shared key; "-" for none
    bool shown;
  } cases[] = {
      {"-", false},
      {"", false},
      {"not the digest", false},
      {digest + " ", false},
      {digest.substr(1), false},
      {digest, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    platform::Fake().inputBoxes.clear();
    shell::ShellState.DeveloperMode = false;
    if (c.stored != "-") settings::WriteSetting("debuger", c.stored, settings::SharedSettingsKey);
    Call({"unknown", "it's", "two"});
    bridge::DispatchBridgeCall("not json", kOrigin);
    if (c.shown) {
      EXPECT_EQ(platform::Fake().inputBoxes, (std::vector<std::string>{"VorodedadAR|JsonParameters: |[\"unknown\",\"it's\",\"two\"]",
                                                             "VorodedadAR|JsonParameters: |not json"}));
    } else {
      EXPECT_TRUE(platform::Fake().inputBoxes.empty());
    }
    EXPECT_EQ(shell::ShellState.DeveloperMode, c.shown);
    EXPECT_TRUE(platform::Fake().scripts.empty());
  }
  // A build without a passphrase never opens developer mode, even for an empty stored value.
  shell::detail::SetDeveloperPassphraseDigestForTests("");
  platform::Fake().inputBoxes.clear();
  shell::ShellState.DeveloperMode = false;
  settings::WriteSetting("debuger", "", settings::SharedSettingsKey);
  Call({"unknown"});
  EXPECT_TRUE(platform::Fake().inputBoxes.empty());
  EXPECT_FALSE(shell::ShellState.DeveloperMode);
  shell::detail::SetDeveloperPassphraseDigestForTests(builtDigest);
}

TEST_F(DispatcherTest, SavefileWithHalfACharacterPairStillAnswers) {
  bridge::DispatchBridgeCall(R"(["[\"savefile\",\"half \\ud83d.json\",\"e30=\"]"])", kOrigin);
  ASSERT_EQ(platform::Fake().saveDialogs.size(), 1u);
  EXPECT_NE(platform::Fake().saveDialogs[0].find("|half \uFFFD.json|"), std::string::npos) << platform::Fake().saveDialogs[0];
  EXPECT_EQ(platform::Fake().scripts, std::vector<std::string>{"window.cvSaved && cvSaved(0,'');"});
}

TEST_F(DispatcherTest, SavefileAnswersZeroWhenNothingWasSaved) {
  Call({"savefile", "report.json", "e30="});
  EXPECT_EQ(platform::Fake().scripts, std::vector<std::string>{"window.cvSaved && cvSaved(0,'');"});
}

TEST_F(DispatcherTest, EndClosesThePageAndAsksToQuitWithZero) {
  Call({"end"});
  EXPECT_EQ(base::TakeQuitRequest(), 0);
  EXPECT_EQ(platform::Fake().scripts, std::vector<std::string>{"window.close();"});
  EXPECT_TRUE(platform::Fake().startedPrograms.empty());
}

TEST_F(DispatcherTest, RestartAndSuperadminStartANewCopyThenQuit) {
  struct Case {
    std::string command, arguments;
    bool starts;
    int status;
  } cases[] = {
      {"restart", "logodelay 500", true, 0},
      {"supperadministrator", "supperadministrator", true, 0},
      // A copy that cannot start is reported, and the end says it failed.
      {"restart", "logodelay 500", false, 1},
  };
  for (const Case& c : cases) {
    platform::FakeReset();
    platform::Fake().startProgramWorks = c.starts;
    Call({c.command});
    EXPECT_EQ(base::TakeQuitRequest(), c.status) << c.command;
    ASSERT_EQ(platform::Fake().startedPrograms.size(), 1u) << c.command;
    EXPECT_EQ(platform::Fake().startedPrograms[0].arguments, c.arguments);
    EXPECT_EQ(platform::Fake().startedPrograms[0].path, platform::OsExecutablePath());
    EXPECT_EQ(platform::Fake().startedPrograms[0].folder, shell::ExecutableFolder());
    EXPECT_TRUE(platform::Fake().scripts.empty()) << c.command;
    EXPECT_EQ(platform::Fake().messageBoxes.size(), c.starts ? 0u : 1u) << c.command;
  }
}

// The automatic backup's copy runs on a worker while the calls go on: its answer
// runs on the main thread once the copy is made, ahead of the answers of the calls
// made after it. A restart asked for meanwhile starts the new copy only once the
// copy is made, handling the window's events while it waits.
TEST_F(DispatcherTest, TheBackupIsCopiedOffTheMainThreadAndAnsweredInTheOrderAsked) {
  const std::string root = MakeTemporaryFolder("quorin-backup-");
  ASSERT_FALSE(root.empty());
  std::ofstream(std::filesystem::path(root) / "a.zip", std::ios::binary) << "zip";
  SetEnvironment("USERPROFILE", root);
  SetEnvironment("APPDATA", root + "/data");
  const std::filesystem::path copy = std::filesystem::path(root) / "data" / shell::ExecutableFileName() / "a.zip";
  const std::string backupAnswer = "window.cvBackup && cvBackup(1,'a.zip');";
  {
    HeldCopies held;
    Call({"autobackup", "%USERPROFILE%\\a.zip", "3"});
    ASSERT_TRUE(held.WaitUntilHeld(1));
    EXPECT_NE(held.CopyThread(), std::this_thread::get_id());
    Call({"getreg", "autobackup"});
    EXPECT_TRUE(platform::Fake().scripts.empty());
    held.Release();
    ASSERT_TRUE(bridge::WaitForBackupCopies(10000));
    EXPECT_EQ(platform::Fake().scripts, (std::vector<std::string>{backupAnswer, bridge::SettingValueReply("")}));
    EXPECT_TRUE(std::filesystem::exists(copy));
  }
  std::filesystem::remove(copy);
  platform::Fake().scripts.clear();
  {
    HeldCopies held;
    Call({"autobackup", "%USERPROFILE%\\a.zip", "3"});
    ASSERT_TRUE(held.WaitUntilHeld(1));
    bool copiedAtRelease = true;
    platform::FakeEvent release;  // handled while the restart waits
    release.action = [&] {
      copiedAtRelease = std::filesystem::exists(copy);
      held.Release();
    };
    platform::Fake().events = {release};
    Call({"restart"});
    EXPECT_EQ(base::TakeQuitRequest(), 0);
    EXPECT_TRUE(platform::Fake().events.empty());
    EXPECT_FALSE(copiedAtRelease);
    EXPECT_TRUE(std::filesystem::exists(copy));
    EXPECT_EQ(platform::Fake().startedPrograms.size(), 1u);
    EXPECT_EQ(platform::Fake().scripts, std::vector<std::string>{backupAnswer});
  }
  UnsetEnvironment("USERPROFILE");
  UnsetEnvironment("APPDATA");
  bridge::StopBridgeWork(10000);
  std::filesystem::remove_all(root);
}

// Calls that arrive after the end was asked for (in the same dispatch) run nothing.
TEST_F(DispatcherTest, NoCallRunsOnceTheEndWasAskedFor) {
  Call({"end"});
  Call({"restart"});
  Call({"getreg", "Layout"});
  EXPECT_EQ(base::TakeQuitRequest(), 0);
  EXPECT_EQ(platform::Fake().scripts, std::vector<std::string>{"window.close();"});
  EXPECT_TRUE(platform::Fake().startedPrograms.empty());
}
}  // namespace

namespace {
// The answers come back as values; only the bound handler runs them, in the bound view.
TEST_F(DispatcherTest, AnswersAreReturnedAndTheBoundHandlerRunsThem) {
  settings::WriteSetting("Layout", "RTL");
  EXPECT_EQ(platform::Fake().boundFunction, bridge::BridgeFunctionName);
  EXPECT_EQ(bridge::AnswerBridgeCall(CallText({"getreg", "Layout"}), kOrigin),
            std::vector<std::string>{"(async function() { ProceduresetResultValue = 'RTL'; })();"});
  EXPECT_TRUE(bridge::AnswerBridgeCall(CallText({"setreg", "Layout", "LTR"}), kOrigin).empty());
  EXPECT_TRUE(bridge::AnswerBridgeCall(CallText({"getreg", "Layout"}), "http://127.0.0.1:8124").empty());
  EXPECT_TRUE(platform::Fake().scripts.empty());
  ASSERT_NE(platform::Fake().boundHandler, nullptr);
  platform::Fake().boundHandler(CallText({"getreg", "Layout"}), kOrigin);
  EXPECT_EQ(platform::Fake().scripts, std::vector<std::string>{"(async function() { ProceduresetResultValue = 'LTR'; })();"});
}
}  // namespace
