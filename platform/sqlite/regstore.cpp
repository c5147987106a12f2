// SQLite backend of platform/regstore.h: keys and values of the hives, open keys as
// handles, names compared in upper case as the registry compares them.
#include "platform/regstore.h"

#include <locale.h>
#include <wctype.h>

#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "base/text.h"
#include "platform/sqlite/hive.h"

namespace platform {

namespace {

// Rights that change a key or its values.
constexpr uint32_t ChangingAccess =
    RegAccessSetValue | RegAccessCreateSubKey | RegAccessCreateLink | 0x10000u | 0x40000u | 0x80000u;

struct OpenKey {
  Hive* hive = nullptr;  // null for a root without a hive
  uint64_t generation = 0;
  int64_t id = 0;  // 0: the hive's root
  uint32_t access = 0;
  // The value whose size alone was just asked for through this handle, so that the
  // data asked for next by the same name sees the same state of it. Given up by
  // that next query and by any write to the key through this process.
  bool holdsValue = false;
  std::string heldName;  // as the caller spelled it
  uint32_t heldType = 0;
  std::vector<uint8_t> heldData;
};

std::mutex storeLock;
Hive MakeHive(uint32_t root) {
  Hive hive;
  hive.root = root;
  return hive;
}
Hive currentUserHive = MakeHive(HKEY_CURRENT_USER_ID);
Hive localMachineHive = MakeHive(HKEY_LOCAL_MACHINE_ID);
using OpenKeys = std::unordered_map<RegStoreKey, OpenKey>;
OpenKeys openKeys;
RegStoreKey lastKey = 0;
// Entries of closed keys, taken again by the next keys: most calls open and close
// one key, and an entry taken again spares its allocations.
std::vector<OpenKeys::node_type> spareEntries;
constexpr size_t SpareEntries = 8;
// Values kept from reads: the most per key, and the largest value kept.
constexpr size_t CachedValuesPerKey = 256;
constexpr size_t CachedValueLimit = 4096;
// The key path of the last call as given and folded: calls come mostly for the same
// few keys, and the room of both is kept.
std::string lastKeyPath, foldedPath;

Hive* HiveOf(uint32_t root) {
  if (root == HKEY_CURRENT_USER_ID) return &currentUserHive;
  if (root == HKEY_LOCAL_MACHINE_ID) return &localMachineHive;
  return nullptr;
}

std::string FoldUnicode(std::string_view name) {
  static locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
  std::u16string units = base::Utf8ToUtf16(name);
  for (char16_t& unit : units) {
    if (unit >= 0xD800 && unit <= 0xDFFF) continue;
    wint_t upper = unicode ? towupper_l(unit, unicode) : (unit < 0x80 ? towupper(unit) : unit);
    if (upper <= 0xFFFF) unit = char16_t(upper);
  }
  return base::Utf16ToUtf8(units);
}

// Upper case by the system's Unicode tables, one UTF-16 unit at a time, as the
// registry compares names; plain ASCII takes the short way.
void FoldInto(std::string_view name, std::string& folded) {
  folded.assign(name);
  for (char& c : folded) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      folded = FoldUnicode(name);
      return;
    }
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
}

std::string Fold(std::string_view name) {
  std::string folded;
  FoldInto(name, folded);
  return folded;
}

uint32_t Utf16Length(const std::string& text) { return uint32_t(base::Utf8ToUtf16(text).size()); }

// "a\b\c" into its parts; a trailing "\" is allowed, an empty part is not.
bool SplitKeyPath(const std::string& subKey, std::vector<std::string>& parts) {
  parts.clear();
  if (subKey.empty()) return true;
  size_t start = 0;
  for (;;) {
    size_t slash = subKey.find('\\', start);
    std::string part = subKey.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part.empty()) return slash == std::string::npos && !parts.empty();
    parts.push_back(part);
    if (slash == std::string::npos) return true;
    start = slash + 1;
    if (start == subKey.size()) return true;
  }
}

