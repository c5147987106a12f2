// Durability of the settings store across processes: a writer killed at random
// moments loses none of the writes that had returned, and two writers at once lose
// nothing. The writers are real child processes (settings_writer).
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/regstore.h"
#include "settings/registry.h"
#include "tools/registry_records.h"
#include "settings/settings.h"
#include "tests/support/settings_fixture.h"

namespace {

struct Writer {
  pid_t pid = -1;
  int output = -1;
};

Writer StartWriter(const std::vector<std::string>& arguments) {
  int channel[2];
  if (pipe2(channel, O_CLOEXEC) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(channel[1], STDOUT_FILENO);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(SETTINGS_WRITER));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(SETTINGS_WRITER, argv.data());
    _exit(127);
  }
  close(channel[1]);
  return {pid, channel[0]};
}

// Reads the writer's output until a whole line has come (or it ended).
std::string FirstReport(int output) {
  std::string text;
  char c;
  for (ssize_t got; text.find('\n') == std::string::npos && (got = read(output, &c, 1)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    text += c;
  }
  return text;
}

// Every index that the writer reported as written (complete lines only), until it
// ends; `text` is what was read of its output before.
std::vector<long long> ReportedWrites(int output, std::string text = "") {
  char buffer[4096];
  for (ssize_t got; (got = read(output, buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    text.append(buffer, size_t(got));
  }
  close(output);
  std::vector<long long> indexes;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    indexes.push_back(std::stoll(text.substr(start, end - start)));
  return indexes;
}

int ExitStatus(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Opens the hive file as a fresh SQLite connection and checks it whole. It opens
// read-write, as the store does: a journal that a killed writer left behind must be
// rolled back first, which a read-only connection refuses ("attempt to write a
// readonly database").
std::string IntegrityOf(const std::string& path) {
  sqlite3* db = nullptr;
  std::string verdict = "cannot open";
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
      verdict = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    else
      verdict = sqlite3_errmsg(db);
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return verdict;
}

int DamagedFiles(const std::string& folder) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    count += entry.path().filename().string().find(".damaged-") != std::string::npos;
  return count;
}

class DurabilityTest : public FreshHives {
 protected:
  void SetUp() override {
    FreshHives::SetUp();
    settings::SetSettingsProgramName("durability");  // the writers' program name
  }
  void TearDown() override {
    settings::SetSettingsProgramName("");
    FreshHives::TearDown();
  }
};

TEST_F(DurabilityTest, KilledWriterKeepsEveryReturnedWrite) {
  std::mt19937 random(std::random_device{}());
  // Microseconds: from the writer's start (while it opens or makes the hive), or
  // from its first returned write (while it writes).
  std::uniform_int_distribution<int> fromStart(0, 10000), fromFirstWrite(0, 20000);
  std::vector<long long> returned;
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    long long first = round * 1000000LL;
    Writer writer = StartWriter({"v", std::to_string(first), "1000000", "progress"});
    ASSERT_GT(writer.pid, 0);
    std::string early;
    if (round % 2) {
      early = FirstReport(writer.output);
      usleep(useconds_t(fromFirstWrite(random)));
    } else {
      usleep(useconds_t(fromStart(random)));
    }
    kill(writer.pid, SIGKILL);
    std::vector<long long> reported = ReportedWrites(writer.output, early);
    int status = ExitStatus(writer.pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "writer ended by itself: " << status;

    if (std::filesystem::exists(UserHivePath())) {
      ASSERT_EQ(IntegrityOf(UserHivePath()), "ok");
    } else {
      ASSERT_TRUE(reported.empty() && returned.empty());  // killed before it made the hive
    }
    for (long long i : reported) ASSERT_EQ(settings::ReadSetting("v" + std::to_string(i)), "value " + std::to_string(i));
    if (!reported.empty()) {
      // The progress value holds the last reported write, or the one after it when
      // the kill came between its write and its report.
      long long last = std::stoll(settings::ReadSetting("vlast"));
      EXPECT_TRUE(last == reported.back() || last == reported.back() + 1) << last;
    }
    returned.insert(returned.end(), reported.begin(), reported.end());
  }
  // Everything is still there at the end, and nothing was ever judged damaged.
  for (long long i : returned) ASSERT_EQ(settings::ReadSetting("v" + std::to_string(i)), "value " + std::to_string(i));
  EXPECT_EQ(DamagedFiles(folder + "/config/quorin"), 0);
  std::printf("%zu writes returned before 200 kills\n", returned.size());
}

TEST_F(DurabilityTest, TwoWritersAtOnceLoseNothing) {
  // On a memory file system when there is one: the point is the contention of
  // two processes, not the disk's flush time.
  if (std::filesystem::is_directory("/dev/shm")) {
    std::filesystem::remove_all(folder);
    char pattern[] = "/dev/shm/quorin-hives-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
  }
  const int perWriter = 10000;
  Writer first = StartWriter({"a", "0", std::to_string(perWriter)});
  Writer second = StartWriter({"b", "0", std::to_string(perWriter)});
  std::vector<long long> firstDone = ReportedWrites(first.output);
  std::vector<long long> secondDone = ReportedWrites(second.output);
  int firstStatus = ExitStatus(first.pid), secondStatus = ExitStatus(second.pid);
  ASSERT_TRUE(WIFEXITED(firstStatus) && WEXITSTATUS(firstStatus) == 0) << firstStatus;
  ASSERT_TRUE(WIFEXITED(secondStatus) && WEXITSTATUS(secondStatus) == 0) << secondStatus;
  EXPECT_EQ(firstDone.size(), size_t(perWriter));
  EXPECT_EQ(secondDone.size(), size_t(perWriter));
  settings::RegValue record;
  EXPECT_EQ(tools::RegistryCountValues(settings::HKEY_CURRENT_USER_ID, settings::SettingsKeyPath(), 0, &record), 2 * perWriter);
  for (const char* prefix : {"a", "b"})
    for (int i = 0; i < perWriter; ++i)
      ASSERT_EQ(settings::ReadSetting(prefix + std::to_string(i)), "value " + std::to_string(i)) << prefix << i;
  EXPECT_EQ(IntegrityOf(UserHivePath()), "ok");
}

}  // namespace
