// The script bridge on the fake window layer, with the real settings store in a
// private configuration folder.
#include "bridge/dispatcher.h"
#include "bridge/replies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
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
#include "tests/support/test_env.h"

namespace {
using Json = nlohmann::json;

// The "secrettoken" test compares this with a lower-case form, its first half and a copy with a
// space added, so it needs letters and more than 16 characters.
constexpr const char* kToken = "0123456789ABCDEF0123456789ABCDEF";
// An origin is scheme, host and port with no slash at the end; SetUp adds "/index.html" to make
// the start address. The port has to equal ServedPort, or every call in these tests would be
// dropped.
constexpr const char* kOrigin = "http://127.0.0.1:8123";

// A call as the page makes it: the command message is the JSON text of an array of
// strings, passed as the first argument.
std::string CallText(const std::vector<std::string>& words) {
  // The inner dump turns the words into text and the outer one quotes that text again:
  // {"getreg","WindowZoom"} becomes ["[\"getreg\",\"WindowZoom\"]"]. A single dump would give an
  // array inside an array, which the bridge does not read as a command.
  return Json::array({Json(words).dump()}).dump();
}

void Call(const std::vector<std::string>& words, const std::string& origin = kOrigin) {
  DispatchBridgeCall(CallText(words), origin);
}

// Binds the bridge as start-up does, from the run's values as they are now.
void Bind() { BindBridge(MakeBridgeContext()); }

// Every test gets its own settings folder, a reset fake layer, a main window with a hidden web
// view, and a bound bridge. A test that changes StartUrl or SessionToken must call Bind() again,
// because the context is made from their values at that moment. ServedPort is different: the port
// test changes it without binding again and expects the change to count.
class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    configFolder = MakeTemporaryFolder("quorin-bridge-");
    ASSERT_FALSE(configFolder.empty());
    ASSERT_TRUE(UseFreshSettingsStore(configFolder));
    // Tests compare whole lists such as Fake().scripts, so records left by an earlier test would
    // make them fail. It comes before the window and the view are made, because tests look both up
    // in the fake layer.
    FakeReset();
    StartUrl = std::string(kOrigin) + "/index.html";
    ServedPort = 8123;  // as the serving thread sets it once it listens there
    ShellState.ApplicationTitle = "quorin";
    ShellState.WindowTitle = "Quorin";
    ShellState.SessionToken = kToken;
    ShellState.DeveloperMode = false;
    MainWindow = OpenWindow(0, 0, 1027, 768, "Quorin", WindowOverlapped);
    MainWebView = CreateWebView(MainWindow, 0, 0, 1027, 768);
    // The view starts hidden so that its visibility shows whether "load" ran; tests of dropped
    // calls check that it is still hidden.
    ShowWebView(MainWebView, false);
    Bind();
  }
  // GoogleTest also runs this after a failed assertion in the test body, so a failing test leaves
  // no folder behind.
  void TearDown() override { std::filesystem::remove_all(configFolder); }

  std::string configFolder;
};

// The escaped text goes between single quotes in a script. Backslash, apostrophe, carriage return,
// line feed and tab are therefore changed, while double quotes, backticks, the other control
// characters listed and U+2028 and U+2029 pass through as they are.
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
    EXPECT_EQ(EscapeScriptText(c.text), c.escaped) << c.text;
  }
}

// An empty result covers a missing name, a value of another type, a root that is no object and
// text that is no JSON, so a caller cannot tell these from a member that is really empty. Names
// match by exact case, and the number 5 is not turned into "5".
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
    EXPECT_EQ(GetJsonStringMember(c.json, c.name), c.value) << c.json;
  }
}

// The first string of the outer array is the command message; that message is parsed again, and
// its elements 0, 1 and 2 become the command and its two arguments. An element that is no string
// leaves its own field empty without moving the others. The message is handed back even when it
// holds no command, because the developer box for unknown calls shows it.
TEST(ReadBridgeCall, TakesTheCommandMessageApartInTwoLevels) {
  struct Case {
    std::string parameters;
    BridgeCommand call;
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
    // A value that no case expects proves that the function writes the message even where the
    // result is empty.
    std::string message = "unset";
    BridgeCommand call = ReadBridgeCall(c.parameters, &message);
    EXPECT_EQ(call.command, c.call.command);
    EXPECT_EQ(call.argument1, c.call.argument1);
    EXPECT_EQ(call.argument2, c.call.argument2);
    EXPECT_EQ(message, c.message);
  }
}

