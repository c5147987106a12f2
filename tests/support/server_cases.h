// The requests that the server's tests send, with their answers byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/assets.h"

inline const std::string Token = "0123456789ABCDEF0123456789ABCDEF";

// The head of a 200 answer for the file, as it must be sent.
inline std::string OkHead(const std::string& name, const std::string& type, bool page) {
  const server::Route* route = nullptr;
  for (const server::Route& r : server::RouteList)
    if (r.path == "/" + name) route = &r;
  EXPECT_NE(route, nullptr) << name;
  if (!route) return "";
  std::string head = "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Encoding: gzip\r\n";
  if (page)
    head += "Set-Cookie: session_token=" + Token + "; Path=/; HttpOnly; SameSite=Strict\r\n"
            "Content-Security-Policy: default-src 'self'; frame-src 'none'; object-src 'none'; base-uri 'none'\r\n";
  return head + "Content-Length: " + std::to_string(route->end - route->start) + "\r\nConnection: close\r\n\r\n";
}

inline const std::string Forbidden =
    "HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain\r\nContent-Length: 9\r\n\r\nForbidden";
inline const std::string NotFound =
    "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 13\r\nConnection: close\r\n\r\n"
    "404 Not Found";
inline const std::string RootAnswer =
    "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 173\r\nConnection: close\r\n\r\n"
    "<!DOCTYPE html><html dir='ltr' lang='en'><head><meta http-equiv='Content-Type' content='text/html; "
    "charset=UTF-8'><title>Error</title></head><body><h1>404</h1></body></html>";

struct RequestCase {
  std::string request;
  std::string head;       // the answer's head (the whole answer when there is no body)
  std::string bodyOf;     // the file whose packed bytes follow; "" for none
  bool stops = false;
};

// The requests and their answers, byte for byte; the socket tests send the same.
inline std::vector<RequestCase> RequestCases() {
  const std::string cookie = "Cookie: session_token=" + Token + "\r\n";
  return {
      {"GET /index.html?ver=2.0.0.0&exe=quorin&token=" + Token + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
       OkHead("index.html", "text/html", true), "index.html"},
      {"GET /js/app.js?token=" + Token + " HTTP/1.1\r\n\r\n", Forbidden, ""},
      {"GET /js/app.js HTTP/1.1\r\n" + cookie + "\r\n", OkHead("js/app.js", "application/javascript", false),
       "js/app.js"},
      {"GET /INDEX.HTML/ HTTP/1.1\r\n" + cookie + "\r\n", OkHead("index.html", "text/html", true), "index.html"},
      {"GET /Fonts/Samim.TTF HTTP/1.1\r\n" + cookie + "\r\n",
       OkHead("fonts/samim.ttf", "application/x-font-ttf", false), "fonts/samim.ttf"},
      {"GET /desktop.ini HTTP/1.1\r\n" + cookie + "\r\n",
       OkHead("desktop.ini", "application/octet-stream", false), "desktop.ini"},
      {"GET /lib/chart.min.js HTTP/1.1\r\n" + cookie + "\r\n",
       OkHead("lib/chart.min.js", "application/javascript", false), "lib/chart.min.js"},
      // Only one trailing "/" goes.
      {"GET /js/app.js// HTTP/1.1\r\n" + cookie + "\r\n", NotFound, ""},
      {"GET /missing.html?token=" + Token + " HTTP/1.1\r\n\r\n", NotFound, ""},
      {"GET /missing.png HTTP/1.1\r\n" + cookie + "\r\n", NotFound, ""},
      {"GET /missing.png?token=" + Token + " HTTP/1.1\r\n\r\n", Forbidden, ""},
      {"GET / HTTP/1.1\r\n\r\n", Forbidden, ""},
      {"GET /?token=WRONG HTTP/1.1\r\n\r\n", Forbidden, ""},
      {"GET /?token=" + Token + " HTTP/1.1\r\n\r\n", RootAnswer, "", true},
      {"GET  HTTP/1.1\r\n" + cookie + "\r\n", RootAnswer, "", true},
      // An empty path is a page: the address's token lets it in.
      {"GET ?token=" + Token + " HTTP/1.1\r\n\r\n", RootAnswer, "", true},
      {"GET ?token=WRONG HTTP/1.1\r\n\r\n", Forbidden, ""},
      // No "GET " anywhere: a request for "/".
      {"POST /js/app.js HTTP/1.1\r\n" + cookie + "\r\n", RootAnswer, "", true},
      {"POST /index.html?token=" + Token + " HTTP/1.1\r\n\r\n", Forbidden, ""},
      {"", Forbidden, ""},
      // Other cookies around the token; a lower-case header name does not count.
      {"GET /css/style.css HTTP/1.1\r\nCookie: theme=dark; session_token=" + Token + "; lang=fa\r\n\r\n",
       OkHead("css/style.css", "text/css", false), "css/style.css"},
      {"GET /css/style.css HTTP/1.1\r\ncookie: session_token=" + Token + "\r\n\r\n", Forbidden, ""},
      {"GET /css/style.css HTTP/1.1\r\nCookie: session_token=" + Token + " \r\n\r\n", Forbidden, ""},
      {"GET /css/style.css HTTP/1.1\r\nCookie: session_token=" + Token.substr(0, 31) + "\r\n\r\n", Forbidden, ""},
      {"GET /css/style.css HTTP/1.1\r\nCookie: session_token=" + Token + "0\r\n\r\n", Forbidden, ""},
      {"GET /css/style.css HTTP/1.1\r\nCookie: session_token=0123456789abcdef0123456789abcdef\r\n\r\n",
       Forbidden, ""},
      // "token=" inside a longer parameter name still counts, up to the next "&".
      {"GET /index.html?mytoken=" + Token + "&x=1 HTTP/1.1\r\n\r\n", OkHead("index.html", "text/html", true),
       "index.html"},
      {"GET /index.html?token=" + Token + "&token=x HTTP/1.1\r\n\r\n", OkHead("index.html", "text/html", true),
       "index.html"},
      {"GET /index.html?token=x&token=" + Token + " HTTP/1.1\r\n\r\n", Forbidden, ""},
      {"GET /supperadministrator.html?token=" + Token + " HTTP/1.1\r\n\r\n",
       OkHead("supperadministrator.html", "text/html", true), "supperadministrator.html"},
      // Paths are not percent-decoded.
      {"GET /js/app%2Ejs HTTP/1.1\r\n" + cookie + "\r\n", NotFound, ""},
      // The path is the second field of the whole text, wherever "GET " stands.
      {"XGET /js/app.js HTTP/1.1\r\n" + cookie + "\r\n", OkHead("js/app.js", "application/javascript", false),
       "js/app.js"},
      {"GET /js/app.js\r\n" + cookie + "\r\n", NotFound, ""},
  };
}

