// The application settings on the real store, and start-up's use of them.
#include "settings/settings.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "base/text.h"
#include "platform/fake/fake_platform.h"
#include "platform/net.h"
#include "server/http_server_internal.h"
#include "settings/registry.h"
#include "tools/registry_records.h"
#include "shell/shell_state.h"
#include "shell/startup.h"
#include "tests/support/settings_fixture.h"
#include "tests/support/test_env.h"

using namespace settings;
using namespace tools;

namespace {

std::map<std::string, std::string> AsMap(const std::vector<SettingEntry>& list) {
  std::map<std::string, std::string> values;
  for (const SettingEntry& entry : list) values[entry.name] = entry.value;
  return values;
}

class SettingsTest : public FreshHives {
 protected:
  void SetUp() override {
    FreshHives::SetUp();
    SetSettingsProgramName("quorin");
  }
  void TearDown() override {
    SetSettingsProgramName("");
    FreshHives::TearDown();
  }
};

TEST_F(SettingsTest, PerProgramKeyIsNamedAfterTheProgram) {
  EXPECT_EQ(SettingsKeyPath(), "SOFTWARE\\Quorin\\quorin");
  WriteSetting("DarkMode", "1");
  EXPECT_EQ(RegistryReadValue(HKEY_CURRENT_USER_ID, "Software\\Quorin\\Quorin", "darkmode", 0, nullptr), "1");
  RegValue record;
  RegistryReadValue(HKEY_CURRENT_USER_ID, "SOFTWARE\\Quorin\\quorin", "DarkMode", 0, &record);
  EXPECT_EQ(record.valueType, REG_SZ_TYPE);
}

TEST_F(SettingsTest, ReadWriteAndDelete) {
  EXPECT_EQ(ReadSetting("thermalWidth"), "");
  WriteSetting("thermalWidth", "70");
  EXPECT_EQ(ReadSetting("thermalWidth"), "70");
  WriteSetting("thermalWidth", "");
  EXPECT_EQ(ReadSetting("thermalWidth"), "");  // empty and missing read alike
  WriteSetting("note", "سلام\r\nworld");
  EXPECT_EQ(ReadSetting("note"), "سلام\r\nworld");
  DeleteSetting("note");
  EXPECT_EQ(ReadSetting("note"), "");
  DeleteSetting("never-there");  // silent
  EXPECT_EQ(RegistryCountValues(HKEY_CURRENT_USER_ID, SettingsKeyPath(), 0, nullptr), 1);
}

TEST_F(SettingsTest, WriteSettingAnswersTheRegistryCode) {
  EXPECT_EQ(WriteSetting("DarkMode", "1"), 0);
  if (!SettingsStoreBehaviour().refusesEmptyKeyPathPart) GTEST_SKIP() << "this registry accepts an empty path part";
  EXPECT_EQ(WriteSetting("x", "1", "Software\\\\Quorin"), 161);  // an empty part in the path
  EXPECT_EQ(ReadSetting("x", "Software\\\\Quorin"), "");
}

TEST_F(SettingsTest, EnsureSettingsKeyCreatesOnlyTheKey) {
  EnsureSettingsKey();
  RegValue record;
  EXPECT_EQ(RegistryCountValues(HKEY_CURRENT_USER_ID, SettingsKeyPath(), 0, &record), 0);
  EXPECT_EQ(record.errorCode, 0);
}

TEST_F(SettingsTest, SharedKeyAndARenamedProgram) {
  WriteSetting("developer", "digest", SharedSettingsKey);
  WriteSetting("Layout", "RTL");
  EXPECT_EQ(ReadSetting("developer", "SOFTWARE\\QUORIN"), "digest");
  SetSettingsProgramName("quorin-copy");
  EXPECT_EQ(ReadSetting("Layout"), "");  // settings of its own
  EXPECT_EQ(ReadSetting("developer", SharedSettingsKey), "digest");
  // Writing elsewhere still makes sure the program's own key exists.
  RegValue record;
  RegistryCountValues(HKEY_CURRENT_USER_ID, "SOFTWARE\\Quorin\\quorin-copy", 0, &record);
  EXPECT_EQ(record.errorCode, 2);
  WriteSetting("debuger", "other", SharedSettingsKey);
  RegistryCountValues(HKEY_CURRENT_USER_ID, "SOFTWARE\\Quorin\\quorin-copy", 0, &record);
  EXPECT_EQ(record.errorCode, 0);
}

TEST_F(SettingsTest, ListSettings) {
  std::vector<SettingEntry> list = {{"stale", "entry", "stale"}};
  EXPECT_EQ(ListSettings(list), 0);  // no key yet
  EXPECT_TRUE(list.empty());
  WriteSetting("SystemNumber", "0");
  WriteSetting("", "default text");
  WriteSetting("/>", "YOoAAA");
  ASSERT_EQ(ListSettings(list), 3);
  std::vector<std::pair<std::string, std::string>> listed, expected = {
      {"SystemNumber", "0"}, {"(Default)", "default text"}, {"/>", "YOoAAA"}};
  for (const SettingEntry& entry : list) listed.emplace_back(entry.name, entry.value);
  if (!SettingsStoreBehaviour().enumeratesInCreationOrder) {  // the order is the system's
    std::sort(listed.begin(), listed.end());
    std::sort(expected.begin(), expected.end());
  }
  EXPECT_EQ(listed, expected);
  // Values of other types are listed in their text form.
  RegistryWriteValue(HKEY_CURRENT_USER_ID, SettingsKeyPath(), "count", "255", REG_DWORD_TYPE, 0, nullptr);
  ListSettings(list);
  EXPECT_EQ(AsMap(list)["count"], "255");
  // Another key by its path.
  WriteSetting("developer", "d", SharedSettingsKey);
  ASSERT_EQ(ListSettings(list, SharedSettingsKey), 1);
  EXPECT_EQ(list[0].name, "developer");
}

TEST_F(SettingsTest, ReadSettingWithDefault) {
  EXPECT_EQ(ReadSettingWithDefault("APPLICATIONTITLE", "quorin"), "quorin");
  EXPECT_EQ(ReadSetting("APPLICATIONTITLE"), "quorin");
  WriteSetting("APPLICATIONTITLE", "Store");
  EXPECT_EQ(ReadSettingWithDefault("APPLICATIONTITLE", "quorin"), "Store");
  WriteSetting("FullScreen", "");
  EXPECT_EQ(ReadSettingWithDefault("FullScreen", "0"), "0");
  EXPECT_EQ(ReadSettingWithDefault("Empty", ""), "");
}

TEST(PortEncoding, EncodeAndDecode) {
  struct Case {
    int32_t port;
    std::string encoded;
  } cases[] = {
      {60000, "YOoAAA=="}, {8100, "pB8AAA=="}, {8101, "pR8AAA=="},
      {65535, "//8AAA=="}, {65536, "AAABAA=="}, {-1, "/////w=="},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodePort(c.port), c.encoded) << c.port;
    EXPECT_EQ(DecodePort(c.encoded), c.port) << c.encoded;
    EXPECT_EQ(DecodePort(base::ReplaceAll(c.encoded, "=", "")), c.port) << c.encoded;
  }
  struct Text {
    std::string text;
    int64_t port;
  } texts[] = {
      {"YOoAAA", 60000},
      {"YOoAAAAAAAA", 60000},  // more than 4 bytes: the first 4 count
      {"", -1},
      {"YOo", -1},   // 2 bytes
      {"YOoA", -1},  // 3 bytes
      {"!!!!", -1},
      {"AAAAAA", 0},
      // A bad character after the fourth byte: the bytes before it count.
      {"YOoAAA\n", 60000},
      {"YOoAAA\r\n", 60000},
      {"YOoAAA!", 60000},
      {"YOoAA\nA", -1},  // 3 whole bytes before the break
  };
  for (const Text& t : texts) EXPECT_EQ(DecodePort(t.text), t.port) << t.text;
}

