// Win32 backend of platform/regstore.h: the registry itself (advapi32). Keys are the
// system's handles, answers are the system's codes, texts come from the system.
#include "platform/regstore.h"

#include <windows.h>

#include "platform/win32/wide.h"

namespace platform {

namespace {

// The longest key name the registry allows, with its terminator.
constexpr DWORD KeyNameRoom = 256;

// The predefined handles are the root numbers sign-extended to the pointer's width.
HKEY RootHandle(uint32_t root) { return reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<int32_t>(root))); }
// Undoes Handle bit for bit, so a key keeps its identity while callers hold it as a plain number;
// 0 becomes a null handle.
HKEY Key(RegStoreKey key) { return reinterpret_cast<HKEY>(static_cast<uintptr_t>(key)); }
RegStoreKey Handle(HKEY key) { return static_cast<RegStoreKey>(reinterpret_cast<uintptr_t>(key)); }

const BYTE* Bytes(const uint8_t* data) { return reinterpret_cast<const BYTE*>(data); }

}  // namespace

// Opens an existing key and never creates one. On success the caller owns the handle and gives it
// back through RegStoreCloseKey; on any failure with a non-null `key`, it reads 0.
int32_t RegStoreOpenKey(uint32_t root, const std::string& subKey, uint32_t access, RegStoreKey* key) {
  if (!key) return RegErrorInvalidParameter;
  *key = 0;
  // Refused here, before the number is widened into a handle; a number inside the range that is no
  // root is left for the system to reject.
  if (root < HKEY_CLASSES_ROOT_ID || root > HKEY_DYN_DATA_ID) return RegErrorInvalidHandle;
  HKEY opened = nullptr;
  LSTATUS error = RegOpenKeyExW(RootHandle(root), Wide(subKey).c_str(), 0, access, &opened);
  if (error == ERROR_SUCCESS) *key = Handle(opened);
  return int32_t(error);
}

// Opens the key if it exists and creates it otherwise, with any missing parents; `disposition`
// tells which happened. It is optional and stays untouched on failure, while `*key` is then 0.
int32_t RegStoreCreateKey(uint32_t root, const std::string& subKey, uint32_t access, RegStoreKey* key,
                          uint32_t* disposition) {
  if (!key) return RegErrorInvalidParameter;
  *key = 0;
  if (root < HKEY_CLASSES_ROOT_ID || root > HKEY_DYN_DATA_ID) return RegErrorInvalidHandle;
  HKEY created = nullptr;
  DWORD found = 0;
  LSTATUS error = RegCreateKeyExW(RootHandle(root), Wide(subKey).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  access, nullptr, &created, &found);
  if (error != ERROR_SUCCESS) return int32_t(error);
  *key = Handle(created);
  if (disposition) *disposition = found;
  return RegSuccess;
}

// `*size` holds the room in bytes on entry and the value's size on return. With null `data` and a
// `size`, the call succeeds and only reports type and size, so a caller can ask first and allocate
// after.
int32_t RegStoreQueryValue(RegStoreKey key, const std::string& name, uint32_t* type, uint8_t* data,
                           uint32_t* size) {
  if (data && !size) return RegErrorInvalidParameter;
  DWORD valueType = 0, valueSize = size ? *size : 0;
  LSTATUS error = RegQueryValueExW(Key(key), Wide(name).c_str(), nullptr, &valueType, data, size ? &valueSize : nullptr);
  // ERROR_MORE_DATA counts here too: with 4 bytes of room for a 10-byte value, `*size` becomes 10
  // and the caller can retry. On other errors both outputs keep their old values.
  if (error == ERROR_SUCCESS || error == ERROR_MORE_DATA) {
    if (type) *type = valueType;
    if (size) *size = valueSize;
  }
  return int32_t(error);
}

int32_t RegStoreSetValue(RegStoreKey key, const std::string& name, uint32_t type, const uint8_t* data,
                         uint32_t size) {
  // Null data with size 0 passes and stores an empty value.
  if (!data && size) return RegErrorInvalidParameter;
  // Only the name is converted. The data goes in as raw bytes, so a string type needs UTF-16
  // already, with its terminator counted in `size`.
  return int32_t(RegSetValueExW(Key(key), Wide(name).c_str(), 0, type, Bytes(data), size));
}

int32_t RegStoreDeleteValue(RegStoreKey key, const std::string& name) {
  return int32_t(RegDeleteValueW(Key(key), Wide(name).c_str()));
}

