#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <tuple>

#include "base/text.h"
#include "platform/fake/fake_platform.h"
#include "platform/os.h"
#include "shell/instance_guard.h"

extern char** environ;

namespace {
bool Holds(const std::vector<uint32_t>& ids, pid_t id) {
  return std::find(ids.begin(), ids.end(), uint32_t(id)) != ids.end();
}

// A sleeping process started from a copy of `sleep` at `path`.
pid_t StartSleeper(const std::string& path) {
  pid_t child = 0;
  char seconds[] = "60";
  char* argv[] = {const_cast<char*>(path.c_str()), seconds, nullptr};
  if (posix_spawn(&child, path.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
  return child;
}

// Waits for the child; true when it ended (a signal or an exit), false while it runs on.
bool Reaped(pid_t child) {
  int status = 0;
  return waitpid(child, &status, WNOHANG) == child;
}

// Copies of `sleep` under names that no other process carries.
class InstanceGuard : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quorin-guard-XXXXXX";
    folder = mkdtemp(pattern);
    std::string unique = "guardcopy" + std::to_string(getpid());
    name = unique;
    for (const char* place : {"/a/", "/b/"}) std::filesystem::create_directories(folder + place);
    std::filesystem::copy_file("/bin/sleep", folder + "/a/" + name);
    std::filesystem::copy_file("/bin/sleep", folder + "/b/" + AsciiUpper(name));  // other folder, other case
    std::filesystem::copy_file("/bin/sleep", folder + "/a/" + name + "x");         // another name
  }
  void TearDown() override {
    for (pid_t child : children) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
    std::filesystem::remove_all(folder);
  }
  pid_t Start(const std::string& relative) {
    pid_t child = StartSleeper(folder + relative);
    if (child > 0) children.push_back(child);
    return child;
  }
  // The two same-named copies (other folder, other case) and the one of another name.
  std::tuple<pid_t, pid_t, pid_t> StartThreeCopies() {
    return {Start("/a/" + name), Start("/b/" + AsciiUpper(name)), Start("/a/" + name + "x")};
  }

  std::string folder, name;
  std::vector<pid_t> children;
};
}  // namespace

TEST(InstanceGuardSelf, ListsThisProcessByItsFileNameInAnyCase) {
  std::string own = FileNameOf(OsExecutablePath());
  for (const std::string& asked : {own, AsciiUpper(own), AsciiLower(own)})
    EXPECT_TRUE(Holds(SameNameProcesses(asked), getpid())) << asked;
  EXPECT_FALSE(Holds(SameNameProcesses(own + ".exe"), getpid()));
  EXPECT_FALSE(Holds(SameNameProcesses(""), getpid()));
}

TEST_F(InstanceGuard, SameNameWhateverTheFolderAndCase) {
  auto [first, second, other] = StartThreeCopies();
  ASSERT_TRUE(first > 0 && second > 0 && other > 0);
  std::vector<uint32_t> ids = SameNameProcesses(name);
  EXPECT_TRUE(Holds(ids, first));
  EXPECT_TRUE(Holds(ids, second));
  EXPECT_FALSE(Holds(ids, other));
  EXPECT_FALSE(Holds(ids, getpid()));
}

TEST_F(InstanceGuard, EndOtherCopiesEndsEverySameNamedProcessOnly) {
  auto [first, second, other] = StartThreeCopies();
  ASSERT_TRUE(first > 0 && second > 0 && other > 0);
  EndOtherCopies(name);
  EXPECT_TRUE(Reaped(first));
  EXPECT_TRUE(Reaped(second));
  EXPECT_FALSE(Reaped(other));
  EXPECT_TRUE(SameNameProcesses(name).empty());
}

TEST(InstanceGuardRefusal, PersianWarningRightToLeft) {
  FakeReset();
  RefuseDuplicate();
  ASSERT_EQ(Fake().messageBoxes.size(), 1u);
  const FakeMessageBox& box = Fake().messageBoxes[0];
  EXPECT_EQ(box.title, "⚠️ اجرای تکراری Duplicate execution error");
  const std::string zwnj = "\u200c";
  EXPECT_EQ(box.text, "🔴 یک نسخه از این برنامه هم" + zwnj + "اکنون در حافظه فعال است.\r\n"
                      "🖥️ برای اجرای مجدد، ابتدا نسخه" + zwnj + "ی در حال اجرا را ببندید.\r\n"
                      "✅ سپس دوباره تلاش کنید.");
  EXPECT_EQ(box.flags, unsigned(BoxWarningIcon | BoxRightToLeft));
}
