// The settings on the real store when the machine goes wrong: a read-only or full
// file system, a folder or a file where the store's file or folder belongs, a home
// folder that cannot be made, a damaged file, a file another program holds locked.
// Each failed write answers the system's code and loses nothing stored before; a
// store that cannot be read is told apart from an empty one.
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/regstore.h"
#include "settings/settings.h"
#include "tests/support/settings_fixture.h"
#include "tests/support/mounts.h"
#include "tests/support/test_env.h"

using namespace settings;

namespace {

namespace fs = std::filesystem;

class SettingsFailuresTest : public FreshHives {
 protected:
  void SetUp() override {
    FreshHives::SetUp();
    SetSettingsProgramName("failing");
    home = getenv("HOME") ? getenv("HOME") : "";
  }
  void TearDown() override {
    platform::RegStoreOpenUserHiveReadOnly(false);
    platform::RegStoreSetLockWait(2000);
    PointSettingsAt(folder + "/config");
    SetEnvironment("HOME", home);
    platform::RegStoreTakeSetAsideFile();
    SetSettingsProgramName("");
    FreshHives::TearDown();
  }
  void PointSettingsAt(const std::string& configFolder) { SetEnvironment("XDG_CONFIG_HOME", configFolder); }
  std::string home;  // as the test found it
};

struct WriteFailureCase {
  const char* situation;
  // Makes the situation in the test's folder, after "Kept" was stored in a store on a
  // small file system at `<folder>/disk/config`; false when it cannot be made.
  std::function<bool(const std::string& folder)> make;
  int32_t code;           // what a write answers then
  bool keptValueReadable; // whether "Kept" still reads back in that situation
};

TEST_F(SettingsFailuresTest, AFailedWriteAnswersTheSystemsCodeAndLosesNothing) {
  if (!UsePrivateMounts()) GTEST_SKIP() << "no mount namespace of our own (needs root)";
  const std::vector<WriteFailureCase> cases = {
      {"read-only settings folder",
       [](const std::string& f) {
         if (!MountReadOnlyView(f + "/disk/config", f + "/read-only")) return false;
         SetEnvironment("XDG_CONFIG_HOME", f + "/read-only");
         return true;
       },
       platform::RegErrorAccessDenied, true},
      {"full disk",
       [](const std::string& f) {
         FillUp(f + "/disk");
         return true;
       },
       platform::RegErrorDiskFull, true},
      {"a folder where the settings file belongs",
       [](const std::string& f) {
         fs::create_directories(f + "/other/quorin/HKEY_CURRENT_USER.db");
         SetEnvironment("XDG_CONFIG_HOME", f + "/other");
         return true;
       },
       platform::RegErrorAccessDenied, false},
      {"a file where the settings folder belongs",
       [](const std::string& f) {
         fs::create_directories(f + "/plain");
         std::ofstream(f + "/plain/quorin") << "not a folder";
         SetEnvironment("XDG_CONFIG_HOME", f + "/plain");
         return true;
       },
       platform::RegErrorPathNotFound, false},
      {"a home folder that cannot be made",
       [](const std::string& f) {
         if (!MountReadOnlyView(f + "/disk", f + "/read-only-disk")) return false;
         UnsetEnvironment("XDG_CONFIG_HOME");
         SetEnvironment("HOME", f + "/read-only-disk/home/user");
         return true;
       },
       platform::RegErrorAccessDenied, false},
  };
  for (const WriteFailureCase& c : cases) {
    SCOPED_TRACE(c.situation);
    std::string root = folder + "/" + std::to_string(&c - cases.data());
    ASSERT_TRUE(MountSmallFileSystem(root + "/disk", "2m"));
    PointSettingsAt(root + "/disk/config");
    ASSERT_EQ(WriteSetting("Kept", "1"), 0);
    ASSERT_TRUE(c.make(root));
    EXPECT_EQ(WriteSetting("Color", "Red"), c.code);
    EXPECT_EQ(DeleteSetting("Kept"), c.code);
    EXPECT_EQ(ReadSetting("Color"), "");
    // A default that cannot be stored still holds for the run.
    EXPECT_EQ(ReadSettingWithDefault("APPLICATIONTITLE", "failing"), "failing");
    if (c.keptValueReadable) EXPECT_EQ(ReadSetting("Kept"), "1");
    // Back on the store as it was: what it held is all there.
    SetEnvironment("HOME", home);
    PointSettingsAt(root + "/disk/config");
    EXPECT_EQ(ReadSetting("Kept"), "1");
    EXPECT_EQ(ReadSetting("Color"), "");
    for (const char* mounted : {"/read-only", "/read-only-disk", "/disk"}) Unmount(root + mounted);
  }
}

struct ReadFailureCase {
  const char* situation;
  std::function<void(const std::string& configFolder)> make;
  int32_t failure;  // what listing the settings reports
};

TEST_F(SettingsFailuresTest, SettingsThatCannotBeReadAreNotEmptyOnes) {
  const std::vector<ReadFailureCase> cases = {
      {"no settings yet", [](const std::string&) {}, 0},
      {"a folder in place of the settings file",
       [](const std::string& f) { fs::create_directories(f + "/quorin/HKEY_CURRENT_USER.db"); },
       platform::RegErrorAccessDenied},
      {"a file in place of the settings folder",
       [](const std::string& f) {
         fs::create_directories(f);
         std::ofstream(f + "/quorin") << "x";
       },
       platform::RegErrorPathNotFound},
  };
  for (const ReadFailureCase& c : cases) {
    SCOPED_TRACE(c.situation);
    std::string config = folder + "/read-" + std::to_string(&c - cases.data());
    c.make(config);
    PointSettingsAt(config);
    std::vector<SettingEntry> list;
    int32_t failure = -99;
    EXPECT_EQ(ListSettings(list, "", &failure), 0);
    EXPECT_EQ(failure, c.failure);
    EXPECT_FALSE(SettingsErrorText(platform::RegErrorAccessDenied).empty());
  }
}

TEST_F(SettingsFailuresTest, ADamagedFileIsKeptAsideAndNamedOnce) {
  fs::create_directories(folder + "/config/quorin");
  const std::string damaged = "this is no settings store, but the user's bytes";
  std::ofstream(UserHivePath(), std::ios::binary) << damaged;
  // A reader that only looks leaves the file where it is and says what is wrong.
  platform::RegStoreOpenUserHiveReadOnly(true);
  std::vector<SettingEntry> list;
  int32_t failure = 0;
  ListSettings(list, "", &failure);
  EXPECT_EQ(failure, platform::RegErrorBadDatabase);
  EXPECT_EQ(FileText(UserHivePath()), damaged);
  EXPECT_EQ(TakeSetAsideSettingsFile(), "");
  // The program itself keeps the bytes aside, starts afresh and names the copy once.
  platform::RegStoreOpenUserHiveReadOnly(false);
  ListSettings(list, "", &failure);
  EXPECT_EQ(failure, 0);
  std::string kept = TakeSetAsideSettingsFile();
  ASSERT_NE(kept.find(UserHivePath() + ".damaged-"), std::string::npos) << kept;
  EXPECT_EQ(FileText(kept), damaged);
  EXPECT_EQ(TakeSetAsideSettingsFile(), "");
  EXPECT_NE(SetAsideSettingsText(kept).find(kept), std::string::npos);
  EXPECT_EQ(WriteSetting("Fresh", "1"), 0);
}

TEST_F(SettingsFailuresTest, ALockedFileIsWaitedForABoundedTimeThenTheWriteFails) {
  ASSERT_EQ(WriteSetting("Kept", "1"), 0);
  // Another program holds the file in an exclusive transaction.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(UserHivePath().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE; INSERT INTO vals(key, name, folded, type, data) "
                                "SELECT key, 'Other', 'OTHER', 1, x'' FROM vals LIMIT 1;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  platform::RegStoreSetLockWait(200);
  EXPECT_EQ(WriteSetting("Color", "Red"), platform::RegErrorSharingViolation);
  EXPECT_EQ(ReadSetting("Kept"), "1");
  EXPECT_FALSE(SettingsWriteFailureText(platform::RegErrorSharingViolation).empty());
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  // Once the other program lets go, writes go through again.
  EXPECT_EQ(WriteSetting("Color", "Red"), 0);
  EXPECT_EQ(ReadSetting("Color"), "Red");
}

}  // namespace
