// A fresh configuration folder (and machine hive path) for every test that touches
// the registry store.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class FreshHives : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quorin-hives-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
    setenv("QUORIN_MACHINE_HIVE", (folder + "/machine/HKEY_LOCAL_MACHINE.db").c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  std::string UserHivePath() const { return folder + "/config/quorin/HKEY_CURRENT_USER.db"; }

  static std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string folder;
};
