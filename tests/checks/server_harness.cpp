// The asset server as start-up runs it, without the window: for the checks with
// curl and a browser and for the benchmark.
//
//   server_harness <token> [--quiet]   serves; prints the start address, then runs until
//                                      the root page ends serving; developer log beside
//                                      the program unless --quiet
//   server_harness --dump-gz <folder>  writes each packed file's gzip stream as
//                                      <folder>/<name>.gz and ends
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/os.h"
#include "server/assets.h"
#include "server/http_server_internal.h"
#include "devlog/devlog.h"

namespace {

int DumpGzipFiles(const std::filesystem::path& folder) {
  server::FillAssetTable();
  for (int i = 1; i <= server::AssetCount; ++i) {
    const server::AssetEntry& entry = server::AssetTable[i];
    std::vector<uint8_t> gzip(size_t(entry.end - entry.start));
    server::UnscrambleAsset(entry.start, int(gzip.size()), gzip.data());
    std::filesystem::path target = folder / (entry.name + ".gz");
    std::filesystem::create_directories(target.parent_path());
    std::ofstream(target, std::ios::binary).write(reinterpret_cast<const char*>(gzip.data()), std::streamsize(gzip.size()));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--dump-gz") return DumpGzipFiles(argv[2]);
  bool quiet = argc == 3 && std::string(argv[2]) == "--quiet";
  if (argc != 2 && !quiet) {
    std::fprintf(stderr, "usage: %s <token> [--quiet] | --dump-gz <folder>\n", argv[0]);
    return 2;
  }
  server::ServerConfig config;
  config.token = argv[1];
  std::mt19937 generator{std::random_device{}()};
  config.port = std::uniform_int_distribution<int64_t>(60000, 65000)(generator);
  server::FillAssetTable();
  server::RouteList.clear();
  std::string program = platform::OsExecutablePath();
  if (!quiet) devlog::OpenDeveloperLog(program.substr(0, program.rfind('/') + 1) + "Log.txt", config.token);
  server::ServerStarted = 0;
  server::ServerStopRequested = 0;
  server::ServerStart start = server::StartHttpServer(config);
  if (!start.serving) return 1;
  std::printf("http://127.0.0.1:%lld/index.html\n", static_cast<long long>(start.port));
  std::fflush(stdout);
  while (server::ServerStopRequested == 0) platform::OsPause(100);
  platform::OsPause(200);  // let the last answer go out
  return 0;
}
