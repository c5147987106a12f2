// A hive's SQLite connection: every write is one immediate transaction in WAL mode
// with full sync, so it is on disk before the call returns and a killed process
// leaves the last committed state; several processes share the file through
// SQLite's locks, waiting (and retrying) while another one writes.
#include "platform/sqlite/hive.h"

#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/regstore.h"

namespace platform {

bool MachineWritesAllowed = false;
std::atomic<bool> UserHiveReadOnly{false};

namespace {

constexpr int32_t HiveApplicationId = 0x51524547;  // marks a file as one of our hives
constexpr int BusyAttempts = 10;

// How long one call waits, in all, while another process holds the hive locked.
std::atomic<int> lockWaitMilliseconds{2000};

using Clock = std::chrono::steady_clock;
// The end of the wait of the write (or pragma) now running on this thread; the
// epoch when none runs, and then each locking event waits on its own.
thread_local Clock::time_point callDeadline{};
thread_local Clock::time_point lockedSince{};

Clock::time_point WaitEnd(Clock::time_point from) {
  return from + std::chrono::milliseconds(lockWaitMilliseconds.load(std::memory_order_relaxed));
}

// SQLite's busy handler: sleeps a little and tries again until the wait is over.
int WaitWhileLocked(void*, int count) {
  Clock::time_point now = Clock::now();
  if (count == 0) lockedSince = now;
  Clock::time_point until = WaitEnd(lockedSince);
  if (callDeadline != Clock::time_point{} && callDeadline < until) until = callDeadline;
  if (now >= until) return 0;
  sqlite3_sleep(count < 4 ? 2 : 10);
  return 1;
}

// Bounds every locking event of one write, retries included, by one wait.
class BoundedWait {
 public:
  BoundedWait() : outer_(callDeadline) {
    if (outer_ == Clock::time_point{}) callDeadline = WaitEnd(Clock::now());
  }
  ~BoundedWait() { callDeadline = outer_; }
  BoundedWait(const BoundedWait&) = delete;
  BoundedWait& operator=(const BoundedWait&) = delete;
  bool Over() const { return Clock::now() >= callDeadline; }

