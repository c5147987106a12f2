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

extern const unsigned char EmbeddedLogoJpeg[];
extern const unsigned long EmbeddedLogoJpeg_size;

namespace {

std::vector<uint8_t> LogoBytes(size_t keep = size_t(-1)) {
  size_t size = keep < EmbeddedLogoJpeg_size ? keep : EmbeddedLogoJpeg_size;
  return std::vector<uint8_t>(EmbeddedLogoJpeg, EmbeddedLogoJpeg + size);
}

TEST(Picture, DecodesJpegAndRefusesWhatIsNotOne) {
  std::vector<uint8_t> damaged = LogoBytes();
  for (size_t i = 2; i < 200; ++i) damaged[i] = 0xFF;  // markers past the start of image turned to fill
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
  struct Case {
    const char* label;
    std::vector<uint8_t> data;
    bool decodes;
    int width, height;
  } cases[] = {
      {"the embedded logo", LogoBytes(), true, 480, 267},
      {"nothing", {}, false, 0, 0},
      {"a PNG signature", png, false, 0, 0},
      {"only the start-of-image marker", LogoBytes(2), false, 0, 0},
      {"cut inside the header", LogoBytes(100), false, 0, 0},
      {"damaged header", damaged, false, 0, 0},
      // libjpeg fills what is missing after the header with grey.
      {"cut after the header", LogoBytes(EmbeddedLogoJpeg_size / 2), true, 480, 267},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    platform::Image image;
    image.width = 7;  // whatever the image held before is replaced
    image.rgb.assign(5, 1);
    EXPECT_EQ(platform::DecodeJpeg(c.data.empty() ? nullptr : c.data.data(), c.data.size(), image), c.decodes);
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    EXPECT_EQ(image.rgb.size(), size_t(c.width) * size_t(c.height) * 3);
  }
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