// The folded form of a whole key path, as the key cache holds it ("A\B\C", without
// a trailing "\"); null for a path that SplitKeyPath refuses. Folding goes unit by
// unit, so the whole path folds as its parts do. Valid until the next call.
const std::string* FoldKeyPath(const std::string& subKey) {
  if (subKey == lastKeyPath) return &foldedPath;
  if (!subKey.empty() && subKey.front() == '\\') return nullptr;
  if (subKey.find("\\\\") != std::string::npos) return nullptr;
  bool trailing = !subKey.empty() && subKey.back() == '\\';
  FoldInto(std::string_view(subKey).substr(0, subKey.size() - trailing), foldedPath);
  lastKeyPath = subKey;
  return &foldedPath;
}

// Binds without a copy: every statement is reset after its step, before the text
// goes, and HiveQuery clears the bindings before the next use.
void BindText(sqlite3_stmt* statement, int index, const std::string& text) {
  sqlite3_bind_text(statement, index, text.data(), int(text.size()), SQLITE_STATIC);
}

// The key below `parent` by its folded name: 0 found, SQLITE_DONE missing, or an
// SQLite error.
int FindChildKey(Hive& hive, int64_t parent, const std::string& folded, int64_t& id) {
  sqlite3_stmt* statement = HiveQuery(hive, FindKeyStatement);
  if (!statement) return sqlite3_errcode(hive.db);
  sqlite3_bind_int64(statement, 1, parent);
  BindText(statement, 2, folded);
  int result = sqlite3_step(statement);
  if (result == SQLITE_ROW) {
    id = sqlite3_column_int64(statement, 0);
    result = SQLITE_OK;
  }
  sqlite3_reset(statement);
  return result;
}

// Walks the path from the root; with `create`, missing keys are inserted (inside
// the caller's transaction) and `created` tells whether the last one was new.
// Found ids go to `found` (folded path -> id) for the cache.
int WalkKeyPath(Hive& hive, const std::vector<std::string>& parts, bool create, int64_t& id, bool& created,
                std::unordered_map<std::string, int64_t>& found) {
  id = 0;
  created = false;
  std::string path;
  for (const std::string& part : parts) {
    std::string folded = Fold(part);
    path += path.empty() ? folded : "\\" + folded;
    auto known = hive.keyIds.find(path);
    if (known != hive.keyIds.end()) {
      id = known->second;
      continue;
    }
    int64_t child = 0;
    int result = FindChildKey(hive, id, folded, child);
    created = false;
    if (result == SQLITE_DONE) {
      if (!create) return SQLITE_DONE;
      sqlite3_stmt* insert = HiveQuery(hive, InsertKeyStatement);
      if (!insert) return sqlite3_errcode(hive.db);
      sqlite3_bind_int64(insert, 1, id);
      BindText(insert, 2, part);
      BindText(insert, 3, folded);
      result = sqlite3_step(insert);
      sqlite3_reset(insert);
      if (result != SQLITE_DONE) return result;
      child = sqlite3_last_insert_rowid(hive.db);
      created = true;
    } else if (result != SQLITE_OK) {
      return result;
    }
    id = child;
    found[path] = id;
  }
  return SQLITE_OK;
}

// The id of a key met before on this connection, by its folded path.
bool FindCachedKey(const Hive& hive, const std::string& folded, int64_t& id) {
  auto known = hive.keyIds.find(folded);
  if (known == hive.keyIds.end()) return false;
  id = known->second;
  return true;
}

RegStoreKey AddHandle(Hive* hive, int64_t id, uint32_t access) {
  OpenKey* key;
  if (spareEntries.empty()) {
    key = &openKeys[++lastKey];
  } else {
    spareEntries.back().key() = ++lastKey;
    key = &openKeys.insert(std::move(spareEntries.back())).position->second;
    spareEntries.pop_back();
  }
  key->hive = hive;
  key->generation = hive ? hive->generation : 0;
  key->id = id;
  key->access = access;
  key->holdsValue = false;
  return lastKey;
}

