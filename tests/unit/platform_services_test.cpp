// Platform services below the core: pictures, termination, the application-data
// folder, on the backends the program uses.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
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
