// Whole start-ups on the fake window layer, each in this process: a start returns
// its exit status, and the test looks at what the fake recorded.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "base/text.h"
#include "bridge/dispatcher.h"
#include "platform/fake/fake_platform.h"
#include "server/http_server_internal.h"
#include "settings/settings.h"
#include "shell/shell_state.h"
#include "shell/startup.h"
#include "tests/support/held_copies.h"
#include "ui/main_window.h"

namespace {
std::string Recorded() {
  std::string text = "boxes:";
  for (const platform::FakeMessageBox& box : platform::Fake().messageBoxes) text += "[" + box.title + "]";
  text += "\nwindows:";
  for (const auto& [handle, window] : platform::Fake().windows) text += "[" + window.title + "]";
  text += "\nsettings:";
  std::vector<settings::SettingEntry> list;
  settings::ListSettings(list);
  for (const settings::SettingEntry& entry : list) text += "[" + entry.name + "=" + entry.value + "]";
  text += "\nnavigated:";
  for (const std::string& url : platform::Fake().navigations) text += "[" + url + "]";
  return text + "\n";
}

std::string LogPath() { return shell::ExecutableFolder() + "Log.txt"; }

// The developer log beside the test program with its line ends shown as "|"; the
// file is removed so that no run leaves it behind.
std::string TakeDeveloperLog() {
  std::ifstream in(LogPath(), std::ios::binary);
  if (!in) return "none";
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(LogPath());
  return base::ReplaceAll(text, "\r\n", "|");
}

// What one start left behind, ending in its exit status.
std::string WhatTheStartLeft(int status) {
  std::string text = Recorded();
  auto main = platform::Fake().windows.find(ui::MainWindow);
  std::string style = main == platform::Fake().windows.end() ? "none" : main->second.style & platform::WindowPopup ? "popup" : "framed";
  // The run's port is shown as PORT in the log.
  std::string port = std::to_string(shell::ShellState.ServerPort);
  std::string log = base::ReplaceAll(TakeDeveloperLog(), "|" + port + "|", "|PORT|");
  return text + "style:[" + style + "]\ndeveloper:[" + (shell::ShellState.DeveloperMode ? "on" : "off") + "]\nport:[" +
         port + "]\nlog:[" + log + "]\nstatus:[" + std::to_string(status) + "]\n";
}

struct Preset {
  std::string name;
  std::string value;
  std::string keyPath;  // "" for the program's own key
};

// What a test does to the settings folder before the start, after the presets.
using Preparation = std::function<void(const std::string& settingsFolder)>;

// One whole start in a settings folder of its own.
std::string StartOnce(std::vector<std::string> arguments, const std::vector<Preset>& presets,
                      const Preparation& prepare) {
  char folder[] = "/tmp/quorin-startup-XXXXXX";
  if (!mkdtemp(folder)) return "no settings folder";
  setenv("XDG_CONFIG_HOME", folder, 1);
  for (const Preset& preset : presets) settings::WriteSetting(preset.name, preset.value, preset.keyPath);
  if (prepare) prepare(folder);
  std::vector<char*> argv{const_cast<char*>("quorin")};
  for (std::string& argument : arguments) argv.push_back(argument.data());
  shell::SetShellArguments(int(argv.size()), argv.data());
  int status = shell::RunShell();
  server::ServerStopRequested = 1;  // this start's serving thread ends on its next poll
  std::string left = WhatTheStartLeft(status);
  std::filesystem::remove_all(folder);
  return left;
}

// Whether another socket holds `port` on loopback right now.
bool PortIsHeld(int64_t port) {
  int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(uint16_t(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool held = bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno == EADDRINUSE;
  close(probe);
  return held;
}

// The start ended with the server's failure box because the port it drew was held
// by another process (with "concurrency" a start takes no other port), such as a
// test running beside this one.
bool LostItsPortToAnother() {
  for (const platform::FakeMessageBox& box : platform::Fake().messageBoxes)
    if (box.text == "Failed to start HTTP server!") return PortIsHeld(shell::ShellState.ServerPort);
  return false;
}

// One whole start; a start whose drawn port another process held is made again,
// with the window layer as the test had set it up, a few times at most.
std::string StartWith(std::vector<std::string> arguments, const std::vector<Preset>& presets = {},
                      const Preparation& prepare = nullptr) {
  const platform::FakePlatformState setUp = platform::Fake();
  std::string left = StartOnce(arguments, presets, prepare);
  for (int again = 0; again < 3 && LostItsPortToAnother(); ++again) {
    platform::Fake() = setUp;
    left = StartOnce(arguments, presets, prepare);
  }
  return left;
}

// `pattern` (ECMAScript; "[^]" for any character, line ends too) occurs in `text`.
::testing::AssertionResult Shows(const std::string& text, const std::string& pattern) {
  if (std::regex_search(text, std::regex(pattern))) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the start left:\n" << text << "which does not show:\n" << pattern;
}

// Another process of this program's file name, for as long as it lives.
class SecondCopy {
 public:
  SecondCopy() {
    child = fork();
    if (child == 0) {
      for (;;) pause();
    }
  }
  ~SecondCopy() {
    if (child <= 0) return;
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  pid_t child = -1;
};

// One whole start made by a process started after every copy running now (this
// test program's own process among them), so that those copies are the earlier
// ones; what it left comes back through a pipe.
std::string StartInALaterProcess(std::vector<std::string> arguments) {
  int ends[2];
  if (pipe(ends) != 0) return "no pipe";
  pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    std::string left = StartWith(arguments);
    for (size_t done = 0; done < left.size();) {
      ssize_t wrote = write(ends[1], left.data() + done, left.size() - done);
      if (wrote <= 0) break;
      done += size_t(wrote);
    }
    _exit(0);
  }
  close(ends[1]);
  std::string left;
  char buffer[4096];
  for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) > 0;) left.append(buffer, size_t(got));
  close(ends[0]);
  if (child > 0) waitpid(child, nullptr, 0);
  return left;
}

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::FakeReset();
  }
};
}  // namespace

