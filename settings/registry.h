// The registry module: keys and typed values converted to and from text.
//
// Each operation answers a RegistryResult and touches no module state: any thread
// may call it, as the store guards itself. Every operation opens the key it needs
// and closes it again before it returns. Nothing here throws. The record forms of
// the same operations (an optional RegValue record and a module-wide last error),
// which only the tools and the tests use, are tools/registry_records.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/regstore.h"

namespace settings {

// The registry's roots and value types are the store's (platform/regstore.h).
using platform::RegistryRoot;
using platform::RegistryType;
using enum platform::RegistryRoot;
using enum platform::RegistryType;

// The module's own error codes (texts "Error: Can't allocate memory", "Error: No
// Pointer to BINARY defined!", "Error: Required *Ret.RegValue parameter not found!").
enum RegistryError : int32_t {
  RegistryCantAllocate = -1,
  RegistryNoBinaryData = -2,
  RegistryNoRecord = -3,
};

// A value's record: the binary input of RegistryWrite (binaryData, dataSize), and
// what the record forms of tools/registry_records.h fill.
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

// The outcome of one operation.
struct RegistryResult {
  int32_t code = 0;       // 0, a store error (2 missing, 5 denied, 259 no more items, ...) or -1, -2, -3
  std::string errorText;  // the system's (or the module's) text for a non-zero code
  uint32_t type = 0;      // read: the value's registry type
  std::shared_ptr<std::vector<uint8_t>> data;  // read: the value's bytes as stored (null when empty)
  std::string text;       // read: the value as text; value name: the name
  int64_t number = 0;     // read: the number of a REG_DWORD (signed 32-bit) or REG_QWORD
  uint32_t count = 0;     // counts: the number; write: the disposition (1 created, 2 existed)
  bool ok() const { return code == 0; }
};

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

// The module's or the system's text for a code ("" when none), touching no state. Any thread.
std::string RegistryCodeText(int32_t code);

struct RegistryPath {
  uint32_t root = 0;
  std::string keyPath;
};
// The root named in a full path and the rest; root 0 and "" when none is named. Any thread.
RegistryPath SplitRegistryPath(const std::string& fullPath);

}  // namespace settings
