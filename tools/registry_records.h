// The record forms of the registry module (settings/registry.h): the same
// operations with the module's classic contract, an optional RegValue record and
// the module's last error (RegistryLastErrorText), results 0 / "" on failure. The
// program itself uses the result forms; quorin-reg and the tests use these.
// Each resets the record (a binary write keeps its input), fills it and the last
// error, and answers as documented per line. Main thread only: the last error is
// unguarded state of this module. Nothing here throws.
#pragma once

#include <cstdint>
#include <string>

#include "settings/registry.h"

namespace tools {

using settings::RegValue;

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
// The system's text for a code ("" when none); a non-empty text becomes the last error. Main thread.
std::string RegistryErrorText(int32_t code);
// The last error of the record forms (initially 0 and ""). Main thread.
std::string RegistryLastErrorText();
int32_t RegistryLastErrorCode();


}  // namespace tools
