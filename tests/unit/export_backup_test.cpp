// File export through the (fake) save dialog and the automatic backup, on real files
// in temporary folders.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>
#include <vector>

#include "base/text.h"
#include "bridge/dispatcher.h"
#include "bridge/export_backup.h"
#include "bridge/replies.h"
#include "platform/os.h"
#include "server/http_server.h"
#include "settings/settings.h"
#include "platform/fake/fake_platform.h"
#include "platform/webview.h"
#include "platform/window.h"
#include "shell/devlog.h"
#include "shell/shell_state.h"
#include "tests/support/held_copies.h"
#include "tests/support/mounts.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A fresh folder per test, removed afterwards.
class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::FakeReset();
    shell::ShellState.WindowTitle = "Quorin Desk";
    std::string pattern = (fs::temp_directory_path() / "quorin-export-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  std::string At(const std::string& name) const { return (folder_ / name).string(); }

  fs::path folder_;
};

using ExportTest = TempFolderTest;

TEST_F(ExportTest, KindInCapitalsIsAcceptedWithItsFilter) {
  platform::Fake().saveAnswers.push_back(At("out.json"));
  EXPECT_EQ(bridge::SaveExportFile(shell::ShellState.WindowTitle, "C:\\Users\\sara\\report.JSON", base::Base64Encode("{}", 2)), At("out.json"));
  ASSERT_EQ(platform::Fake().saveDialogs.size(), 1u);
  EXPECT_EQ(platform::Fake().saveDialogs[0], "Quorin Desk|report.JSON|JSON (*.json)|*.json");
  EXPECT_EQ(ReadFile(At("out.json")), "{}");
}

// A full path suggests where the dialog starts (the desk names its backup folder);
// the dialog is still filled with the file name alone.
TEST_F(ExportTest, DialogStartsInTheFolderOfASuggestedFullPath) {
  setenv("USERPROFILE", folder_.c_str(), 1);
  struct Case {
    std::string suggested;
    std::string folder;
  } cases[] = {
      {At("backup.zip"), folder_.string()},
      {"%USERPROFILE%/backup.zip", folder_.string()},
      {"%USERPROFILE%\\backup.zip", folder_.string()},
      {"backup.zip", ""},
  };
  for (const auto& c : cases) {
    platform::Fake().saveAnswers.push_back(At("chosen.zip"));
    EXPECT_EQ(bridge::SaveExportFile(shell::ShellState.WindowTitle, c.suggested, base::Base64Encode("PK", 2)), At("chosen.zip")) << c.suggested;
    EXPECT_EQ(platform::Fake().saveDialogFolders.back(), c.folder) << c.suggested;
    EXPECT_EQ(platform::Fake().saveDialogs.back(), "Quorin Desk|backup.zip|ZIP (*.zip)|*.zip") << c.suggested;
  }
  unsetenv("USERPROFILE");
}

TEST_F(ExportTest, OtherKindsAnswerEmptyWithoutADialog) {
  for (const char* name : {"notes.txt", "report", "archive.zip.exe", "json"}) {
    platform::Fake().saveAnswers.push_back(At("x.json"));
    EXPECT_EQ(bridge::SaveExportFile(shell::ShellState.WindowTitle, name, "AAAA"), "") << name;
  }
  EXPECT_TRUE(platform::Fake().saveDialogs.empty());
  EXPECT_FALSE(fs::exists(At("x.json")));
}

TEST_F(ExportTest, KindIsAppendedWhenTheChosenNameLacksIt) {
  struct Case {
    std::string chosen;
    std::string written;
  } cases[] = {
      {"plain", "plain.csv"},
      {"x.txt", "x.txt.csv"},
      {"upper.CSV", "upper.CSV"},
      {"done.csv", "done.csv"},
  };
  for (const auto& c : cases) {
    platform::Fake().saveAnswers.push_back(At(c.chosen));
    EXPECT_EQ(bridge::SaveExportFile(shell::ShellState.WindowTitle, "list.csv", base::Base64Encode("a,b", 3)), At(c.written)) << c.chosen;
    EXPECT_EQ(ReadFile(At(c.written)), "a,b") << c.chosen;
  }
  EXPECT_EQ(platform::Fake().saveDialogs[0], "Quorin Desk|list.csv|CSV (*.csv)|*.csv");
}

TEST_F(ExportTest, ExistingFileIsReplaced) {
  WriteFile(At("book.xlsx"), std::string(5000, 'o'));
  platform::Fake().saveAnswers.push_back(At("book.xlsx"));
  EXPECT_EQ(bridge::SaveExportFile(shell::ShellState.WindowTitle, "book.xlsx", base::Base64Encode("new", 3)), At("book.xlsx"));
  EXPECT_EQ(ReadFile(At("book.xlsx")), "new");
}

