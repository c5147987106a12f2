// The single-instance guard. Main thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/os.h"

namespace shell {

// Ids of the user's running processes whose executable file name equals `fileName`
// (letter case ignored), this process included.
std::vector<uint32_t> SameNameProcesses(const std::string& fileName);
// The user's running copies of `fileName` (as SameNameProcesses counts them) with
// their start times, this process included.
std::vector<platform::OsProcess> RunningCopies(const std::string& fileName);
// Whether the copy `self` gives way: another of `copies` started before it (by start
// time, then process id for copies started at the same moment), so that of copies
// started together exactly one goes on. A `self` that is not in the list gives way
// to any other copy. Pure.
bool YieldsToEarlierCopy(const std::vector<platform::OsProcess>& copies, uint32_t self);
// The duplicate-execution box (right to left, warning icon).
void RefuseDuplicate();
// Ends the user's other running copies (those SameNameProcesses lists) with status
// 1; a copy that may not be ended is skipped.
void EndOtherCopies(const std::string& fileName);

}  // namespace shell
