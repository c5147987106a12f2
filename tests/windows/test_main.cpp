// The entry of the Windows window-layer tests: a run counts as passed only when every
// test ran to its end and printed the pass line; a test that ends the process, or
// leaves a quit request behind, fails loudly.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "base/quit.h"

namespace {
constexpr int UnexpectedQuitStatus = 86;
constexpr int UnexpectedExitStatus = 87;
bool allTestsEnded = false;

void OnProcessExit() {
  if (allTestsEnded) return;
  std::fprintf(stderr, "\nFAILED: the process ended before every test ran\n");
  std::fflush(stderr);
  std::_Exit(UnexpectedExitStatus);
}

class QuitWatch : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo& test) override {
    if (TakeQuitRequest() < 0) return;
    std::fprintf(stderr, "\nFAILED: %s.%s asked the program to quit\n", test.test_suite_name(), test.name());
    std::fflush(stderr);
    std::_Exit(UnexpectedQuitStatus);
  }
};
}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new QuitWatch);
  std::atexit(OnProcessExit);
  int status = RUN_ALL_TESTS();
  allTestsEnded = true;
  if (status == 0) std::printf("all tests ran\n");
  return status;
}