TEST_F(ExportTest, ContentDecodesWholeInBothAlphabetsAndAcrossLines) {
  std::string bytes;
  for (int round = 0; round < 3; ++round)
    for (int b = 0; b < 256; ++b) bytes += char(b);
  std::string standard = base::Base64Encode(bytes.data(), bytes.size());
  std::string lines;
  for (size_t at = 0; at < standard.size(); at += 76) lines += standard.substr(at, 76) + "\r\n";
  std::string urlSafe = base::ReplaceAll(base::ReplaceAll(standard, "+", "-"), "/", "_");
  std::string unpadded = base::Base64Encode("ab", 2).substr(0, 3);

  struct Case {
    std::string content;
    std::string expected;
  } cases[] = {{lines, bytes}, {urlSafe, bytes}, {unpadded, "ab"}, {"", ""}};
  for (const auto& c : cases) {
    platform::Fake().saveAnswers.push_back(At("data.zip"));
    EXPECT_EQ(bridge::SaveExportFile(shell::ShellState.WindowTitle, "data.zip", c.content), At("data.zip"));
    EXPECT_EQ(ReadFile(At("data.zip")), c.expected);
  }
}

TEST_F(ExportTest, NothingWrittenAnswersEmpty) {
  WriteFile(At("kept.csv"), "old");
  struct Case {
    std::string chosen;  // "" cancels the dialog
    std::string content;
  } cases[] = {
      {"", "AAAA"},
      {At("missing/out.csv"), "AAAA"},
      {"/proc/quorin-out.csv", "AAAA"},  // not writable, not even for root
      {At("kept.csv"), "AA*A"},      // not Base64: the earlier file stays
      {At("kept.csv"), "AA\nAA"},    // a break inside a group
  };
  for (const auto& c : cases) {
    platform::Fake().saveAnswers.push_back(c.chosen);
    EXPECT_EQ(bridge::SaveExportFile(shell::ShellState.WindowTitle, "out.csv", c.content), "") << c.chosen << " " << c.content;
  }
  EXPECT_EQ(ReadFile(At("kept.csv")), "old");
  EXPECT_FALSE(fs::exists(At("missing")));
}

// An export saved in pieces: each step of a save, what the chosen path holds after it
// and whether a part file is left beside it. The chosen path held "old" before.
TEST_F(ExportTest, PiecewiseSaveBecomesTheChosenFileOnlyWhenKept) {
  enum Step { Begin, Cancelled, Piece, Keep, Drop };
  struct Action {
    Step step;
    std::string argument;  // the Base64 piece, or the suggested name for a begin
    std::string expected;  // the path or "1" / "0" the step gives
  };
  struct Case {
    const char* name;
    std::vector<Action> actions;
    std::string finalContent;
    bool partLeft;
  };
  const std::string chosen = At("backup.zip");
  const Case cases[] = {
      {"kept", {{Begin, "b.zip", chosen}, {Piece, "YWJj", "1"}, {Piece, "ZGVm", "1"}, {Keep, "", chosen}}, "abcdef", false},
      {"kept empty", {{Begin, "b.zip", chosen}, {Keep, "", chosen}}, "", false},
      {"dropped", {{Begin, "b.zip", chosen}, {Piece, "YWJj", "1"}, {Drop, "", ""}}, "old", false},
      {"not Base64", {{Begin, "b.zip", chosen}, {Piece, "YWJj", "1"}, {Piece, "AA*A", "0"}, {Piece, "ZGVm", "0"}, {Keep, "", ""}},
       "old", false},
      {"left unfinished", {{Begin, "b.zip", chosen}, {Piece, "YWJj", "1"}}, "old", true},
      {"begun again", {{Begin, "b.zip", chosen}, {Piece, "YWJj", "1"}, {Begin, "b.zip", chosen}, {Piece, "ZGVm", "1"}, {Keep, "", chosen}},
       "def", false},
      {"never begun", {{Piece, "YWJj", "0"}, {Keep, "", ""}, {Drop, "", ""}}, "old", false},
      {"cancelled", {{Cancelled, "b.zip", ""}, {Piece, "YWJj", "0"}, {Keep, "", ""}}, "old", false},
      {"not an export kind", {{Begin, "b.txt", ""}, {Piece, "YWJj", "0"}}, "old", false},
  };
  for (const Case& c : cases) {
    WriteFile(chosen, "old");
    std::error_code ignored;
    fs::remove(chosen + ".part", ignored);
    platform::Fake().saveAnswers.clear();
    for (const Action& action : c.actions) {
      std::string got;
      switch (action.step) {
        case Begin: platform::Fake().saveAnswers.push_back(chosen); [[fallthrough]];
        case Cancelled: got = bridge::BeginPiecewiseExport("Quorin Desk", action.argument); break;
        case Piece: got = bridge::AppendPiecewiseExport(action.argument) ? "1" : "0"; break;
        case Keep: got = bridge::EndPiecewiseExport(true); break;
        case Drop: got = bridge::EndPiecewiseExport(false); break;
      }
      EXPECT_EQ(got, action.expected) << c.name << " step " << int(action.step) << " " << action.argument;
    }
    EXPECT_EQ(ReadFile(chosen), c.finalContent) << c.name;
    EXPECT_EQ(fs::exists(chosen + ".part"), c.partLeft) << c.name;
    bridge::EndPiecewiseExport(false);
  }
}

