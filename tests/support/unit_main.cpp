// The entry of every unit test program. Each run gets its own settings and data
// folders, removed at the end. A test fails loudly, with a status of its own, when the
// code under test asks the program to quit and the test does not take that request,
// or when it ends the process. Only a run in which every test ran to its end prints
// the pass line that CTest looks for.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/quit.h"
#include "tests/support/test_env.h"

namespace {
// Exit statuses of a test program that did not get to its end.
constexpr int UnexpectedQuitStatus = 86;
constexpr int UnexpectedExitStatus = 87;
constexpr const char* PassLine = "all tests ran";

std::string& TemporaryRoot() {
  static std::string root;
  return root;
}

bool allTestsEnded = false;

std::string CurrentTestName() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  return test ? std::string(test->test_suite_name()) + "." + test->name() : "(between tests)";
}

void RemoveTemporaryRoot() {
  std::error_code ignored;
  if (!TemporaryRoot().empty()) std::filesystem::remove_all(TemporaryRoot(), ignored);
}

// Settings, backups and saved files of the code under test stay in a folder of this run.
void UseTemporaryFolders() {
  std::string root = MakeTemporaryFolder("quorin-unit-");
  if (root.empty()) {
    std::perror("unit test: cannot make a temporary folder");
    std::exit(UnexpectedExitStatus);
  }
  TemporaryRoot() = root;
  for (const char* name : {"config", "data", "machine"}) std::filesystem::create_directories(root + "/" + name);
  UsePrivateFolders(root);
}

// Something under test called exit(): the test would otherwise end "passed".
void OnProcessExit() {
  if (allTestsEnded || ::testing::internal::InDeathTestChild()) return;
  std::fprintf(stderr, "\nFAILED: the process ended during %s (exit() called by the code under test)\n",
               CurrentTestName().c_str());
  std::fflush(stderr);
  RemoveTemporaryRoot();
  std::_Exit(UnexpectedExitStatus);
}

class QuitRequestGuard : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo& test) override {
    if (!base::QuitRequested() || ::testing::internal::InDeathTestChild()) return;
    int status = base::TakeQuitRequest();
    std::fprintf(stderr, "\nFAILED: %s.%s asked the program to quit (status %d) and the test did not expect it\n",
                 test.test_suite_name(), test.name(), status);
    std::fflush(stderr);
    RemoveTemporaryRoot();
    std::_Exit(UnexpectedQuitStatus);
  }
};
}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The servers under test bind loopback ports, some chosen at random: in a network
  // of the test's own no other program (another test's client among them) holds one.
  UseOwnLoopbackNetwork();
  UseTemporaryFolders();
  std::atexit(OnProcessExit);
  ::testing::UnitTest::GetInstance()->listeners().Append(new QuitRequestGuard);
  int result = RUN_ALL_TESTS();
  allTestsEnded = true;
  RemoveTemporaryRoot();
  if (result == 0) std::printf("%s\n", PassLine);
  return result;
}