// The open key of a handle, or the error code that the handle gives.
OpenKey* KeyOf(RegStoreKey handle, uint32_t neededAccess, int32_t& error) {
  auto entry = openKeys.find(handle);
  if (entry == openKeys.end()) {
    error = RegErrorInvalidHandle;
    return nullptr;
  }
  OpenKey& key = entry->second;
  if ((key.access & neededAccess) != neededAccess) {
    error = RegErrorAccessDenied;
    return nullptr;
  }
  if (key.hive && key.hive->generation != key.generation) {
    error = RegErrorKeyDeleted;
    return nullptr;
  }
  error = RegSuccess;
  return &key;
}

bool HasValues(const OpenKey& key) { return key.hive && key.hive->db; }

// A write to a key: no handle of it may answer from a value held before.
void ForgetHeldValues(const OpenKey& changed) {
  for (auto& [handle, key] : openKeys)
    if (key.hive == changed.hive && key.id == changed.id) key.holdsValue = false;
  changed.hive->values.erase(changed.id);
}

// The value `name` of key `id` as the hive holds it now: from the values read
// since the last write to the hive seen, or read from the file (and kept).
int32_t LookUpValue(Hive& hive, int64_t id, const std::string& name, const HiveValue*& value) {
  std::string folded = Fold(name);
  bool current = HiveValuesCurrent(hive);
  if (current) {
    auto key = hive.values.find(id);
    if (key != hive.values.end()) {
      auto known = key->second.find(folded);
      if (known != key->second.end()) {
        value = &known->second;
        return RegSuccess;
      }
    }
  }
  sqlite3_stmt* statement = HiveQuery(hive, SelectValueStatement);
  if (!statement) return HiveError(hive, sqlite3_errcode(hive.db));
  sqlite3_bind_int64(statement, 1, id);
  BindText(statement, 2, folded);
  int result = sqlite3_step(statement);
  HiveValue read;
  if (result == SQLITE_ROW) {
    read.found = true;
    read.type = uint32_t(sqlite3_column_int64(statement, 0));
    const uint8_t* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(statement, 1));
    read.data.assign(bytes, bytes + sqlite3_column_bytes(statement, 1));
  }
  sqlite3_reset(statement);
  if (result != SQLITE_ROW && result != SQLITE_DONE) return HiveError(hive, result);
  static HiveValue uncached;
  if (!current || read.data.size() > CachedValueLimit) {
    uncached = std::move(read);
    value = &uncached;
    return RegSuccess;
  }
  auto& keyValues = hive.values[id];
  if (keyValues.size() >= CachedValuesPerKey) keyValues.clear();
  value = &(keyValues[folded] = std::move(read));
  return RegSuccess;
}

}  // namespace

void RegStoreAllowMachineWrites(bool allow) {
  std::lock_guard<std::mutex> hold(storeLock);
  MachineWritesAllowed = allow;
}