// A whole start-up on the fake window layer, whose web view cannot be created: the
// program ends at the main window (step 24), after every settings step. Returns the
// names start-up listed at step 6; the texts of the boxes show the step reached.
struct StartUpRun {
  int status = -1;
  std::string listed;
  std::vector<std::string> boxes;
};

StartUpRun StartUpOnce() {
  platform::FakeReset();
  platform::Fake().webViewCreates = false;
  // The runtime prompt that follows "WebView2 not run!" is closed with its close box.
  platform::FakeEvent closePrompt;
  closePrompt.code = platform::EventKind::Close;
  closePrompt.windowTitle = "🌍 Checking Edge WebView Runtime";
  platform::Fake().events.push_back(closePrompt);
  char program[] = "settings_test";
  char concurrency[] = "concurrency";  // parallel test runs are copies of one program
  char* arguments[] = {program, concurrency, nullptr};
  shell::SetShellArguments(2, arguments);
  StartUpRun run;
  run.status = shell::RunShell();
  server::ServerStopRequested = 1;  // the serving thread of this start ends on its next poll
  for (const SettingEntry& entry : shell::StartupSettingsList) run.listed += "[" + entry.name + "]";
  for (const platform::FakeMessageBox& box : platform::Fake().messageBoxes) run.boxes.push_back(box.text);
  return run;
}

// The start's port was held by another program right then (a test running beside
// this one): nothing this test looks at went wrong.
bool PortWasHeldElsewhere(const StartUpRun& run) {
  if (std::find(run.boxes.begin(), run.boxes.end(), "Failed to start HTTP server!") == run.boxes.end()) return false;
  platform::NetServer probe = platform::NetCreateServer(shell::ShellState.ServerPort, "127.0.0.1");
  if (probe) platform::NetCloseServer(probe);
  return probe == 0;
}

