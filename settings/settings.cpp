#include "settings/settings.h"
std::string SettingsKeyPath() { return ""; }
std::string ReadSetting(const std::string&, const std::string&) { return ""; }
void WriteSetting(const std::string&, const std::string&, const std::string&) {}
void DeleteSetting(const std::string&) {}
void EnsureSettingsKey() {}
int ListSettings(std::vector<SettingEntry>& list, const std::string&) { list.clear(); return 0; }
std::string ReadSettingWithDefault(const std::string&, const std::string& d) { return d; }
std::string EncodePort(int32_t) { return ""; }
int64_t DecodePort(const std::string&) { return -1; }
