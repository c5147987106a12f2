#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/quit.h"
#include "platform/fake/fake_platform.h"
#include "platform/os.h"
#include "platform/posix/os_internal.h"
#include "settings/settings.h"
#include "shell/shell_state.h"
#include "shell/startup_internal.h"
#include "tests/support/settings_fixture.h"

namespace {
bool IsStrongToken(const std::string& token) {
  return token.size() == 32 && token.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

}  // namespace

// When the kernel call fails, the random device still gives a strong token; a
// file in the device's place is not taken for one.
TEST(SessionToken, ComesFromTheRandomDeviceWhenTheKernelCallFails) {
  struct Case {
    bool kernelCallWorks;
    const char* device;
  } cases[] = {{true, "/dev/urandom"}, {false, "/dev/urandom"}, {true, "/nonexistent/urandom"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    platform::SetRandomSourcesForTest(c.kernelCallWorks, c.device);
    std::string token = shell::MakeSessionToken();
    EXPECT_TRUE(IsStrongToken(token)) << token;
    EXPECT_NE(token, shell::MakeSessionToken());
  }
  platform::SetRandomSourcesForTest(true, "/dev/urandom");
}

TEST(SessionToken, WithoutAnyRandomSourceTheProgramEndsWithAMessage) {
  platform::FakeReset();
  platform::SetRandomSourcesForTest(false, "/nonexistent/urandom");
  EXPECT_EQ(shell::MakeSessionToken(), "");  // no weaker token instead
  platform::SetRandomSourcesForTest(true, "/dev/urandom");
  EXPECT_EQ(base::TakeQuitRequest(), 0);
  ASSERT_EQ(platform::Fake().messageBoxes.size(), 1u);
  EXPECT_EQ(platform::Fake().messageBoxes[0].title, "Error");
  EXPECT_EQ(platform::Fake().messageBoxes[0].text, "The system gives no secure random numbers, so Quorin cannot start safely.");
  // A regular file where the device should be is no random source either.
  char path[] = "/tmp/quorin-not-random-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "0123456789abcdef0123456789abcdef", 32), 32);
  close(fd);
  uint8_t bytes[16];
  platform::SetRandomSourcesForTest(false, path);
  EXPECT_FALSE(platform::OsRandomBytes(bytes, sizeof bytes));
  platform::SetRandomSourcesForTest(true, "/dev/urandom");
  unlink(path);
}

TEST(SessionToken, IsThirtyTwoUpperCaseHexDigitsFromTheRandomBytes) {
  uint8_t bytes[16] = {0x00, 0x01, 0x0a, 0xff, 0x10, 0x20, 0x30, 0x40,
                       0x50, 0x60, 0x70, 0x80, 0x90, 0xa0, 0xb0, 0xc0};
  EXPECT_EQ(shell::SessionTokenFrom(bytes, 0), "00010AFF102030405060708090A0B0C0");
  std::string token = shell::MakeSessionToken();
  ASSERT_EQ(token.size(), 32u);
  EXPECT_EQ(token.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_NE(token, shell::MakeSessionToken());
}

TEST(SessionToken, FallbackIsOneToEightDigitsNeverPadded) {
  struct Case {
    uint32_t value;
    const char* token;
  } cases[] = {{0, "0"}, {15, "F"}, {16, "10"}, {0xABCDEF, "ABCDEF"}, {2147483647u, "7FFFFFFF"}};
  for (const Case& c : cases) EXPECT_EQ(shell::SessionTokenFrom(nullptr, c.value), c.token);
}

TEST(Zoom, PercentIsSinglePrecisionRounded) {
  struct Case {
    double factor;
    int percent;
  } cases[] = {{0.24, 24}, {0.25, 25}, {1.0, 100}, {1.1, 110}, {1.255, 126}, {5.0, 500}, {5.01, 501}};
  for (const Case& c : cases) EXPECT_EQ(shell::ZoomPercent(c.factor), c.percent) << c.factor;
}

TEST(Logo, DecodesTheEmbeddedBaselineJpeg) {
  ASSERT_TRUE(shell::DecodeLogoImage());
  EXPECT_EQ(shell::ShellState.LogoImage.width, 480);
  EXPECT_EQ(shell::ShellState.LogoImage.height, 267);
  EXPECT_EQ(shell::ShellState.LogoImage.rgb.size(), 480u * 267u * 3u);
}

class ZoomPoll : public FreshHives {};

// Each row polls one factor after the previous rows; "WindowZoom" is set to "unset"
// before every poll, so a row shows exactly what its own poll stored.
TEST_F(ZoomPoll, StoresAChangedFactorOnlyWithinTwentyFiveToFiveHundredPercent) {
  struct Step {
    double factor;
    const char* stored;
  };
  const std::vector<std::vector<Step>> runs = {
      {{0.24, "unset"}, {0.25, "25"}, {5.0, "500"}, {5.01, "unset"}},
      {{1.1, "110"}, {5.01, "unset"}, {1.1, "110"}},
      // The same factor twice: only the change is stored.
      {{1.1, "110"}, {1.1, "unset"}, {1.0, "100"}},
      // From the start value 1.0, nothing has changed yet.
      {{1.0, "unset"}, {0.5, "50"}},
  };
  for (const std::vector<Step>& run : runs) {
    shell::ShellState.LastZoomFactor = 1.0;
    for (const Step& step : run) {
      settings::WriteSetting("WindowZoom", "unset");
      shell::PollZoomFactor(step.factor);
      EXPECT_EQ(settings::ReadSetting("WindowZoom"), step.stored) << step.factor << " in run " << &run - runs.data();
      EXPECT_EQ(shell::ShellState.LastZoomFactor, step.factor);
    }
  }
}

TEST(StartAddress, TheServedPortAndTheAdministrationPageInSuperadminMode) {
  EXPECT_EQ(shell::StartAddress(8123, false), "http://127.0.0.1:8123/index.html");
  EXPECT_EQ(shell::StartAddress(65000, true), "http://127.0.0.1:65000/supperadministrator.html");
}

// The facts start-up hands to the bridge and the main window, decided once from the
// port the server came to serve on.
TEST(RunFacts, FollowFromTheServedPortTheTokenAndTheModes) {
  struct Case {
    int64_t servedPort;
    bool superadmin;
    bool developerMode;
    std::string startAddress;
    std::string homeOrigin;
  } cases[] = {
      {8123, false, false, "http://127.0.0.1:8123/index.html", "http://127.0.0.1:8123"},
      {65000, true, true, "http://127.0.0.1:65000/supperadministrator.html", "http://127.0.0.1:65000"},
      {0, false, true, "", ""},  // no server serves: no page, no home
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.servedPort);
    shell::ShellState.SessionToken = "0123456789ABCDEF0123456789ABCDEF";
    shell::ShellState.SuperadminMode = c.superadmin;
    shell::ShellState.DeveloperMode = c.developerMode;
    base::RunFacts run = shell::RunFactsOf(c.servedPort);
    EXPECT_EQ(run.servedPort, c.servedPort);
    EXPECT_EQ(run.startAddress, c.startAddress);
    EXPECT_EQ(run.homeOrigin, c.homeOrigin);
    EXPECT_EQ(run.sessionToken, "0123456789ABCDEF0123456789ABCDEF");
    EXPECT_EQ(run.developerMode, c.developerMode);
  }
  shell::ShellState.SuperadminMode = false;
  shell::ShellState.DeveloperMode = false;
}
