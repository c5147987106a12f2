// Argument texts (the switch window's "Run", the settings window's restart) turned
// into a program's arguments the same way on every platform, and each argument
// written for a Windows command line. Pure; any thread.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The arguments of a text by the shell's rules: blanks separate; text in single or
// double quotes stays together (quotes removed, "" an empty argument); a backslash
// is a plain character (folder paths); a "#" that begins a word begins a comment to
// the line's end. A text those rules cannot take (a lone quote) is split at blanks.
std::vector<std::string> ArgumentsOfText(const std::string& text);

// One argument as a Windows program's start-up code reads it back exactly: quoted
// when empty or holding blanks or quotes, with backslashes before a quote doubled.
std::string WindowsCommandLineArgument(const std::string& argument);

}  // namespace platform
