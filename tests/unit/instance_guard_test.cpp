#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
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
    std::filesystem::copy_file("/bin/sleep", folder + "/b/" + base::AsciiUpper(name));  // other folder, other case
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
    return {Start("/a/" + name), Start("/b/" + base::AsciiUpper(name)), Start("/a/" + name + "x")};
  }

  std::string folder, name;
  std::vector<pid_t> children;
};
}  // namespace

TEST(InstanceGuardSelf, ListsThisProcessByItsFileNameInAnyCase) {
  std::string own = base::FileNameOf(platform::OsExecutablePath());
  for (const std::string& asked : {own, base::AsciiUpper(own), base::AsciiLower(own)})
    EXPECT_TRUE(Holds(shell::SameNameProcesses(asked), getpid())) << asked;
  EXPECT_FALSE(Holds(shell::SameNameProcesses(own + ".exe"), getpid()));
  EXPECT_FALSE(Holds(shell::SameNameProcesses(""), getpid()));
}

TEST_F(InstanceGuard, SameNameWhateverTheFolderAndCase) {
  auto [first, second, other] = StartThreeCopies();
  ASSERT_TRUE(first > 0 && second > 0 && other > 0);
  std::vector<uint32_t> ids = shell::SameNameProcesses(name);
  EXPECT_TRUE(Holds(ids, first));
  EXPECT_TRUE(Holds(ids, second));
  EXPECT_FALSE(Holds(ids, other));
  EXPECT_FALSE(Holds(ids, getpid()));
}

TEST_F(InstanceGuard, EndOtherCopiesEndsEverySameNamedProcessOnly) {
  auto [first, second, other] = StartThreeCopies();
  ASSERT_TRUE(first > 0 && second > 0 && other > 0);
  shell::EndOtherCopies(name);
  EXPECT_TRUE(Reaped(first));
  EXPECT_TRUE(Reaped(second));
  EXPECT_FALSE(Reaped(other));
  EXPECT_TRUE(shell::SameNameProcesses(name).empty());
}

// The state letter of /proc/<id>/stat ('Z': ended, not yet reaped); 0 when gone.
char ProcessState(pid_t id) {
  std::ifstream file("/proc/" + std::to_string(id) + "/stat");
  std::string line;
  if (!std::getline(file, line) || line.rfind(')') == std::string::npos) return 0;
  return line[line.rfind(')') + 2];
}

// A copy that has ended but that its parent has not reaped yet no longer runs: it
// is not counted, and ending the copies does not wait on it. The short name keeps
// the kernel's own 15-character process name whole, as the program's is.
TEST_F(InstanceGuard, AnEndedCopyNotYetReapedIsNoCopy) {
  const std::string shortName = "qz" + std::to_string(getpid() % 1000000);
  std::filesystem::copy_file("/bin/sleep", folder + "/a/" + shortName);
  pid_t ended = Start("/a/" + shortName);
  ASSERT_GT(ended, 0);
  ASSERT_TRUE(Holds(shell::SameNameProcesses(shortName), ended));
  kill(ended, SIGKILL);
  for (int i = 0; i < 10000 && ProcessState(ended) != 'Z'; ++i) usleep(1000);
  ASSERT_EQ(ProcessState(ended), 'Z');
  EXPECT_FALSE(Holds(shell::SameNameProcesses(shortName), ended));
  pid_t running = Start("/a/" + shortName);
  ASSERT_GT(running, 0);
  shell::EndOtherCopies(shortName);
  EXPECT_EQ(waitpid(running, nullptr, 0), running);
  EXPECT_EQ(ProcessState(ended), 'Z');  // still there for its parent, untouched
}

// Another user's copy of the same name is none of ours: not counted, not ended.
TEST_F(InstanceGuard, AnotherUsersCopyIsNeitherCountedNorEnded) {
  if (getuid() != 0) GTEST_SKIP() << "starting a process as another user needs root";
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all | std::filesystem::perms::others_exec |
                                           std::filesystem::perms::others_read);
  std::string path = folder + "/a/" + name;
  pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(126);
    execl(path.c_str(), path.c_str(), "60", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(child, 0);
  children.push_back(child);
  pid_t own = Start("/a/" + name);
  ASSERT_GT(own, 0);
  // Until the other user's copy has made its exec, it runs under our file name.
  auto runsAs = [](pid_t id) {
    std::error_code error;
    return base::FileNameOf(std::filesystem::read_symlink("/proc/" + std::to_string(id) + "/exe", error).string());
  };
  for (int i = 0; i < 10000 && runsAs(child) != name; ++i) usleep(1000);
  ASSERT_FALSE(Reaped(child));
  std::vector<uint32_t> ids = shell::SameNameProcesses(name);
  EXPECT_TRUE(Holds(ids, own));
  EXPECT_FALSE(Holds(ids, child));
  shell::EndOtherCopies(name);
  EXPECT_EQ(waitpid(own, nullptr, 0), own);
  EXPECT_FALSE(Reaped(child));
}