 private:
  Clock::time_point outer_;
};

// The kept copy of the last damaged hive moved aside, until someone takes it.
std::mutex setAsideLock;
std::string setAsideFile;

const char* const StatementTexts[HiveStatementCount] = {
    "SELECT id FROM keys WHERE parent = ?1 AND folded = ?2",
    "INSERT INTO keys(parent, name, folded) VALUES(?1, ?2, ?3)",
    "SELECT type, data FROM vals WHERE key = ?1 AND folded = ?2",
    "INSERT INTO vals(key, name, folded, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
    "ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type, data = excluded.data",
    "DELETE FROM vals WHERE key = ?1 AND folded = ?2",
    "SELECT count(*) FROM keys WHERE parent = ?1",
    "SELECT count(*) FROM vals WHERE key = ?1",
    "SELECT name FROM vals WHERE key = ?1",
    "SELECT name FROM vals WHERE key = ?1 ORDER BY id LIMIT 1 OFFSET ?2",
    "SELECT name FROM keys WHERE parent = ?1 ORDER BY id LIMIT 1 OFFSET ?2",
    "BEGIN IMMEDIATE",
    "COMMIT",
};

// Key 0 is the hive's root. A value's row id grows with every new value, which
// gives the creation order; an update keeps the row and so its place.
const char* const SchemaText =
    "CREATE TABLE keys(id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, name TEXT NOT NULL,"
    " folded TEXT NOT NULL, UNIQUE(parent, folded));"
    "CREATE INDEX keys_in_order ON keys(parent, id);"
    "CREATE TABLE vals(id INTEGER PRIMARY KEY, key INTEGER NOT NULL, name TEXT NOT NULL,"
    " folded TEXT NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL, UNIQUE(key, folded));"
    "CREATE INDEX vals_in_order ON vals(key, id);"
    "PRAGMA application_id = 1364346183;";

bool IsDamage(int result) {
  int primary = result & 0xFF;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

bool IsBusy(int result) {
  int primary = result & 0xFF;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

void PauseBeforeRetry(int attempt) { sqlite3_sleep(5 + 20 * attempt); }

// Every missing folder on the way to the file; the code of the first that could
// not be made.
int32_t CreateFolders(const std::string& filePath) {
  for (size_t slash = filePath.find('/', 1); slash != std::string::npos; slash = filePath.find('/', slash + 1))
    if (mkdir(filePath.substr(0, slash).c_str(), 0700) != 0 && errno != EEXIST) return ErrorOfErrno(errno);
  return RegSuccess;
}

// Makes a new directory entry durable.
void SyncFolderOf(const std::string& filePath) {
  std::string folder = filePath.substr(0, filePath.rfind('/') + 1);
  int descriptor = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return;
  fsync(descriptor);
  close(descriptor);
}

// Renames without ever replacing an existing file; false when `to` exists.
bool RenameWithoutReplacing(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  if (errno != EINVAL && errno != ENOSYS) return true;  // nothing to move
  if (link(from.c_str(), to.c_str()) != 0) return errno != EEXIST;
  unlink(from.c_str());
  return true;
}

// Keeps a damaged hive file (and its journal) under a new name beside it, so the
// next open starts an empty hive. Only the file that was found damaged is moved:
// another process may already have moved it and started a new one.
void MoveAside(const std::string& path, dev_t device, ino_t inode) {
  struct stat now;
  if (stat(path.c_str(), &now) != 0 || now.st_dev != device || now.st_ino != inode) return;
  char stamp[32];
  time_t seconds = time(nullptr);
  struct tm local {};
  localtime_r(&seconds, &local);
  strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  std::string target;
  for (int n = 0;; ++n) {
    target = path + ".damaged-" + stamp + (n ? "-" + std::to_string(n) : "");
    if (RenameWithoutReplacing(path, target)) break;
  }
  RenameWithoutReplacing(path + "-wal", target + "-wal");
  RenameWithoutReplacing(path + "-journal", target + "-journal");
  unlink((path + "-shm").c_str());
  SyncFolderOf(path);
  if (access(target.c_str(), F_OK) != 0) return;  // nothing could be moved (a read-only folder)
  std::lock_guard<std::mutex> hold(setAsideLock);
  setAsideFile = target;
}

int Execute(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

int ExecuteWhileBusy(sqlite3* db, const char* sql) {
  BoundedWait wait;
  int result = SQLITE_BUSY;
  for (int attempt = 0; attempt < BusyAttempts && IsBusy(result) && (attempt == 0 || !wait.Over()); ++attempt) {
    if (attempt) PauseBeforeRetry(attempt);
    result = Execute(db, sql);
  }
  return result;
}

// First integer of a one-row query.
int QueryInteger(sqlite3* db, const char* sql, int64_t& value) {
  sqlite3_stmt* statement = nullptr;
  int result = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
  if (result == SQLITE_OK) {
    result = sqlite3_step(statement);
    if (result == SQLITE_ROW) {
      value = sqlite3_column_int64(statement, 0);
      result = SQLITE_OK;
    }
  }
  sqlite3_finalize(statement);
  return result;
}

int ReadSchemaMarks(sqlite3* db, int64_t& objects, int64_t& applicationId) {
  int result = QueryInteger(db, "SELECT count(*) FROM sqlite_master", objects);
  if (result == SQLITE_OK) result = QueryInteger(db, "PRAGMA application_id", applicationId);
  return result;
}

// A fresh file gets the tables; a database that is not one of our hives counts as
// damaged. The tables are made in one immediate transaction, so two processes
// that create the hive at the same moment make them once.
int PrepareSchema(Hive& hive) {
  int64_t objects = 0, applicationId = 0;
  int result = ReadSchemaMarks(hive.db, objects, applicationId);
  if (result == SQLITE_OK && objects > 0) return applicationId == HiveApplicationId ? SQLITE_OK : SQLITE_NOTADB;
  if (result != SQLITE_OK) return result;
  result = ExecuteWhileBusy(hive.db, "BEGIN IMMEDIATE");
  if (result != SQLITE_OK) return result;
  result = ReadSchemaMarks(hive.db, objects, applicationId);
  if (result == SQLITE_OK && objects == 0) result = Execute(hive.db, SchemaText);
  else if (result == SQLITE_OK && applicationId != HiveApplicationId) result = SQLITE_NOTADB;
  if (result == SQLITE_OK) result = Execute(hive.db, "COMMIT");
  if (result != SQLITE_OK) Execute(hive.db, "ROLLBACK");
  return result;
}

// A read-only hive is only read when it is one of ours; SQLITE_EMPTY marks a file
// without tables, which reads as an empty hive.
int CheckReadOnlySchema(Hive& hive) {
  int64_t objects = 0, applicationId = 0;
  int result = ReadSchemaMarks(hive.db, objects, applicationId);
  if (result == SQLITE_OK && objects == 0) return SQLITE_EMPTY;
  if (result == SQLITE_OK && applicationId != HiveApplicationId) return SQLITE_NOTADB;
  return result;
}

int QuickCheck(sqlite3* db) {
  sqlite3_stmt* statement = nullptr;
  int result = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &statement, nullptr);
  if (result == SQLITE_OK) {
    result = sqlite3_step(statement);
    if (result == SQLITE_ROW) {
      const unsigned char* verdict = sqlite3_column_text(statement, 0);
      result = verdict && std::string(reinterpret_cast<const char*>(verdict)) == "ok" ? SQLITE_OK : SQLITE_CORRUPT;
    }
  }
  sqlite3_finalize(statement);
  return result;
}

std::string UriOf(const std::string& path) {
  std::string uri = "file:";
  for (char c : path) {
    if (c == '%' || c == '?' || c == '#') {
      char escape[4];
      snprintf(escape, sizeof escape, "%%%02X", static_cast<unsigned char>(c));
      uri += escape;
    } else {
      uri += c;
    }
  }
  return uri;
}

// Opens the file only to read it; a hive in WAL mode in a folder we may not write
// (a system hive, a read-only settings folder) is read as it is.
int OpenForReading(Hive& hive, const std::string& path) {
  int result = sqlite3_open_v2(path.c_str(), &hive.db, SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_READONLY, nullptr);
  if (result == SQLITE_OK) {
    sqlite3_extended_result_codes(hive.db, 1);
    sqlite3_busy_handler(hive.db, WaitWhileLocked, nullptr);
    result = CheckReadOnlySchema(hive);
  }
  if ((result & 0xFF) == SQLITE_CANTOPEN) {
    sqlite3_close_v2(hive.db);
    result = sqlite3_open_v2((UriOf(path) + "?immutable=1").c_str(), &hive.db,
                             SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    if (result == SQLITE_OK) result = CheckReadOnlySchema(hive);
  }
  return result;
}

int OpenConnection(Hive& hive, const std::string& path, bool writable, bool create) {
  if (!writable) {
    int result = OpenForReading(hive, path);
    return result == SQLITE_OK ? QuickCheck(hive.db) : result;
  }
  // One connection per hive, used under the store's own lock only.
  int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
  int result = sqlite3_open_v2(path.c_str(), &hive.db, flags, nullptr);
  if (result == SQLITE_OK) {
    sqlite3_extended_result_codes(hive.db, 1);
    sqlite3_busy_handler(hive.db, WaitWhileLocked, nullptr);
    result = ExecuteWhileBusy(hive.db, "PRAGMA journal_mode = WAL");
  }
  // A hive file we may only read is still read; its writes answer "access denied".
  if (result != SQLITE_OK && !IsDamage(result) && sqlite3_db_readonly(hive.db, "main") == 1) result = SQLITE_OK;
  if (result == SQLITE_OK) result = Execute(hive.db, "PRAGMA synchronous = FULL");
  if (result == SQLITE_OK) result = PrepareSchema(hive);
  int primary = result & 0xFF;
  if (!create && (primary == SQLITE_CANTOPEN || primary == SQLITE_READONLY)) {
    // An existing hive in a folder (or on a file system) we may not write: read it.
    sqlite3_close_v2(hive.db);
    hive.db = nullptr;
    result = OpenForReading(hive, path);
  }
  if (result == SQLITE_OK) result = QuickCheck(hive.db);
  return result;
}

bool HiveWritable(uint32_t root) {
  return (root == HKEY_CURRENT_USER_ID && !UserHiveReadOnly) || (root == HKEY_LOCAL_MACHINE_ID && MachineWritesAllowed);
}

// A damaged user hive that this process may not move aside is an error, not an
// empty hive; a damaged system hive reads as empty.
int32_t DamagedUnmoved(uint32_t root) { return root == HKEY_CURRENT_USER_ID ? RegErrorBadDatabase : RegSuccess; }

// What can put another file at the hive's path: an entry of its folder coming or
// going, or the folder itself moving away.
constexpr uint32_t FolderChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
// What changes the hive's content: a write to the file or its journal by any process
// on this machine (the database's own writes all go through write(2)).
constexpr uint32_t ContentChanges = IN_MODIFY;

// File systems on which other machines change files; the kernel reports none of
// those changes.
bool IsNetworkFileSystem(const std::string& folder) {
  struct statfs facts;
  if (statfs(folder.c_str(), &facts) != 0) return true;
  switch (uint32_t(facts.f_type)) {
    case 0x6969u:      // NFS
    case 0x517Bu:      // SMB
    case 0xFF534D42u:  // CIFS
    case 0xFE534D42u:  // SMB2
    case 0x65735546u:  // FUSE
    case 0x01021997u:  // 9P
    case 0x00C36400u:  // Ceph
    case 0x5346414Fu:  // AFS
    case 0x6B414653u:  // kAFS
      return true;
    default:
      return false;
  }
}

// A child made by fork shares its parent's inotify instances, and either would take
// events the other needs: watches made before a fork are not trusted after it.
unsigned forks = 0;
void CountFork() { ++forks; }

void StopWatching(Hive& hive) {
  if (hive.watch >= 0) close(hive.watch);
  hive.watch = -1;
  hive.values.clear();
}

// Starts watching the folder of the hive file, unless it is watched already or
// cannot be. Called before the file is looked up, so that a change after that
// look-up is in the queue at the next call.
void WatchHiveFolder(Hive& hive, const std::string& path) {
  if (hive.watch >= 0 || hive.unwatchable) return;
  static const bool forksCounted = pthread_atfork(nullptr, nullptr, CountFork) == 0;
  if (!forksCounted) return;
  hive.watchedSinceFork = forks;
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  hive.watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  bool watching = hive.watch >= 0 &&
                  inotify_add_watch(hive.watch, folder.c_str(), FolderChanges | ContentChanges | IN_ONLYDIR) >= 0;
  // A link's target may be replaced in another folder.
  struct stat entry;
  if (watching && lstat(path.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode)) watching = false;
  if (watching && IsNetworkFileSystem(folder)) watching = false;
  if (!watching) {
    StopWatching(hive);
    hive.unwatchable = true;
  }
}

// True when nothing that bears on the hive file happened in its folder since the
// watch began. The kernel queues a change before the call that makes it returns,
// so a change made before this call, by any process, is seen. False, and the watch
// ends, on such a change, on lost events or when the kernel dropped the watch.
bool HiveFileUnchanged(Hive& hive) {
  if (hive.watch >= 0 && hive.watchedSinceFork != forks) StopWatching(hive);
  if (hive.watch < 0) return false;
  alignas(inotify_event) char events[4096];
  for (;;) {
    ssize_t got = read(hive.watch, events, sizeof events);
    if (got < 0 && errno == EAGAIN) return true;
    if (got < 0 && errno == EINTR) continue;
    const char* fileName = hive.path.c_str() + hive.path.rfind('/') + 1;
    bool bearing = got <= 0;
    for (ssize_t at = 0; !bearing && at < got;) {
      const inotify_event* event = reinterpret_cast<const inotify_event*>(events + at);
      // A write leaves the file in its place; only the values read before it go.
      if (event->mask == ContentChanges) {
        hive.values.clear();
        at += ssize_t(sizeof(inotify_event) + event->len);
        continue;
      }
      // Entries of other names do not matter; anything else does (the folder moved
      // or gone, events lost, the watch dropped).
      bool otherEntry = (event->mask & ~(IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ISDIR)) == 0 &&
                        event->len && std::strcmp(event->name, fileName) != 0;
      bearing = !otherEntry;
      at += ssize_t(sizeof(inotify_event) + event->len);
    }
    if (bearing) {
      StopWatching(hive);
      return false;
    }
  }
}

}  // namespace

bool HiveValuesCurrent(Hive& hive) {
  if (HiveFileUnchanged(hive)) return true;
  hive.values.clear();
  return false;
}

void CloseHive(Hive& hive) {
  for (sqlite3_stmt*& statement : hive.statements) {
    sqlite3_finalize(statement);
    statement = nullptr;
  }
  if (hive.db) sqlite3_close_v2(hive.db);
  hive.db = nullptr;
  StopWatching(hive);
  hive.unwatchable = false;
  hive.path.clear();
  hive.keyIds.clear();
  ++hive.generation;
}

int32_t HiveError(Hive& hive, int sqliteResult) {
  if (IsDamage(sqliteResult)) {
    if (hive.writable) MoveAside(hive.path, hive.device, hive.inode);
    CloseHive(hive);
    return RegErrorBadDatabase;
  }
  switch (sqliteResult & 0xFF) {
    case SQLITE_OK: return RegSuccess;
    case SQLITE_NOMEM: return RegErrorNotEnoughMemory;
    case SQLITE_FULL: return RegErrorDiskFull;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return RegErrorSharingViolation;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
    case SQLITE_CANTOPEN: return RegErrorAccessDenied;
    default: return RegErrorIoFailed;
  }
}

int32_t AttachHive(Hive& hive, HiveUse use) {
  FillHivePath(hive.root, hive.pathNow);
  const std::string& path = hive.pathNow;
  bool writable = HiveWritable(hive.root);
  if (use == HiveUse::Write && !writable) return RegErrorAccessDenied;
  bool attached = hive.db && hive.path == path && hive.writable == writable;
  if (attached && HiveFileUnchanged(hive)) return RegSuccess;
  if (attached) WatchHiveFolder(hive, path);
  struct stat file;
  bool exists = stat(path.c_str(), &file) == 0;
  int lookUpError = exists ? 0 : errno;
  if (attached && exists && file.st_dev == hive.device && file.st_ino == hive.inode) return RegSuccess;
  if (hive.db) CloseHive(hive);
  // Only a hive that is not there reads as empty; one that cannot be looked up is
  // a failure (a file where a folder belongs, a folder that may not be searched).
  if (!exists && lookUpError != ENOENT) return ErrorOfErrno(lookUpError);
  if (exists && S_ISDIR(file.st_mode)) return RegErrorAccessDenied;  // as the system says of a folder opened as a file
  if (!exists && use == HiveUse::Read) return RegSuccess;  // a missing hive reads as empty
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!exists) {
      int32_t made = CreateFolders(path);
      if (made) return made;
    }
    int result = OpenConnection(hive, path, writable, use == HiveUse::Write);
    hive.path = path;
    hive.writable = writable;
    if (result == SQLITE_OK) WatchHiveFolder(hive, path);
    if (result == SQLITE_OK && stat(path.c_str(), &file) == 0) {
      hive.device = file.st_dev;
      hive.inode = file.st_ino;
      if (!exists) SyncFolderOf(path);
      return RegSuccess;
    }
    bool damaged = IsDamage(result);
    if (damaged && writable && exists) MoveAside(path, file.st_dev, file.st_ino);
    CloseHive(hive);
    if (result == SQLITE_EMPTY) return RegSuccess;  // reads as empty
    if (damaged && !writable) return DamagedUnmoved(hive.root);
    if (!damaged) return HiveError(hive, result);
    if (use == HiveUse::Read) return RegSuccess;  // moved aside: the hive is empty now
    exists = false;
  }
  return RegErrorBadDatabase;
}

sqlite3_stmt* HiveQuery(Hive& hive, HiveStatement which) {
  sqlite3_stmt*& statement = hive.statements[which];
  if (!statement) {
    if (sqlite3_prepare_v3(hive.db, StatementTexts[which], -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) !=
        SQLITE_OK)
      return nullptr;
  } else {
    if (sqlite3_stmt_busy(statement)) sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
  }
  return statement;
}

// Runs a prepared statement without rows to its end: SQLITE_OK or its error.
int StepOnce(Hive& hive, HiveStatement which) {
  sqlite3_stmt* statement = HiveQuery(hive, which);
  if (!statement) return sqlite3_errcode(hive.db);
  int result = sqlite3_step(statement);
  sqlite3_reset(statement);
  return result == SQLITE_DONE ? SQLITE_OK : result;
}

int32_t RunHiveWrite(Hive& hive, const std::function<int()>& body) {
  BoundedWait wait;
  int result = SQLITE_BUSY;
  for (int attempt = 0; attempt < BusyAttempts && IsBusy(result) && (attempt == 0 || !wait.Over()); ++attempt) {
    if (attempt) PauseBeforeRetry(attempt);
    result = StepOnce(hive, BeginWriteStatement);
    if (result != SQLITE_OK) continue;
    result = body();
    if (result == SQLITE_OK) result = StepOnce(hive, CommitStatement);
    if (!sqlite3_get_autocommit(hive.db)) Execute(hive.db, "ROLLBACK");
  }
  return HiveError(hive, result);
}

int32_t ErrorOfErrno(int error) {
  switch (error) {
    case 0: return RegSuccess;
    case ENOSPC:
    case EDQUOT: return RegErrorDiskFull;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return RegErrorAccessDenied;
    case ENOENT:
    case ENOTDIR: return RegErrorPathNotFound;
    case ENOMEM: return RegErrorNotEnoughMemory;
    case ENAMETOOLONG:
    case ELOOP: return RegErrorBadPathname;
    default: return RegErrorIoFailed;
  }
}

void RegStoreSetLockWait(int milliseconds) { lockWaitMilliseconds = milliseconds < 0 ? 0 : milliseconds; }

void RegStoreOpenUserHiveReadOnly(bool readOnly) { UserHiveReadOnly = readOnly; }

std::string RegStoreTakeSetAsideFile() {
  std::lock_guard<std::mutex> hold(setAsideLock);
  std::string taken;
  taken.swap(setAsideFile);
  return taken;
}

}  // namespace platform
