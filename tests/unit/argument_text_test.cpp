#include <gtest/gtest.h>

#include "platform/common/argument_text.h"
#include "tests/support/argument_cases.h"

TEST(ArgumentText, SplitLikeTheLinuxProgram) {
  for (const ArgumentCase& c : ArgumentCases()) EXPECT_EQ(platform::ArgumentsOfText(c.text), c.arguments) << c.text;
}

TEST(ArgumentText, WindowsQuoting) {
  struct Case {
    std::string argument, written;
  } cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"a b", "\"a b\""},
      {"سلام دنیا", "\"سلام دنیا\""},
      {"C:\\Users\\me", "C:\\Users\\me"},  // backslashes alone stay as they are
      {"C:\\a b\\", "\"C:\\a b\\\\\""},    // a trailing backslash before the closing quote doubles
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::WindowsCommandLineArgument(c.argument), c.written) << c.argument;
}