int32_t RegStoreOpenKey(uint32_t root, const std::string& subKey, uint32_t access, RegStoreKey* key) {
  std::lock_guard<std::mutex> hold(storeLock);
  if (!key) return RegErrorInvalidParameter;
  *key = 0;
  if (root < HKEY_CLASSES_ROOT_ID || root > HKEY_DYN_DATA_ID) return RegErrorInvalidHandle;
  const std::string* foldedKeyPath = FoldKeyPath(subKey);
  if (!foldedKeyPath) return RegErrorBadPathname;
  const std::string& folded = *foldedKeyPath;
  bool changing = access & ChangingAccess;
  Hive* hive = HiveOf(root);
  if (!hive) {
    if (!folded.empty()) return RegErrorFileNotFound;
    if (changing) return RegErrorAccessDenied;
    *key = AddHandle(nullptr, 0, access);
    return RegSuccess;
  }
  int32_t error = AttachHive(*hive, HiveUse::Read);
  if (error) return error;
  int64_t id = 0;
  if (!folded.empty() && !FindCachedKey(*hive, folded, id)) {
    if (!hive->db) return RegErrorFileNotFound;
    std::vector<std::string> parts;
    SplitKeyPath(subKey, parts);
    bool created = false;
    std::unordered_map<std::string, int64_t> found;
    int result = WalkKeyPath(*hive, parts, false, id, created, found);
    hive->keyIds.insert(found.begin(), found.end());
    if (result == SQLITE_DONE) return RegErrorFileNotFound;
    if (result != SQLITE_OK) return HiveError(*hive, result);
  }
  if (changing) {
    error = AttachHive(*hive, HiveUse::Write);  // the root of a missing hive: make the file
    if (error) return error;
  }
  *key = AddHandle(hive, id, access);
  return RegSuccess;
}

int32_t RegStoreCreateKey(uint32_t root, const std::string& subKey, uint32_t access, RegStoreKey* key,
                          uint32_t* disposition) {
  std::lock_guard<std::mutex> hold(storeLock);
  if (!key) return RegErrorInvalidParameter;
  *key = 0;
  if (root < HKEY_CLASSES_ROOT_ID || root > HKEY_DYN_DATA_ID) return RegErrorInvalidHandle;
  const std::string* foldedKeyPath = FoldKeyPath(subKey);
  if (!foldedKeyPath) return RegErrorBadPathname;
  const std::string& folded = *foldedKeyPath;
  Hive* hive = HiveOf(root);
  if (!hive) return RegErrorAccessDenied;
  int32_t error = AttachHive(*hive, HiveUse::Write);
  if (error) return error;
  int64_t id = 0;
  bool created = false;
  if (!folded.empty() && !FindCachedKey(*hive, folded, id)) {
    std::vector<std::string> parts;
    SplitKeyPath(subKey, parts);
    std::unordered_map<std::string, int64_t> found;
    // Most calls find the key; only a missing one needs a transaction.
    int result = WalkKeyPath(*hive, parts, false, id, created, found);
    hive->keyIds.insert(found.begin(), found.end());
    if (result == SQLITE_DONE) {
      found.clear();
      error = RunHiveWrite(*hive, [&] { return WalkKeyPath(*hive, parts, true, id, created, found); });
      if (error) return error;
      hive->keyIds.insert(found.begin(), found.end());
    } else if (result != SQLITE_OK) {
      return HiveError(*hive, result);
    }
  }
  if (disposition) *disposition = created ? RegCreatedNewKey : RegOpenedExistingKey;
  *key = AddHandle(hive, id, access);
  return RegSuccess;
}

int32_t RegStoreQueryValue(RegStoreKey handle, const std::string& name, uint32_t* type, uint8_t* data,
                           uint32_t* size) {
  std::lock_guard<std::mutex> hold(storeLock);
  int32_t error;
  OpenKey* key = KeyOf(handle, RegAccessQueryValue, error);
  if (!key) return error;
  if (data && !size) return RegErrorInvalidParameter;
  if (!key->holdsValue || key->heldName != name) {
    key->holdsValue = false;
    if (!HasValues(*key)) return RegErrorFileNotFound;
    const HiveValue* value = nullptr;
    int32_t error = LookUpValue(*key->hive, key->id, name, value);
    if (error) return error;
    if (!value->found) return RegErrorFileNotFound;
    key->heldType = value->type;
    key->heldData.assign(value->data.begin(), value->data.end());
    key->heldName = name;
    key->holdsValue = true;
  }
  uint32_t needed = uint32_t(key->heldData.size());
  if (type) *type = key->heldType;
  key->holdsValue = !data;  // kept only for the data asked for next
  if (data) {
    if (*size < needed) {
      *size = needed;
      return RegErrorMoreData;
    }
    if (needed) std::memcpy(data, key->heldData.data(), needed);
  }
  if (size) *size = needed;
  return RegSuccess;
}

