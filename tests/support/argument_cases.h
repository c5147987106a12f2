// Argument texts as the switch window's "Run" builds them, and the arguments the new
// copy must get from each, on every platform (platform::ArgumentsOfText).
#pragma once

#include <string>
#include <vector>

struct ArgumentCase {
  std::string text;
  std::vector<std::string> arguments;
};

inline const std::vector<ArgumentCase>& ArgumentCases() {
  static const std::vector<ArgumentCase> cases = {
      {"logodelay 500", {"logodelay", "500"}},
      {"  setreg  a\tb  ", {"setreg", "a", "b"}},
      {"setreg Color \"Dark Red\"", {"setreg", "Color", "Dark Red"}},
      {"setreg 'Dark Red' \"\"", {"setreg", "Dark Red", ""}},
      {"setreg Folder C:\\Users\\me \"D:\\a b\"", {"setreg", "Folder", "C:\\Users\\me", "D:\\a b"}},
      {"setreg Folder \"C:\\a b\\\\\" x", {"setreg", "Folder", "C:\\a b\\\\", "x"}},  // backslashes before a quote
      {"setreg Name it's", {"setreg", "Name", "it's"}},  // a lone quote: split at blanks
      {"setreg Greeting \"سلام دنیا\"", {"setreg", "Greeting", "سلام دنیا"}},
      {"setreg Greeting سلام دنیا", {"setreg", "Greeting", "سلام", "دنیا"}},
      {"setreg Say 'he said \"hi\"'", {"setreg", "Say", "he said \"hi\""}},
      {"setreg A\"b c\"d e", {"setreg", "Ab cd", "e"}},
      {"setreg Tag #1 ", {"setreg", "Tag"}},  // a word-initial "#" begins a comment
      {"setreg Tag a#1", {"setreg", "Tag", "a#1"}},
      {"", {}},
      {"   ", {}},
  };
  return cases;
}
