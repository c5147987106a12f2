// The shell's side of the bridge for the browser tests: the real dispatcher on the
// fake window layer, with the real settings store of XDG_CONFIG_HOME and the real
// relay, routed to the test gateway at QUORIN_TEST_GATEWAY_PORT.
//
//   quorin_bridge_host <start address> <session token>
//
// Reads one JSON request per line on standard input and answers each with one JSON
// line on standard output, in order:
//   {"call": <the bound function's arguments as JSON text>, "origin": <the caller's
//    origin>, "save": <the save dialog's answer, "" to cancel>}
//   {"write": [<name>, <value>]}          a setting changed by someone else
//   {"remove": <name>}                    a setting removed by someone else
// Answer: {"scripts": [...], "settings": {...}, "boxes": [...], "started": [...],
//          "ended": false}
// The first line, before any request, is the answer to nothing. When a call ends the
// program ("end", "restart"), its answer says "ended": true and the helper exits with the
// status the program would end with.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/quit.h"
#include "bridge/dispatcher.h"
#include "bridge/proxy.h"
#include "tests/support/gateway_route.h"
#include "platform/fake/fake_platform.h"
#include "server/http_server.h"
#include "settings/settings.h"
#include "tests/support/fake_run.h"
#include "ui/main_window.h"

namespace {
using Json = nlohmann::json;

// What the calls since the last answer left, then cleared.
std::string TakeAnswer(bool ended) {
  std::vector<settings::SettingEntry> stored;
  settings::ListSettings(stored);
  Json settings = Json::object();
  for (const settings::SettingEntry& entry : stored) settings[entry.name] = entry.value;
  Json boxes = Json::array();
  for (const platform::FakeMessageBox& box : platform::Fake().messageBoxes) boxes.push_back(box.title + "|" + box.text);
  for (const std::string& box : platform::Fake().inputBoxes) boxes.push_back(box);
  Json started = Json::array();
  for (const platform::FakeStartedProgram& program : platform::Fake().startedPrograms) started.push_back(program.arguments);
  Json answer = {{"scripts", platform::Fake().scripts}, {"settings", settings}, {"boxes", boxes},
                 {"started", started},        {"ended", ended}};
  platform::Fake().scripts.clear();
  platform::Fake().messageBoxes.clear();
  platform::Fake().inputBoxes.clear();
  platform::Fake().startedPrograms.clear();
  // Text that is not UTF-8 is passed on replaced, never refused.
  return answer.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void Answer(bool ended) {
  std::string line = TakeAnswer(ended) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

void Serve(const Json& request) {
  if (auto write = request.find("write"); write != request.end()) {
    if (write->is_array() && write->size() == 2 && (*write)[0].is_string() && (*write)[1].is_string())
      settings::WriteSetting((*write)[0].get<std::string>(), (*write)[1].get<std::string>());
    return;
  }
  if (auto remove = request.find("remove"); remove != request.end()) {
    if (remove->is_string()) settings::DeleteSetting(remove->get<std::string>());
    return;
  }
  platform::Fake().saveAnswers.clear();
  std::string save = request.value("save", "");
  if (!save.empty()) platform::Fake().saveAnswers.push_back(save);
  bridge::DispatchBridgeCall(request.value("call", ""), request.value("origin", ""));
  // The relay answers on the main thread once its worker is done; this host answers
  // each call whole, so it waits for that (the exchange's own bound ends it).
  bridge::WaitForProxyRequests(bridge::kProxyExchangeLimitMs + 10000);
  platform::FakeRunMainThreadWork(0);
  // So does an automatic backup's copy, on the backup worker.
  bridge::WaitForBackupCopies(bridge::kBackupCopyEndWaitMs);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: quorin_bridge_host <start address> <session token>\n");
    return 2;
  }
  if (!RouteRelayToTestGateway()) {
    std::fprintf(stderr, "quorin_bridge_host: QUORIN_TEST_GATEWAY_PORT must hold the test gateway's port\n");
    return 2;
  }
  // The dispatcher answers only the origin the server serves; here the browser
  // tests' server serves it.
  std::string origin = ui::OriginOf(argv[1]);
  size_t colon = origin.rfind(':');
  if (colon == std::string::npos || colon < origin.find("://") + 3) {
    std::fprintf(stderr, "quorin_bridge_host: the start address names no port: %s\n", argv[1]);
    return 2;
  }
  StartFakeRun(argv[1], std::strtoll(origin.c_str() + colon + 1, nullptr, 10), argv[2]);
  Answer(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    Json request = Json::parse(line, nullptr, false);
    if (request.is_object()) Serve(request);
    if (base::QuitRequested()) {
      // The call ended the program: the last answer says so, and the host ends too.
      Answer(true);
      bridge::StopBridgeWork(3000);
      return base::TakeQuitRequest();
    }
    Answer(false);
  }
  bridge::StopBridgeWork(3000);
  return 0;
}
