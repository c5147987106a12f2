// The application's named settings: text values under the per-program key (or a
// key the caller names) of HKEY_CURRENT_USER, on the registry module.
#include "settings/settings.h"

#include "base/messages.h"
#include "base/text.h"
#include "platform/os.h"
#include "platform/regstore.h"
#include "settings/registry.h"

namespace settings {

namespace {

// The view for single settings; listing uses the 64-bit view. Both reach the same
// key, as the Software key of the current user is shared between the views.
constexpr int SingleSettingView = 0;
constexpr int ListingView = 1;

// Set once by start-up before any other thread runs; read-only afterwards.
std::string programName;
std::string programKeyPath;  // SettingsKeyPath() of a named program, made once

std::string ProgramName() {
  if (!programName.empty()) return programName;
  // Before start-up has named the program: the same name, from the executable.
  return ProgramNameOf(base::FileNameOf(platform::OsExecutablePath()));
}

// `keyPath`, or for "" the per-program key (made in `made` when the program is not named).
const std::string& KeyOrProgramKey(const std::string& keyPath, std::string& made) {
  if (!keyPath.empty()) return keyPath;
  if (!programKeyPath.empty()) return programKeyPath;
  made = SettingsKeyPath();
  return made;
}

}  // namespace

std::string ProgramNameOf(const std::string& fileName) {
  size_t dot = fileName.rfind('.');
  return dot == std::string::npos || dot == 0 ? fileName : fileName.substr(0, dot);
}

void SetSettingsProgramName(const std::string& name) {
  programName = name;
  programKeyPath = name.empty() ? "" : SettingsKeyPath();
}

std::string SettingsKeyPath() { return "SOFTWARE\\Quorin\\" + ProgramName(); }

std::string ReadSetting(const std::string& name, const std::string& keyPath) {
  std::string made;
  return RegistryRead(HKEY_CURRENT_USER_ID, KeyOrProgramKey(keyPath, made), name, SingleSettingView).text;
}

int32_t WriteSetting(const std::string& name, const std::string& value, const std::string& keyPath) {
  if (int32_t failure = EnsureSettingsKey()) return failure;
  std::string made;
  return RegistryWrite(HKEY_CURRENT_USER_ID, KeyOrProgramKey(keyPath, made), name, value, REG_SZ_TYPE,
                       SingleSettingView)
      .code;
}

int32_t DeleteSetting(const std::string& name) {
  if (int32_t failure = EnsureSettingsKey()) return failure;
  int32_t code = RegistryDelete(HKEY_CURRENT_USER_ID, SettingsKeyPath(), name, SingleSettingView).code;
  return code == platform::RegErrorFileNotFound ? 0 : code;
}

int32_t EnsureSettingsKey() { return RegistryCreate(HKEY_CURRENT_USER_ID, SettingsKeyPath(), SingleSettingView).code; }

int ListSettings(std::vector<SettingEntry>& list, const std::string& keyPath, int32_t* failure) {
  list.clear();
  std::string made;
  const std::string& path = KeyOrProgramKey(keyPath, made);
  RegistryResult counted = RegistryCount(HKEY_CURRENT_USER_ID, path, ListingView);
  if (failure) *failure = counted.code == platform::RegErrorFileNotFound ? 0 : counted.code;
  if (!counted.ok()) return 0;
  for (uint32_t index = 0; index < counted.count; ++index) {
    RegistryResult named = RegistryNameAt(HKEY_CURRENT_USER_ID, path, int(index), ListingView);
    // A value that another copy deleted meanwhile is not listed (nor mistaken for
    // the default value).
    if (!named.ok()) continue;
    const std::string& name = named.text;
    SettingEntry entry;
    entry.name = name.empty() ? "(Default)" : name;
    entry.storedName = name;
    entry.value = RegistryRead(HKEY_CURRENT_USER_ID, path, name, ListingView).text;
    list.push_back(std::move(entry));
  }
  return int(list.size());
}

std::string ReadSettingWithDefault(const std::string& name, const std::string& defaultValue) {
  EnsureSettingsKey();
  std::string value = ReadSetting(name);
  if (!value.empty()) return value;
  // A default that could not be stored still holds for this run.
  if (WriteSetting(name, defaultValue) != 0) return defaultValue;
  return ReadSetting(name);
}

std::string SettingsPlace() {
  std::string file = platform::RegStoreHivePath(HKEY_CURRENT_USER_ID);
  return file.empty() ? "HKEY_CURRENT_USER\\" + SettingsKeyPath() : file;
}

std::string SettingsErrorText(int32_t code) {
  std::string text = RegistryCodeText(code);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text.empty() ? "Error " + std::to_string(code) : text;
}

std::string TakeSetAsideSettingsFile() { return platform::RegStoreTakeSetAsideFile(); }

std::string SettingsWriteFailureText(int32_t code) {
  return base::SettingNotSavedText + SettingsErrorText(code) + base::SettingsPlaceText + SettingsPlace();
}

std::string SettingsReadFailureText(int32_t code) {
  return base::SettingsUnreadableText + SettingsErrorText(code) + base::SettingsPlaceText + SettingsPlace() +
         base::SettingsUnreadableAdvice;
}

std::string SetAsideSettingsText(const std::string& keptFile) {
  return base::SettingsSetAsideText + keptFile + base::SettingsSetAsideTail;
}

std::string EncodePort(int32_t port) {
  uint32_t bits = uint32_t(port);
  uint8_t bytes[4] = {uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16), uint8_t(bits >> 24)};
  return base::Base64Encode(bytes, sizeof bytes);
}

int64_t DecodePort(const std::string& text) {
  // The bytes that decode before any fault count, as far as the 1024-byte buffer.
  std::vector<uint8_t> bytes;
  base::Base64Decode(text, bytes);
  if (bytes.size() > 1024) bytes.resize(1024);
  if (bytes.size() < 4) return -1;
  uint32_t bits = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
  return int32_t(bits);
}

}  // namespace settings