// The disk fills up while an export is saved in pieces: the piece that does not fit
// is refused, the part file goes, and the file chosen keeps what it held.
TEST_F(ExportTest, PiecewiseSaveOnAFullDiskLeavesTheChosenFile) {
  if (!UsePrivateMounts()) GTEST_SKIP() << "no mounts of our own (needs root)";
  ASSERT_TRUE(MountSmallFileSystem(At("small"), "64k"));
  const std::string chosen = At("small") + "/backup.zip";
  WriteFile(chosen, "old");
  platform::Fake().saveAnswers.push_back(chosen);
  ASSERT_EQ(bridge::BeginPiecewiseExport("Quorin Desk", "backup.zip"), chosen);
  EXPECT_TRUE(bridge::AppendPiecewiseExport("YWJj"));
  const std::string tooLarge(128 * 1024, 'A');  // 96 KiB once decoded
  EXPECT_FALSE(bridge::AppendPiecewiseExport(tooLarge));
  EXPECT_FALSE(fs::exists(chosen + ".part"));
  EXPECT_FALSE(bridge::AppendPiecewiseExport("ZGVm"));
  EXPECT_EQ(bridge::EndPiecewiseExport(true), "");
  EXPECT_EQ(ReadFile(chosen), "old");
  Unmount(At("small"));
}

// The part file is made fresh: a link put at its name is replaced, not written through.
TEST_F(ExportTest, PiecewiseSaveNeverWritesThroughALink) {
  WriteFile(At("elsewhere"), "theirs");
  fs::create_symlink(At("elsewhere"), At("b.zip.part"));
  platform::Fake().saveAnswers.push_back(At("b.zip"));
  ASSERT_EQ(bridge::BeginPiecewiseExport("Quorin Desk", "b.zip"), At("b.zip"));
  EXPECT_TRUE(bridge::AppendPiecewiseExport("YWJj"));
  EXPECT_EQ(bridge::EndPiecewiseExport(true), At("b.zip"));
  EXPECT_EQ(ReadFile(At("elsewhere")), "theirs");
  EXPECT_EQ(ReadFile(At("b.zip")), "abc");
  EXPECT_FALSE(fs::is_symlink(At("b.zip")));
}

TEST(KeepDigitsTest, KeepsOnlyAsciiDigits) {
  EXPECT_EQ(bridge::KeepDigits("1,234 bytes"), "1234");
  EXPECT_EQ(bridge::KeepDigits("\xDB\xB1\xDB\xB2\xDB\xB3"), "");  // Persian 1, 2, 3
  EXPECT_EQ(bridge::KeepDigits("12 KB\t34"), "1234");
  EXPECT_EQ(bridge::KeepDigits(""), "");
}

// The backup with USERPROFILE and APPDATA pointing into the test's folder. The
// program's log lands beside this test program, in a folder of its own
// (tests/unit/unit.cmake).
class BackupTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    fs::create_directories(folder_ / "profile" / "docs");
    fs::create_directories(folder_ / "appdata");
    setenv("USERPROFILE", At("profile").c_str(), 1);
    setenv("APPDATA", At("appdata").c_str(), 1);
    backupFolder_ = folder_ / "appdata" / shell::ExecutableFileName();
  }
  void TearDown() override {
    unsetenv("USERPROFILE");
    unsetenv("APPDATA");
    shell::ShellState.DeveloperMode = false;
    devlog::CloseDeveloperLog();
    TempFolderTest::TearDown();
  }
  std::string Log() const { return ReadFile(shell::ExecutableFolder() + "Log.txt"); }

  fs::path backupFolder_;
};

TEST_F(BackupTest, SourceIsFoundThroughTheProfileVariableAndEitherSlash) {
  WriteFile(folder_ / "profile" / "docs" / "a.zip", "zip-a");
  WriteFile(folder_ / "profile" / "docs" / "B.ZIP", "zip-b");
  struct Case {
    std::string source;
    std::string backupName;  // "" when the source is not found
  } cases[] = {
      {"%USERPROFILE%/docs/a.zip", "a.zip"},
      {"%USERPROFILE%\\docs\\B.ZIP", "B.ZIP"},
      {"%userprofile%/docs/a.zip", ""},
  };
  for (const auto& c : cases) {
    platform::FakeReset();
    fs::remove_all(backupFolder_);
    bridge::RunAutoBackup(c.source, "5");
    if (c.backupName.empty()) {
      EXPECT_EQ(platform::Fake().messageBoxes.size(), 1u) << c.source;
      EXPECT_FALSE(fs::exists(backupFolder_ / "a.zip")) << c.source;
      continue;
    }
    EXPECT_TRUE(platform::Fake().messageBoxes.empty()) << c.source;
    EXPECT_EQ(ReadFile(backupFolder_ / c.backupName), c.backupName == "a.zip" ? "zip-a" : "zip-b");
  }
}

TEST_F(BackupTest, ExpectedSizeCountsOnlyItsDigits) {
  WriteFile(folder_ / "profile" / "big.zip", std::string(1234, 'z'));
  WriteFile(folder_ / "profile" / "empty.zip", "");
  const std::string persian = "\xDB\xB1\xDB\xB2\xDB\xB3\xDB\xB4";
  struct Case {
    std::string file;
    std::string expected;
    bool warned;
  } cases[] = {
      {"big.zip", "  1,234 bytes ", false},
      {"big.zip", "1234", false},
      {"big.zip", "1235", true},
      {"big.zip", persian, true},
      {"empty.zip", persian, false},  // no digits read as 0
  };
  for (const auto& c : cases) {
    platform::FakeReset();
    bridge::RunAutoBackup("%USERPROFILE%/" + c.file, c.expected);
    EXPECT_EQ(platform::Fake().messageBoxes.size(), c.warned ? 1u : 0u) << c.file << " " << c.expected;
    EXPECT_TRUE(fs::exists(backupFolder_ / c.file));
  }
}