// A parser that calls itself for each bracket could run out of stack here. The first text puts the
// depth in the outer level and is never closed; the second is well formed and puts 50000 levels
// inside the command message, so the second parse is tried too. Its first element is an array and
// no string, which leaves the command empty.
TEST(ReadBridgeCall, SurvivesDeepNesting) {
  std::string deep(100000, '[');
  EXPECT_EQ(ReadBridgeCall(deep).command, "");
  std::string closed = std::string(50000, '[') + std::string(50000, ']');
  EXPECT_EQ(ReadBridgeCall(Json::array({closed}).dump()).command, "");
}

TEST_F(DispatcherTest, GetregAnswersWithTheEscapedStoredValue) {
  WriteSetting("WindowZoom", "125");
  WriteSetting("note", "it's a\\b\nline");
  Call({"getreg", "WindowZoom"});
  Call({"getreg", "note"});
  Call({"getreg", "missing"});
  Call({"getreg", ""});
  Call({"getreg"});
  // Five calls give three answers. A name that is not stored is answered with an empty value, so
  // the page still gets a result, while an empty or absent name gets no script at all.
  EXPECT_EQ(Fake().scripts, (std::vector<std::string>{
                                "(async function() { ProceduresetResultValue = '125'; })();",
                                "(async function() { ProceduresetResultValue = 'it\\'s a\\\\b\\nline'; })();",
                                "(async function() { ProceduresetResultValue = ''; })();",
                            }));
}

// Values are stored as they came, with apostrophe, backslash and line feed unchanged; escaping
// belongs to the answer scripts. Since an empty value is refused, the page cannot blank a setting
// this way, and "setreg" sends no answer whether it wrote or not.
TEST_F(DispatcherTest, SetregWritesOnlyWithNameAndValue) {
  Call({"setreg", "thermalWidth", "80"});
  Call({"setreg", "DarkMode", "it's\\\n"});
  EXPECT_EQ(ReadSetting("thermalWidth"), "80");
  EXPECT_EQ(ReadSetting("DarkMode"), "it's\\\n");
  Call({"setreg", "thermalWidth", ""});
  Call({"setreg", "", "90"});
  Call({"setreg", "thermalWidth"});
  EXPECT_EQ(ReadSetting("thermalWidth"), "80");
  EXPECT_TRUE(Fake().scripts.empty());
}

TEST_F(DispatcherTest, CallsThatDoNotNameACommandDoNothingWithoutDeveloperAccess) {
  WriteSetting("thermalWidth", "70");
  // The first entry holds the array itself where its text is expected. "GETREG" and "Load" show
  // that command words match by exact case.
  for (const std::string& parameters :
       {std::string(R"([["getreg","thermalWidth"]])"), CallText({"GETREG", "thermalWidth"}),
        CallText({"Load"}), CallText({""}), std::string("not json"), std::string("[]")}) {
    DispatchBridgeCall(parameters, kOrigin);
  }
  EXPECT_TRUE(Fake().scripts.empty());
  EXPECT_TRUE(Fake().inputBoxes.empty());
  EXPECT_FALSE(ShellState.DeveloperMode);
  EXPECT_FALSE(Fake().controls.at(MainWebView).visible);
}

TEST_F(DispatcherTest, CallsFromAnotherOriginAreDropped) {
  WriteSetting("thermalWidth", "70");
  // The whole origin has to match. "localhost" is refused although it usually names the same
  // machine, and port 81234 is there because it begins with 8123, so a comparison of the beginning
  // only would let it in.
  for (const std::string origin : {"http://evil.example", "http://127.0.0.1:8124", "http://localhost:8123",
                                   "https://127.0.0.1:8123", "http://127.0.0.1:81234", "null", ""}) {
    SCOPED_TRACE(origin);
    Call({"getreg", "thermalWidth"}, origin);
    Call({"setreg", "thermalWidth", "1"}, origin);
    Call({"load"}, origin);
    Call({"maximize"}, origin);
    Call({"runprogram", "timedate.cpl"}, origin);
  }
  EXPECT_TRUE(Fake().scripts.empty());
  EXPECT_EQ(ReadSetting("thermalWidth"), "70");
  EXPECT_FALSE(Fake().controls.at(MainWebView).visible);
  EXPECT_EQ(Fake().windows.at(MainWindow).state, WindowState::Normal);
  EXPECT_EQ(Fake().dateTimeOpened, 0);

  // The same call from the right origin is answered, which shows that the silence above came from
  // the origin and not from a broken setup.
  Call({"getreg", "thermalWidth"});
  EXPECT_EQ(Fake().scripts.size(), 1u);
}

