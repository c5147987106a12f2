// Settings store benchmark: a setting read and write through the settings module
// against the same read and write as raw prepared SQLite statements on the same
// hive file (the anchor), and the start-up settings sequence in milliseconds.
//   settings_bench [reads] [writes]
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/text.h"
#include "settings/settings.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsOf(const std::function<void()>& work) {
  auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  size_t middle = samples.size() / 2;
  return samples.size() % 2 ? samples[middle] : (samples[middle - 1] + samples[middle]) / 2;
}

std::string hiveFolder;
constexpr int Rounds = 25;  // of reads
constexpr int WriteRounds = 15;

void UseConfigFolder(const std::string& folder) { setenv("XDG_CONFIG_HOME", folder.c_str(), 1); }

std::string HivePath() { return std::string(getenv("XDG_CONFIG_HOME")) + "/quorin/HKEY_CURRENT_USER.db"; }

// The anchor: the same rows reached with hand-made prepared statements, the key's
// id looked up once beforehand.
struct RawHive {
  sqlite3* db = nullptr;
  sqlite3_stmt* read = nullptr;
  sqlite3_stmt* write = nullptr;
  int64_t key = 0;

  explicit RawHive(const std::string& path) {
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(db, 30000);
    sqlite3_exec(db, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
    sqlite3_stmt* find = nullptr;
    sqlite3_prepare_v2(db, "SELECT id FROM keys WHERE parent = ?1 AND folded = ?2", -1, &find, nullptr);
    for (const char* part : {"SOFTWARE", "QUORIN", "BENCH"}) {
      sqlite3_reset(find);
      sqlite3_bind_int64(find, 1, key);
      sqlite3_bind_text(find, 2, part, -1, SQLITE_STATIC);
      if (sqlite3_step(find) == SQLITE_ROW) key = sqlite3_column_int64(find, 0);
    }
    sqlite3_finalize(find);
    sqlite3_prepare_v2(db, "SELECT type, data FROM vals WHERE key = ?1 AND folded = ?2", -1, &read, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO vals(key, name, folded, type, data) VALUES(?1, ?2, ?3, 1, ?4) "
                       "ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type, data = excluded.data",
                       -1, &write, nullptr);
  }
  ~RawHive() {
    sqlite3_finalize(read);
    sqlite3_finalize(write);
    sqlite3_close(db);
  }
  size_t Read(const char* folded) {
    sqlite3_bind_int64(read, 1, key);
    sqlite3_bind_text(read, 2, folded, -1, SQLITE_STATIC);
    size_t size = 0;
    if (sqlite3_step(read) == SQLITE_ROW) size = size_t(sqlite3_column_bytes(read, 1));
    sqlite3_reset(read);
    return size;
  }
  void Write(const char* name, const char* folded, const std::string& utf16) {
    sqlite3_bind_int64(write, 1, key);
    sqlite3_bind_text(write, 2, name, -1, SQLITE_STATIC);
    sqlite3_bind_text(write, 3, folded, -1, SQLITE_STATIC);
    sqlite3_bind_blob(write, 4, utf16.data(), int(utf16.size()), SQLITE_STATIC);
    sqlite3_step(write);
    sqlite3_reset(write);
  }
};

// The settings calls of start-up, in its order (steps 6, 7, 9, 14, 15 and 22).
void StartUpSettingsSequence() {
  std::vector<settings::SettingEntry> list;
  settings::ListSettings(list);
  settings::ReadSetting("developer", settings::SharedSettingsKey);
  for (auto [name, value] : {std::pair{"SystemNumber", "0"}, {"thermalWidth", "70"}, {"thermalPaddingTop", "3"},
                             {"thermalPaddingRight", "2"}, {"DarkMode", "0"}})
    if (settings::ReadSetting(name).empty()) settings::WriteSetting(name, value);
  base::TextToNumber(settings::ReadSetting("CheckingWebView2"));
  std::string stored = settings::ReadSetting("/>");
  int64_t port = stored.empty() ? -1 : settings::DecodePort(stored);
  if (!(port > 8100 && port <= 65535)) settings::WriteSetting("/>", base::ReplaceAll(settings::EncodePort(61234), "=", ""));
  if (settings::ReadSetting("FullScreen").empty()) settings::WriteSetting("FullScreen", "0");
  settings::ReadSettingWithDefault("APPLICATIONTITLE", "bench");
  settings::ReadSetting("FullScreen");
  if (base::AsciiLower(settings::ReadSetting("Layout")) != "rtl") settings::WriteSetting("Layout", "LTR");
}

// Each run in a configuration folder of its own, so that every run opens its hive
// as a new process would; `prepared` is copied in first when given.
double StartUpMilliseconds(const std::string& prepared, int run) {
  std::string folder = hiveFolder + "/start" + std::to_string(run);
  if (!prepared.empty()) {
    std::filesystem::create_directories(folder + "/quorin");
    for (const char* part : {"", "-wal"})
      if (std::filesystem::exists(prepared + part))
        std::filesystem::copy_file(prepared + part, folder + "/quorin/HKEY_CURRENT_USER.db" + part);
  }
  UseConfigFolder(folder);
  double milliseconds = SecondsOf(StartUpSettingsSequence) * 1000;
  // The store lets go of this hive when it next looks at another folder; that
  // belongs to this run's end, not to the next run's start.
  UseConfigFolder(hiveFolder + "/idle");
  settings::ReadSetting("thermalWidth");
  return milliseconds;
}

}  // namespace