// One start; a start whose port another process held is made again, up to three
// times in all.
StartUpRun RunStartUp() {
  StartUpRun run = StartUpOnce();
  for (int again = 0; again < 2 && PortWasHeldElsewhere(run); ++again) run = StartUpOnce();
  return run;
}

const std::vector<std::string> EndedAtTheMainWindow = {"WebView2 not run!"};

class StartUpSettingsTest : public FreshHives {
 protected:
  void SetUp() override {
    FreshHives::SetUp();
  }
  // Named after the executable's file without its extension ("quorin.exe": "quorin").
  std::string ProgramKey() const { return "SOFTWARE\\Quorin\\" + ProgramNameOf(base::FileNameOf(shell::ExecutableFileName())); }
  std::map<std::string, std::string> Stored() {
    std::vector<SettingEntry> list;
    ListSettings(list, ProgramKey());
    return AsMap(list);
  }
  void Store(const std::string& name, const std::string& value) { WriteSetting(name, value, ProgramKey()); }
};

bool IsFreshPort(const std::string& stored) {
  int64_t port = DecodePort(stored);
  return stored.size() == 6 && port >= 60000 && port <= 65000;
}

TEST_F(StartUpSettingsTest, FirstStartWritesExactlyTheDefaults) {
  StartUpRun run = RunStartUp();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.boxes, EndedAtTheMainWindow);
  EXPECT_EQ(run.listed, "");
  std::map<std::string, std::string> stored = Stored();
  EXPECT_TRUE(IsFreshPort(stored["/>"])) << stored["/>"];
  stored.erase("/>");
  std::map<std::string, std::string> expected = {
      {"SystemNumber", "0"}, {"thermalWidth", "70"},     {"thermalPaddingTop", "3"},
      {"thermalPaddingRight", "2"}, {"DarkMode", "0"},   {"FullScreen", "0"},
      {"APPLICATIONTITLE", ProgramNameOf(base::FileNameOf(shell::ExecutableFileName()))}, {"Layout", "LTR"},
  };
  EXPECT_EQ(stored, expected);
  // Nothing else was written: the shared key holds no values.
  RegValue record;
  EXPECT_EQ(RegistryCountValues(HKEY_CURRENT_USER_ID, SharedSettingsKey, 0, &record), 0);
  EXPECT_EQ(RegistryCountSubKeys(HKEY_CURRENT_USER_ID, SharedSettingsKey, 0, &record), 1);
}

TEST_F(StartUpSettingsTest, RememberedPortBounds) {
  struct Case {
    std::string stored;
    bool kept;
  } cases[] = {
      {"YOoAAA", true},
      {base::ReplaceAll(EncodePort(8100), "=", ""), false},
      {base::ReplaceAll(EncodePort(8101), "=", ""), true},
      {base::ReplaceAll(EncodePort(65535), "=", ""), true},
      {base::ReplaceAll(EncodePort(65536), "=", ""), false},
      {"YOo", false},
      {"not a port", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    Store("/>", c.stored);
    StartUpRun run = RunStartUp();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.boxes, EndedAtTheMainWindow);
    std::string after = Stored()["/>"];
    if (c.kept) {
      EXPECT_EQ(after, c.stored);
    } else {
      EXPECT_TRUE(IsFreshPort(after)) << after;
    }
  }
}

TEST_F(StartUpSettingsTest, StoredValuesStayAndLayoutIsNormalised) {
  struct Case {
    std::string layout, after;
  } cases[] = {{"RTL", "RTL"}, {"Rtl", "Rtl"}, {"ltr", "LTR"}, {"", "LTR"}, {"rtl ", "LTR"}, {"x", "LTR"}};
  Store("APPLICATIONTITLE", "My Shop");
  Store("FullScreen", "1");
  Store("thermalWidth", "80");
  Store("extra", "kept");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    Store("Layout", c.layout);
    // The port of the start before may still be held by its serving thread.
    DeleteSetting("/>");
    StartUpRun run = RunStartUp();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.boxes, EndedAtTheMainWindow);
    EXPECT_NE(run.listed.find("[extra]"), std::string::npos) << run.listed;
    std::map<std::string, std::string> stored = Stored();
    EXPECT_EQ(stored["Layout"], c.after);
    EXPECT_EQ(stored["APPLICATIONTITLE"], "My Shop");
    EXPECT_EQ(stored["FullScreen"], "1");
    EXPECT_EQ(stored["thermalWidth"], "80");
    EXPECT_EQ(stored["extra"], "kept");
    EXPECT_EQ(stored["SystemNumber"], "0");
  }
}

}  // namespace