TEST_F(DispatcherTest, NoCallIsServedBeforeTheStartAddressIsKnown) {
  StartUrl = "";
  // SetUp has already bound a full start address, so the empty one counts only after binding
  // again. The call with an empty origin then equals the empty address and must still be refused.
  Bind();
  Call({"getreg", "thermalWidth"}, "");
  Call({"getreg", "thermalWidth"}, kOrigin);
  EXPECT_TRUE(Fake().scripts.empty());
}

// A start address whose port our own server does not listen on belongs to whoever
// holds that port: no call from it is served.
TEST_F(DispatcherTest, NoCallIsServedUnlessOurServerListensOnTheStartPort) {
  WriteSetting("thermalWidth", "70");
  // The origin is the right one throughout; only the listening port differs. 81230 begins with the
  // digits 8123, so it catches a comparison of text beginnings.
  for (int64_t served : {int64_t(0), int64_t(8124), int64_t(81230)}) {
    SCOPED_TRACE(served);
    ServedPort = served;
    Call({"getreg", "thermalWidth"});
    Call({"setreg", "thermalWidth", "1"});
    Call({"load"});
  }
  EXPECT_TRUE(Fake().scripts.empty());
  EXPECT_EQ(ReadSetting("thermalWidth"), "70");
}

// Each stored setting becomes one localStorage script, with the name escaped as well as the value:
// note's is sent as note\'s.
TEST_F(DispatcherTest, LoadShowsTheViewAndCopiesEverySetting) {
  WriteSetting("thermalWidth", "70");
  WriteSetting("note's", "a'b\\c\nd");
  WriteSetting("DarkMode", "0");
  Call({"load"});
  const FakeControl& view = Fake().controls.at(MainWebView);
  EXPECT_TRUE(view.visible);
  EXPECT_TRUE(view.focused);
  // These are copies, so sorting them below leaves the fake layer's record alone. Both lists are
  // sorted together, which still checks every script but not their order.
  std::vector<std::string> scripts = Fake().scripts,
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
  EXPECT_TRUE(Fake().controls.at(MainWebView).visible);
  EXPECT_TRUE(Fake().controls.at(MainWebView).focused);
  EXPECT_TRUE(Fake().scripts.empty());
}

TEST_F(DispatcherTest, MaximizeMaximisesTheMainWindow) {
  Call({"maximize"});
  EXPECT_EQ(Fake().windows.at(MainWindow).state, WindowState::Maximized);
}

// Of the six calls, the first and fifth open the date and time panel, which gives the count of 2.
// "cmd.exe /c del" brings the one warning; "calc.exe" and "TIMEDATE.CPL" come after it and stay
// silent, the latter because the name matches by exact case. The empty name does nothing.
TEST_F(DispatcherTest, RunprogramWarnsOnceAndOpensDateAndTimeEveryTime) {
  int nestedCalls = 0;
  // This runs while the warning is still open, so the bridge has to note that it has warned before
  // it shows the box. Noting it afterwards would let the nested call open another box, which would
  // call in here again without end.
  Fake().onMessageBox = [&](const FakeMessageBox&) {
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

  EXPECT_EQ(Fake().dateTimeOpened, 2);
  // Exactly one nested call proves that the situation really arose; with 0 the single box below
  // would prove nothing about it.
  EXPECT_EQ(nestedCalls, 1);
  ASSERT_EQ(Fake().messageBoxes.size(), 1u);
  EXPECT_EQ(Fake().messageBoxes[0].title, "Quorin: Risk of hacking!");
  EXPECT_EQ(Fake().messageBoxes[0].text,
            "The data you have uploaded contains code that requests the execution of software, such as:\r"
            "cmd.exe /c del");
  EXPECT_EQ(Fake().messageBoxes[0].flags, unsigned(BoxWarningIcon));
  EXPECT_TRUE(Fake().startedPrograms.empty());
  EXPECT_TRUE(Fake().openedAddresses.empty());
  EXPECT_TRUE(Fake().scripts.empty());
}

TEST_F(DispatcherTest, RunprogramSaysWhereToSetTheTimeWhenNoPanelOpens) {
  Fake().dateTimeWorks = false;
  Call({"runprogram", "timedate.cpl"});
  // The attempt is counted even though it failed, so the hint follows a real try to open the
  // panel.
  EXPECT_EQ(Fake().dateTimeOpened, 1);
  ASSERT_EQ(Fake().messageBoxes.size(), 1u);
  EXPECT_EQ(Fake().messageBoxes[0].text, "Set the date and time in the system settings of your desktop.");
}

// The token must match in case and length: the fourth entry is the first half of the real one, so
// a comparison of beginnings would accept it. A wrong token gets no script, not a refusal.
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
    Fake().scripts.clear();
    Call({"secrettoken", c.token});
    if (c.confirmed)
      EXPECT_EQ(Fake().scripts, std::vector<std::string>{std::string("CorvaneSuccess_secrettoken('") + kToken + "');"});
    else
      EXPECT_TRUE(Fake().scripts.empty());
  }
  // An empty token never confirms, whatever the run's token is.
  ShellState.SessionToken = "";
  // The context holds the token it was bound with, so the empty one takes effect only now. An
  // empty argument then equals the run's token, and the test shows that this equality is not
  // enough.
  Bind();
  Fake().scripts.clear();
  Call({"secrettoken", ""});
  Call({"secrettoken"});
  EXPECT_TRUE(Fake().scripts.empty());
}

