#include "settings/registry.h"
std::string RegistryReadValue(uint32_t, const std::string&, const std::string&, int, RegValue*, int) { return ""; }
int RegistryWriteValue(uint32_t, const std::string&, const std::string&, const std::string&, int, int, RegValue*) { return 0; }
void RegistryCreateKey(uint32_t, const std::string&, int, RegValue*) {}
int RegistryDeleteValue(uint32_t, const std::string&, const std::string&, int, RegValue*) { return 0; }
int RegistryCountValues(uint32_t, const std::string&, int, RegValue*) { return 0; }
std::string RegistryValueName(uint32_t, const std::string&, int, int, RegValue*) { return ""; }
int RegistryCountSubKeys(uint32_t, const std::string&, int, RegValue*) { return 0; }
std::string RegistryErrorText(int32_t) { return ""; }
std::string RegistryLastErrorText() { return ""; }
int32_t RegistryLastErrorCode() { return 0; }
RegistryPath SplitRegistryPath(const std::string&) { return {}; }
