// The registry module: keys and typed values converted to and from text.
//
// Two forms of each operation. The result forms (RegistryRead, RegistryWrite, ...)
// answer a RegistryResult and touch no module state: any thread may call them, as
// the store guards itself. The record forms (RegistryReadValue, ...) keep the
// module's classic contract: an optional RegValue record, the module's last error
// (RegistryLastErrorText), results 0 / "" on failure; main thread only, because the
// last error is unguarded module state. Every operation opens the key it needs and
// closes it again before it returns. Nothing here throws.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace settings {

// The registry's roots.
enum RegistryRoot : uint32_t {
  HKEY_CLASSES_ROOT_ID = 0x80000000u,
  HKEY_CURRENT_USER_ID = 0x80000001u,
  HKEY_LOCAL_MACHINE_ID = 0x80000002u,
  HKEY_USERS_ID = 0x80000003u,
  HKEY_PERFORMANCE_DATA_ID = 0x80000004u,
  HKEY_CURRENT_CONFIG_ID = 0x80000005u,
  HKEY_DYN_DATA_ID = 0x80000006u,
};

// Value types.
enum RegistryType : uint32_t {
  REG_NONE_TYPE = 0,
  REG_SZ_TYPE = 1,
  REG_EXPAND_SZ_TYPE = 2,
  REG_BINARY_TYPE = 3,
  REG_DWORD_TYPE = 4,
  REG_MULTI_SZ_TYPE = 7,
  REG_QWORD_TYPE = 11,
};

// The module's own error codes (texts "Error: Can't allocate memory", "Error: No
// Pointer to BINARY defined!", "Error: Required *Ret.RegValue parameter not found!").
enum RegistryError : int32_t {
  RegistryCantAllocate = -1,
  RegistryNoBinaryData = -2,
  RegistryNoRecord = -3,
};

struct RegValue {
  uint32_t valueType = 0;
  int32_t dataSize = 0;
  int32_t errorCode = 0;
  std::string errorText;
  int32_t dwordValue = 0;
  int64_t qwordValue = 0;
  std::shared_ptr<std::vector<uint8_t>> binaryData;  // carries its own size
  std::string textValue;
};

// The outcome of one operation of the result form.
struct RegistryResult {
  int32_t code = 0;       // 0, a store error (2 missing, 5 denied, 259 no more items, ...) or -1, -2, -3
  std::string errorText;  // the system's (or the module's) text for a non-zero code
  uint32_t type = 0;      // read: the value's registry type
  std::shared_ptr<std::vector<uint8_t>> data;  // read: the value's bytes as stored (null when empty)
  std::string text;       // read: the value as text; value name: the name
  uint32_t count = 0;     // counts: the number; write: the disposition (1 created, 2 existed)
  bool ok() const { return code == 0; }
};

// Result forms; any thread.
// Reads a value as text by its type (dwordStyle 0 decimal, 1 "dword:" padded); code 2 when missing.
RegistryResult RegistryRead(uint32_t root, const std::string& keyPath, const std::string& valueName, int view,
                            int dwordStyle = 0);
// Writes valueText as valueType, creating the key path; a binary write takes
// binaryInput's binaryData and dataSize (-3 without it, -2 without data); count = disposition.
RegistryResult RegistryWrite(uint32_t root, const std::string& keyPath, const std::string& valueName,
                             const std::string& valueText, int valueType, int view,
                             const RegValue* binaryInput = nullptr);
// Creates the key and every missing key on its path.
RegistryResult RegistryCreate(uint32_t root, const std::string& keyPath, int view);
// Deletes a value of an existing key; code 2 when the key or value is missing.
RegistryResult RegistryDelete(uint32_t root, const std::string& keyPath, const std::string& valueName, int view);
// count = the key's values (or, with subKeys, its subkeys).
RegistryResult RegistryCount(uint32_t root, const std::string& keyPath, int view, bool subKeys = false);
// text = the name of the value at index (creation order); 259 past the last.
RegistryResult RegistryNameAt(uint32_t root, const std::string& keyPath, int index, int view);

// Record forms; main thread only. Each resets the record (a binary write keeps its
// input), fills it and the last error, and answers as documented per line.
// The value as text; "" on any failure.
std::string RegistryReadValue(uint32_t root, const std::string& keyPath, const std::string& valueName,
                              int view, RegValue* result, int dwordStyle = 0);
// 1 key created, 2 key existed; 0 on failure.
int RegistryWriteValue(uint32_t root, const std::string& keyPath, const std::string& valueName,
                       const std::string& valueText, int valueType, int view, RegValue* result);
// Failures only through the record and the last error.
void RegistryCreateKey(uint32_t root, const std::string& keyPath, int view, RegValue* result);
// 1 deleted; 0 on failure.
int RegistryDeleteValue(uint32_t root, const std::string& keyPath, const std::string& valueName, int view,
                        RegValue* result);
// The number of values; 0 on failure.
int RegistryCountValues(uint32_t root, const std::string& keyPath, int view, RegValue* result);
// The name at index; "" on failure and for the unnamed default value.
std::string RegistryValueName(uint32_t root, const std::string& keyPath, int index, int view,
                              RegValue* result);
// The number of subkeys; 0 on failure.
int RegistryCountSubKeys(uint32_t root, const std::string& keyPath, int view, RegValue* result);
// The module's or the system's text for a code ("" when none), touching no state. Any thread.
std::string RegistryCodeText(int32_t code);
// The system's text for a code ("" when none); a non-empty text becomes the last error. Main thread.
std::string RegistryErrorText(int32_t code);
// The last error of the record forms (initially 0 and ""). Main thread.
std::string RegistryLastErrorText();
int32_t RegistryLastErrorCode();

struct RegistryPath {
  uint32_t root = 0;
  std::string keyPath;
};
// The root named in a full path and the rest; root 0 and "" when none is named. Any thread.
RegistryPath SplitRegistryPath(const std::string& fullPath);

}  // namespace settings
