// Platform services below the core: pictures, termination, process set-up, the
// application-data folder, on the backends the program uses.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/os.h"
#include "platform/picture.h"
#include "tests/support/jpeg_cases.h"

namespace {

TEST(Picture, DecodesJpegAndRefusesWhatIsNotOne) {
  std::vector<JpegCase> cases = CommonJpegCases();
  std::vector<uint8_t> damaged = LogoBytes();
  for (size_t i = 2; i < 200; ++i) damaged[i] = 0xFF;  // markers past the start of image turned to fill
  cases.push_back({"damaged header", damaged, false, 0, 0});
  // libjpeg fills what is missing after the header with grey.
  cases.push_back({"cut after the header", LogoBytes(EmbeddedLogoJpeg_size / 2), true, 480, 267});
  for (const JpegCase& c : cases) ExpectJpegCase(c);
}

std::atomic<int> interrupts{0};
void CountInterrupt() { interrupts.fetch_add(1); }

// The exit status of a child that installs the handling and then raises `signal`.
int StatusAfterSignal(int signal) {
  pid_t child = fork();
  if (child == 0) {
    platform::OsHandleTermination(CountInterrupt);
    raise(signal);
    _exit(interrupts.load() == 1 ? 42 : 43);  // still alive after the signal
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The process exit is the behaviour under test here, so each case runs in a child.
TEST(Termination, EndRequestEndsAtOnceWithOneAndInterruptOnlyCalls) {
  EXPECT_EQ(StatusAfterSignal(SIGTERM), 1);
  EXPECT_EQ(StatusAfterSignal(SIGINT), 42);
  EXPECT_EQ(StatusAfterSignal(SIGPIPE), 43);  // ignored: no interrupt, no end
}

// What a child process set up with OsSetUpProcess makes and keeps, from a
// permissive start (umask 022, both inspector variables set).
struct SetUpOutcome {
  int fileMode = -1;
  int folderMode = -1;
  bool inspectorKept = false;
  bool httpInspectorKept = false;
  bool operator==(const SetUpOutcome&) const = default;
};

SetUpOutcome OutcomeOfSetUp(bool automation, const std::string& folder) {
  int report[2];
  if (pipe(report) != 0) return {};
  pid_t child = fork();
  if (child == 0) {
    umask(022);
    setenv("WEBKIT_INSPECTOR_SERVER", "127.0.0.1:9222", 1);
    setenv("WEBKIT_INSPECTOR_HTTP_SERVER", "127.0.0.1:9223", 1);
    platform::OsSetUpProcess(automation);
    SetUpOutcome outcome;
    struct stat status;
    if (platform::OsWriteFile(folder + "/file", "x", 1) && stat((folder + "/file").c_str(), &status) == 0)
      outcome.fileMode = int(status.st_mode & 07777);
    if (platform::OsCreateFolder(folder + "/folder") && stat((folder + "/folder").c_str(), &status) == 0)
      outcome.folderMode = int(status.st_mode & 07777);
    outcome.inspectorKept = getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
    outcome.httpInspectorKept = getenv("WEBKIT_INSPECTOR_HTTP_SERVER") != nullptr;
    _exit(write(report[1], &outcome, sizeof outcome) == sizeof outcome ? 0 : 1);
  }
  close(report[1]);
  SetUpOutcome outcome;
  if (read(report[0], &outcome, sizeof outcome) != sizeof outcome) outcome = {};
  close(report[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return outcome;
}

// The set-up changes the process for good, so each case runs in a child.
TEST(ProcessSetUp, FilesAreTheUsersAloneAndOnlyAutomationKeepsTheInspector) {
  struct Case {
    bool automation;
    SetUpOutcome expected;
  } cases[] = {
      {false, {0600, 0700, false, false}},
      {true, {0600, 0700, true, true}},
  };
  for (const Case& c : cases) {
    char folder[] = "/tmp/quorin-setup-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    SetUpOutcome outcome = OutcomeOfSetUp(c.automation, folder);
    EXPECT_EQ(outcome, c.expected) << "automation " << c.automation << ": file " << std::oct << outcome.fileMode
                                   << ", folder " << outcome.folderMode << ", inspectors " << outcome.inspectorKept
                                   << outcome.httpInspectorKept;
    std::filesystem::remove_all(folder);
  }
}

TEST(ApplicationData, FolderFromTheVariablesInOrder) {
  struct Case {
    const char* appData;
    const char* dataHome;
    const char* home;
    std::string folder;
  } cases[] = {
      {"/w/AppData", "/x/data", "/h", "/w/AppData"},
      {nullptr, "/x/data", "/h", "/x/data"},
      {"", "/x/data", "/h", "/x/data"},  // set but empty counts as not set
      {nullptr, "", "/h", "/h/.local/share"},
      // A relative folder is ignored, as a relative XDG_CONFIG_HOME is.
      {nullptr, "relative/data", "/h", "/h/.local/share"},
      {nullptr, "./data", nullptr, ""},
      {nullptr, nullptr, nullptr, ""},
  };
  std::string saved[3];
  bool wasSet[3];
  const char* names[3] = {"APPDATA", "XDG_DATA_HOME", "HOME"};
  for (int i = 0; i < 3; ++i) saved[i] = platform::OsGetEnvironment(names[i], &wasSet[i]);
  for (const Case& c : cases) {
    const char* values[3] = {c.appData, c.dataHome, c.home};
    for (int i = 0; i < 3; ++i) {
      if (values[i]) setenv(names[i], values[i], 1);
      else unsetenv(names[i]);
    }
    EXPECT_EQ(platform::OsApplicationDataFolder(), c.folder) << (c.appData ? c.appData : "-") << " "
                                                   << (c.dataHome ? c.dataHome : "-");
  }
  for (int i = 0; i < 3; ++i) {
    if (wasSet[i]) setenv(names[i], saved[i].c_str(), 1);
    else unsetenv(names[i]);
  }
}

}  // namespace