int32_t RegStoreSetValue(RegStoreKey handle, const std::string& name, uint32_t type, const uint8_t* data,
                         uint32_t size) {
  std::lock_guard<std::mutex> hold(storeLock);
  int32_t error;
  OpenKey* key = KeyOf(handle, RegAccessSetValue, error);
  if (!key) return error;
  if (!data && size) return RegErrorInvalidParameter;
  if (!HasValues(*key) || !key->hive->writable) return RegErrorAccessDenied;
  ForgetHeldValues(*key);
  Hive& hive = *key->hive;
  std::string folded = Fold(name);
  int64_t id = key->id;
  return RunHiveWrite(hive, [&] {
    sqlite3_stmt* statement = HiveQuery(hive, UpsertValueStatement);
    if (!statement) return sqlite3_errcode(hive.db);
    sqlite3_bind_int64(statement, 1, id);
    BindText(statement, 2, name);
    BindText(statement, 3, folded);
    sqlite3_bind_int64(statement, 4, type);
    if (size) sqlite3_bind_blob(statement, 5, data, int(size), SQLITE_STATIC);
    else sqlite3_bind_zeroblob(statement, 5, 0);
    int result = sqlite3_step(statement);
    sqlite3_reset(statement);
    return result == SQLITE_DONE ? SQLITE_OK : result;
  });
}

int32_t RegStoreDeleteValue(RegStoreKey handle, const std::string& name) {
  std::lock_guard<std::mutex> hold(storeLock);
  int32_t error;
  OpenKey* key = KeyOf(handle, RegAccessSetValue, error);
  if (!key) return error;
  if (!HasValues(*key) || !key->hive->writable) return RegErrorAccessDenied;
  ForgetHeldValues(*key);
  Hive& hive = *key->hive;
  std::string folded = Fold(name);
  int64_t id = key->id;
  bool deleted = false;
  error = RunHiveWrite(hive, [&] {
    sqlite3_stmt* statement = HiveQuery(hive, DeleteValueStatement);
    if (!statement) return sqlite3_errcode(hive.db);
    sqlite3_bind_int64(statement, 1, id);
    BindText(statement, 2, folded);
    int result = sqlite3_step(statement);
    sqlite3_reset(statement);
    deleted = sqlite3_changes(hive.db) > 0;
    return result == SQLITE_DONE ? SQLITE_OK : result;
  });
  if (error) return error;
  return deleted ? RegSuccess : RegErrorFileNotFound;
}

namespace {
int CountRows(Hive& hive, HiveStatement which, int64_t id, uint32_t& count) {
  sqlite3_stmt* statement = HiveQuery(hive, which);
  if (!statement) return sqlite3_errcode(hive.db);
  sqlite3_bind_int64(statement, 1, id);
  int result = sqlite3_step(statement);
  if (result == SQLITE_ROW) count = uint32_t(sqlite3_column_int64(statement, 0));
  sqlite3_reset(statement);
  return result == SQLITE_ROW ? SQLITE_OK : result;
}

int LongestValueName(Hive& hive, int64_t id, uint32_t& longest) {
  sqlite3_stmt* statement = HiveQuery(hive, ValueNamesStatement);
  if (!statement) return sqlite3_errcode(hive.db);
  sqlite3_bind_int64(statement, 1, id);
  int result;
  longest = 0;
  while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
    const char* name = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    uint32_t length = Utf16Length(std::string(name ? name : "", size_t(sqlite3_column_bytes(statement, 0))));
    if (length > longest) longest = length;
  }
  sqlite3_reset(statement);
  return result == SQLITE_DONE ? SQLITE_OK : result;
}