// `longestValueName` counts UTF-16 units without the terminator, so RegStoreEnumValue needs one
// more as its room: a longest name of 9 needs 10.
int32_t RegStoreQueryInfoKey(RegStoreKey key, uint32_t* subKeys, uint32_t* values, uint32_t* longestValueName) {
  DWORD keyCount = 0, valueCount = 0, longest = 0;
  LSTATUS error = RegQueryInfoKeyW(Key(key), nullptr, nullptr, nullptr, &keyCount, nullptr, nullptr, &valueCount,
                                   &longest, nullptr, nullptr, nullptr);
  if (error != ERROR_SUCCESS) return int32_t(error);
  if (subKeys) *subKeys = keyCount;
  if (values) *values = valueCount;
  if (longestValueName) *longestValueName = longest;
  return RegSuccess;
}

// Walks the values by `index` from 0 until the system answers that no more items exist.
// `*nameLength` is the room with terminator on entry and the length without it on success, both in
// UTF-16 units, not in bytes of the UTF-8 `name`. A failure changes neither output.
int32_t RegStoreEnumValue(RegStoreKey key, uint32_t index, std::string* name, uint32_t* nameLength) {
  if (!name || !nameLength) return RegErrorInvalidParameter;
  // At least one unit, so the buffer is never empty; the system is still told the caller's own
  // length, even 0.
  std::wstring buffer(*nameLength ? *nameLength : 1, L'\0');
  DWORD length = *nameLength;
  LSTATUS error = RegEnumValueW(Key(key), index, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr);
  if (error != ERROR_SUCCESS) return int32_t(error);
  *name = Narrow(buffer.data(), length);
  *nameLength = length;
  return RegSuccess;
}

int32_t RegStoreEnumKey(RegStoreKey key, uint32_t index, std::string* name) {
  if (!name) return RegErrorInvalidParameter;
  wchar_t buffer[KeyNameRoom];
  DWORD length = KeyNameRoom;
  LSTATUS error = RegEnumKeyExW(Key(key), index, buffer, &length, nullptr, nullptr, nullptr, nullptr);
  // The system has replaced `length` with the name's length, terminator excluded, so exactly the
  // name is converted.
  if (error == ERROR_SUCCESS) *name = Narrow(buffer, length);
  return int32_t(error);
}

int32_t RegStoreCloseKey(RegStoreKey key) {
  // 0 is what a failed open or create leaves behind, so closing it gets an error without a system
  // call.
  if (key == 0) return RegErrorInvalidHandle;
  return int32_t(RegCloseKey(Key(key)));
}

std::string RegStoreMessageText(int32_t code) {
  // Inserts ("%1") stay as written: no arguments are passed, so none may be read.
  wchar_t* text = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and writes its address into
  // `text`, hence the cast of a pointer to a pointer. A code without a message gives length 0 and
  // so an empty result.
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER |
                                    FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, DWORD(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // Copied before LocalFree releases the system's buffer; a line end the system put on the message
  // is kept.
  std::string message = length && text ? Narrow(text, length) : "";
  if (text) LocalFree(text);
  return message;
}

std::string RegStoreExpandEnvironment(const std::string& text) {
  std::wstring source = Wide(text);
  // The first call only measures, and its count includes the terminator.
  DWORD room = ExpandEnvironmentStringsW(source.c_str(), nullptr, 0);
  if (room == 0) return "";
  std::wstring expanded(room, L'\0');
  DWORD used = ExpandEnvironmentStringsW(source.c_str(), expanded.data(), room);
  // The environment can change between the two calls; a longer result than measured would not fit,
  // so it is given up as empty.
  if (used == 0 || used > room) return "";
  // Drops the terminator: for "abc" both calls return 4 and 3 units remain. Otherwise the result
  // would carry a trailing null character.
  expanded.resize(used - 1);
  return Narrow(expanded);
}

// The system keeps its hives itself.
std::string RegStoreHivePath(uint32_t) { return ""; }

// The system's own access rules decide who writes HKEY_LOCAL_MACHINE.
void RegStoreAllowMachineWrites(bool) {}

// The system keeps its hives locked and whole itself: no waiting, nothing moved aside.
void RegStoreSetLockWait(int) {}
void RegStoreOpenUserHiveReadOnly(bool) {}
std::string RegStoreTakeSetAsideFile() { return ""; }

}  // namespace platform