TEST_F(Startup, SwitchWindowComesBeforeAnySettingIsWritten) {
  platform::FakeEvent close;
  close.code = platform::EventKind::Close;
  close.windowTitle = "startup_order_test Switches";
  platform::Fake().events.push_back(close);
  EXPECT_TRUE(Shows(StartWith({"/?"}), "^boxes:\nwindows:\\[startup_order_test Switches\\]\nsettings:\n[^]*status:\\[0\\]"));
}

TEST_F(Startup, DuplicateIsRefusedAfterTheDefaultsAndBeforeThePort) {
  SecondCopy copy;
  ASSERT_GT(copy.child, 0);
  EXPECT_TRUE(Shows(StartInALaterProcess({}),
                    "^boxes:\\[⚠️ اجرای تکراری Duplicate execution error\\]\nwindows:\nsettings:"
                    "\\[SystemNumber=0\\]\\[thermalWidth=70\\]\\[thermalPaddingTop=3\\]"
                    "\\[thermalPaddingRight=2\\]\\[DarkMode=0\\]\nnavigated:\n[^]*status:\\[0\\]"));
}

TEST_F(Startup, FullStartOpensTheWindowOnTheTokenAddressAndEndsOnInterrupt) {
  platform::Fake().screen = {1000, 700};  // narrower than 1024: one warning, and start-up goes on
  platform::FakeEvent interrupt;
  interrupt.action = [] { raise(SIGINT); };
  platform::Fake().events.push_back(interrupt);
  EXPECT_TRUE(Shows(StartWith({"concurrency"}),
              "^boxes:\\[⚠️ The screen width is narrow\\]\n"
              "windows:\\[startup_order_test\\]\n"
              "settings:\\[SystemNumber=0\\]\\[thermalWidth=70\\]\\[thermalPaddingTop=3\\]"
              "\\[thermalPaddingRight=2\\]\\[DarkMode=0\\]\\[/>=[A-Za-z0-9+/]{6}\\]\\[FullScreen=0\\]"
              "\\[APPLICATIONTITLE=startup_order_test\\]\\[Layout=LTR\\]\\[WindowZoom=100\\]\n"
              "navigated:\\[http://127.0.0.1:[0-9]+/index.html\\?ver=2.0.0.0%20%C2%A9"
              "&exe=startup_order_test&token=[0-9A-F]{32}\\]\n[^]*status:\\[0\\]"));
}

namespace {
platform::FakeEvent Interrupt() {
  platform::FakeEvent interrupt;
  interrupt.action = [] { raise(SIGINT); };
  return interrupt;
}

const std::string kPromptTitle = "🌍 Checking Edge WebView Runtime";
}  // namespace

// The stored value is read as a number: exactly 1 skips the runtime check. With no
// web engine found, the check shows its prompt, which the first event closes.
TEST_F(Startup, RuntimeCheckIsSkippedOnlyWhenTheStoredValueReadsAsOne) {
  struct Case {
    std::string stored;  // "-" for no value
    bool checked;
  } cases[] = {
      {"1", false}, {" 1", false}, {"+1", false}, {"1abc", false}, {"\t1", false},
      {"true", true}, {"0", true}, {"", true}, {"-", true}, {"2", true}, {"-1", true}, {"01x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("CheckingWebView2 \"" + c.stored + "\"");
    platform::FakeReset();
    platform::Fake().webEngineInstalled = false;
    platform::FakeEvent closePrompt;
    closePrompt.code = platform::EventKind::Close;
    closePrompt.windowTitle = kPromptTitle;
    platform::Fake().events = {closePrompt, Interrupt()};
    std::vector<Preset> presets;
    if (c.stored != "-") presets.push_back({"CheckingWebView2", c.stored, ""});
    EXPECT_TRUE(Shows(StartWith({"concurrency"}, presets),
                      c.checked ? "windows:\\[" + kPromptTitle + "\\]\\[startup_order_test\\]\n"
                                : std::string("windows:\\[startup_order_test\\]\n")));
  }
}

