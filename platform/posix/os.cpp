// POSIX backend of platform/os.h.
#include "platform/os.h"
#include "platform/posix/os_internal.h"

#include <dirent.h>
#include <fcntl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "base/text.h"
#include "platform/common/copy_hook.h"

namespace platform {

namespace {
bool kernelRandomWorks = true;
std::string randomDevicePath = "/dev/urandom";

bool KernelRandomBytes(uint8_t* out, size_t count) {
  if (!kernelRandomWorks) return false;
  size_t done = 0;
  while (done < count) {
    ssize_t got = getrandom(out + done, count - done, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += size_t(got);
  }
  return true;
}

// The random device, for kernels or sandboxes without the call. Only a character
// device counts: a file put in its place is not random.
bool DeviceRandomBytes(uint8_t* out, size_t count) {
  int fd = open(randomDevicePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat info {};
  bool ok = fstat(fd, &info) == 0 && S_ISCHR(info.st_mode);
  for (size_t done = 0; ok && done < count;) {
    ssize_t got = read(fd, out + done, count - done);
    if (got < 0 && errno == EINTR) continue;
    ok = got > 0;
    if (ok) done += size_t(got);
  }
  close(fd);
  return ok;
}
}  // namespace

void SetRandomSourcesForTest(bool kernelCallWorks, const std::string& devicePath) {
  kernelRandomWorks = kernelCallWorks;
  randomDevicePath = devicePath;
}

bool OsRandomBytes(void* buffer, size_t count) {
  uint8_t* out = static_cast<uint8_t*>(buffer);
  return KernelRandomBytes(out, count) || DeviceRandomBytes(out, count);
}

// The kernel marks the link of a program file that was removed or replaced (a
// package upgrade) with " (deleted)"; the file now at that place is the program.
static std::string WithoutDeletedMark(std::string path) {
  const std::string deleted = " (deleted)";
  if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
    path.resize(path.size() - deleted.size());
  return path;
}

std::string OsExecutablePath() {
  char path[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "";
  return WithoutDeletedMark(std::string(path, size_t(length)));
}

OsClock OsLocalTime() {
  time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  return {local.tm_hour, local.tm_min, local.tm_sec};
}

void OsPause(int milliseconds) {
  if (milliseconds <= 0) return;
  struct timespec wait {milliseconds / 1000, long(milliseconds % 1000) * 1000000L};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

void OsReturnFreeMemory() {
  // glibc keeps freed pages in its heaps for later allocations and gives back
  // only the top of the main heap by itself; other C libraries have no such call.
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

void OsExitProcess(int code) {
  std::fflush(nullptr);
  _exit(code);
}

namespace {
void (*interruptHandler)() = nullptr;
void OnTerminateSignal(int) { _exit(1); }
void OnInterruptSignal(int) {
  if (interruptHandler) interruptHandler();
}
}  // namespace

void OsHandleTermination(void (*onInterrupt)()) {
  interruptHandler = onInterrupt;
  signal(SIGTERM, OnTerminateSignal);
  signal(SIGINT, OnInterruptSignal);
  signal(SIGPIPE, SIG_IGN);
}

std::string OsGetEnvironment(const std::string& name, bool* isSet) {
  const char* value = getenv(name.c_str());
  if (isSet) *isSet = value != nullptr;
  return value ? value : "";
}

std::string OsApplicationDataFolder() {
  // A variable counts only when it holds a value; a relative XDG_DATA_HOME is
  // ignored, as the base-directory rules say (it would name a folder under whatever
  // the working folder is).
  std::string folder = OsGetEnvironment("APPDATA");
  if (!folder.empty()) return folder;
  folder = OsGetEnvironment("XDG_DATA_HOME");
  if (!folder.empty() && folder[0] == '/') return folder;
  std::string home = OsGetEnvironment("HOME");
  return home.empty() ? "" : home + "/.local/share";
}

// A path with a NUL byte names some other file than the text says: refused.
static bool IsWholePath(const std::string& path) { return path.find('\0') == std::string::npos; }

int64_t OsFileSize(const std::string& path) {
  if (!IsWholePath(path)) return -1;
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return -1;
  if (S_ISDIR(info.st_mode)) return -2;
  return int64_t(info.st_size);
}

bool OsIsFolder(const std::string& path) {
  if (!IsWholePath(path)) return false;
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool OsCreateFolder(const std::string& path) {
  return IsWholePath(path) && (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST);
}

namespace {
// The system's text for the error number, into `failure` when asked for; false.
bool Failed(int error, std::string* failure) {
  if (failure) *failure = std::strerror(error);
  return false;
}
}  // namespace

bool OsCreateFolders(const std::string& path, std::string* failure) {
  if (path.empty() || !IsWholePath(path)) return Failed(EINVAL, failure);
  if (g_mkdir_with_parents(path.c_str(), 0700) != 0) return Failed(errno, failure);
  return OsIsFolder(path) || Failed(ENOTDIR, failure);
}

static bool WriteAll(int fd, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t written = write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    size -= size_t(written);
  }
  return true;
}

bool OsWriteFile(const std::string& path, const void* data, size_t size) {
  if (!IsWholePath(path)) return false;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, data, size);
  return close(fd) == 0 && ok;
}

namespace {
// Removes the partial copies "<target>.part-<id>" whose process no longer runs (or
// is this one): a copy killed half-way leaves one that nothing else would remove.
void RemoveStalePartialCopies(const std::string& target) {
  size_t slash = target.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  std::string prefix = target.substr(slash == std::string::npos ? 0 : slash + 1) + ".part-";
  DIR* entries = opendir(folder.c_str());
  if (!entries) return;
  while (struct dirent* entry = readdir(entries)) {
    std::string name = entry->d_name;
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    char* end = nullptr;
    unsigned long id = std::strtoul(name.c_str() + prefix.size(), &end, 10);
    if (*end != '\0' || id == 0 || id > INT_MAX) continue;
    bool running = pid_t(id) != getpid() && (kill(pid_t(id), 0) == 0 || errno != ESRCH);
    if (!running) unlinkat(dirfd(entries), name.c_str(), 0);
  }
  closedir(entries);
}

bool Abandoned(const std::atomic<bool>* abandon) { return abandon && abandon->load(); }

// Copies the open file `in` into the new file `out`; false with errno on failure
// (ECANCELED once *abandon turned true).
bool CopyContents(int in, int out, const std::atomic<bool>* abandon) {
  char buffer[1 << 16];
  for (;;) {
    detail::RunCopyPieceHook(abandon);
    if (Abandoned(abandon)) {
      errno = ECANCELED;
      return false;
    }
    ssize_t got = read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    if (!WriteAll(out, buffer, size_t(got))) {
      if (errno == 0) errno = EIO;
      return false;
    }
  }
}
}  // namespace

bool OsCopyFileReplacing(const std::string& source, const std::string& target, std::string* failure,
                         const std::atomic<bool>* abandon) {
  if (!IsWholePath(source) || !IsWholePath(target)) return Failed(EINVAL, failure);
  int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return Failed(errno, failure);
  struct stat info {};
  bool examined = fstat(in, &info) == 0;
  if (!examined || !S_ISREG(info.st_mode)) {
    int error = !examined ? errno : S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    close(in);
    return Failed(error, failure);
  }
  RemoveStalePartialCopies(target);
  std::string temporary = target + ".part-" + std::to_string(getpid());
  // A fresh file of our own: never one (or a link) that someone put there before us.
  unlink(temporary.c_str());
  int out = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    int error = errno;
    close(in);
    return Failed(error, failure);
  }
  errno = 0;
  bool ok = CopyContents(in, out, abandon);
  int error = errno;
  close(in);
  if (ok && fsync(out) != 0) ok = false, error = errno;
  if (close(out) != 0 && ok) ok = false, error = errno;
  if (ok && Abandoned(abandon)) ok = false, error = ECANCELED;  // not even the last step
  if (ok && rename(temporary.c_str(), target.c_str()) == 0) return true;
  if (ok) error = errno;
  unlink(temporary.c_str());
  return Failed(error ? error : EIO, failure);
}

int OsCreateFreshFile(const std::string& path) {
  if (!IsWholePath(path)) return -1;
  unlink(path.c_str());
  return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

bool OsRenameReplacing(const std::string& from, const std::string& to) {
  return IsWholePath(from) && IsWholePath(to) && rename(from.c_str(), to.c_str()) == 0;
}

bool OsRemoveFile(const std::string& path) { return IsWholePath(path) && unlink(path.c_str()) == 0; }

int OsCreateLogFile(const std::string& path) {
  if (!IsWholePath(path)) return -1;
  // Replaced fresh each run; append mode keeps each entry's single write whole. The
  // log holds what the page sent: owner-only, and never written through a link.
  constexpr int flags = O_WRONLY | O_TRUNC | O_APPEND | O_NOFOLLOW | O_CLOEXEC;
  int fd = open(path.c_str(), flags | O_CREAT, 0600);
  if (fd < 0 && errno != ELOOP) fd = open(path.c_str(), flags);
  if (fd >= 0) fchmod(fd, 0600);
  return fd;
}

bool OsAppendToFile(int file, const std::string& bytes) {
  if (file < 0) return false;
  return WriteAll(file, bytes.data(), bytes.size());
}

void OsCloseFile(int file) {
  if (file >= 0) close(file);
}

static std::string ProcessFileName(const std::string& pidText) {
  char target[PATH_MAX];
  std::string link = "/proc/" + pidText + "/exe";
  ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
  if (length > 0) {
    std::string path = WithoutDeletedMark(std::string(target, size_t(length)));
    return path.substr(path.find_last_of('/') + 1);
  }
  std::ifstream comm("/proc/" + pidText + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

namespace {
struct ProcessStat {
  bool ok = false;
  char state = 0;  // 'Z': ended, not yet reaped; 'X': dead
  uint64_t startTime = 0;
};

// The state and start time from /proc/<id>/stat. The name in parentheses may hold
// blanks and parentheses itself, so the fields are counted from its last ')'.
ProcessStat ReadProcessStat(const std::string& pidText) {
  ProcessStat stat;
  std::ifstream file("/proc/" + pidText + "/stat");
  std::string line;
  if (!std::getline(file, line)) return stat;
  size_t close = line.rfind(')');
  if (close == std::string::npos) return stat;
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  fields >> stat.state;
  for (int index = 4; index <= 22 && fields >> field; ++index)
    if (index == 22) {
      stat.startTime = std::strtoull(field.c_str(), nullptr, 10);
      stat.ok = true;
    }
  return stat;
}

bool HasEnded(const ProcessStat& stat) { return !stat.ok || stat.state == 'Z' || stat.state == 'X'; }

// Whether the process's real user is ours ("Uid:" line of /proc/<id>/status).
bool RunByOurUser(const std::string& pidText) {
  std::ifstream file("/proc/" + pidText + "/status");
  std::string line;
  while (std::getline(file, line))
    if (line.rfind("Uid:", 0) == 0) {
      std::istringstream ids(line.substr(4));
      unsigned long realUid = 0;
      return bool(ids >> realUid) && uid_t(realUid) == getuid();
    }
  return false;
}
}  // namespace

std::vector<OsProcess> OsListProcesses(bool* ok, const std::string& namedOnly) {
  std::vector<OsProcess> list;
  DIR* proc = opendir("/proc");
  if (ok) *ok = proc != nullptr;
  if (!proc) return list;
  const std::string wanted = base::AsciiUpper(namedOnly);
  while (struct dirent* entry = readdir(proc)) {
    char* end = nullptr;
    unsigned long id = strtoul(entry->d_name, &end, 10);
    if (id == 0 || *end != '\0') continue;
    // The name first: on a busy machine most processes are someone else's program,
    // and their other files need not be read.
    std::string name = ProcessFileName(entry->d_name);
    if (name.empty() || (!wanted.empty() && base::AsciiUpper(name) != wanted)) continue;
    ProcessStat stat = ReadProcessStat(entry->d_name);
    if (HasEnded(stat)) continue;
    list.push_back({uint32_t(id), name, RunByOurUser(entry->d_name), stat.startTime});
  }
  closedir(proc);
  return list;
}

uint32_t OsCurrentProcessId() { return uint32_t(getpid()); }

bool OsTerminateProcess(uint32_t id, int exitCode, uint64_t startTime) {
  // Our shell answers SIGTERM by exiting with status 1; that is the exit code asked
  // for here. Anything else that ignores it for a short while is killed.
  (void)exitCode;
  pid_t pid = pid_t(id);
  const std::string pidText = std::to_string(id);
  ProcessStat first = ReadProcessStat(pidText);
  if (startTime != 0 && first.ok && first.startTime != startTime) return false;  // the id names another process now
  if (HasEnded(first)) return true;
  // Ended means gone, or ended and waiting for its parent to reap it.
  auto stillRunning = [&] {
    ProcessStat now = ReadProcessStat(pidText);
    return !HasEnded(now) && now.startTime == first.startTime;
  };
  if (kill(pid, SIGTERM) != 0) return false;
  for (int i = 0; i < 50; ++i) {
    if (!stillRunning()) return true;
    OsPause(10);
  }
  return !stillRunning() || kill(pid, SIGKILL) == 0 || errno == ESRCH;
}

}  // namespace platform