TEST_F(DispatcherTest, ShowswitchesListsEverySwitchWithTheSeparatorAfterEach) {
  // Developer mode or not, every entry is listed, separators included.
  for (bool developerMode : {false, true}) {
    ShellState.DeveloperMode = developerMode;
    Fake().scripts.clear();
    Call({"showswitches"});
    // Each name is followed by ", ", so the text also ends with one, and the list's first name is
    // empty, which gives "Switches: , setting". The outer braces keep the const inside a block;
    // without them a second "showswitches" in the same page would fail on declaring it twice.
    EXPECT_EQ(Fake().scripts,
              std::vector<std::string>{
                  "{const corvaneResultsView=document.getElementById('corvaneResultsView');"
                  "corvaneResultsView.innerHTML=`Switches: , setting, settings, -, supperadministrator, concurrency, "
                  "end, runtime, logodelay, autobackup, setreg, -, developer, debuger, --, url, uri, `;}"});
  }
}

TEST_F(DispatcherTest, AnUnknownCallShowsWhatThePageSentOnlyWithTheDeveloperPassphrase) {
  const std::string digest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
  // The digest applies to the whole process, so it is kept here and put back at the end; otherwise
  // later tests would run with the test value.
  const std::string builtDigest = DeveloperPassphraseDigest();
  SetDeveloperPassphraseDigestForTests(digest);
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
  // The order matters: the case with nothing stored must come first, because later cases write the
  // value and none removes it. The matching digest comes last.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    Fake().inputBoxes.clear();
    // A match switches developer mode on, and it would stay on for the next case without this.
    ShellState.DeveloperMode = false;
    if (c.stored != "-") WriteSetting("debuger", c.stored, SharedSettingsKey);
    Call({"unknown", "it's", "two"});
    DispatchBridgeCall("not json", kOrigin);
    if (c.shown) {
      // The box shows the message after the outer level is taken off, so the quotes carry no
      // backslashes. The text that is no JSON appears whole.
      EXPECT_EQ(Fake().inputBoxes, (std::vector<std::string>{"VorodedadAR|JsonParameters: |[\"unknown\",\"it's\",\"two\"]",
                                                             "VorodedadAR|JsonParameters: |not json"}));
    } else {
      EXPECT_TRUE(Fake().inputBoxes.empty());
    }
    EXPECT_EQ(ShellState.DeveloperMode, c.shown);
    EXPECT_TRUE(Fake().scripts.empty());
  }
  // A build without a passphrase never opens developer mode, even for an empty stored value.
  SetDeveloperPassphraseDigestForTests("");
  Fake().inputBoxes.clear();
  ShellState.DeveloperMode = false;
  // The stored value and the digest are now both empty and therefore equal, yet this must not
  // count as a match.
  WriteSetting("debuger", "", SharedSettingsKey);
  Call({"unknown"});
  EXPECT_TRUE(Fake().inputBoxes.empty());
  EXPECT_FALSE(ShellState.DeveloperMode);
  SetDeveloperPassphraseDigestForTests(builtDigest);
}

