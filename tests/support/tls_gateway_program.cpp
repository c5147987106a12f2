// quorin_tls_gateway: the test gateway (tests/support/proxy_tls_server.h) as a program, for
// the end-to-end tests. It listens on a free loopback port with the certificate that
// the test authority signs for the gateway's names, and besides the server's own
// paths it speaks the SMS gateway's API:
//   POST /v1/messages {from, to, text, reference}  -> 202 {id: "gw-<n>", status: "queued"}
//   POST /v1/messages/status {ids}                 -> 200 {messages: [{id, status: "delivered"}]}
// A request to /v1/ without the right X-Api-Key header gets 401.
//
//   quorin_tls_gateway [--api-key <key>] [--ask]
//
// With --ask, the program that started it answers every request instead: the gateway
// writes "ask <n> <request>" (the request as in "requests" below) and waits for the
// command "answer <n> <status> <body as a JSON string>" (which has no reply line);
// status 0 closes the connection without an answer.
//
// Its first line on standard output is "port <n>". Then it reads one command per line
// on standard input and answers each with one line:
//   certificate <name>  present <name>.pem of the test certificates to new connections: "ok"
//   requests            the requests so far, a JSON array of {method, path, headers, body}
//   connections         the number of connections accepted so far
//   release             answer the held requests: "ok"
// It ends when its standard input ends.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <sstream>
#include <iostream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/proxy_tls_server.h"

namespace {
using Json = nlohmann::json;

// Header lines of a request head, by name as sent.
Json HeadersOf(const std::string& head) {
  Json headers = Json::object();
  size_t at = head.find("\r\n");
  while (at != std::string::npos && at + 2 < head.size()) {
    size_t end = head.find("\r\n", at + 2);
    std::string line = head.substr(at + 2, end == std::string::npos ? std::string::npos : end - at - 2);
    size_t colon = line.find(':');
    if (colon != std::string::npos) {
      size_t value = line.find_first_not_of(" \t", colon + 1);
      headers[line.substr(0, colon)] = value == std::string::npos ? "" : line.substr(value);
    }
    at = end;
  }
  return headers;
}

std::string HeaderValue(const Json& headers, const std::string& name) {
  auto lower = [](std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  for (const auto& [key, value] : headers.items())
    if (lower(key) == lower(name)) return value.get<std::string>();
  return "";
}

class GatewayApi {
 public:
  explicit GatewayApi(std::string apiKey) : apiKey_(std::move(apiKey)) {}

  std::optional<TlsTestAnswer> Answer(const TlsTestRequest& request) {
    if (request.path.rfind("/v1/", 0) != 0) return std::nullopt;
    if (HeaderValue(HeadersOf(request.head), "X-Api-Key") != apiKey_) return Reply(401, {{"error", "unknown key"}});
    Json payload = Json::parse(request.body, nullptr, false);
    if (!payload.is_object()) return Reply(400, {{"error", "not a JSON object"}});
    std::lock_guard<std::mutex> hold(lock_);
    if (request.path == "/v1/messages") {
      std::string id = "gw-" + std::to_string(messages_.size() + 1);
      messages_[id] = payload;
      return Reply(202, {{"id", id}, {"status", "queued"}});
    }
    if (request.path == "/v1/messages/status") {
      Json known = Json::array();
      auto ids = payload.find("ids");
      if (ids != payload.end() && ids->is_array())
        for (const Json& id : *ids)
          if (id.is_string() && messages_.count(id.get<std::string>()))
            known.push_back({{"id", id}, {"status", "delivered"}});
      return Reply(200, {{"messages", known}});
    }
    return Reply(404, {{"error", "no such call"}});
  }

 private:
  static TlsTestAnswer Reply(int status, const Json& body) { return {status, body.dump(), "application/json"}; }

  std::string apiKey_;
  std::mutex lock_;
  std::map<std::string, Json> messages_;
};

Json RequestJson(const TlsTestRequest& request) {
  return {{"method", request.method}, {"path", request.path}, {"headers", HeadersOf(request.head)},
          {"body", request.body}};
}

Json RequestsSeen(const TlsTestServer& server) {
  Json seen = Json::array();
  for (const TlsTestRequest& request : server.requests()) seen.push_back(RequestJson(request));
  return seen;
}

std::string JsonLine(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::mutex sayLock;  // connection threads and the command loop write lines

void Say(const std::string& line) {
  std::lock_guard<std::mutex> hold(sayLock);
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// Requests handed to the program that started the gateway, and its answers.
class AskedAnswers {
 public:
  std::optional<TlsTestAnswer> Ask(const TlsTestRequest& request) {
    int number;
    {
      std::lock_guard<std::mutex> hold(lock_);
      number = ++asked_;
    }
    Say("ask " + std::to_string(number) + " " + JsonLine(RequestJson(request)));
    std::unique_lock<std::mutex> hold(lock_);
    while (!answers_.count(number)) {
      if (ending_) return TlsTestAnswer{0, "", ""};
      changed_.wait_for(hold, std::chrono::milliseconds(50));
    }
    TlsTestAnswer answer = answers_[number];
    answers_.erase(number);
    return answer;
  }
  // "<n> <status> <body as a JSON string>"; false when the line is not one.
  bool Take(const std::string& line) {
    std::istringstream fields(line);
    int number = 0, status = 0;
    if (!(fields >> number >> status)) return false;
    std::string rest;
    std::getline(fields, rest);
    Json body = Json::parse(rest, nullptr, false);
    if (!body.is_string()) return false;
    std::lock_guard<std::mutex> hold(lock_);
    answers_[number] = {status, body.get<std::string>(), "application/json"};
    changed_.notify_all();
    return true;
  }
  void End() {
    std::lock_guard<std::mutex> hold(lock_);
    ending_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::map<int, TlsTestAnswer> answers_;
  int asked_ = 0;
  bool ending_ = false;
};
}  // namespace

int main(int argc, char** argv) {
  std::string apiKey;
  bool ask = false;
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    if (word == "--ask") ask = true;
    if (word == "--api-key" && i + 1 < argc) apiKey = argv[++i];
  }
  TlsTestServer server(ProxyTestPkiFile("gateway.pem"), ProxyTestPkiFile("gateway.key"));
  if (!server.ok()) {
    std::fprintf(stderr, "quorin_tls_gateway: cannot listen with the test certificate\n");
    return 1;
  }
  GatewayApi api(apiKey);
  AskedAnswers asked;
  server.SetAnswerer([&](const TlsTestRequest& request) { return ask ? asked.Ask(request) : api.Answer(request); });
  Say("port " + std::to_string(server.port()));
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.rfind("certificate ", 0) == 0) {
      std::string name = line.substr(12);
      bool known = name.find('/') == std::string::npos &&
                   server.UseCertificate(ProxyTestPkiFile(name + ".pem"), ProxyTestPkiFile(name + ".key"));
      Say(known ? "ok" : "error");
    } else if (line == "requests") {
      Say(JsonLine(RequestsSeen(server)));
    } else if (line == "connections") {
      Say(std::to_string(server.connections()));
    } else if (line.rfind("answer ", 0) == 0) {
      asked.Take(line.substr(7));  // answered on the request's connection, not here
    } else if (line == "release") {
      server.ReleaseHeld();
      Say("ok");
    } else {
      Say("error");
    }
  }
  asked.End();
  return 0;
}
