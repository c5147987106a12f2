// The single-instance guard: the running copies of this executable, the refusal of
// a second copy and the end of the others.
#include "shell/instance_guard.h"

#include "base/text.h"
#include "platform/os.h"
#include "platform/window.h"

// The same program is the same executable file name, whatever its folder, letter
// case ignored.
std::vector<uint32_t> SameNameProcesses(const std::string& fileName) {
  std::vector<uint32_t> ids;
  std::string wanted = AsciiUpper(fileName);
  for (const OsProcess& process : OsListProcesses())
    if (AsciiUpper(process.fileName) == wanted) ids.push_back(process.id);
  return ids;
}

void RefuseDuplicate() {
  // The Persian words keep their zero-width non-joiners.
  ShowMessageBox("⚠️ اجرای تکراری Duplicate execution error",
                 "🔴 یک نسخه از این برنامه هم‌اکنون در حافظه فعال است.\r\n🖥️ برای اجرای مجدد، ابتدا نسخه‌ی در حال اجرا را ببندید.\r\n✅ سپس دوباره تلاش کنید.",
                 BoxWarningIcon | BoxRightToLeft);
}

// A copy that may not be ended (another user's, say) is skipped without a word.
void EndOtherCopies(const std::string& fileName) {
  uint32_t self = OsCurrentProcessId();
  for (uint32_t id : SameNameProcesses(fileName))
    if (id != self) OsTerminateProcess(id, 1);
}
