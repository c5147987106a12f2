// One hive's database connection: opening, checking, moving a damaged file aside,
// prepared statements and write transactions. Internal to the SQLite backend.
#pragma once

#include <sqlite3.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform {

enum HiveStatement {
  FindKeyStatement,
  InsertKeyStatement,
  SelectValueStatement,
  UpsertValueStatement,
  DeleteValueStatement,
  CountKeysStatement,
  CountValuesStatement,
  ValueNamesStatement,
  ValueAtStatement,
  KeyAtStatement,
  BeginWriteStatement,
  CommitStatement,
  HiveStatementCount
};

// A value as the hive held it when it was read; `found` false: there was none.
struct HiveValue {
  bool found = false;
  uint32_t type = 0;
  std::vector<uint8_t> data;
};

struct Hive {
  uint32_t root = 0;
  std::string path;  // the file the connection is open on
  std::string pathNow;  // where the hive file is now, looked up at each call
  // inotify instance watching the folder of `path` while `db` is open; -1 when the
  // file has to be looked up at every call instead.
  int watch = -1;
  unsigned watchedSinceFork = 0;  // the fork count when the watch began
  // The open file's folder cannot be watched (a network file system, a hive file
  // that is a symbolic link, no inotify instance left); cleared with the connection.
  bool unwatchable = false;
  sqlite3* db = nullptr;
  dev_t device = 0;
  ino_t inode = 0;
  bool writable = false;
  // Changes whenever the connection is replaced, so handles of the old one fail.
  uint64_t generation = 1;
  // Folded key path -> key id. Keys are never removed, so a found id stays valid
  // for as long as the connection's file does.
  std::unordered_map<std::string, int64_t> keyIds;
  // Values read since the watch last saw a write to a file of the hive's folder, by
  // key id and folded name; kept only while the folder is watched, so that a read
  // answered from here is never older than the last write any process finished.
  std::unordered_map<int64_t, std::unordered_map<std::string, HiveValue>> values;
  sqlite3_stmt* statements[HiveStatementCount] = {};
};

// Set by RegStoreAllowMachineWrites.
extern bool MachineWritesAllowed;
// Set by RegStoreOpenUserHiveReadOnly.
extern std::atomic<bool> UserHiveReadOnly;

// RegStoreHivePath into `path`, whose room is reused.
void FillHivePath(uint32_t root, std::string& path);

// How a hive is to be reached for one operation.
enum class HiveUse { Read, Write };

// Makes `hive.db` the connection to the root's current hive file, (re)opening it
// when the file changed: a file moved, removed or put in place by anyone is noticed
// at the next call. For reading, a missing file leaves `hive.db` null and
// answers 0 (the hive reads as empty); for writing the file is created. A damaged
// file is moved aside and replaced by an empty hive (a damaged user hive that may
// not be written is an error instead). A hive file that cannot be looked up for
// another reason than being missing is an error. Answers a Win32 error code.
int32_t AttachHive(Hive& hive, HiveUse use);
// True when nothing was written to the hive's files since the values in
// `hive.values` were read, so they may answer; false (and they are dropped) when
// something may have been, or the folder is not watched.
bool HiveValuesCurrent(Hive& hive);
// The prepared statement, reset and unbound; null when it cannot be prepared.
sqlite3_stmt* HiveQuery(Hive& hive, HiveStatement which);
// Runs `body` (which answers an SQLite result code) inside one immediate
// transaction, retrying while the database is busy, within the store's lock wait
// in all. Answers a Win32 error code.
int32_t RunHiveWrite(Hive& hive, const std::function<int()>& body);
// Win32 error code of a system error number (errno).
int32_t ErrorOfErrno(int error);
// Win32 error code of an SQLite result; a damaged database is moved aside.
int32_t HiveError(Hive& hive, int sqliteResult);
void CloseHive(Hive& hive);

}  // namespace platform