// A process id taken over by a newer process since the list was made: the newer
// one is not ended.
TEST_F(InstanceGuard, AnIdNowNamingALaterProcessIsNotEnded) {
  pid_t copy = Start("/a/" + name);
  ASSERT_GT(copy, 0);
  std::vector<platform::OsProcess> listed = platform::OsListProcesses();
  auto found = std::find_if(listed.begin(), listed.end(), [&](const platform::OsProcess& p) { return p.id == uint32_t(copy); });
  ASSERT_NE(found, listed.end());
  EXPECT_FALSE(platform::OsTerminateProcess(uint32_t(copy), 1, found->startTime + 1));
  EXPECT_FALSE(Reaped(copy));
  EXPECT_TRUE(platform::OsTerminateProcess(uint32_t(copy), 1, found->startTime));
  EXPECT_EQ(waitpid(copy, nullptr, 0), copy);
}

// A listing by name holds exactly the processes of that name that the whole listing
// holds, with the same facts.
TEST_F(InstanceGuard, AListingByNameIsTheWholeListingOfThatName) {
  auto [copy, otherCase, otherName] = StartThreeCopies();
  ASSERT_GT(copy, 0);
  ASSERT_GT(otherCase, 0);
  ASSERT_GT(otherName, 0);
  auto ids = [](const std::vector<platform::OsProcess>& list) {
    std::vector<std::tuple<uint32_t, std::string, bool, uint64_t>> facts;
    for (const platform::OsProcess& p : list) facts.emplace_back(p.id, p.fileName, p.sameUser, p.startTime);
    std::sort(facts.begin(), facts.end());
    return facts;
  };
  // Names only this test's processes carry: other processes come and go between the listings.
  for (const std::string& asked : {name, base::AsciiUpper(name), name + "x", name + "-nobody"}) {
    SCOPED_TRACE(asked);
    std::vector<platform::OsProcess> whole = platform::OsListProcesses();
    std::vector<platform::OsProcess> same;
    for (const platform::OsProcess& p : whole)
      if (base::AsciiUpper(p.fileName) == base::AsciiUpper(asked)) same.push_back(p);
    bool ok = false;
    EXPECT_EQ(ids(platform::OsListProcesses(&ok, asked)), ids(same));
    EXPECT_TRUE(ok);
  }
}

TEST(InstanceGuardRefusal, PersianWarningRightToLeft) {
  platform::FakeReset();
  shell::RefuseDuplicate();
  ASSERT_EQ(platform::Fake().messageBoxes.size(), 1u);
  const platform::FakeMessageBox& box = platform::Fake().messageBoxes[0];
  EXPECT_EQ(box.title, "⚠️ اجرای تکراری Duplicate execution error");
  const std::string zwnj = "\u200c";
  EXPECT_EQ(box.text, "🔴 یک نسخه از این برنامه هم" + zwnj + "اکنون در حافظه فعال است.\r\n"
                      "🖥️ برای اجرای مجدد، ابتدا نسخه" + zwnj + "ی در حال اجرا را ببندید.\r\n"
                      "✅ سپس دوباره تلاش کنید.");
  EXPECT_EQ(box.flags, unsigned(platform::BoxWarningIcon | platform::BoxRightToLeft));
}

// Copies that see each other agree on one that goes on: the one that started first,
// and of copies started at the same moment the one with the lower id.
TEST(InstanceGuardOrder, OnlyTheEarliestCopyGoesOn) {
  struct Case {
    const char* situation;
    std::vector<platform::OsProcess> copies;  // id, name, same user, start time
    uint32_t self;
    bool yields;
  } cases[] = {
      {"alone", {{7, "q", true, 100}}, 7, false},
      {"a copy started before", {{7, "q", true, 100}, {9, "q", true, 90}}, 7, true},
      {"a copy started after", {{7, "q", true, 100}, {3, "q", true, 110}}, 7, false},
      {"same moment, lower id", {{7, "q", true, 100}, {3, "q", true, 100}}, 7, true},
      {"same moment, higher id", {{7, "q", true, 100}, {9, "q", true, 100}}, 7, false},
      {"one before among several", {{7, "q", true, 100}, {9, "q", true, 120}, {8, "q", true, 99}}, 7, true},
      {"not in the list", {{9, "q", true, 120}}, 7, true},
      {"nobody at all", {}, 7, false},
  };
  for (const Case& c : cases) EXPECT_EQ(shell::YieldsToEarlierCopy(c.copies, c.self), c.yields) << c.situation;
}

// Two real copies started one after the other: each sees the other, and exactly the
// later one gives way.
TEST_F(InstanceGuard, OfTwoCopiesStartedTogetherExactlyOneGoesOn) {
  auto [first, second, other] = StartThreeCopies();
  ASSERT_TRUE(first > 0 && second > 0 && other > 0);
  std::vector<platform::OsProcess> copies = shell::RunningCopies(name);
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_NE(shell::YieldsToEarlierCopy(copies, uint32_t(first)), shell::YieldsToEarlierCopy(copies, uint32_t(second)));
  EXPECT_TRUE(shell::YieldsToEarlierCopy(copies, uint32_t(second)));
}