int main(int argc, char** argv) {
  int reads = argc > 1 ? std::atoi(argv[1]) : 200000;
  int writes = argc > 2 ? std::atoi(argv[2]) : 600;
  char pattern[] = "/tmp/quorin-settings-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  hiveFolder = pattern;
  UseConfigFolder(hiveFolder + "/main");
  settings::SetSettingsProgramName("bench");
  StartUpSettingsSequence();  // a hive with the usual settings
  RawHive raw(HivePath());

  // Reads, alternating the two kinds in short rounds so that neither profits from the
  // other's warm-up, and a burst of other work on the machine spoils few rounds: the
  // ratio is the median of the rounds' ratios.
  double moduleRead = 0, rawRead = 0;
  std::vector<double> readRatios;
  size_t checksum = 0;
  for (int round = 0; round < Rounds; ++round) {
    double module = SecondsOf([&] {
      for (int i = 0; i < reads / Rounds; ++i) checksum += settings::ReadSetting("thermalWidth").size();
    });
    double anchor = SecondsOf([&] {
      for (int i = 0; i < reads / Rounds; ++i) checksum += raw.Read("THERMALWIDTH");
    });
    moduleRead += module;
    rawRead += anchor;
    readRatios.push_back(module / anchor);
  }
  // Each write changes the value: SQLite commits a write that changes nothing
  // without touching the disk.
  double moduleWrite = 0, rawWrite = 0;
  std::vector<std::string> texts, utf16;
  for (int i = 0; i < 100; ++i) {
    texts.push_back(std::to_string(100 + i));
    utf16.push_back(std::string(texts.back()[0] + std::string(1, '\0') + texts.back()[1] + std::string(1, '\0') +
                                texts.back()[2] + std::string(3, '\0')));
  }
  // Writes wait for the disk, which other work on the machine shares: one write of
  // each kind in turn, so that both meet the disk alike, in rounds whose ratios give
  // the median, as for reads.
  std::vector<double> writeRatios;
  for (int round = 0; round < WriteRounds; ++round) {
    double module = 0, anchor = 0;
    for (int i = 0; i < writes / WriteRounds; ++i) {
      module += SecondsOf([&] { settings::WriteSetting("thermalWidth", texts[size_t(i % 100)]); });
      anchor += SecondsOf([&] { raw.Write("thermalWidth", "THERMALWIDTH", utf16[size_t((i + 50) % 100)]); });
    }
    moduleWrite += module;
    rawWrite += anchor;
    writeRatios.push_back(module / anchor);
  }

  std::vector<double> first, next;
  std::string prepared = HivePath();
  for (int run = 0; run < 20; ++run) {
    first.push_back(StartUpMilliseconds("", 2 * run));
    next.push_back(StartUpMilliseconds(prepared, 2 * run + 1));
  }
  std::filesystem::remove_all(hiveFolder);

  std::printf("setting read:  %10.0f /s through the settings module, %10.0f /s raw SQLite; ratio %.2f "
              "(median of %d rounds; %.2f over all)\n",
              reads / moduleRead, reads / rawRead, Median(readRatios), Rounds, moduleRead / rawRead);
  std::printf("setting write: %10.0f /s through the settings module, %10.0f /s raw SQLite; ratio %.2f "
              "(median of %d rounds; %.2f over all)\n",
              writes / moduleWrite, writes / rawWrite, Median(writeRatios), WriteRounds, moduleWrite / rawWrite);
  std::printf("start-up settings sequence, median of 20: %.2f ms on an empty machine, %.2f ms with stored "
              "settings\n",
              Median(first), Median(next));
  return checksum == 0;
}