TEST_F(BackupTest, MissingSourceWarnsThenLogsTheFailedCopy) {
  shell::ShellState.DeveloperMode = true;
  shell::OpenDeveloperLog();
  const std::string source = At("profile") + "/gone.zip";
  const std::string failed = "AutoBackup failed: " + source + " -> " + (backupFolder_ / "gone.zip").string();
  bool loggedBeforeBox = true;
  platform::Fake().onMessageBox = [&](const platform::FakeMessageBox&) { loggedBeforeBox = Log().find(failed) != std::string::npos; };

  bridge::RunAutoBackup("%USERPROFILE%/gone.zip", " 100 ");
  ASSERT_EQ(platform::Fake().messageBoxes.size(), 1u);
  EXPECT_EQ(platform::Fake().messageBoxes[0].title, "Error in Backup Size:100");
  EXPECT_EQ(platform::Fake().messageBoxes[0].text, source);
  EXPECT_EQ(platform::Fake().messageBoxes[0].flags, 0u);
  EXPECT_FALSE(loggedBeforeBox);
  EXPECT_NE(Log().find(failed), std::string::npos);

  // A source that is not a ZIP archive is logged as sent and nothing else happens.
  platform::FakeReset();
  bridge::RunAutoBackup("%USERPROFILE%/notes.txt", "1");
  EXPECT_NE(Log().find("Blocked autobackup (not zip): %USERPROFILE%/notes.txt\r\n"), std::string::npos);
  EXPECT_TRUE(platform::Fake().messageBoxes.empty());
}

TEST_F(BackupTest, SecondBackupReplacesTheFirst) {
  const fs::path source = folder_ / "profile" / "daily.zip";
  WriteFile(source, "first backup, the longer one");
  bridge::RunAutoBackup("%USERPROFILE%/daily.zip", "28");
  EXPECT_EQ(ReadFile(backupFolder_ / "daily.zip"), "first backup, the longer one");
  WriteFile(source, "second");
  bridge::RunAutoBackup("%USERPROFILE%/daily.zip", "6");
  EXPECT_EQ(ReadFile(backupFolder_ / "daily.zip"), "second");
  EXPECT_TRUE(platform::Fake().messageBoxes.empty());
  EXPECT_EQ(std::distance(fs::directory_iterator(backupFolder_), fs::directory_iterator()), 1);
}