// Only "1" opens the main window full screen (a borderless popup at 0, 0).
TEST_F(Startup, FullScreenOnlyForTheExactTextOne) {
  struct Case {
    std::string stored;
    bool fullScreen;
  } cases[] = {{"1", true}, {"true", false}, {"01", false}, {" 1", false}, {"0", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("FullScreen \"" + c.stored + "\"");
    platform::FakeReset();
    platform::Fake().events = {Interrupt()};
    EXPECT_TRUE(Shows(StartWith({"concurrency"}, {{"FullScreen", c.stored, ""}}),
                      "\\[FullScreen=" + c.stored + "\\][^]*\nstyle:\\[" + (c.fullScreen ? "popup" : "framed") + "\\]\n"));
  }
}

// In developer mode the log beside the program is opened before the server starts:
// its first entry is the port, the next the start address's query, token masked.
TEST_F(Startup, DeveloperModeOpensTheLogWithThePortFirst) {
  const std::string digest = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";
  platform::Fake().events = {Interrupt()};
  shell::detail::SetDeveloperPassphraseDigestForTests(digest);
  EXPECT_TRUE(Shows(StartWith({"concurrency"}, {{"developer", digest, settings::SharedSettingsKey}}),
      "developer:\\[on\\]\nport:\\[6[0-9]{4}\\]\n"
      "log:\\[[0-2][0-9]:[0-5][0-9]:[0-5][0-9]\\|PORT\\|\\|\\|"
      "[0-2][0-9]:[0-5][0-9]:[0-5][0-9]\\|\\?ver=2\\.0\\.0\\.0%20%C2%A9&exe=startup_order_test&token=\\*{32}\\|\\|\\|\\]\n"));
  // Without the passphrase's digest stored, no log is made.
  platform::FakeReset();
  platform::Fake().events = {Interrupt()};
  EXPECT_TRUE(Shows(StartWith({"concurrency"}, {{"developer", digest.substr(1), settings::SharedSettingsKey}}),
                    "developer:\\[off\\]\nport:\\[6[0-9]{4}\\]\nlog:\\[none\\]\n"));
}

// Settings that are there but cannot be read (here a folder in place of the file) are
// not taken for none: the user is told what is wrong and where, and nothing starts.
TEST_F(Startup, UnreadableSettingsStopTheStartWithTheReason) {
  std::string hive;
  std::string left = StartWith({"concurrency"}, {}, [&](const std::string& folder) {
    hive = folder + "/quorin/HKEY_CURRENT_USER.db";
    std::filesystem::create_directories(hive);
  });
  EXPECT_TRUE(Shows(left, "^boxes:\\[startup_order_test\\]\nwindows:\nsettings:\n[^]*status:\\[1\\]"));
  ASSERT_EQ(platform::Fake().messageBoxes.size(), 1u);
  EXPECT_EQ(platform::Fake().messageBoxes[0].text.rfind("The saved settings cannot be read: Access is denied.", 0), 0u)
      << platform::Fake().messageBoxes[0].text;
  EXPECT_NE(platform::Fake().messageBoxes[0].text.find(hive), std::string::npos);
}

// A damaged settings file is kept aside and the start goes on afresh; the user is
// told once where the kept copy is.
TEST_F(Startup, DamagedSettingsAreKeptAsideWithAWord) {
  platform::Fake().events.push_back(Interrupt());
  std::string kept;
  std::string left = StartWith({"concurrency"}, {}, [&](const std::string& folder) {
    std::filesystem::create_directories(folder + "/quorin");
    std::ofstream(folder + "/quorin/HKEY_CURRENT_USER.db") << "damaged bytes";
  });
  EXPECT_TRUE(Shows(left, "^boxes:\\[startup_order_test\\]\nwindows:\\[startup_order_test\\][^]*status:\\[0\\]"));
  ASSERT_EQ(platform::Fake().messageBoxes.size(), 1u);
  EXPECT_TRUE(Shows(platform::Fake().messageBoxes[0].text,
                    "^The saved settings were damaged and could not be read\\. They were kept as\r\n"
                    "/tmp/quorin-startup-[^/]+/quorin/HKEY_CURRENT_USER\\.db\\.damaged-[0-9]{8}-[0-9]{6}\r\n"));
}

// A backup that the page asked for and that could not be written is told once more
// when the program ends, after the page heard of it.
TEST_F(Startup, AFailedBackupIsToldBeforeTheProgramEnds) {
  char profile[] = "/tmp/quorin-profile-XXXXXX";
  ASSERT_TRUE(mkdtemp(profile));
  std::ofstream(std::string(profile) + "/a.zip") << "zip";
  std::ofstream(std::string(profile) + "/not-a-folder") << "x";
  setenv("USERPROFILE", profile, 1);
  setenv("APPDATA", (std::string(profile) + "/not-a-folder").c_str(), 1);
  platform::FakeEvent backup;
  backup.action = [] {
    std::string call = R"(["[\"autobackup\",\"%USERPROFILE%/a.zip\",\"3\"]"])";
    bridge::DispatchBridgeCall(call, "http://127.0.0.1:" + std::to_string(shell::ShellState.ServerPort));
  };
  platform::FakeEvent answered;  // the copy runs on a worker: the page waits for its answer
  answered.action = [] { platform::FakeRunMainThreadWork(10000); };
  platform::Fake().events = {backup, answered, Interrupt()};
  std::string left = StartWith({"concurrency"});
  unsetenv("USERPROFILE");
  unsetenv("APPDATA");
  std::filesystem::remove_all(profile);
  EXPECT_TRUE(Shows(left, "^boxes:\\[startup_order_test\\]\nwindows:\\[startup_order_test\\][^]*status:\\[0\\]"));
  ASSERT_EQ(platform::Fake().messageBoxes.size(), 1u);
  EXPECT_EQ(platform::Fake().messageBoxes[0].text.rfind("The automatic backup was not saved: The folder ", 0), 0u)
      << platform::Fake().messageBoxes[0].text;
  ASSERT_EQ(platform::Fake().scripts.size(), 1u);
  EXPECT_EQ(platform::Fake().scripts[0].rfind("window.cvBackup && cvBackup(0,'The folder ", 0), 0u);
}

