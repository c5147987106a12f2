// Helper of the durability tests: writes settings one after another through the
// settings module, as a copy of the program would, and reports each write on
// standard output once it has returned.
//   settings_writer <prefix> <first> <count> [progress]
// writes "<prefix><i>" = "value <i>" for i = first .. first + count - 1; with
// "progress" it also rewrites "<prefix>last" = i after each value. A write that
// reports an error ends the helper with exit status 3.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "settings/registry.h"
#include "tools/registry_records.h"
#include "settings/settings.h"

namespace {
bool Write(const std::string& name, const std::string& value) {
  int32_t code = settings::WriteSetting(name, value);
  if (code == 0) return true;
  std::fprintf(stderr, "writing %s failed: %d %s", name.c_str(), code, tools::RegistryErrorText(code).c_str());
  return false;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: settings_writer <prefix> <first> <count> [progress]\n");
    return 2;
  }
  std::string prefix = argv[1];
  long long first = std::atoll(argv[2]);
  long long count = std::atoll(argv[3]);
  bool progress = argc > 4 && std::string(argv[4]) == "progress";
  settings::SetSettingsProgramName("durability");
  for (long long i = first; i < first + count; ++i) {
    if (!Write(prefix + std::to_string(i), "value " + std::to_string(i))) return 3;
    if (progress && !Write(prefix + "last", std::to_string(i))) return 3;
    std::string line = std::to_string(i) + "\n";
    if (write(STDOUT_FILENO, line.data(), line.size()) != ssize_t(line.size())) return 4;
  }
  return 0;
}