// The backup copy is the user's alone, and a file or link put where its temporary
// copy goes is never written through.
TEST_F(BackupTest, TheCopyIsOwnerOnlyAndNeverWrittenThroughALink) {
  WriteFile(folder_ / "profile" / "daily.zip", "backup");
  const fs::path victim = folder_ / "victim.txt";
  WriteFile(victim, "not the backup's");
  fs::create_directories(backupFolder_);
  const fs::path planted = backupFolder_ / ("daily.zip.part-" + std::to_string(getpid()));
  fs::create_symlink(victim, planted);
  bridge::RunAutoBackup("%USERPROFILE%/daily.zip", "6");
  EXPECT_EQ(ReadFile(victim), "not the backup's");
  fs::remove(planted);

  bridge::RunAutoBackup("%USERPROFILE%/daily.zip", "6");
  ASSERT_EQ(ReadFile(backupFolder_ / "daily.zip"), "backup");
  EXPECT_EQ(fs::status(backupFolder_ / "daily.zip").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// A NUL byte in a path cuts it short where the system reads it: "x.txt\0.zip" passes
// the ".zip" check but names x.txt. The file calls refuse such paths themselves.
TEST_F(BackupTest, PathsWithANulByteAreRefusedByTheFileCalls) {
  using namespace std::string_literals;
  const std::string secret = At("profile/secret-notes.txt");
  WriteFile(secret, "secret");
  const std::string cut = secret + "\0.zip"s;
  EXPECT_EQ(platform::OsFileSize(cut), -1);
  EXPECT_FALSE(platform::OsIsFolder(At("profile") + "\0/x"s));
  EXPECT_FALSE(platform::OsCreateFolder(At("made") + "\0/x"s));
  EXPECT_FALSE(platform::OsWriteFile(At("written.txt") + "\0.zip"s, "a", 1));
  EXPECT_FALSE(platform::OsCopyFileReplacing(cut, At("copy.zip")));
  EXPECT_FALSE(platform::OsCopyFileReplacing(secret, At("copy.txt") + "\0.zip"s));
  EXPECT_LT(platform::OsCreateLogFile(At("log.txt") + "\0"s), 0);
  EXPECT_FALSE(fs::exists(At("made")));
  EXPECT_FALSE(fs::exists(At("written.txt")));
  EXPECT_FALSE(fs::exists(At("copy.zip")));
  EXPECT_FALSE(fs::exists(At("copy.txt")));
  EXPECT_FALSE(fs::exists(At("log.txt")));
}

TEST_F(BackupTest, WithoutAnyProfileFolderNothingHappens) {
  unsetenv("USERPROFILE");
  const char* home = getenv("HOME");
  std::string savedHome = home ? home : "";
  unsetenv("HOME");
  bridge::RunAutoBackup("%USERPROFILE%/a.zip", "1");
  if (home) setenv("HOME", savedHome.c_str(), 1);
  EXPECT_TRUE(platform::Fake().messageBoxes.empty());
  EXPECT_FALSE(fs::exists(backupFolder_));
}

// The bridge's "savefile" and "autobackup" rows, with the real settings store in
// the test's folder.
class BridgeRowsTest : public BackupTest {
 protected:
  void SetUp() override {
    BackupTest::SetUp();
    const char* config = std::getenv("XDG_CONFIG_HOME");
    savedConfig_ = config ? config : "";
    setenv("XDG_CONFIG_HOME", At("config").c_str(), 1);
    bridge::BridgeContext context;
    context.run.homeOrigin = kOrigin;
    context.run.servedPort = 8123;
    bridge::BindBridge(context);
  }
  // The run's own settings folder again, not the user's. The workers go too: a
  // later test's mounts are seen only by threads started after them.
  void TearDown() override {
    bridge::StopBridgeWork(10000);
    bridge::TakeBackupFailure();
    setenv("XDG_CONFIG_HOME", savedConfig_.c_str(), 1);
    BackupTest::TearDown();
  }
  std::string savedConfig_;
  // The bridge bound to a web view of its own in a new window, whose documents count.
  static platform::WebViewHandle BindToANewWebView() {
    platform::WindowHandle window = platform::OpenWindow(0, 0, 800, 600, "Quorin", platform::WindowOverlapped);
    bridge::BridgeContext context;
    context.run.homeOrigin = kOrigin;
    context.run.servedPort = 8123;
    context.webView = platform::CreateWebView(window, 0, 0, 800, 600);
    bridge::BindBridge(context);
    return context.webView;
  }
  static void Call(const std::vector<std::string>& words) {
    bridge::DispatchBridgeCall(nlohmann::json::array({nlohmann::json(words).dump()}).dump(), kOrigin);
  }
  static constexpr const char* kOrigin = "http://127.0.0.1:8123";
};

TEST_F(BridgeRowsTest, SavefileAnswersWithTheSavedFileName) {
  platform::Fake().saveAnswers.push_back(At("it's here"));
  Call({"savefile", "report.csv", "YQ=="});
  Call({"savefile", "report.txt", "YQ=="});
  ASSERT_EQ(platform::Fake().scripts.size(), 2u);
  EXPECT_EQ(platform::Fake().scripts[0], "window.cvSaved && cvSaved(1,'it\\'s here.csv');");
  EXPECT_EQ(platform::Fake().scripts[1], "window.cvSaved && cvSaved(0,'');");
  EXPECT_EQ(ReadFile(At("it's here.csv")), "a");
}

// The page's three calls of a save in pieces and the answers it waits for.
TEST_F(BridgeRowsTest, PiecewiseSaveAnswersEachCall) {
  using namespace std::string_literals;
  platform::Fake().saveAnswers.push_back(At("it's a.zip"));
  platform::Fake().saveAnswers.push_back(At("b.zip"));
  Call({"savefilebegin", "a.zip"});
  Call({"savefilechunk", "YWJj"});
  Call({"savefileend", ""});
  Call({"savefilebegin", "b.zip"});
  Call({"savefilechunk", "not base64!"});
  Call({"savefileend", ""});
  Call({"savefilebegin", "c\0.zip"s});
  Call({"savefileend", "abort"});
  const std::vector<std::string> expected = {
      "window.cvSaveBegun && cvSaveBegun(1,'it\\'s a.zip');",
      "window.cvSaveChunk && cvSaveChunk(1);",
      "window.cvSaveEnded && cvSaveEnded(1,'it\\'s a.zip');",
      "window.cvSaveBegun && cvSaveBegun(1,'b.zip');",
      "window.cvSaveChunk && cvSaveChunk(0);",
      "window.cvSaveEnded && cvSaveEnded(0,'');",
      "window.cvSaveBegun && cvSaveBegun(0,'');",
      "window.cvSaveEnded && cvSaveEnded(0,'');",
  };
  EXPECT_EQ(platform::Fake().scripts, expected);
  EXPECT_EQ(ReadFile(At("it's a.zip")), "abc");
  EXPECT_FALSE(fs::exists(At("b.zip")));
  EXPECT_FALSE(fs::exists(At("b.zip.part")));
  EXPECT_TRUE(platform::Fake().saveAnswers.empty());  // the NUL name showed no dialog
}

// A save in pieces that its document left unfinished: its part file goes once another
// document has taken the page's place or the run ends, and stays while the document
// that began it is still there.
TEST_F(BridgeRowsTest, UnfinishedPiecewiseSaveGoesWithItsDocument) {
  enum Then { NextCall, MainLoopTurn, EndOfRun };
  struct Case {
    const char* name;
    bool navigate;  // another document takes the page's place
    Then then;
    bool partLeft;
  };
  const Case cases[] = {
      {"same document, next call", false, NextCall, true},
      {"same document, main loop", false, MainLoopTurn, true},
      {"new document, its first call", true, NextCall, false},
      {"new document, main loop", true, MainLoopTurn, false},
      {"end of the run", false, EndOfRun, false},
  };
  for (const Case& c : cases) {
    const platform::WebViewHandle view = BindToANewWebView();
    platform::Fake().saveAnswers.push_back(At("left.zip"));
    Call({"savefilebegin", "left.zip"});
    Call({"savefilechunk", "YWJj"});
    ASSERT_TRUE(fs::exists(At("left.zip.part"))) << c.name;
    if (c.navigate) platform::NavigateWebView(view, std::string(kOrigin) + "/index.html");
    if (c.then == NextCall) Call({"getreg", "autobackup"});
    if (c.then == MainLoopTurn) bridge::DropWorkOfGoneDocument();
    if (c.then == EndOfRun) bridge::StopBridgeWork(1000);
    EXPECT_EQ(fs::exists(At("left.zip.part")), c.partLeft) << c.name;
    EXPECT_FALSE(fs::exists(At("left.zip"))) << c.name;
    // The document that began it can still finish it.
    Call({"savefileend", ""});
    EXPECT_EQ(fs::exists(At("left.zip")), c.partLeft) << c.name;
    fs::remove(At("left.zip"));
    platform::Fake().scripts.clear();
  }
}

TEST_F(BridgeRowsTest, CancelSettingSkipsTheBackup) {
  WriteFile(folder_ / "profile" / "a.zip", "zip");
  settings::WriteSetting("autobackup", "cancel");
  Call({"autobackup", "%USERPROFILE%/a.zip", "999"});
  EXPECT_TRUE(platform::Fake().messageBoxes.empty());
  EXPECT_FALSE(fs::exists(backupFolder_));

  settings::WriteSetting("autobackup", "Cancel");  // only "cancel" exactly turns it off
  Call({"autobackup", "%USERPROFILE%/a.zip", "999"});
  ASSERT_TRUE(bridge::WaitForBackupCopies(10000));
  EXPECT_EQ(platform::Fake().messageBoxes.size(), 1u);
  EXPECT_EQ(ReadFile(backupFolder_ / "a.zip"), "zip");
  EXPECT_EQ(platform::Fake().scripts, std::vector<std::string>{"window.cvBackup && cvBackup(1,'a.zip');"});
  EXPECT_EQ(bridge::TakeBackupFailure(), "");
}

// A copy that could not be written is answered to the page with the system's reason
// and kept for the end of the run; a later copy that succeeds clears it.
TEST_F(BridgeRowsTest, AFailedBackupIsAnsweredAndKeptForTheEnd) {
  if (!UsePrivateMounts()) GTEST_SKIP() << "no mounts of our own (needs root)";
  WriteFile(folder_ / "profile" / "a.zip", "zip");
  struct Case {
    const char* situation;
    std::string appData;  // made by the case
    std::string reason;   // the system's text in the answer
  } cases[] = {
      {"full disk", At("full"), "No space left on device"},
      {"read-only data folder", At("read-only"), "Read-only file system"},
      {"a file where the backup folder belongs", At("plain"), "Not a directory"},
      {"a folder where the copy belongs", At("folder-in-the-way"), "Is a directory"},
  };
  fs::create_directories(folder_ / "folder-in-the-way" / shell::ExecutableFileName() / "a.zip" / "kept");
  ASSERT_TRUE(MountSmallFileSystem(At("full"), "64k"));
  FillUp(At("full"));
  ASSERT_TRUE(MountReadOnlyView(At("appdata"), At("read-only")));
  fs::create_directories(folder_ / "plain");
  WriteFile(folder_ / "plain" / shell::ExecutableFileName(), "a file");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.situation);
    platform::FakeReset();
    setenv("APPDATA", c.appData.c_str(), 1);
    Call({"autobackup", "%USERPROFILE%/a.zip", "3"});
    ASSERT_TRUE(bridge::WaitForBackupCopies(10000));
    ASSERT_EQ(platform::Fake().scripts.size(), 1u);
    const std::string& answer = platform::Fake().scripts[0];
    EXPECT_EQ(answer.rfind("window.cvBackup && cvBackup(0,'", 0), 0u) << answer;
    EXPECT_NE(answer.find(c.reason), std::string::npos) << answer;
    std::string kept = bridge::TakeBackupFailure();
    EXPECT_NE(kept.find(c.reason), std::string::npos) << kept;
    EXPECT_EQ(bridge::TakeBackupFailure(), "");  // told once
  }
  Unmount(At("full"));
  Unmount(At("read-only"));
  Call({"autobackup", "%USERPROFILE%/a.zip", "3"});  // fails into a folder that is gone
  ASSERT_TRUE(bridge::WaitForBackupCopies(10000));
  setenv("APPDATA", At("appdata").c_str(), 1);
  Call({"autobackup", "%USERPROFILE%/a.zip", "3"});
  ASSERT_TRUE(bridge::WaitForBackupCopies(10000));
  EXPECT_EQ(bridge::TakeBackupFailure(), "");
}

