// The registry module: every operation opens the key it needs (closed by scope),
// converts between the value's stored bytes and its text, and answers a
// RegistryResult.
#include "settings/registry.h"

#include <new>

#include "base/text.h"
#include "platform/regstore.h"

namespace settings {

namespace {

const char* const CantAllocateText = "Error: Can't allocate memory";
const char* const NoBinaryDataText = "Error: No Pointer to BINARY defined!";
const char* const NoRecordText = "Error: Required *Ret.RegValue parameter not found!";
// A binary value shows at most this many bytes as text.
constexpr size_t ShownBinaryBytes = 2096;

using Block = std::shared_ptr<std::vector<uint8_t>>;

// One leading and one trailing backslash go, and only one of each: the path in
// `trimmed`, or `keyPath` itself when it has neither.
const std::string& TrimKeyPath(const std::string& keyPath, std::string& trimmed) {
  // A path without an outer backslash comes back by reference and is not copied. The result may
  // therefore refer to either argument, and both must outlive its use.
  if (keyPath.empty() || (keyPath.front() != '\\' && keyPath.back() != '\\')) return keyPath;
  trimmed = keyPath;
  if (!trimmed.empty() && trimmed.front() == '\\') trimmed.erase(0, 1);
  // The emptiness is tested again because a path of one lone backslash is already empty here, and
  // back() on an empty string is undefined. "\SOFTWARE\App\" becomes "SOFTWARE\App", while "\\App"
  // keeps its second backslash.
  if (!trimmed.empty() && trimmed.back() == '\\') trimmed.pop_back();
  return trimmed;
}

// Only 1 selects the 64-bit view; 0 and every other number fall to the 32-bit one.
uint32_t ViewBit(int view) { return view == 1 ? platform::RegAccessWow64View64 : platform::RegAccessWow64View32; }

// Opens the key at `keyPath` (trimmed) with `access` in `view` into `key`; the store's code.
int32_t OpenKey(uint32_t root, const std::string& keyPath, uint32_t access, int view, platform::ScopedKey& key) {
  std::string trimmed;
  return platform::RegStoreOpenKey(root, TrimKeyPath(keyPath, trimmed), access | ViewBit(view), key.Receive());
}

// Opens or makes the key at `keyPath` (trimmed) with `access` in `view` into `key`,
// noting what was found in `disposition`; the store's code.
int32_t CreateKey(uint32_t root, const std::string& keyPath, uint32_t access, int view, platform::ScopedKey& key,
                  uint32_t& disposition) {
  std::string trimmed;
  return platform::RegStoreCreateKey(root, TrimKeyPath(keyPath, trimmed), access | ViewBit(view), key.Receive(),
                                     &disposition);
}

// Builds a result that carries just a code and its text. It leaves the last error alone, which
// lets the result forms use it from any thread.
RegistryResult Failure(int32_t code) {
  RegistryResult result;
  result.code = code;
  switch (code) {
    case RegistryCantAllocate: result.errorText = CantAllocateText; break;
    case RegistryNoBinaryData: result.errorText = NoBinaryDataText; break;
    case RegistryNoRecord: result.errorText = NoRecordText; break;
    default: result.errorText = platform::RegStoreMessageText(code);
  }
  return result;
}

// Turns a failed allocation into null, so that the caller can answer RegistryCantAllocate instead
// of letting the exception out.
Block AllocateBlock(size_t size) {
  try {
    return std::make_shared<std::vector<uint8_t>>(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// The data as UTF-16 units; a last odd byte is not read.
std::u16string UnitsOf(const std::vector<uint8_t>& data) {
  // The halving rounds down: five bytes 41 00 42 00 43 give two units, "AB", and keep the index 2
  // * i + 1 inside the data.
  std::u16string units(data.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) units[i] = char16_t(data[2 * i] | (data[2 * i + 1] << 8));
  return units;
}

// Without a NUL, find gives npos and substr keeps the whole text, so a value stored unterminated
// still reads in full. The view points into the caller's units and must not outlive them.
std::u16string_view UpToFirstNul(std::u16string_view units) { return units.substr(0, units.find(u'\0')); }

// Each NUL becomes a line feed, then one trailing feed goes. The units a 0 b 0, as DataOfText
// writes them, come back as "a" and "b" on two lines without a last feed; data with an extra
// closing NUL keeps one feed at its end.
std::u16string MultiStringText(const std::u16string& units) {
  std::u16string text = units;
  for (char16_t& unit : text)
    if (unit == u'\0') unit = u'\n';
  if (!text.empty() && text.back() == u'\n') text.pop_back();
  return text;
}

// Appends and never clears, so text and terminator can be added by separate calls. The low byte
// goes first: the unit 20AC is stored as AC 20.
void AppendUnits(std::vector<uint8_t>& bytes, const std::u16string& units) {
  for (char16_t unit : units) {
    bytes.push_back(uint8_t(unit & 0xFF));
    bytes.push_back(uint8_t(unit >> 8));
  }
}

// Bytes missing from short data count as zero. The result is not sign-extended at width 4: FF FF
// FF FF gives 4294967295, and callers that want a signed 32-bit number narrow it to -1 themselves.
int64_t LittleEndian(const std::vector<uint8_t>& data, size_t width) {
  uint64_t value = 0;
  // The byte is widened before the shift, because shifts of up to 56 bits would not fit an int.
  for (size_t i = 0; i < width && i < data.size(); ++i) value |= uint64_t(data[i]) << (8 * i);
  return int64_t(value);
}

// Bits above the width are dropped: at width 4, -1 becomes FF FF FF FF and 4294967296 becomes four
// zero bytes.
std::vector<uint8_t> LittleEndianBytes(uint64_t value, size_t width) {
  std::vector<uint8_t> bytes(width);
  for (size_t i = 0; i < width; ++i) bytes[i] = uint8_t(value >> (8 * i));
  return bytes;
}

// The bytes 0A FF read "$0A,$FF". Data beyond the limit is left out of the text only; the result's
// data block keeps all of it.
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
  // Returning here also keeps the unsigned subtraction below from wrapping. A shorter number is
  // padded with zeros to eight places: 42 becomes "dword:00000042".
  if (decimal.size() >= 8) return decimal;
  return "dword:" + std::string(8 - decimal.size(), '0') + decimal;
}

// The text of a value read, by its type.
std::string ValueText(uint32_t type, const std::vector<uint8_t>& data, int dwordStyle) {
  switch (type) {
    case REG_SZ_TYPE:
      return base::Utf16ToUtf8(UpToFirstNul(UnitsOf(data)));
    case REG_EXPAND_SZ_TYPE:
      // The text is cut at its NUL before the environment names are expanded, so bytes behind the
      // terminator take no part.
      return platform::RegStoreExpandEnvironment(base::Utf16ToUtf8(UpToFirstNul(UnitsOf(data))));
    case REG_MULTI_SZ_TYPE:
      return base::Utf16ToUtf8(MultiStringText(UnitsOf(data)));
    case REG_BINARY_TYPE:
      return BinaryText(data);
    case REG_DWORD_TYPE:
      return DwordText(int32_t(uint32_t(LittleEndian(data, 4))), dwordStyle);
    case REG_QWORD_TYPE:
      return std::to_string(LittleEndian(data, 8));
    default:
      // A type without a text form is no failure: the read still succeeds, with its type and raw
      // bytes in the result.
      return "";
  }
}

// The stored form of a text value, by type; false for a type that stores nothing.
bool DataOfText(const std::string& valueText, int valueType, std::vector<uint8_t>& data) {
  switch (valueType) {
    case REG_SZ_TYPE:
    case REG_EXPAND_SZ_TYPE:
      AppendUnits(data, base::Utf8ToUtf16(valueText));
      // The terminator belongs to the stored bytes: "AB" takes six bytes, and an empty text still
      // takes two.
      AppendUnits(data, std::u16string(1, u'\0'));
      return true;
    case REG_DWORD_TYPE:
      data = LittleEndianBytes(uint64_t(base::TextToNumber(valueText)), 4);
      return true;
    case REG_QWORD_TYPE:
      data = LittleEndianBytes(uint64_t(base::TextToNumber(valueText)), 8);
      return true;
    case REG_MULTI_SZ_TYPE: {
      // Each line one string with its NUL; no closing NUL is added.
      size_t start = 0;
      // Runs once more than there are line feeds. "a" and "b" on two lines store a 0 b 0, a feed
      // at the end adds an empty string, and an empty text stores a single NUL.
      for (;;) {
        size_t feed = valueText.find('\n', start);
        // Without a further feed, npos itself is passed as the length, which takes the rest of the
        // text.
        AppendUnits(data, base::Utf8ToUtf16(valueText.substr(start, feed == std::string::npos ? feed : feed - start)));
        AppendUnits(data, std::u16string(1, u'\0'));
        if (feed == std::string::npos) return true;
        start = feed + 1;
      }
    }
    default:
      return false;
  }
}

RegistryResult CountOf(uint32_t root, const std::string& keyPath, int view, bool subKeys) {
  platform::ScopedKey key;
  int32_t error = OpenKey(root, keyPath, platform::RegAccessRead, view, key);
  uint32_t keyCount = 0, valueCount = 0;
  if (!error) error = platform::RegStoreQueryInfoKey(key.get(), &keyCount, &valueCount, nullptr);
  if (error) return Failure(error);
  RegistryResult result;
  result.count = subKeys ? keyCount : valueCount;
  return result;
}

}  // namespace

RegistryResult RegistryRead(uint32_t root, const std::string& keyPath, const std::string& valueName, int view,
                            int dwordStyle) {
  platform::ScopedKey key;
  int32_t error = OpenKey(root, keyPath, platform::RegAccessRead, view, key);
  if (error) return Failure(error);
  uint32_t type = 0, size = 0;
  error = platform::RegStoreQueryValue(key.get(), valueName, &type, nullptr, &size);
  if (error) return Failure(error);
  Block block;
  if (size) {
    block = AllocateBlock(size);
    if (!block) return Failure(RegistryCantAllocate);
  }
  error = platform::RegStoreQueryValue(key.get(), valueName, &type, block ? block->data() : nullptr, &size);
  key.Close();
  if (error) return Failure(error);
  if (block) block->resize(size);
  RegistryResult result;
  result.type = type;
  result.data = block;
  static const std::vector<uint8_t> none;
  const std::vector<uint8_t>& data = block ? *block : none;
  if (type == REG_DWORD_TYPE) result.number = int32_t(uint32_t(LittleEndian(data, 4)));
  if (type == REG_QWORD_TYPE) result.number = LittleEndian(data, 8);
  try {
    result.text = ValueText(type, data, dwordStyle);
  } catch (const std::bad_alloc&) {
    return Failure(RegistryCantAllocate);
  }
  return result;
}

RegistryResult RegistryWrite(uint32_t root, const std::string& keyPath, const std::string& valueName,
                             const std::string& valueText, int valueType, int view, const RegValue* binaryInput) {
  platform::ScopedKey key;
  uint32_t disposition = 0;
  int32_t error = CreateKey(root, keyPath, platform::RegAccessWrite, view, key, disposition);
  if (error) return Failure(error);
  if (valueType == REG_BINARY_TYPE) {
    // The key made above stays, as the registry's own create would leave it.
    if (!binaryInput) return Failure(RegistryNoRecord);
    if (!binaryInput->binaryData) return Failure(RegistryNoBinaryData);
    const std::vector<uint8_t>& block = *binaryInput->binaryData;
    // Never more than the block holds.
    if (binaryInput->dataSize < 0 || size_t(binaryInput->dataSize) > block.size()) {
      error = platform::RegErrorInvalidParameter;
    } else {
      uint32_t size = binaryInput->dataSize ? uint32_t(binaryInput->dataSize) : uint32_t(block.size());
      error = platform::RegStoreSetValue(key.get(), valueName, REG_BINARY_TYPE, block.data(), size);
    }
  } else {
    std::vector<uint8_t> data;
    bool stored;
    try {
      stored = DataOfText(valueText, valueType, data);
    } catch (const std::bad_alloc&) {
      return Failure(RegistryCantAllocate);
    }
    if (stored)
      error = platform::RegStoreSetValue(key.get(), valueName, uint32_t(valueType), data.data(), uint32_t(data.size()));
  }
  if (error) return Failure(error);
  RegistryResult result;
  result.count = disposition;
  return result;
}

RegistryResult RegistryCreate(uint32_t root, const std::string& keyPath, int view) {
  platform::ScopedKey key;
  uint32_t disposition = 0;
  int32_t error = CreateKey(root, keyPath, platform::RegAccessAll, view, key, disposition);
  if (error) return Failure(error);
  RegistryResult result;
  result.count = disposition;
  return result;
}

RegistryResult RegistryDelete(uint32_t root, const std::string& keyPath, const std::string& valueName, int view) {
  platform::ScopedKey key;
  int32_t error = OpenKey(root, keyPath, platform::RegAccessWrite, view, key);
  if (!error) error = platform::RegStoreDeleteValue(key.get(), valueName);
  return error ? Failure(error) : RegistryResult();
}

RegistryResult RegistryCount(uint32_t root, const std::string& keyPath, int view, bool subKeys) {
  return CountOf(root, keyPath, view, subKeys);
}

RegistryResult RegistryNameAt(uint32_t root, const std::string& keyPath, int index, int view) {
  platform::ScopedKey key;
  int32_t error = OpenKey(root, keyPath, platform::RegAccessRead, view, key);
  uint32_t longest = 0;
  if (!error) error = platform::RegStoreQueryInfoKey(key.get(), nullptr, nullptr, &longest);
  RegistryResult result;
  uint32_t room = longest + 1;
  if (!error && index < 0) error = platform::RegErrorNoMoreItems;
  if (!error) error = platform::RegStoreEnumValue(key.get(), uint32_t(index), &result.text, &room);
  return error ? Failure(error) : result;
}

std::string RegistryCodeText(int32_t code) { return Failure(code).errorText; }

// "HKEY_CURRENT_USER\Software\App" gives the root 0x80000001 and "Software\App". The backslash is
// part of each searched name, so a root name without one behind it is not recognised. The table's
// order decides if several names occur.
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
      return {candidate.root, base::ReplaceAll(fullPath, candidate.name, "")};
  return {};
}

}  // namespace settings
