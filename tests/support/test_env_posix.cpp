#include "tests/support/test_env.h"

#include <net/if.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

std::string MakeTemporaryFolder(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
  // mkdtemp replaces the six X's inside pattern, which then holds the folder's real name.
  return mkdtemp(pattern.data()) ? pattern : "";
}

void SetEnvironment(const std::string& name, const std::string& value) { setenv(name.c_str(), value.c_str(), 1); }
void UnsetEnvironment(const std::string& name) { unsetenv(name.c_str()); }

void UsePrivateFolders(const std::string& root) {
  SetEnvironment("XDG_CONFIG_HOME", root + "/config");
  SetEnvironment("XDG_DATA_HOME", root + "/data");
  SetEnvironment("QUORIN_MACHINE_HIVE", root + "/machine/HKEY_LOCAL_MACHINE.db");
  UnsetEnvironment("APPDATA");
  UnsetEnvironment("USERPROFILE");
}

// Nothing is deleted here: the store is empty only if the folder is.
bool UseFreshSettingsStore(const std::string& folder) {
  SetEnvironment("XDG_CONFIG_HOME", folder + "/config");
  SetEnvironment("QUORIN_MACHINE_HIVE", folder + "/machine/HKEY_LOCAL_MACHINE.db");
  return true;
}

bool MakeSettingsUnwritable(const std::string& folder) {
  std::error_code failed;
  std::filesystem::create_directories(folder + "/unwritable-config/quorin/HKEY_CURRENT_USER.db", failed);
  SetEnvironment("XDG_CONFIG_HOME", folder + "/unwritable-config");
  return !failed;
}

bool UseOwnLoopbackNetwork() {
  // Moves only the calling thread; threads started later inherit the new network, whose loopback
  // begins down.
  if (unshare(CLONE_NEWNET) != 0) return false;
  int control = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq loopback{};
  std::strcpy(loopback.ifr_name, "lo");
  loopback.ifr_flags = IFF_UP | IFF_LOOPBACK | IFF_RUNNING;
  bool up = control >= 0 && ioctl(control, SIOCSIFFLAGS, &loopback) == 0;
  if (control >= 0) close(control);
  return up;
}

StoreBehaviour SettingsStoreBehaviour() { return {}; }
