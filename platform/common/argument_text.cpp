/*
 * Splits an argument text into pieces and, separately, quotes one argument for a Windows command
 * line. ArgumentsOfText tries the quote-aware splitter first and falls back to plain splitting
 * when a quote stays open.
 */
#include "platform/common/argument_text.h"

namespace platform {

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::vector<std::string> SplitAtBlanks(const std::string& text) {
  std::vector<std::string> pieces;
  std::string piece;
  for (char c : text) {
    if (c == ' ' || c == '\t') {
      if (!piece.empty()) pieces.push_back(piece);
      piece.clear();
    } else {
      piece += c;
    }
  }
  if (!piece.empty()) pieces.push_back(piece);
  return pieces;
}

// False when a quote is left open.
bool SplitByShellRules(const std::string& text, std::vector<std::string>& pieces) {
  std::string piece;
  // Set apart from piece being empty, so that "" still yields an empty argument.
  bool inWord = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (IsBlank(c)) {
      if (inWord) pieces.push_back(piece);
      piece.clear();
      inWord = false;
    } else if (c == '#' && !inWord) {
      while (i + 1 < text.size() && text[i + 1] != '\n') ++i;
    } else if (c == '\'' || c == '"') {
      size_t end = text.find(c, i + 1);
      if (end == std::string::npos) return false;
      // Quoted text joins what touches it: a"b c"d gives the single argument ab cd.
      piece += text.substr(i + 1, end - i - 1);
      inWord = true;
      i = end;
    } else {
      piece += c;
      inWord = true;
    }
  }
  if (inWord) pieces.push_back(piece);
  return true;
}
}  // namespace

std::vector<std::string> ArgumentsOfText(const std::string& text) {
  std::vector<std::string> pieces;
  // Pieces gathered before the open quote are dropped and the whole text is split again: it's here
  // gives it's and here.
  if (!SplitByShellRules(text, pieces)) return SplitAtBlanks(text);
  return pieces;
}

std::string WindowsCommandLineArgument(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) return argument;
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count double only before a quote: the quote itself is escaped too.
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, '\\');  // before the closing quote
  return quoted + "\"";
}

}  // namespace platform
