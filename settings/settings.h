// The application's named settings on top of the registry module.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The shared key of the developer values.
inline constexpr const char* SharedSettingsKey = "Software\\Quorin";

struct SettingEntry {
  std::string name;  // "(Default)" for the key's unnamed default value
  std::string value;
  std::string storedName;  // the name in the store ("" for the default value)
};

// "SOFTWARE\Quorin\" followed by the program name.
std::string SettingsKeyPath();
// keyPath "" means the per-program key.
std::string ReadSetting(const std::string& name, const std::string& keyPath = "");
// 0 when written, else the registry module's error code (callers may ignore it).
int32_t WriteSetting(const std::string& name, const std::string& value, const std::string& keyPath = "");
void DeleteSetting(const std::string& name);
void EnsureSettingsKey();
int ListSettings(std::vector<SettingEntry>& list, const std::string& keyPath = "");
std::string ReadSettingWithDefault(const std::string& name, const std::string& defaultValue);
// Base64 of the port's 4 little-endian bytes, with its "=" padding.
std::string EncodePort(int32_t port);
// The port in the text, or -1 when it does not decode to at least 4 bytes.
int64_t DecodePort(const std::string& text);
