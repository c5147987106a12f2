#include "tests/support/test_env.h"

#include <stdlib.h>

#include <filesystem>

std::string MakeTemporaryFolder(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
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

bool UseFreshSettingsStore(const std::string& folder) {
  SetEnvironment("XDG_CONFIG_HOME", folder + "/config");
  SetEnvironment("QUORIN_MACHINE_HIVE", folder + "/machine/HKEY_LOCAL_MACHINE.db");
  return true;
}

StoreBehaviour SettingsStoreBehaviour() { return {}; }
