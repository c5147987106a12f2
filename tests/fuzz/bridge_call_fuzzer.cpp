// The page's call text, any bytes, through the bridge on the fake window layer with
// the real settings store in a private folder. Nothing may crash or hang; commands
// that end or restart the program leave a quit request, which this test takes after
// each call so that the next one runs. Every answer script is written out (when QUORIN_FUZZ_SCRIPTS names a
// folder) for a real JavaScript parser to judge after the run, and a value stored
// with "setreg" must come back unchanged through "getreg", judged here by reading
// the answer's string literal by the language's rules.
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/quit.h"
#include "bridge/dispatcher.h"
#include "bridge/proxy.h"
#include "build_config.h"
#include "platform/fake/fake_platform.h"
#include "tests/support/fake_run.h"

namespace {
using Json = nlohmann::json;

constexpr const char* kOrigin = "http://127.0.0.1:8123";
constexpr const char* kToken = "0123456789ABCDEF0123456789ABCDEF";

[[noreturn]] void Finding(const std::string& what) {
  std::fprintf(stderr, "bridge: %s\n", what.c_str());
  std::abort();
}

std::string& Root() {
  static std::string& root = *new std::string([] {
    std::string base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path().string();
    std::string pattern = base + "/quorin-bridge-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    return pattern;
  }());
  return root;
}

void Prepare() {
  std::string root = Root();
  std::atexit([] { std::filesystem::remove_all(Root()); });
  // Files the page may save, copy or read stay inside the private folder.
  for (const char* name : {"HOME", "XDG_DATA_HOME", "APPDATA"}) {
    std::string folder = root + "/" + name;
    std::filesystem::create_directories(folder);
    setenv(name, folder.c_str(), 1);
  }
  unsetenv("USERPROFILE");
  setenv("QUORIN_MACHINE_HIVE", (root + "/machine/HKEY_LOCAL_MACHINE.db").c_str(), 1);
  // The gateway's names lead to a closed port on this machine: nothing leaves it.
  bridge::detail::ProxyTestRouting routing;
  routing.connectTo = {std::string(QUORIN_GATEWAY_API_HOST) + ":443:127.0.0.1:1",
                       std::string(QUORIN_GATEWAY_DOMAIN) + ":443:127.0.0.1:1"};
  routing.exchangeLimitMs = 3000;
  bridge::detail::SetProxyTestRouting(routing);
  StartFakeRun(std::string(kOrigin) + "/index.html", 8123, kToken);
}

// ---- Writing the scripts out for the parser. ----

std::string Base64(const std::string& bytes) {
  static const char* const digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    uint32_t n = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out += digits[n >> shift & 63];
  }
  if (i < bytes.size()) {
    uint32_t n = uint32_t(uint8_t(bytes[i])) << 16 | (i + 1 < bytes.size() ? uint32_t(uint8_t(bytes[i + 1])) << 8 : 0);
    out += digits[n >> 18 & 63], out += digits[n >> 12 & 63];
    out += i + 1 < bytes.size() ? digits[n >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

// One line per script never written before: {"s": script} or, for the answer to a
// "getreg" after "setreg", {"s": script, "e": the value it must carry}.
void WriteOut(const std::string& script, const std::string* expected) {
  static const char* folder = std::getenv("QUORIN_FUZZ_SCRIPTS");
  if (!folder || !*folder) return;
  static std::ofstream out(std::string(folder) + "/scripts-" + std::to_string(getpid()) + ".jsonl", std::ios::binary);
  static std::unordered_set<size_t> seen;
  static size_t written = 0;
  constexpr size_t kBound = size_t(256) << 20;  // the parser's work stays bounded
  if (written > kBound) return;
  size_t key = std::hash<std::string>{}(script) ^ (expected ? std::hash<std::string>{}(*expected) * 31 : 0);
  if (!seen.insert(key).second) return;
  std::string line = "{\"s\":\"" + Base64(script) + "\"";
  if (expected) line += ",\"e\":\"" + Base64(*expected) + "\"";
  line += "}\n";
  out << line;
  out.flush();
  written += line.size();
}

// ---- A single-quoted string literal read by the language's rules. ----

void AppendUtf8(std::string& out, uint32_t point) {
  if (point < 0x80) out += char(point);
  else if (point < 0x800) out += char(0xC0 | point >> 6), out += char(0x80 | (point & 0x3F));
  else if (point < 0x10000) out += char(0xE0 | point >> 12), out += char(0x80 | (point >> 6 & 0x3F)), out += char(0x80 | (point & 0x3F));
  else out += char(0xF0 | point >> 18), out += char(0x80 | (point >> 12 & 0x3F)), out += char(0x80 | (point >> 6 & 0x3F)), out += char(0x80 | (point & 0x3F));
}

int HexDigit(char c) {
  return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// Reads the literal that starts at `at` (its opening quote); false when it is not
// one. `at` ends after the closing quote. Escapes of surrogates are not produced
// by the shell and are refused here.
bool ReadStringLiteral(const std::string& script, size_t& at, std::string& value) {
  if (at >= script.size() || script[at] != '\'') return false;
  value.clear();
  for (size_t i = at + 1; i < script.size(); ++i) {
    char c = script[i];
    if (c == '\'') {
      at = i + 1;
      return true;
    }
    if (c == '\n' || c == '\r') return false;
    if (c != '\\') {
      value += c;
      continue;
    }
    if (++i >= script.size()) return false;
    char e = script[i];
    switch (e) {
      case 'n': value += '\n'; break;
      case 'r': value += '\r'; break;
      case 't': value += '\t'; break;
      case 'b': value += '\b'; break;
      case 'f': value += '\f'; break;
      case 'v': value += '\v'; break;
      case '\n': break;  // line continuation
      case '\r': if (i + 1 < script.size() && script[i + 1] == '\n') ++i; break;
      case '0':
        if (i + 1 < script.size() && script[i + 1] >= '0' && script[i + 1] <= '9') return false;
        value += '\0';
        break;
      case 'x': {
        if (i + 2 >= script.size() || HexDigit(script[i + 1]) < 0 || HexDigit(script[i + 2]) < 0) return false;
        AppendUtf8(value, uint32_t(HexDigit(script[i + 1]) * 16 + HexDigit(script[i + 2])));
        i += 2;
        break;
      }
      case 'u': {
        uint32_t point = 0;
        if (i + 4 >= script.size()) return false;
        for (int k = 1; k <= 4; ++k) {
          int digit = HexDigit(script[i + size_t(k)]);
          if (digit < 0) return false;
          point = point * 16 + uint32_t(digit);
        }
        if (point >= 0xD800 && point <= 0xDFFF) return false;
        AppendUtf8(value, point);
        i += 4;
        break;
      }
      default:
        if (e >= '1' && e <= '9') return false;  // octal escapes
        value += e;
        break;
    }
  }
  return false;
}

// The call's command words, read with the JSON library as the page writes them: the
// first argument is the JSON text of an array of strings.
std::vector<std::string> CallWords(const std::string& text) {
  std::vector<std::string> words;
  Json call = Json::parse(text, nullptr, false);
  if (!call.is_array() || call.empty() || !call[0].is_string()) return words;
  Json fields = Json::parse(call[0].get<std::string>(), nullptr, false);
  if (!fields.is_array()) return words;
  for (const Json& field : fields) words.push_back(field.is_string() ? field.get<std::string>() : "");
  return words;
}

void Dispatch(const std::string& callText) {
  // The settings window runs until a window of the program is closed.
  platform::Fake().events.clear();
  platform::FakeEvent close;
  close.code = platform::EventKind::Close;
  close.window = 1;  // the main window, the first the fake opened
  platform::Fake().events.push_back(close);
  platform::Fake().scripts.clear();
  bridge::DispatchBridgeCall(callText, kOrigin);
  // An automatic backup's answer comes from its worker, ahead of the next call's.
  if (!bridge::WaitForBackupCopies(10000)) Finding("a backup's copy did not end");
  base::TakeQuitRequest();
  for (const std::string& script : platform::Fake().scripts) WriteOut(script, nullptr);
}

// After "setreg" name value: "getreg" name must answer with exactly the value, as
// far as its first NUL (a string value's text ends there). A name with a NUL is
// refused by both: nothing is stored and nothing answers.
void CheckStoredValue(const std::string& name, const std::string& value) {
  Dispatch(Json::array({Json::array({"getreg", name}).dump()}).dump());
  size_t answers = name.find('\0') == std::string::npos ? 1 : 0;
  if (platform::Fake().scripts.size() != answers) Finding("getreg gave " + std::to_string(platform::Fake().scripts.size()) + " scripts");
  if (!answers) return;
  const std::string& script = platform::Fake().scripts[0];
  std::string expected = value.substr(0, value.find('\0'));
  WriteOut(script, &expected);
  const std::string head = "(async function() { ProceduresetResultValue = ";
  size_t at = head.size();
  std::string read;
  if (script.compare(0, head.size(), head) != 0 || !ReadStringLiteral(script, at, read) ||
      script.substr(at) != "; })();")
    Finding("getreg answer is not one assignment of a string: " + script);
  if (read != expected) Finding("getreg gave \"" + read + "\" for \"" + expected + "\"");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (Prepare(), true);
  (void)ready;
  // A fresh store now and then: stored settings pile up for "load" in between.
  static unsigned long runs = 0;
  static std::string folder;
  if (runs++ % 256 == 0) {
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    folder = Root() + "/config-" + std::to_string(runs);
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
  }

  std::string callText(reinterpret_cast<const char*>(data), size);
  Dispatch(callText);
  std::vector<std::string> words = CallWords(callText);
  if (words.size() >= 3 && words[0] == "setreg" && !words[1].empty() && !words[2].empty())
    CheckStoredValue(words[1], words[2]);
  return 0;
}
