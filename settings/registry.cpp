// The registry module: every operation opens the key it needs, converts between the
// value's stored bytes and its text, closes the key again, and reports the outcome
// in the optional RegValue record and in the module's last error.
#include "settings/registry.h"

#include <new>

#include "base/text.h"
#include "platform/regstore.h"

namespace {

constexpr int32_t CantAllocateCode = -1;
constexpr int32_t NoBinaryDataCode = -2;
constexpr int32_t NoRecordCode = -3;
const char* const CantAllocateText = "Error: Can't allocate memory";
const char* const NoBinaryDataText = "Error: No Pointer to BINARY defined!";
const char* const NoRecordText = "Error: Required *Ret.RegValue parameter not found!";
// A binary value shows at most this many bytes as text.
constexpr size_t ShownBinaryBytes = 2096;

// The module's last error; main thread only, like every caller of the module.
int32_t lastErrorCode = 0;
std::string lastErrorText;

using Block = std::shared_ptr<std::vector<uint8_t>>;

// One leading and one trailing backslash go, and only one of each.
std::string TrimKeyPath(const std::string& keyPath) {
  std::string path = keyPath;
  if (!path.empty() && path.front() == '\\') path.erase(0, 1);
  if (!path.empty() && path.back() == '\\') path.pop_back();
  return path;
}

uint32_t ViewBit(int view) { return view == 1 ? RegAccessWow64View64 : RegAccessWow64View32; }

void ResetRecord(RegValue* result) {
  if (result) *result = RegValue();
}

// Code 0 and the system's text for it, as RegistryErrorText(0) stores them.
void RecordSuccess() {
  if (lastErrorCode == 0 && !lastErrorText.empty()) return;  // already so
  RegistryErrorText(0);
}

// A store failure: its code and the system's text into the record and the last error.
void RecordFailure(RegValue* result, int32_t code) {
  std::string text = RegistryErrorText(code);
  if (result) {
    result->errorCode = code;
    result->errorText = text;
  }
}

// One of the module's own errors.
void RecordOwnFailure(RegValue* result, int32_t code, const char* text) {
  if (result) {
    result->errorCode = code;
    result->errorText = text;
  }
  lastErrorCode = code;
  lastErrorText = text;
}

Block AllocateBlock(size_t size) {
  try {
    return std::make_shared<std::vector<uint8_t>>(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// The data as UTF-16 units; a last odd byte is not read.
std::u16string UnitsOf(const std::vector<uint8_t>& data) {
  std::u16string units(data.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) units[i] = char16_t(data[2 * i] | (data[2 * i + 1] << 8));
  return units;
}

std::u16string UpToFirstNul(const std::u16string& units) { return units.substr(0, units.find(u'\0')); }

std::u16string MultiStringText(const std::u16string& units) {
  std::u16string text = units;
  for (char16_t& unit : text)
    if (unit == u'\0') unit = u'\n';
  if (!text.empty() && text.back() == u'\n') text.pop_back();
  return text;
}

void AppendUnits(std::vector<uint8_t>& bytes, const std::u16string& units) {
  for (char16_t unit : units) {
    bytes.push_back(uint8_t(unit & 0xFF));
    bytes.push_back(uint8_t(unit >> 8));
  }
}

int64_t LittleEndian(const std::vector<uint8_t>& data, size_t width) {
  uint64_t value = 0;
  for (size_t i = 0; i < width && i < data.size(); ++i) value |= uint64_t(data[i]) << (8 * i);
  return int64_t(value);
}

std::vector<uint8_t> LittleEndianBytes(uint64_t value, size_t width) {
  std::vector<uint8_t> bytes(width);
  for (size_t i = 0; i < width; ++i) bytes[i] = uint8_t(value >> (8 * i));
  return bytes;
}

std::string BinaryText(const std::vector<uint8_t>& data) {
  static const char digits[] = "0123456789ABCDEF";
  size_t shown = data.size() < ShownBinaryBytes ? data.size() : ShownBinaryBytes;
  std::string text;
  text.reserve(shown * 4);
  for (size_t i = 0; i < shown; ++i) {
    if (i) text += ',';
    text += '$';
    text += digits[data[i] >> 4];
    text += digits[data[i] & 0xF];
  }
  return text;
}

std::string DwordText(int32_t value, int dwordStyle) {
  std::string decimal = std::to_string(value);
  if (dwordStyle == 0) return decimal;
  if (dwordStyle != 1) return "";
  if (decimal.size() >= 8) return decimal;
  return "dword:" + std::string(8 - decimal.size(), '0') + decimal;
}

// The text of a value read, filling the record's typed fields.
std::string ValueText(uint32_t type, const Block& block, int dwordStyle, RegValue* result) {
  static const std::vector<uint8_t> none;
  const std::vector<uint8_t>& data = block ? *block : none;
  std::u16string units;
  switch (type) {
    case REG_SZ_TYPE:
      units = UpToFirstNul(UnitsOf(data));
      break;
    case REG_EXPAND_SZ_TYPE:
      units = Utf8ToUtf16(RegStoreExpandEnvironment(Utf16ToUtf8(UpToFirstNul(UnitsOf(data)))));
      break;
    case REG_MULTI_SZ_TYPE:
      units = MultiStringText(UnitsOf(data));
      break;
    case REG_BINARY_TYPE:
      if (result) {
        result->binaryData = block;
        result->dataSize = int32_t(data.size());
      }
      return BinaryText(data);
    case REG_DWORD_TYPE: {
      int32_t value = int32_t(uint32_t(LittleEndian(data, 4)));
      if (result) {
        result->dwordValue = value;
        result->dataSize = 4;
      }
      return DwordText(value, dwordStyle);
    }
    case REG_QWORD_TYPE: {
      int64_t value = LittleEndian(data, 8);
      if (result) {
        result->qwordValue = value;
        result->dataSize = 8;
      }
      return std::to_string(value);
    }
    default:
      return "";
  }
  std::string text = Utf16ToUtf8(units);
  if (result) {
    result->textValue = text;
    result->dataSize = int32_t(units.size());
  }
  return text;
}

// The stored form of a text value, by type; false for a type that stores nothing.
bool DataOfText(const std::string& valueText, int valueType, std::vector<uint8_t>& data) {
  switch (valueType) {
    case REG_SZ_TYPE:
    case REG_EXPAND_SZ_TYPE:
      AppendUnits(data, Utf8ToUtf16(valueText));
      AppendUnits(data, std::u16string(1, u'\0'));
      return true;
    case REG_DWORD_TYPE:
      data = LittleEndianBytes(uint64_t(TextToNumber(valueText)), 4);
      return true;
    case REG_QWORD_TYPE:
      data = LittleEndianBytes(uint64_t(TextToNumber(valueText)), 8);
      return true;
    case REG_MULTI_SZ_TYPE: {
      // Each line one string with its NUL; no closing NUL is added.
      size_t start = 0;
      for (;;) {
        size_t feed = valueText.find('\n', start);
        AppendUnits(data, Utf8ToUtf16(valueText.substr(start, feed == std::string::npos ? feed : feed - start)));
        AppendUnits(data, std::u16string(1, u'\0'));
        if (feed == std::string::npos) return true;
        start = feed + 1;
      }
    }
    default:
      return false;
  }
}

}  // namespace

std::string RegistryReadValue(uint32_t root, const std::string& keyPath, const std::string& valueName, int view,
                              RegValue* result, int dwordStyle) {
  std::string path = TrimKeyPath(keyPath);
  ResetRecord(result);
  RegStoreKey key = 0;
  int32_t error = RegStoreOpenKey(root, path, RegAccessRead | ViewBit(view), &key);
  if (error) {
    RecordFailure(result, error);
    return "";
  }
  uint32_t type = 0, size = 0;
  error = RegStoreQueryValue(key, valueName, &type, nullptr, &size);
  if (error) {
    RegStoreCloseKey(key);
    RecordFailure(result, error);
    return "";
  }
  Block block;
  if (size) {
    block = AllocateBlock(size);
    if (!block) {
      RegStoreCloseKey(key);
      RecordOwnFailure(result, CantAllocateCode, CantAllocateText);
      return "";
    }
  }
  error = RegStoreQueryValue(key, valueName, &type, block ? block->data() : nullptr, &size);
  RegStoreCloseKey(key);
  if (error) {
    RecordFailure(result, error);
    return "";
  }
  if (block) block->resize(size);
  if (result) result->valueType = type;
  std::string text = ValueText(type, block, dwordStyle, result);
  if (type != REG_BINARY_TYPE) RecordSuccess();
  return text;
}

int RegistryWriteValue(uint32_t root, const std::string& keyPath, const std::string& valueName,
                       const std::string& valueText, int valueType, int view, RegValue* result) {
  std::string path = TrimKeyPath(keyPath);
  bool binary = valueType == REG_BINARY_TYPE;
  if (result) {
    // A binary write takes its data from the record.
    RegValue input;
    if (binary) {
      input.dataSize = result->dataSize;
      input.binaryData = result->binaryData;
    }
    *result = std::move(input);
  }
  RegStoreKey key = 0;
  uint32_t disposition = 0;
  int32_t error = RegStoreCreateKey(root, path, RegAccessWrite | ViewBit(view), &key, &disposition);
  if (error) {
    RecordFailure(result, error);
    return 0;
  }
  if (binary) {
    if (!result || !result->binaryData) {
      RegStoreCloseKey(key);
      if (!result) RecordOwnFailure(result, NoRecordCode, NoRecordText);
      else RecordOwnFailure(result, NoBinaryDataCode, NoBinaryDataText);
      return 0;
    }
    const std::vector<uint8_t>& block = *result->binaryData;
    // Never more than the block holds.
    if (result->dataSize < 0 || size_t(result->dataSize) > block.size()) {
      error = RegErrorInvalidParameter;
    } else {
      uint32_t size = result->dataSize ? uint32_t(result->dataSize) : uint32_t(block.size());
      error = RegStoreSetValue(key, valueName, REG_BINARY_TYPE, block.data(), size);
    }
  } else {
    std::vector<uint8_t> data;
    bool stored;
    try {
      stored = DataOfText(valueText, valueType, data);
    } catch (const std::bad_alloc&) {
      RegStoreCloseKey(key);
      RecordOwnFailure(result, CantAllocateCode, CantAllocateText);
      return 0;
    }
    if (stored) error = RegStoreSetValue(key, valueName, uint32_t(valueType), data.data(), uint32_t(data.size()));
  }
  RegStoreCloseKey(key);
  if (error) {
    RecordFailure(result, error);
    return 0;
  }
  RecordSuccess();
  return int(disposition);
}

void RegistryCreateKey(uint32_t root, const std::string& keyPath, int view, RegValue* result) {
  std::string path = TrimKeyPath(keyPath);
  ResetRecord(result);
  RegStoreKey key = 0;
  uint32_t disposition = 0;
  int32_t error = RegStoreCreateKey(root, path, RegAccessAll | ViewBit(view), &key, &disposition);
  if (error) {
    RecordFailure(result, error);
    return;
  }
  RegStoreCloseKey(key);
  RecordSuccess();
}

int RegistryDeleteValue(uint32_t root, const std::string& keyPath, const std::string& valueName, int view,
                        RegValue* result) {
  std::string path = TrimKeyPath(keyPath);
  ResetRecord(result);
  RegStoreKey key = 0;
  int32_t error = RegStoreOpenKey(root, path, RegAccessWrite | ViewBit(view), &key);
  if (!error) {
    error = RegStoreDeleteValue(key, valueName);
    RegStoreCloseKey(key);
  }
  if (error) {
    RecordFailure(result, error);
    return 0;
  }
  RecordSuccess();
  return 1;
}

namespace {
// Values (or subkeys) of a key; 0 on failure.
int CountOf(uint32_t root, const std::string& keyPath, int view, RegValue* result, bool subKeys) {
  std::string path = TrimKeyPath(keyPath);
  ResetRecord(result);
  RegStoreKey key = 0;
  uint32_t keyCount = 0, valueCount = 0;
  int32_t error = RegStoreOpenKey(root, path, RegAccessRead | ViewBit(view), &key);
  if (!error) {
    error = RegStoreQueryInfoKey(key, &keyCount, &valueCount, nullptr);
    RegStoreCloseKey(key);
  }
  if (error) {
    RecordFailure(result, error);
    return 0;
  }
  RecordSuccess();
  return int(subKeys ? keyCount : valueCount);
}
}  // namespace

int RegistryCountValues(uint32_t root, const std::string& keyPath, int view, RegValue* result) {
  return CountOf(root, keyPath, view, result, false);
}

int RegistryCountSubKeys(uint32_t root, const std::string& keyPath, int view, RegValue* result) {
  return CountOf(root, keyPath, view, result, true);
}

std::string RegistryValueName(uint32_t root, const std::string& keyPath, int index, int view, RegValue* result) {
  std::string path = TrimKeyPath(keyPath);
  ResetRecord(result);
  RegStoreKey key = 0;
  int32_t error = RegStoreOpenKey(root, path, RegAccessRead | ViewBit(view), &key);
  std::string name;
  if (!error) {
    uint32_t longest = 0;
    error = RegStoreQueryInfoKey(key, nullptr, nullptr, &longest);
    uint32_t room = longest + 1;
    if (!error) error = index < 0 ? RegErrorNoMoreItems : RegStoreEnumValue(key, uint32_t(index), &name, &room);
    RegStoreCloseKey(key);
  }
  if (error) {
    RecordFailure(result, error);
    return "";
  }
  RecordSuccess();
  return name;
}

std::string RegistryErrorText(int32_t code) {
  std::string text = RegStoreMessageText(code);
  if (!text.empty()) {
    lastErrorCode = code;
    lastErrorText = text;
  }
  return text;
}

std::string RegistryLastErrorText() { return lastErrorText; }

int32_t RegistryLastErrorCode() { return lastErrorCode; }

RegistryPath SplitRegistryPath(const std::string& fullPath) {
  static const struct {
    const char* name;
    uint32_t root;
  } roots[] = {
      {"HKEY_CLASSES_ROOT\\", HKEY_CLASSES_ROOT_ID},   {"HKEY_CURRENT_CONFIG\\", HKEY_CURRENT_CONFIG_ID},
      {"HKEY_CURRENT_USER\\", HKEY_CURRENT_USER_ID},   {"HKEY_DYN_DATA\\", HKEY_DYN_DATA_ID},
      {"HKEY_LOCAL_MACHINE\\", HKEY_LOCAL_MACHINE_ID}, {"HKEY_PERFORMANCE_DATA\\", HKEY_PERFORMANCE_DATA_ID},
      {"HKEY_USERS\\", HKEY_USERS_ID},
  };
  for (const auto& candidate : roots)
    if (fullPath.find(candidate.name) != std::string::npos)
      return {candidate.root, ReplaceAll(fullPath, candidate.name, "")};
  return {};
}
