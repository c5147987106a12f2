// quorin-reg: looks into (and edits) the registry hives from the shell.
//
//   quorin-reg query  <key> [/s] [/v name]    values with type and text; /s: subkeys too
//   quorin-reg query  <key> /json             the key's values as one JSON object of
//                                             name: text ({} when the key is missing;
//                                             an error and status 1 when the hive
//                                             cannot be read)
//   quorin-reg add    <key> [/v name] [/t type] [/d data]
//   quorin-reg delete <key> /v name
//   quorin-reg where  <root>                  the hive file
//
// <key> is a root (HKEY_CURRENT_USER or HKCU, HKEY_LOCAL_MACHINE or HKLM, ...)
// followed by "\" and the key path; /v "" names the unnamed default value. Types:
// REG_SZ (default), REG_EXPAND_SZ, REG_MULTI_SZ (lines split at "\0" in the data),
// REG_DWORD, REG_QWORD, REG_BINARY (hex digit pairs). "add" may write the machine
// hive too: this tool is how a system hive is prepared. "query" only reads: a
// damaged hive is reported, never moved aside.
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "platform/os.h"
#include "platform/regstore.h"
#include "settings/registry.h"
#include "tools/registry_records.h"

namespace {

// Parses one command line, turns its key text into a root and a path, and runs a registry query,
// write, delete or hive lookup. main reads the key first, then the options, and hands the KeyName
// to Query, QueryJson, Add or Delete. These go through the settings registry functions, and
// straight to the platform store for listing subkeys and for allowing machine writes. Results go
// to standard output and errors to standard error. The exit status is 0 when done, 1 when the
// command itself failed and 2 when the command line was not understood.
const std::map<std::string, std::string> ShortRoots = {
    {"HKCR", "HKEY_CLASSES_ROOT"}, {"HKCU", "HKEY_CURRENT_USER"}, {"HKLM", "HKEY_LOCAL_MACHINE"},
    {"HKU", "HKEY_USERS"},         {"HKCC", "HKEY_CURRENT_CONFIG"},
};

// Read in both directions: TypeName looks a code up, Add searches for a name. Add compares against
// the upper-cased /t text, so the names here must stay upper case.
const std::map<uint32_t, std::string> TypeNames = {
    {settings::REG_NONE_TYPE, "REG_NONE"},   {settings::REG_SZ_TYPE, "REG_SZ"},         {settings::REG_EXPAND_SZ_TYPE, "REG_EXPAND_SZ"},
    {settings::REG_BINARY_TYPE, "REG_BINARY"}, {settings::REG_DWORD_TYPE, "REG_DWORD"}, {settings::REG_MULTI_SZ_TYPE, "REG_MULTI_SZ"},
    {settings::REG_QWORD_TYPE, "REG_QWORD"},
};

struct KeyName {
  uint32_t root = 0;
  std::string rootName;
  std::string path;
};

// Brings the root to its long upper-case form before splitting, so "hkcu\Software\X" becomes root
// name HKEY_CURRENT_USER and path "Software\X". Only the root changes case; the path stays as
// typed. A root alone, with no backslash, gives an empty path. `key` is filled only on success.
bool ParseKey(const std::string& text, KeyName& key) {
  std::string full = text;
  size_t slash = full.find('\\');
  std::string first = full.substr(0, slash);
  auto shortRoot = ShortRoots.find(base::AsciiUpper(first));
  if (shortRoot != ShortRoots.end()) first = shortRoot->second;
  else first = base::AsciiUpper(first);
  full = first + "\\" + (slash == std::string::npos ? "" : full.substr(slash + 1));
  settings::RegistryPath split = settings::SplitRegistryPath(full);
  if (split.root == 0 || full.rfind(first + "\\", 0) != 0) return false;
  key.root = split.root;
  key.rootName = first;
  key.path = full.substr(first.size() + 1);
  return true;
}

// A code outside the table still prints, as its decimal number: 77 gives "REG_77".
std::string TypeName(uint32_t type) {
  auto name = TypeNames.find(type);
  return name != TypeNames.end() ? name->second : "REG_" + std::to_string(type);
}

std::string Shown(const std::string& path) { return path.empty() ? "" : "\\" + path; }

// A value that cannot be read is left out without a message, so the rest of the listing goes on.
// Line breaks in multi-string text are shown as "\0", the same form that Add takes, which keeps
// each value on one line.
void PrintValue(const KeyName& key, const std::string& name) {
  settings::RegistryResult read = settings::RegistryRead(key.root, key.path, name, 0);
  if (!read.ok()) return;
  std::string text = read.type == settings::REG_MULTI_SZ_TYPE ? base::ReplaceAll(read.text, "\n", "\\0") : read.text;
  std::printf("    %s    %s    %s\n", name.empty() ? "(Default)" : name.c_str(), TypeName(read.type).c_str(),
              text.c_str());
}

// Texts that are no UTF-8 come out with U+FFFD in place of the faulty bytes. A key
// that does not exist has no values; a store that cannot be read is an error.
int QueryJson(const KeyName& key) {
  nlohmann::ordered_json values = nlohmann::ordered_json::object();
  settings::RegValue record;
  int count = tools::RegistryCountValues(key.root, key.path, 0, &record);
  if (record.errorCode != 0 && record.errorCode != platform::RegErrorFileNotFound) {
    std::fprintf(stderr, "ERROR: %s", record.errorText.c_str());
    return 1;
  }
  for (int i = 0; record.errorCode == 0 && i < count; ++i) {
    std::string name = tools::RegistryValueName(key.root, key.path, i, 0, &record);
    if (record.errorCode != 0) {
      record.errorCode = 0;
      continue;
    }
    settings::RegValue read;
    std::string text = tools::RegistryReadValue(key.root, key.path, name, 0, &read, 0);
    if (read.errorCode == 0) values[name] = text;
  }
  std::printf("%s\n", values.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
  return 0;
}

// Prints the key, its values, then its subkeys. `onlyValue` null means every value; a pointer to
// an empty name means just the unnamed one. Names are matched without regard to ASCII case. When
// no name matches, the key line still appears and the status is 0.
int Query(const KeyName& key, bool subKeys, const std::string* onlyValue) {
  settings::RegistryResult counted = settings::RegistryCount(key.root, key.path, 0);
  if (!counted.ok()) {
    std::fprintf(stderr, "ERROR: %s", counted.errorText.c_str());
    return 1;
  }
  std::printf("%s%s\n", key.rootName.c_str(), Shown(key.path).c_str());
  for (uint32_t i = 0; i < counted.count; ++i) {
    settings::RegistryResult named = settings::RegistryNameAt(key.root, key.path, int(i), 0);
    if (named.ok() && (!onlyValue || base::AsciiUpper(*onlyValue) == base::AsciiUpper(named.text))) PrintValue(key, named.text);
  }
  std::printf("\n");
  // The child names are collected first and the handle goes out of scope before the recursion, so
  // no level keeps its key open while deeper ones are printed.
  std::vector<std::string> children;
  {
    platform::ScopedKey handle;
    // The values are already printed here, so a key that cannot be opened for listing just ends
    // without subkeys.
    if (platform::RegStoreOpenKey(key.root, key.path, platform::RegAccessRead, handle.Receive()) != 0) return 0;
    std::string child;
    for (uint32_t i = 0; platform::RegStoreEnumKey(handle.get(), i, &child) == 0; ++i) children.push_back(child);
  }
  for (const std::string& name : children) {
    KeyName sub = key;
    sub.path = key.path.empty() ? name : key.path + "\\" + name;
    // The status of a subkey is dropped: one that fails prints its error, its siblings still
    // follow and the result stays 0.
    if (subKeys) Query(sub, true, onlyValue);
    else std::printf("%s%s\n", sub.rootName.c_str(), Shown(sub.path).c_str());
  }
  return 0;
}

// Commas, blanks and "$" are separators and are dropped before pairing: "0a,1B $ff" becomes
// "0a1Bff" and gives 10, 27, 255. An odd number of digits is refused, and empty text gives no
// bytes and succeeds. Bytes are appended, so the caller passes an empty vector.
bool HexBytes(const std::string& text, std::vector<uint8_t>& bytes) {
  std::string digits;
  for (char c : text)
    if (c != ',' && c != ' ' && c != '$') digits += c;
  if (digits.size() % 2) return false;
  for (size_t i = 0; i < digits.size(); i += 2) {
    unsigned value = 0;
    if (std::sscanf(digits.substr(i, 2).c_str(), "%2x", &value) != 1) return false;
    bytes.push_back(uint8_t(value));
  }
  return true;
}

// A damaged hive that this write set aside, named on standard error.
void TellAboutSetAsideHive() {
  std::string kept = platform::RegStoreTakeSetAsideFile();
  if (!kept.empty()) std::fprintf(stderr, "WARNING: the damaged hive was kept as %s\n", kept.c_str());
}

int Add(const KeyName& key, const std::string& name, const std::string& typeName, const std::string& data) {
  int type = -1;
  for (const auto& [code, known] : TypeNames)
    if (known == base::AsciiUpper(typeName)) type = int(code);
  if (type < 0) {
    std::fprintf(stderr, "ERROR: unknown type %s\n", typeName.c_str());
    return 1;
  }
  if (key.root == settings::HKEY_LOCAL_MACHINE_ID) platform::RegStoreAllowMachineWrites(true);
  settings::RegValue record;
  std::string text = type == settings::REG_MULTI_SZ_TYPE ? base::ReplaceAll(data, "\\0", "\n") : data;
  if (type == settings::REG_BINARY_TYPE) {
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    if (!HexBytes(data, *bytes)) {
      std::fprintf(stderr, "ERROR: binary data is pairs of hexadecimal digits\n");
      return 1;
    }
    record.binaryData = bytes;
    record.dataSize = int32_t(bytes->size());
  }
  settings::RegistryResult written = settings::RegistryWrite(key.root, key.path, name, text, type, 0, &record);
  TellAboutSetAsideHive();
  if (!written.ok()) {
    std::fprintf(stderr, "ERROR: %s", written.errorText.c_str());
    return 1;
  }
  return 0;
}

int Delete(const KeyName& key, const std::string& name) {
  if (key.root == settings::HKEY_LOCAL_MACHINE_ID) platform::RegStoreAllowMachineWrites(true);
  settings::RegistryResult deleted = settings::RegistryDelete(key.root, key.path, name, 0);
  TellAboutSetAsideHive();
  if (!deleted.ok()) {
    std::fprintf(stderr, "ERROR: %s", deleted.errorText.c_str());
    return 1;
  }
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: quorin-reg query <key> [/s] [/v name] | query <key> /json\n"
               "       quorin-reg add <key> [/v name] [/t type] [/d data]\n"
               "       quorin-reg delete <key> /v name\n"
               "       quorin-reg where <root>\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // The hives it makes are the user's alone, as the program's own are.
  platform::OsSetUpProcess(false);
  if (argc < 3) return Usage();
  std::string command = base::AsciiLower(argv[1]);
  KeyName key;
  if (!ParseKey(argv[2], key)) {
    std::fprintf(stderr, "ERROR: not a registry key: %s\n", argv[2]);
    return 2;
  }
  bool subKeys = false, hasName = false, json = false;
  std::string name, type = "REG_SZ", data;
  for (int i = 3; i < argc; ++i) {
    std::string option = base::AsciiLower(argv[i]);
    bool hasArgument = i + 1 < argc;
    if (option == "/s") subKeys = true;
    else if (option == "/json") json = true;
    else if (option == "/v" && hasArgument) hasName = true, name = argv[++i];
    else if (option == "/ve") hasName = true, name.clear();
    else if (option == "/t" && hasArgument) type = argv[++i];
    else if (option == "/d" && hasArgument) data = argv[++i];
    else return Usage();
  }
  // Looking never moves or changes the user's file, a damaged one included.
  if (command == "query" || command == "where") platform::RegStoreOpenUserHiveReadOnly(true);
  if (command == "query" && json) return subKeys || hasName ? Usage() : QueryJson(key);
  if (command == "query") return Query(key, subKeys, hasName ? &name : nullptr);
  if (command == "add") return Add(key, name, type, data);
  if (command == "delete" && hasName) return Delete(key, name);
  if (command == "where") {
    std::string path = platform::RegStoreHivePath(key.root);
    if (path.empty()) return 1;
    std::printf("%s\n", path.c_str());
    return 0;
  }
  return Usage();
}