TEST_F(DispatcherTest, SavefileWithHalfACharacterPairStillAnswers) {
  // The call is written out by hand because half a character pair has no valid UTF-8 form, and the
  // JSON library's dump throws on invalid UTF-8, so CallText could not build it.
  DispatchBridgeCall(R"(["[\"savefile\",\"half \\ud83d.json\",\"e30=\"]"])", kOrigin);
  ASSERT_EQ(Fake().saveDialogs.size(), 1u);
  // The bars on both sides make this a match of the whole field, so nothing may be added to the
  // name or cut from it.
  EXPECT_NE(Fake().saveDialogs[0].find("|half \uFFFD.json|"), std::string::npos) << Fake().saveDialogs[0];
  EXPECT_EQ(Fake().scripts, std::vector<std::string>{"window.cvSaved && cvSaved(0,'');"});
}

TEST_F(DispatcherTest, SavefileAnswersZeroWhenNothingWasSaved) {
  Call({"savefile", "report.json", "e30="});
  // The page is told even when nothing was saved, so it need not wait for a result. The part
  // before && skips the call in a page that does not define the function.
  EXPECT_EQ(Fake().scripts, std::vector<std::string>{"window.cvSaved && cvSaved(0,'');"});
}

TEST_F(DispatcherTest, EndClosesThePageAndAsksToQuitWithZero) {
  Call({"end"});
  EXPECT_EQ(TakeQuitRequest(), 0);
  EXPECT_EQ(Fake().scripts, std::vector<std::string>{"window.close();"});
  EXPECT_TRUE(Fake().startedPrograms.empty());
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
    // Each case needs empty lists, since one started program and an exact number of boxes are
    // expected. It must come before startProgramWorks is set, or the reset could undo that choice.
    FakeReset();
    Fake().startProgramWorks = c.starts;
    Call({c.command});
    // Taking the request also clears it, which the next case depends on: once an end has been
    // asked for, further calls run nothing.
    EXPECT_EQ(TakeQuitRequest(), c.status) << c.command;
    ASSERT_EQ(Fake().startedPrograms.size(), 1u) << c.command;
    EXPECT_EQ(Fake().startedPrograms[0].arguments, c.arguments);
    EXPECT_EQ(Fake().startedPrograms[0].path, OsExecutablePath());
    EXPECT_EQ(Fake().startedPrograms[0].folder, ExecutableFolder());
    // Unlike "end", these commands send no window.close() to the page.
    EXPECT_TRUE(Fake().scripts.empty()) << c.command;
    EXPECT_EQ(Fake().messageBoxes.size(), c.starts ? 0u : 1u) << c.command;
  }
}

// Calls that arrive after the end was asked for (in the same dispatch) run nothing.
TEST_F(DispatcherTest, NoCallRunsOnceTheEndWasAskedFor) {
  Call({"end"});
  Call({"restart"});
  Call({"getreg", "Layout"});
  // Status 0 is the one "end" left; the "restart" after it neither started a copy nor changed the
  // request.
  EXPECT_EQ(TakeQuitRequest(), 0);
  EXPECT_EQ(Fake().scripts, std::vector<std::string>{"window.close();"});
  EXPECT_TRUE(Fake().startedPrograms.empty());
}
}  // namespace

namespace {
// The answers come back as values; only the bound handler runs them, in the bound view.
TEST_F(DispatcherTest, AnswersAreReturnedAndTheBoundHandlerRunsThem) {
  WriteSetting("Layout", "RTL");
  EXPECT_EQ(Fake().boundFunction, BridgeFunctionName);
  EXPECT_EQ(AnswerBridgeCall(CallText({"getreg", "Layout"}), kOrigin),
            std::vector<std::string>{"(async function() { ProceduresetResultValue = 'RTL'; })();"});
  // "setreg" returns no scripts but does write: the last check reads back LTR where RTL was stored
  // first.
  EXPECT_TRUE(AnswerBridgeCall(CallText({"setreg", "Layout", "LTR"}), kOrigin).empty());
  EXPECT_TRUE(AnswerBridgeCall(CallText({"getreg", "Layout"}), "http://127.0.0.1:8124").empty());
  // Three calls to AnswerBridgeCall have run nothing in the view. Only the handler call below adds
  // a script.
  EXPECT_TRUE(Fake().scripts.empty());
  ASSERT_NE(Fake().boundHandler, nullptr);
  Fake().boundHandler(CallText({"getreg", "Layout"}), kOrigin);
  EXPECT_EQ(Fake().scripts, std::vector<std::string>{"(async function() { ProceduresetResultValue = 'LTR'; })();"});
}
}  // namespace
