// The application's named settings on top of the registry module: text values under
// the per-program key "SOFTWARE\Quorin\<program>" of HKEY_CURRENT_USER.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace settings {

// The shared key of the developer values.
inline constexpr const char* SharedSettingsKey = "Software\\Quorin";

struct SettingEntry {
  std::string name;  // "(Default)" for the key's unnamed default value
  std::string value;
  std::string storedName;  // the name in the store ("" for the default value)
};

// The program name of an executable file name: the name without its last extension
// (a leading "." is no extension). Pure.
std::string ProgramNameOf(const std::string& fileName);
// Names the program whose key the settings use; "" goes back to the name of the
// running executable. Start-up, before other threads run.
void SetSettingsProgramName(const std::string& name);
// "SOFTWARE\Quorin\" followed by the program name. Any thread.
std::string SettingsKeyPath();
// The text of a value under the per-program key (keyPath "") or the named key of
// HKEY_CURRENT_USER; "" when it or its key is missing or cannot be read. Main thread.
std::string ReadSetting(const std::string& name, const std::string& keyPath = "");
// Stores a text value (REG_SZ) under the per-program key (keyPath "") or the named
// key, making sure the per-program key exists. Returns 0 when written, else the
// registry module's error code (callers may ignore it). Main thread.
int32_t WriteSetting(const std::string& name, const std::string& value, const std::string& keyPath = "");
// Deletes a value of the per-program key by its stored name; a missing one is no
// fault. Returns 0 when it is gone, else the registry module's error code. Main thread.
int32_t DeleteSetting(const std::string& name);
// Creates the per-program key when it does not exist; 0, or the registry module's
// error code. Main thread.
int32_t EnsureSettingsKey();
// Fills `list` with the values of the per-program (or named) key in creation order;
// returns their number, 0 when the key cannot be read. `failure` (when given)
// receives 0, or the error code when the key is there but cannot be read (a key
// that does not exist is no failure: it has no values). Main thread.
int ListSettings(std::vector<SettingEntry>& list, const std::string& keyPath = "", int32_t* failure = nullptr);
// The value of `name`; when it is empty or missing, stores `defaultValue` and returns
// what the store then holds (`defaultValue` itself when it could not be stored).
// Main thread.
std::string ReadSettingWithDefault(const std::string& name, const std::string& defaultValue);
// Where the settings are kept, for the user's eyes: the store's file, or the
// registry key where the system keeps the file itself. Any thread.
std::string SettingsPlace();
// The system's text for a registry module error code, without its line end. Any thread.
std::string SettingsErrorText(int32_t code);
// The file under which damaged settings were kept when they were set aside and
// fresh ones started, since the last call; "" when none were. Any thread.
std::string TakeSetAsideSettingsFile();
// What the user is told when a setting could not be written (the system's text and
// the place), when the stored settings cannot be read, and when damaged settings
// were kept aside under `keptFile`. Any thread.
std::string SettingsWriteFailureText(int32_t code);
std::string SettingsReadFailureText(int32_t code);
std::string SetAsideSettingsText(const std::string& keptFile);
// Base64 of the port's 4 little-endian bytes, with its "=" padding. Pure.
std::string EncodePort(int32_t port);
// The port in the text, or -1 when it does not decode to at least 4 bytes. Pure.
int64_t DecodePort(const std::string& text);

}  // namespace settings
