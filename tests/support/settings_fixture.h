// A settings store without keys (and a fresh folder) for every test that touches the
// registry store.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/test_env.h"

class FreshHives : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = MakeTemporaryFolder("quorin-hives-");
    ASSERT_FALSE(folder.empty());
    ASSERT_TRUE(UseFreshSettingsStore(folder));
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  std::string UserHivePath() const { return folder + "/config/quorin/HKEY_CURRENT_USER.db"; }

  static std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string folder;
};