// The copy runs on a worker: the call returns while it is held, and its answer runs
// on the main thread once the copy is done, ahead of the answers of the calls that
// came after it.
TEST_F(BridgeRowsTest, TheBackupIsAnsweredOnTheMainThreadAfterItsCopy) {
  WriteFile(folder_ / "profile" / "a.zip", "zip");
  HeldCopies held;
  Call({"autobackup", "%USERPROFILE%/a.zip", "3"});
  ASSERT_TRUE(held.WaitUntilHeld(1));
  EXPECT_NE(held.CopyThread(), std::this_thread::get_id());
  EXPECT_FALSE(fs::exists(backupFolder_ / "a.zip"));
  Call({"getreg", "autobackup"});
  Call({"savefile", "notes.txt", ""});
  EXPECT_TRUE(platform::Fake().scripts.empty());  // held behind the backup's answer

  held.Release();
  for (int turn = 0; turn < 10000 && !platform::FakeMainThreadWorkWaits(); ++turn)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(platform::FakeMainThreadWorkWaits());
  EXPECT_EQ(ReadFile(backupFolder_ / "a.zip"), "zip");
  EXPECT_TRUE(platform::Fake().scripts.empty());  // only the main thread runs answers
  ASSERT_TRUE(bridge::WaitForBackupCopies(10000));
  const std::vector<std::string> expected = {"window.cvBackup && cvBackup(1,'a.zip');", bridge::SettingValueReply(""),
                                             "window.cvSaved && cvSaved(0,'');"};
  EXPECT_EQ(platform::Fake().scripts, expected);
  Call({"getreg", "autobackup"});  // nothing holds it back any more
  EXPECT_EQ(platform::Fake().scripts.size(), 4u);
}

