// What a test program needs of its operating system beyond the platform headers:
// temporary folders and the environment. One implementation per platform
// (test_env_posix.cpp, test_env_win32.cpp), chosen by the build.
#pragma once

#include <string>

// A new, empty folder under the system's temporary folder whose name starts with
// `prefix`; "" when none could be made.
std::string MakeTemporaryFolder(const std::string& prefix);
// Sets or removes an environment variable of this process.
void SetEnvironment(const std::string& name, const std::string& value);
void UnsetEnvironment(const std::string& name);
// Points the settings, data and machine-hive places of the code under test into
// `root` (which holds the folders "config", "data" and "machine"), so that a test run
// never touches the user's own.
void UsePrivateFolders(const std::string& root);
// Gives the code under test a settings store without keys: on Linux empty hives in
// `folder`; on Windows (under Wine only: it deletes keys) the program's settings keys
// and the web view runtime's registration removed from the registry. False when that
// could not be done.
bool UseFreshSettingsStore(const std::string& folder);

// Makes every later settings write fail with a system error, as a broken settings
// place does: on Linux a folder where the user's hive file belongs (a settings folder
// under `folder`); on Windows (under Wine only) the program's settings key's parent
// made volatile, under which no lasting key can be made. False when that could not
// be done.
bool MakeSettingsUnwritable(const std::string& folder);

// Gives this process a network of its own with only its loopback up, where the
// system allows it (Linux, as root), so that no other program's listener holds a port
// that the code under test binds. Call it before any thread starts. False where it
// cannot be had; the system's network then stays.
bool UseOwnLoopbackNetwork();

// Where the settings store's answers are the system's own and the system differs.
struct StoreBehaviour {
  bool enumeratesInCreationOrder = true;  // Wine lists values by name instead
  bool refusesEmptyKeyPathPart = true;    // "a\\\\b" answers 161; Wine makes the key
};
StoreBehaviour SettingsStoreBehaviour();
