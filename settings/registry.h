// The registry module: keys and typed values converted to and from text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum : uint32_t {
  HKEY_CLASSES_ROOT_ID = 0x80000000u,
  HKEY_CURRENT_USER_ID = 0x80000001u,
  HKEY_LOCAL_MACHINE_ID = 0x80000002u,
  HKEY_USERS_ID = 0x80000003u,
  HKEY_PERFORMANCE_DATA_ID = 0x80000004u,
  HKEY_CURRENT_CONFIG_ID = 0x80000005u,
  HKEY_DYN_DATA_ID = 0x80000006u,
};

enum : uint32_t {
  REG_NONE_TYPE = 0,
  REG_SZ_TYPE = 1,
  REG_EXPAND_SZ_TYPE = 2,
  REG_BINARY_TYPE = 3,
  REG_DWORD_TYPE = 4,
  REG_MULTI_SZ_TYPE = 7,
  REG_QWORD_TYPE = 11,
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

std::string RegistryReadValue(uint32_t root, const std::string& keyPath, const std::string& valueName,
                              int view, RegValue* result, int dwordStyle = 0);
int RegistryWriteValue(uint32_t root, const std::string& keyPath, const std::string& valueName,
                       const std::string& valueText, int valueType, int view, RegValue* result);
void RegistryCreateKey(uint32_t root, const std::string& keyPath, int view, RegValue* result);
int RegistryDeleteValue(uint32_t root, const std::string& keyPath, const std::string& valueName, int view,
                        RegValue* result);
int RegistryCountValues(uint32_t root, const std::string& keyPath, int view, RegValue* result);
std::string RegistryValueName(uint32_t root, const std::string& keyPath, int index, int view,
                              RegValue* result);
int RegistryCountSubKeys(uint32_t root, const std::string& keyPath, int view, RegValue* result);
std::string RegistryErrorText(int32_t code);
std::string RegistryLastErrorText();
int32_t RegistryLastErrorCode();
struct RegistryPath {
  uint32_t root = 0;
  std::string keyPath;
};
RegistryPath SplitRegistryPath(const std::string& fullPath);
