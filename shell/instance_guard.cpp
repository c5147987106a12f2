// The single-instance guard: the running copies of this executable, the refusal of
// a second copy and the end of the others.
#include "shell/instance_guard.h"

#include "base/messages.h"
#include "platform/os.h"
#include "platform/window.h"

namespace shell {

namespace {
// The same program is the same executable file name, whatever its folder, letter
// case ignored. Only the user's own running copies count: another user's copy is
// none of ours, and an ended one waiting for its parent no longer runs.
std::vector<platform::OsProcess> SameNameCopies(const std::string& fileName) {
  std::vector<platform::OsProcess> copies;
  if (fileName.empty()) return copies;  // no name: no copies, where the listing would give every process
  for (const platform::OsProcess& process : platform::OsListProcesses(nullptr, fileName))
    if (process.sameUser) copies.push_back(process);
  return copies;
}
}  // namespace

std::vector<uint32_t> SameNameProcesses(const std::string& fileName) {
  std::vector<uint32_t> ids;
  for (const platform::OsProcess& process : SameNameCopies(fileName)) ids.push_back(process.id);
  return ids;
}

std::vector<platform::OsProcess> RunningCopies(const std::string& fileName) { return SameNameCopies(fileName); }

// Copies that each count the other would both refuse: the one that started first
// stays. Every copy orders the same list the same way, so they agree.
bool YieldsToEarlierCopy(const std::vector<platform::OsProcess>& copies, uint32_t self) {
  const platform::OsProcess* own = nullptr;
  for (const platform::OsProcess& copy : copies)
    if (copy.id == self) own = &copy;
  for (const platform::OsProcess& copy : copies) {
    if (copy.id == self) continue;
    if (!own) return true;
    if (copy.startTime < own->startTime || (copy.startTime == own->startTime && copy.id < own->id)) return true;
  }
  return false;
}

void RefuseDuplicate() {
  platform::ShowMessageBox(base::DuplicateRunTitle, base::DuplicateRunText,
                           platform::BoxWarningIcon | platform::BoxRightToLeft);
}

// A copy that may not be ended is skipped without a word. The start time keeps a
// process that got the id of a copy that ended meanwhile from being ended.
void EndOtherCopies(const std::string& fileName) {
  uint32_t self = platform::OsCurrentProcessId();
  for (const platform::OsProcess& copy : SameNameCopies(fileName))
    if (copy.id != self) platform::OsTerminateProcess(copy.id, 1, copy.startTime);
}

}  // namespace shell
