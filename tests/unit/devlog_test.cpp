#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/fake/fake_platform.h"
#include "devlog/devlog.h"
#include "shell/shell_state.h"

namespace {
std::string LogPath() { return shell::ExecutableFolder() + "Log.txt"; }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool FileExists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

// Removes Log.txt, file or folder, however the test ends.
struct LogRemover {
  ~LogRemover() {
    devlog::CloseDeveloperLog();
    std::error_code ignored;
    std::filesystem::remove_all(LogPath(), ignored);
  }
};
}  // namespace

TEST(DeveloperLog, EntryLayoutIsByteExact) {
  EXPECT_EQ(devlog::FormatLogEntry("8123", "", 9, 5, 7), "09:05:07\r\n8123\r\n\r\n\r\n");
  EXPECT_EQ(devlog::FormatLogEntry("", "", 23, 59, 0), "23:59:00\r\n\r\n\r\n\r\n");
  EXPECT_EQ(devlog::FormatLogEntry("GET /?token=AB12&x=AB12 HTTP/1.1\r\nHost: h", "AB12", 0, 0, 0),
            "00:00:00\r\nGET /?token=****&x=**** HTTP/1.1\r\nHost: h\r\n\r\n\r\n");
}

// One test for everything that touches Log.txt beside the test program, so that
// parallel runs never share the file.
TEST(DeveloperLog, FileLifecycle) {
  LogRemover removeLogAtTheEnd;
  platform::FakeReset();
  const std::string token = "0123456789ABCDEF0123456789ABCDEF";
  unlink(LogPath().c_str());

  // No log opened (developer mode off): nothing is created, and an old log stays untouched.
  EXPECT_FALSE(devlog::DeveloperLogOpen());
  devlog::WriteDeveloperLog("dropped");
  EXPECT_FALSE(FileExists(LogPath()));
  { std::ofstream(LogPath()) << "old run"; }
  devlog::WriteDeveloperLog("dropped");
  EXPECT_EQ(ReadFile(LogPath()), "old run");

  // On: the file starts empty each run; entries arrive whole, token masked.
  EXPECT_TRUE(devlog::OpenDeveloperLog(LogPath(), token));
  EXPECT_TRUE(devlog::DeveloperLogOpen());
  EXPECT_TRUE(platform::Fake().messageBoxes.empty());
  EXPECT_EQ(ReadFile(LogPath()), "");
  devlog::WriteDeveloperLog("GET /index.html?token=" + token);
  std::string text = ReadFile(LogPath());
  EXPECT_NE(text.find("\r\nGET /index.html?token=" + std::string(32, '*') + "\r\n\r\n\r\n"), std::string::npos);
  EXPECT_EQ(text.find(token), std::string::npos);

  // Two threads writing at once never interleave their entries.
  devlog::OpenDeveloperLog(LogPath(), token);
  auto writer = [](char mark) {
    for (int i = 0; i < 10000; ++i) devlog::WriteDeveloperLog(std::string(40, mark) + std::to_string(i));
  };
  std::thread first(writer, 'a'), second(writer, 'b');
  first.join();
  second.join();
  text = ReadFile(LogPath());
  int entries = 0;
  for (size_t at = 0; at < text.size(); ++entries) {
    ASSERT_EQ(text.substr(at + 2, 1), ":") << "entry " << entries;
    size_t body = at + 10;
    size_t end = text.find("\r\n\r\n\r\n", body);
    ASSERT_NE(end, std::string::npos);
    std::string line = text.substr(body, end - body);
    ASSERT_TRUE(line.find_first_not_of('a', 0) == 40 || line.find_first_not_of('b', 0) == 40) << line;
    at = end + 6;
  }
  EXPECT_EQ(entries, 20000);
  devlog::CloseDeveloperLog();
  devlog::WriteDeveloperLog("after the close");
  EXPECT_EQ(ReadFile(LogPath()).find("after the close"), std::string::npos);

  // A log that cannot be created: exactly one box, and writing goes on silently.
  unlink(LogPath().c_str());
  ASSERT_EQ(mkdir(LogPath().c_str(), 0755), 0);
  EXPECT_FALSE(devlog::OpenDeveloperLog(LogPath(), token));
  EXPECT_FALSE(devlog::DeveloperLogOpen());
  devlog::WriteDeveloperLog("lost");
  ASSERT_EQ(platform::Fake().messageBoxes.size(), 1u);
  EXPECT_EQ(platform::Fake().messageBoxes[0].title, "Information");
  EXPECT_EQ(platform::Fake().messageBoxes[0].text, "may not create the Log File!");
  EXPECT_EQ(platform::Fake().messageBoxes[0].flags, 0u);
  rmdir(LogPath().c_str());

  // The log is the user's alone, whatever the mode of an older one, and a link put
  // in its place is never written through.
  for (mode_t oldMode : {mode_t(0), mode_t(0644)}) {
    SCOPED_TRACE(oldMode);
    unlink(LogPath().c_str());
    if (oldMode) {
      { std::ofstream(LogPath()) << "old run"; }
      chmod(LogPath().c_str(), oldMode);
    }
    devlog::OpenDeveloperLog(LogPath(), token);
    devlog::CloseDeveloperLog();
    struct stat info {};
    ASSERT_EQ(stat(LogPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
  const std::string victim = shell::ExecutableFolder() + "devlog-victim.txt";
  { std::ofstream(victim) << "not the log's"; }
  unlink(LogPath().c_str());
  ASSERT_EQ(symlink(victim.c_str(), LogPath().c_str()), 0);
  devlog::OpenDeveloperLog(LogPath(), token);
  devlog::WriteDeveloperLog("through the link");
  devlog::CloseDeveloperLog();
  EXPECT_EQ(ReadFile(victim), "not the log's");
  unlink(LogPath().c_str());
  unlink(victim.c_str());
}
