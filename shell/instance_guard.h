// The single-instance guard.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Ids of the user's running processes whose executable file name equals `fileName`
// (letter case ignored), this process included.
std::vector<uint32_t> SameNameProcesses(const std::string& fileName);
void RefuseDuplicate();
// Ends the user's other running copies (those SameNameProcesses lists).
void EndOtherCopies(const std::string& fileName);
