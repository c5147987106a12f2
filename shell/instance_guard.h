// The single-instance guard. Main thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace shell {

// Ids of the user's running processes whose executable file name equals `fileName`
// (letter case ignored), this process included.
std::vector<uint32_t> SameNameProcesses(const std::string& fileName);
// The duplicate-execution box (right to left, warning icon).
void RefuseDuplicate();
// Ends the user's other running copies (those SameNameProcesses lists) with status
// 1; a copy that may not be ended is skipped.
void EndOtherCopies(const std::string& fileName);

}  // namespace shell
