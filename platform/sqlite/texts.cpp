// Message texts, environment references and hive locations of the registry store.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "base/text.h"
#include "platform/regstore.h"
#include "platform/sqlite/hive.h"

// Serves the registry store with three lookups: the message text for a status code, the expansion
// of "%NAME%" references, and the database path for a root key. Expansion asks FindEnvironment for
// each name it cuts out, and the path lookup falls back on HomeFolder when the environment gives
// no usable folder. Nothing is cached: the process environment is read again at each call, so a
// changed variable shows in the next result.
extern char** environ;

namespace platform {

std::string RegStoreMessageText(int32_t code) {
  switch (code) {
    case RegSuccess: return "The operation completed successfully.\r\n";
    case RegErrorFileNotFound: return "The system cannot find the file specified.\r\n";
    case RegErrorPathNotFound: return "The system cannot find the path specified.\r\n";
    case RegErrorAccessDenied: return "Access is denied.\r\n";
    case RegErrorInvalidHandle: return "The handle is invalid.\r\n";
    case RegErrorNotEnoughMemory: return "Not enough memory resources are available to process this command.\r\n";
    case RegErrorSharingViolation:
      return "The process cannot access the file because it is being used by another process.\r\n";
    case RegErrorInvalidParameter: return "The parameter is incorrect.\r\n";
    case RegErrorDiskFull: return "There is not enough space on the disk.\r\n";
    case RegErrorBadPathname: return "The specified path is invalid.\r\n";
    case RegErrorMoreData: return "More data is available.\r\n";
    case RegErrorNoMoreItems: return "No more data is available.\r\n";
    case RegErrorBadDatabase: return "The configuration registry database is corrupt.\r\n";
    case RegErrorIoFailed:
      return "An I/O operation initiated by the registry failed unrecoverably. The registry could not read "
             "in, or write out, or flush, one of the files that contain the system's image of the "
             "registry.\r\n";
    case RegErrorKeyDeleted:
      return "Illegal operation attempted on a registry key that has been marked for deletion.\r\n";
    default: return "";
  }
}

namespace {

// An environment variable by name: the exact name first, then, as Windows compares
// variable names without regard to case, the first one that matches so.
bool FindEnvironment(const std::string& name, std::string& value) {
  // "%%" arrives here as an empty name; refusing it leaves both percent signs in the expanded
  // text.
  if (name.empty()) return false;
  if (const char* exact = getenv(name.c_str())) {
    value = exact;
    return true;
  }
  std::string wanted = base::AsciiUpper(name);
  for (char** entry = environ; entry && *entry; ++entry) {
    const char* equals = strchr(*entry, '=');
    // Equal lengths are required first, so PATH cannot match PATHEXT, and the view below stays
    // inside the entry.
    if (!equals || size_t(equals - *entry) != name.size()) continue;
    if (base::AsciiUpper(std::string_view(*entry, name.size())) == wanted) {
      value = equals + 1;
      return true;
    }
  }
  return false;
}

std::string HomeFolder() {
  const char* home = getenv("HOME");
  // An empty HOME counts as unset, and the user database is asked instead.
  if (home && *home) return home;
  struct passwd entry;
  struct passwd* found = nullptr;
  // pw_dir points into this buffer, so the folder must be copied into the returned string before
  // the function ends.
  char buffer[4096];
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return "";
}

}  // namespace

std::string RegStoreExpandEnvironment(const std::string& text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t open = text.find('%', i);
    if (open == std::string::npos) break;
    out.append(text, i, open - i);
    size_t close = text.find('%', open + 1);
    if (close == std::string::npos) {
      i = open;
      break;
    }
    std::string value;
    if (FindEnvironment(text.substr(open + 1, close - open - 1), value)) {
      out += value;
      // Scanning goes on after the closing "%", so a value that itself holds "%NAME%" is not
      // expanded again.
      i = close + 1;
    } else {
      // Unknown: the reference stays, and its closing "%" may open the next one.
      out.append(text, open, close - open);
      // With A unknown and B set to x, "%A%B%" first yields "%A"; the second "%" then opens "%B%",
      // and the result is "%Ax".
      i = close;
    }
  }
  // Copies what is left: the text after the last reference, or an unclosed "%" with all that
  // follows it.
  out.append(text, i, std::string::npos);
  return out;
}

void FillHivePath(uint32_t root, std::string& path) {
  path.clear();
  if (root == HKEY_CURRENT_USER_ID) {
    // XDG: a relative XDG_CONFIG_HOME is to be ignored.
    const char* config = getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') path.append(config);
    else path.append(HomeFolder()).append("/.config");
    path.append("/quorin/HKEY_CURRENT_USER.db");
  } else if (root == HKEY_LOCAL_MACHINE_ID) {
    const char* machine = getenv("QUORIN_MACHINE_HIVE");
    path.append(machine && *machine ? machine : "/etc/quorin/HKEY_LOCAL_MACHINE.db");
  }
}

std::string RegStoreHivePath(uint32_t root) {
  std::string path;
  FillHivePath(root, path);
  return path;
}

}  // namespace platform
