// The registry store: hives of keys holding typed values, with the operations and
// answers of the Windows registry (Win32 error codes, access rights, dispositions).
// Backends: platform/sqlite (one database file per hive, on Linux) and platform/win32
// (the registry itself, with the system's codes and texts; values enumerate in the
// system's order).
// Threads: any thread; the store is safe for several threads and processes at once.
//
// Hives on Linux:
//   HKEY_CURRENT_USER   $XDG_CONFIG_HOME/quorin/HKEY_CURRENT_USER.db (XDG_CONFIG_HOME
//                       falls back to ~/.config), created on the first write.
//   HKEY_LOCAL_MACHINE  $QUORIN_MACHINE_HIVE, or /etc/quorin/HKEY_LOCAL_MACHINE.db;
//                       read-only (writes answer 5) unless RegStoreAllowMachineWrites.
//   other roots         no hive: every key is missing, writes answer 5.
// A missing hive file reads as a hive without keys; one that cannot be reached for
// another reason (a folder in its place, no permission, a file where a folder
// belongs) answers that reason's code. A damaged file is kept aside under
// "<file>.damaged-<time>" (RegStoreTakeSetAsideFile) and an empty hive started. Key and value names compare
// without regard to case and keep the spelling they were created with. Data is kept
// as the exact bytes given. Values enumerate in the order they were created. The
// 32-bit and 64-bit view bits are accepted and reach the same keys.
// Every call answers 0 or a Win32 error code and may be made from any thread (the
// store holds its own lock); nothing throws.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The registry's roots: the 32-bit handles of the predefined keys.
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

// Win32 error codes that the store answers with.
enum RegError : int32_t {
  RegSuccess = 0,
  RegErrorFileNotFound = 2,
  RegErrorPathNotFound = 3,
  RegErrorAccessDenied = 5,
  RegErrorInvalidHandle = 6,
  RegErrorNotEnoughMemory = 8,
  RegErrorSharingViolation = 32,  // another process holds the hive locked
  RegErrorInvalidParameter = 87,
  RegErrorDiskFull = 112,
  RegErrorBadPathname = 161,
  RegErrorMoreData = 234,
  RegErrorNoMoreItems = 259,
  RegErrorBadDatabase = 1009,
  RegErrorIoFailed = 1016,
  RegErrorKeyDeleted = 1018,
};

// Access rights, as the registry defines them.
enum RegAccess : uint32_t {
  RegAccessQueryValue = 0x0001,
  RegAccessSetValue = 0x0002,
  RegAccessCreateSubKey = 0x0004,
  RegAccessEnumerateSubKeys = 0x0008,
  RegAccessNotify = 0x0010,
  RegAccessCreateLink = 0x0020,
  RegAccessWow64View64 = 0x0100,
  RegAccessWow64View32 = 0x0200,
  RegAccessRead = 0x20019,
  RegAccessWrite = 0x20006,
  RegAccessAll = 0xF003F,
};

// What RegStoreCreateKey found.
enum RegDisposition : uint32_t {
  RegCreatedNewKey = 1,
  RegOpenedExistingKey = 2,
};

// An open key; 0 is never one.
using RegStoreKey = uint64_t;

// Opens an existing key below a root (HKEY_CLASSES_ROOT_ID .. HKEY_DYN_DATA_ID).
// subKey uses "\" between parts; "" opens the root itself.
int32_t RegStoreOpenKey(uint32_t root, const std::string& subKey, uint32_t access, RegStoreKey* key);
// Opens the key, creating it and every missing key on its path in one transaction.
int32_t RegStoreCreateKey(uint32_t root, const std::string& subKey, uint32_t access, RegStoreKey* key,
                          uint32_t* disposition);
// A value's type and data. With `data` null only the type and the size in bytes are
// given; a `*size` smaller than the data answers RegErrorMoreData with the needed
// size. "" names the key's unnamed default value.
int32_t RegStoreQueryValue(RegStoreKey key, const std::string& name, uint32_t* type, uint8_t* data,
                           uint32_t* size);
// Creates or replaces a value; a replaced value keeps its name spelling and place.
// Durable before it returns.
int32_t RegStoreSetValue(RegStoreKey key, const std::string& name, uint32_t type, const uint8_t* data,
                         uint32_t size);
// Deletes a value; RegErrorFileNotFound when there is none of that name. Durable before it returns.
int32_t RegStoreDeleteValue(RegStoreKey key, const std::string& name);
// Counts of subkeys and values, and the longest value name in UTF-16 units; each
// pointer may be null.
int32_t RegStoreQueryInfoKey(RegStoreKey key, uint32_t* subKeys, uint32_t* values,
                             uint32_t* longestValueName);
// The name of the value at `index` (creation order). `*nameLength` is the room in
// UTF-16 units including the terminator; on success it becomes the name's length.
// Too little room answers RegErrorMoreData; past the last value RegErrorNoMoreItems.
int32_t RegStoreEnumValue(RegStoreKey key, uint32_t index, std::string* name, uint32_t* nameLength);
// The name of the subkey at `index` (creation order); past the last RegErrorNoMoreItems.
int32_t RegStoreEnumKey(RegStoreKey key, uint32_t index, std::string* name);
// Lets go of an open key; RegErrorInvalidHandle for one that is not open.
int32_t RegStoreCloseKey(RegStoreKey key);

// An open key, closed when it goes out of scope (or by Close). Same thread rules as the key.
class ScopedKey {
 public:
  ScopedKey() = default;
  ~ScopedKey() { Close(); }
  ScopedKey(const ScopedKey&) = delete;
  ScopedKey& operator=(const ScopedKey&) = delete;
  // Where RegStoreOpenKey / RegStoreCreateKey store the key; a key held before is closed.
  RegStoreKey* Receive() {
    Close();
    return &key_;
  }
  RegStoreKey get() const { return key_; }
  void Close() {
    if (key_) RegStoreCloseKey(key_);
    key_ = 0;
  }

 private:
  RegStoreKey key_ = 0;
};

// The system's English message for an error code, ending with CR LF; "" when the
// system has no message for it.
std::string RegStoreMessageText(int32_t code);
// Replaces every %NAME% whose NAME is an environment variable by its value; other
// references stay as they are.
std::string RegStoreExpandEnvironment(const std::string& text);

// The file that holds a root's hive, "" for roots without one.
std::string RegStoreHivePath(uint32_t root);
// Lets this process write the machine hive (tools that prepare one, tests).
void RegStoreAllowMachineWrites(bool allow);
// How long one call waits in all while another process holds a hive locked (2000 ms
// unless set); then it answers RegErrorSharingViolation. Any thread.
void RegStoreSetLockWait(int milliseconds);
// Makes this process a reader of the user's hive: writes answer 5, and a damaged
// file is left where it is and answers RegErrorBadDatabase (tools that only look).
void RegStoreOpenUserHiveReadOnly(bool readOnly);
// The file under which a damaged user hive was kept when it was moved aside (and
// an empty hive started in its place) since the last call; "" when none was. Any thread.
std::string RegStoreTakeSetAsideFile();

}  // namespace platform