// The name in the row at `index` of an ordered listing: 0, SQLITE_DONE past the
// end, or an SQLite error.
int NameAt(Hive& hive, HiveStatement which, int64_t id, uint32_t index, std::string& name) {
  sqlite3_stmt* statement = HiveQuery(hive, which);
  if (!statement) return sqlite3_errcode(hive.db);
  sqlite3_bind_int64(statement, 1, id);
  sqlite3_bind_int64(statement, 2, index);
  int result = sqlite3_step(statement);
  if (result == SQLITE_ROW) {
    const char* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    name.assign(text ? text : "", size_t(sqlite3_column_bytes(statement, 0)));
    result = SQLITE_OK;
  }
  sqlite3_reset(statement);
  return result;
}
}  // namespace

int32_t RegStoreQueryInfoKey(RegStoreKey handle, uint32_t* subKeys, uint32_t* values,
                             uint32_t* longestValueName) {
  std::lock_guard<std::mutex> hold(storeLock);
  int32_t error;
  OpenKey* key = KeyOf(handle, RegAccessQueryValue, error);
  if (!key) return error;
  uint32_t keyCount = 0, valueCount = 0, longest = 0;
  if (HasValues(*key)) {
    Hive& hive = *key->hive;
    int result = CountRows(hive, CountKeysStatement, key->id, keyCount);
    if (result == SQLITE_OK) result = CountRows(hive, CountValuesStatement, key->id, valueCount);
    if (result == SQLITE_OK && longestValueName) result = LongestValueName(hive, key->id, longest);
    if (result != SQLITE_OK) return HiveError(hive, result);
  }
  if (subKeys) *subKeys = keyCount;
  if (values) *values = valueCount;
  if (longestValueName) *longestValueName = longest;
  return RegSuccess;
}

int32_t RegStoreEnumValue(RegStoreKey handle, uint32_t index, std::string* name, uint32_t* nameLength) {
  std::lock_guard<std::mutex> hold(storeLock);
  int32_t error;
  OpenKey* key = KeyOf(handle, RegAccessQueryValue, error);
  if (!key) return error;
  if (!name || !nameLength) return RegErrorInvalidParameter;
  if (!HasValues(*key)) return RegErrorNoMoreItems;
  std::string found;
  int result = NameAt(*key->hive, ValueAtStatement, key->id, index, found);
  if (result == SQLITE_DONE) return RegErrorNoMoreItems;
  if (result != SQLITE_OK) return HiveError(*key->hive, result);
  uint32_t length = Utf16Length(found);
  if (*nameLength < length + 1) return RegErrorMoreData;
  *name = found;
  *nameLength = length;
  return RegSuccess;
}

int32_t RegStoreEnumKey(RegStoreKey handle, uint32_t index, std::string* name) {
  std::lock_guard<std::mutex> hold(storeLock);
  int32_t error;
  OpenKey* key = KeyOf(handle, RegAccessEnumerateSubKeys, error);
  if (!key) return error;
  if (!name) return RegErrorInvalidParameter;
  if (!HasValues(*key)) return RegErrorNoMoreItems;
  int result = NameAt(*key->hive, KeyAtStatement, key->id, index, *name);
  if (result == SQLITE_DONE) return RegErrorNoMoreItems;
  return result == SQLITE_OK ? RegSuccess : HiveError(*key->hive, result);
}

int32_t RegStoreCloseKey(RegStoreKey handle) {
  std::lock_guard<std::mutex> hold(storeLock);
  auto entry = openKeys.find(handle);
  if (entry == openKeys.end()) return RegErrorInvalidHandle;
  if (spareEntries.size() == SpareEntries || entry->second.heldData.capacity() > 4096) {
    openKeys.erase(entry);
  } else {
    if (spareEntries.capacity() < SpareEntries) spareEntries.reserve(SpareEntries);
    spareEntries.push_back(openKeys.extract(entry));
  }
  return RegSuccess;
}

}  // namespace platform