// The answer lands only in the document that asked: after a navigation it is dropped
// (with the old document's held answers), and the new document is answered at once.
TEST_F(BridgeRowsTest, TheBackupsAnswerLandsOnlyInTheDocumentThatAsked) {
  WriteFile(folder_ / "profile" / "a.zip", "zip");
  const std::string getreg = bridge::SettingValueReply("");
  struct Case {
    const char* name;
    bool navigate;
    std::vector<std::string> answers;  // while the copy is held, then after it
    std::vector<std::string> afterwards;
  } cases[] = {
      {"same document", false, {}, {"window.cvBackup && cvBackup(1,'a.zip');", getreg}},
      {"another document", true, {getreg}, {getreg}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::FakeReset();
    const platform::WebViewHandle view = BindToANewWebView();
    HeldCopies held;
    Call({"autobackup", "%USERPROFILE%/a.zip", "3"});
    ASSERT_TRUE(held.WaitUntilHeld(1));
    Call({"getreg", "autobackup"});
    if (c.navigate) {
      platform::NavigateWebView(view, std::string(kOrigin) + "/index.html");
      Call({"getreg", "autobackup"});
    }
    EXPECT_EQ(platform::Fake().scripts, c.answers);
    held.Release();
    ASSERT_TRUE(bridge::WaitForBackupCopies(10000));
    EXPECT_EQ(platform::Fake().scripts, c.afterwards);
    EXPECT_EQ(ReadFile(backupFolder_ / "a.zip"), "zip");
    EXPECT_EQ(bridge::TakeBackupFailure(), "");
    fs::remove_all(backupFolder_);
  }
}

// A second backup of an archive of the same name waits until the first is copied:
// both are answered in order and the second's bytes are what stays.
TEST_F(BridgeRowsTest, TwoBackupsInARowCopyOneAfterTheOther) {
  fs::create_directories(folder_ / "profile" / "one");
  fs::create_directories(folder_ / "profile" / "two");
  WriteFile(folder_ / "profile" / "one" / "daily.zip", std::string(300000, '1'));
  WriteFile(folder_ / "profile" / "two" / "daily.zip", "second");
  HeldCopies held;
  Call({"autobackup", "%USERPROFILE%/one/daily.zip", "300000"});
  Call({"autobackup", "%USERPROFILE%/two/daily.zip", "6"});
  ASSERT_TRUE(held.WaitUntilHeld(1));
  EXPECT_FALSE(held.WaitUntilHeld(2, 200));  // the second has not begun
  held.Release();
  ASSERT_TRUE(bridge::WaitForBackupCopies(10000));
  const std::vector<std::string> expected(2, "window.cvBackup && cvBackup(1,'daily.zip');");
  EXPECT_EQ(platform::Fake().scripts, expected);
  EXPECT_EQ(ReadFile(backupFolder_ / "daily.zip"), "second");
  EXPECT_EQ(std::distance(fs::directory_iterator(backupFolder_), fs::directory_iterator()), 1);
}

// The work is stopped (the end of the run) while a copy runs: the copy stops and
// leaves no file, the page hears nothing more, and the unfinished copy is kept as the
// run's failure and logged.
TEST_F(BridgeRowsTest, ACopyStoppedHalfWayLeavesNoFileAndIsTold) {
  shell::ShellState.DeveloperMode = true;
  shell::OpenDeveloperLog();
  WriteFile(folder_ / "profile" / "a.zip", std::string(300000, 'z'));
  const std::string source = At("profile") + "/a.zip", target = (backupFolder_ / "a.zip").string();
  HeldCopies held;
  Call({"autobackup", "%USERPROFILE%/a.zip", "300000"});
  ASSERT_TRUE(held.WaitUntilHeld(1));
  EXPECT_FALSE(bridge::WaitForBackupCopies(50));
  Call({"getreg", "autobackup"});
  EXPECT_TRUE(bridge::StopBridgeWork(10000));
  EXPECT_TRUE(platform::Fake().scripts.empty());
  EXPECT_EQ(std::distance(fs::directory_iterator(backupFolder_), fs::directory_iterator()), 0);
  EXPECT_EQ(bridge::TakeBackupFailure(), "The copy to " + target + " had not finished when the program ended.");
  EXPECT_NE(Log().find("AutoBackup failed: " + source + " -> " + target), std::string::npos);
  EXPECT_TRUE(bridge::WaitForBackupCopies(0));  // nothing is left waiting
  Call({"getreg", "autobackup"});
  EXPECT_EQ(platform::Fake().scripts, std::vector<std::string>{bridge::SettingValueReply("")});
}

// Partial copies of the same backup left by a copy that was ended half-way are
// removed; those of a copy that still runs, and of other backups, stay.
TEST_F(BackupTest, StalePartialCopiesOfTheSameBackupAreCleared) {
  WriteFile(folder_ / "profile" / "daily.zip", "backup");
  fs::create_directories(backupFolder_);
  pid_t ended = fork();
  if (ended == 0) _exit(0);
  ASSERT_GT(ended, 0);
  waitpid(ended, nullptr, 0);
  const std::string dead = std::to_string(ended), alive = std::to_string(getppid());
  for (const std::string& name : {"daily.zip.part-" + dead, "daily.zip.part-" + alive, "other.zip.part-" + dead})
    WriteFile(backupFolder_ / name, "half");
  EXPECT_EQ(bridge::RunAutoBackup("%USERPROFILE%/daily.zip", "6").failure, "");
  EXPECT_FALSE(fs::exists(backupFolder_ / ("daily.zip.part-" + dead)));
  EXPECT_TRUE(fs::exists(backupFolder_ / ("daily.zip.part-" + alive)));
  EXPECT_TRUE(fs::exists(backupFolder_ / ("other.zip.part-" + dead)));
  EXPECT_EQ(ReadFile(backupFolder_ / "daily.zip"), "backup");
}

// Arguments used as a path or a name that hold a NUL byte are refused by the bridge:
// the backup of "secret-notes.txt\0.zip", a save named "report\0.sh.csv", a
// setting named "port\0x".
TEST_F(BridgeRowsTest, ArgumentsWithANulByteAreRefused) {
  using namespace std::string_literals;
  WriteFile(folder_ / "profile" / "secret-notes.txt", "secret");
  platform::Fake().saveAnswers.push_back(At("report.csv"));
  settings::WriteSetting("port", "8123");
  Call({"autobackup", "%USERPROFILE%/secret-notes.txt\0.zip"s, "6"});
  Call({"savefile", "report\0.sh.csv"s, "YQ=="});
  Call({"setreg", "port\0x"s, "9000"});
  Call({"getreg", "port\0x"s});
  EXPECT_FALSE(fs::exists(backupFolder_ / "secret-notes.txt"));
  EXPECT_FALSE(fs::exists(At("report.csv")));
  EXPECT_EQ(platform::Fake().saveAnswers.size(), 1u);  // no dialog was shown
  ASSERT_EQ(platform::Fake().scripts.size(), 1u);
  EXPECT_EQ(platform::Fake().scripts[0], "window.cvSaved && cvSaved(0,'');");
  std::vector<settings::SettingEntry> settings;
  settings::ListSettings(settings);
  for (const settings::SettingEntry& entry : settings) EXPECT_EQ(entry.name.find('\0'), std::string::npos) << entry.name;
  EXPECT_EQ(settings::ReadSetting("port"), "8123");
}

TEST(AppDataFolderTest, FallsBackToTheDataHomeAndThenToHome) {
  struct Case {
    const char* appData;
    const char* dataHome;
    const char* home;
    std::string expected;
  } cases[] = {
      {"/a/roaming", "/x/data", "/h", "/a/roaming"},
      {nullptr, "/x/data", "/h", "/x/data"},
      {"", "", "/h", "/h/.local/share"},
      {nullptr, nullptr, nullptr, ""},
  };
  const char* home = getenv("HOME");
  std::string savedHome = home ? home : "";
  for (const auto& c : cases) {
    for (auto [name, value] : {std::pair{"APPDATA", c.appData}, {"XDG_DATA_HOME", c.dataHome}, {"HOME", c.home}})
      value ? setenv(name, value, 1) : unsetenv(name);
    EXPECT_EQ(bridge::GetAppDataFolder(), c.expected);
  }
  unsetenv("APPDATA");
  unsetenv("XDG_DATA_HOME");
  if (home) setenv("HOME", savedHome.c_str(), 1);
}

}  // namespace
