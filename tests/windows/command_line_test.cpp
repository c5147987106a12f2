// The command line that starts a new copy, read back by the system's own parser: the
// new copy gets exactly the arguments the Linux program would give it.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include "platform/common/argument_text.h"
#include "platform/win32/wide.h"
#include "tests/support/argument_cases.h"

namespace {
std::vector<std::string> SystemArguments(const std::string& commandLine) {
  int count = 0;
  wchar_t** parsed = CommandLineToArgvW(platform::Wide(commandLine).c_str(), &count);
  std::vector<std::string> arguments;
  for (int i = 1; parsed && i < count; ++i) arguments.push_back(platform::Narrow(parsed[i], wcslen(parsed[i])));
  LocalFree(parsed);
  return arguments;
}
}  // namespace

TEST(CommandLine, TheNewCopyReadsTheSameArguments) {
  for (const ArgumentCase& c : ArgumentCases()) {
    std::string commandLine = "\"C:\\Program Files\\Quorin\\quorin.exe\"";
    for (const std::string& argument : platform::ArgumentsOfText(c.text))
      commandLine += " " + platform::WindowsCommandLineArgument(argument);
    EXPECT_EQ(SystemArguments(commandLine), c.arguments) << c.text << " -> " << commandLine;
  }
}
