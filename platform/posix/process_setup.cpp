// POSIX backend of OsSetUpProcess (platform/os.h). A file of its own, with nothing
// but the C library below it, so that the small tools can take it alone.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>

#include <cstdlib>

#include "platform/os.h"

namespace platform {

void OsSetUpProcess(bool automation) {
  umask(077);
  if (automation) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    return;
  }
  // The web engine reads these when its first web view is made.
  unsetenv("WEBKIT_INSPECTOR_SERVER");
  unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
}

}  // namespace platform