// The program is ended while a backup's copy runs: the end waits for the copy, the
// window's events going on meanwhile, and then tells what became of it.
TEST_F(Startup, AnEndDuringABackupsCopyWaitsForItAndTellsIt) {
  struct Case {
    const char* name;
    bool folderInTheWay;  // put where the copy belongs while it runs
  } cases[] = {{"the copy is made", false}, {"a folder where the copy belongs", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::FakeReset();
    char profile[] = "/tmp/quorin-profile-XXXXXX";
    ASSERT_TRUE(mkdtemp(profile));
    const std::string source = std::string(profile) + "/a.zip";
    const std::string target = std::string(profile) + "/data/" + shell::ExecutableFileName() + "/a.zip";
    std::ofstream(source) << "zip";
    setenv("USERPROFILE", profile, 1);
    setenv("APPDATA", (std::string(profile) + "/data").c_str(), 1);
    HeldCopies held;
    platform::FakeEvent backup;
    backup.action = [] {
      std::string call = R"(["[\"autobackup\",\"%USERPROFILE%/a.zip\",\"3\"]"])";
      bridge::DispatchBridgeCall(call, "http://127.0.0.1:" + std::to_string(shell::ShellState.ServerPort));
    };
    bool handledWhileWindowOpen = false;
    platform::FakeEvent release;  // comes only after the end has begun
    release.action = [&] {
      ASSERT_TRUE(held.WaitUntilHeld(1));
      handledWhileWindowOpen = platform::Fake().windows[ui::MainWindow].open;
      if (c.folderInTheWay) std::filesystem::create_directories(target + "/kept");
      held.Release();
    };
    platform::Fake().events = {backup, Interrupt(), release};
    std::string left = StartWith({"concurrency"});
    unsetenv("USERPROFILE");
    unsetenv("APPDATA");
    EXPECT_TRUE(handledWhileWindowOpen);
    EXPECT_TRUE(Shows(left, "status:\\[0\\]"));
    EXPECT_TRUE(platform::Fake().scripts.empty());  // the page was ending: it hears nothing
    if (c.folderInTheWay) {
      ASSERT_EQ(platform::Fake().messageBoxes.size(), 1u);
      EXPECT_EQ(platform::Fake().messageBoxes[0].text.rfind(
                    "The automatic backup was not saved: " + source + " -> " + target + ": Is a directory\r\n", 0),
                0u)
          << platform::Fake().messageBoxes[0].text;
    } else {
      EXPECT_TRUE(platform::Fake().messageBoxes.empty());
      std::ifstream copy(target);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), "zip");
    }
    std::filesystem::remove_all(profile);
  }
}
