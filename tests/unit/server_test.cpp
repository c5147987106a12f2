// The packed web files, their routes and the answer to each request text.
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <iterator>

#include "server/assets.h"
#include "server/http_server_internal.h"
#include "shell/shell_state.h"
#include "tests/support/server_cases.h"

using namespace server;

namespace {

// The order here is the packing order, and the tests pair the lists by position. AssetTable counts
// from 1 and RouteList from 0, so Names[1], "index.html", is AssetTable[2] and RouteList[1]. A
// file added to the packed set needs its name at the same place here and its type at the same
// place in the route test.
const char* const Names[] = {"desktop.ini", "index.html", "css/style.css", "fonts/samim.ttf",
                             "imgs/logo.png", "js/app.js", "js/db.js", "js/corvane.js",
                             "js/seed.js", "js/sms.js", "lib/chart.min.js", "supperadministrator.html"};

// Binary mode keeps the bytes exact for the comparison with the unpacked asset. A file that cannot
// be opened reads as an empty string, not as an error of its own.
std::string ReadSource(const std::string& name) {
  std::ifstream in(std::string(QUORIN_TEST_WEB_ROOT) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Gunzip(const std::vector<uint8_t>& packed) {
  z_stream stream{};
  // Window bits 15 allow the largest window; adding 16 makes zlib demand a gzip header and trailer
  // instead of its own format.
  EXPECT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
  stream.next_in = const_cast<Bytef*>(packed.data());
  stream.avail_in = uInt(packed.size());
  std::string out;
  char chunk[65536];
  int result;
  // Each pass yields up to 64 KB. Z_OK means there may be more; the end of the stream or an error
  // leaves the loop. Truncated input cannot spin here, because inflate answers Z_BUF_ERROR once it
  // can make no progress.
  do {
    stream.next_out = reinterpret_cast<Bytef*>(chunk);
    stream.avail_out = sizeof chunk;
    result = inflate(&stream, Z_NO_FLUSH);
    out.append(chunk, sizeof chunk - stream.avail_out);
  } while (result == Z_OK);
  EXPECT_EQ(result, Z_STREAM_END);
  EXPECT_EQ(stream.avail_in, 0u) << "bytes after the gzip stream";
  inflateEnd(&stream);
  return out;
}

// The size comes from the pointer distance, so `end` must not lie before `start`: a negative
// distance would turn into a huge size_t.
std::vector<uint8_t> Unscrambled(const uint8_t* start, const uint8_t* end) {
  std::vector<uint8_t> bytes(size_t(end - start));
  EXPECT_EQ(UnscrambleAsset(start, int(bytes.size()), bytes.data()), int(bytes.size()));
  return bytes;
}

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The table comes first because routes are built from its entries. RouteList is global and
    // some tests push routes of their own, so it is emptied before each build.
    FillAssetTable();
    RouteList.clear();
    BuildRoutes();
  }
};

TEST_F(ServerTest, PackedFilesLieBackToBackAndUnpackToTheirSources) {
  for (int i = 1; i <= AssetCount; ++i) {
    SCOPED_TRACE(Names[i - 1]);
    EXPECT_EQ(AssetTable[i].name, Names[i - 1]);
    // Fatal, because the size computed from these two pointers below is only meaningful when they
    // are in order.
    ASSERT_LT(AssetTable[i].start, AssetTable[i].end);
    if (i > 1) {
      EXPECT_EQ(AssetTable[i].start, AssetTable[i - 1].end);
    }
    std::vector<uint8_t> gzip = Unscrambled(AssetTable[i].start, AssetTable[i].end);
    // A gzip stream has at least a 10-byte header and an 8-byte trailer. Stopping here also keeps
    // the two index reads below in range.
    ASSERT_GE(gzip.size(), 18u);
    EXPECT_EQ(gzip[0], 0x1f);
    EXPECT_EQ(gzip[1], 0x8b);
    EXPECT_EQ(Gunzip(gzip), ReadSource(Names[i - 1]));
  }
}

TEST_F(ServerTest, UnscramblingTwiceGivesTheStoredBytesAndCountsBelowOneWriteNothing) {
  const AssetEntry& page = AssetTable[2];
  std::vector<uint8_t> once = Unscrambled(page.start, page.end);
  // Applying the scrambling to its own output restores the input, so one function serves both
  // directions.
  std::vector<uint8_t> twice(once.size());
  UnscrambleAsset(once.data(), int(once.size()), twice.data());
  EXPECT_EQ(twice, std::vector<uint8_t>(page.start, page.end));

  uint8_t untouched[4] = {1, 2, 3, 4};
  EXPECT_EQ(UnscrambleAsset(page.start, 0, untouched), 0);
  // A count below one comes back unchanged, even when negative, and the output buffer stays as it
  // was.
  EXPECT_EQ(UnscrambleAsset(page.start, -5, untouched), -5);
  EXPECT_EQ(std::vector<uint8_t>(untouched, untouched + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST_F(ServerTest, EveryFileHasItsRouteInTableOrder) {
  const char* const types[] = {"application/octet-stream", "text/html", "text/css", "application/x-font-ttf",
                               "image/png", "application/javascript", "application/javascript",
                               "application/javascript", "application/javascript", "application/javascript",
                               "application/javascript", "text/html"};
  ASSERT_EQ(RouteList.size(), size_t(AssetCount));
  for (int i = 0; i < AssetCount; ++i) {
    EXPECT_EQ(RouteList[i].path, std::string("/") + Names[i]);
    EXPECT_EQ(RouteList[i].mimeType, types[i]) << Names[i];
    EXPECT_EQ(RouteList[i].gzip, 1);
    EXPECT_EQ(RouteList[i].start, AssetTable[i + 1].start);
    EXPECT_EQ(RouteList[i].end, AssetTable[i + 1].end);
  }
}

TEST_F(ServerTest, RouteBuildingSkipsEmptyEntriesAndTypesByTheLastExtension) {
  // Only addresses within the block are compared, never its contents. It is static because
  // RouteList still points into it after the test returns.
  static const uint8_t block[64] = {};
  struct Case {
    const char* name;
    int start, end;  // offsets into `block`; -1 for none
    const char* route;  // "" when skipped
    const char* type;
  } cases[] = {
      {"PAGE.HTM", 0, 4, "/PAGE.HTM", "text/html"},
      {"js/bundle.js.gz", 4, 8, "/js/bundle.js.gz", "application/javascript"},
      {"data.GZ", 8, 9, "/data.GZ", "application/octet-stream"},
      {"same.css", 9, 9, "", ""},
      {"backwards.css", 12, 10, "", ""},
      {"nostart.css", -1, 10, "", ""},
      {".hidden", 12, 13, "/.hidden", "application/octet-stream"},
      {"dir/.png", 13, 14, "/dir/.png", "application/octet-stream"},
      {"dir\\.png", 14, 15, "/dir\\.png", "application/octet-stream"},
      {"my file.svg", 15, 16, "/my file.svg", "image/svg+xml"},
      {"odd.name png", 16, 17, "/odd.name png", "application/octet-stream"},
      {"folder.d/readme", 17, 18, "/folder.d/readme", "application/octet-stream"},
  };
  // Case i fills table slot i + 1, so there may be no more cases than AssetCount.
  static_assert(std::size(cases) <= size_t(AssetCount));
  AssetEntry saved[AssetCount + 1];
  std::copy(std::begin(AssetTable), std::end(AssetTable), std::begin(saved));
  // Blank entries yield no routes, so slots beyond the cases add nothing to the count checked at
  // the end.
  for (int i = 1; i <= AssetCount; ++i) AssetTable[i] = AssetEntry{};
  for (size_t i = 0; i < std::size(cases); ++i) {
    AssetTable[i + 1].name = cases[i].name;
    AssetTable[i + 1].start = cases[i].start < 0 ? nullptr : block + cases[i].start;
    AssetTable[i + 1].end = block + cases[i].end;
  }
  RouteList.clear();
  BuildRoutes();
  size_t next = 0;
  for (const Case& c : cases) {
    // Skipped cases do not advance `next`, so the route index falls behind the case index: "my
    // file.svg" is case 9 but route 6, after the three skipped .css entries.
    if (!*c.route) continue;
    ASSERT_LT(next, RouteList.size());
    EXPECT_EQ(RouteList[next].path, c.route);
    // A final .gz is dropped before typing: "js/bundle.js.gz" is typed by its .js, while "data.GZ"
    // has nothing left to go by. A name that is only a dot and letters, as in "dir/.png", counts
    // as having no extension.
    EXPECT_EQ(RouteList[next].mimeType, c.type) << c.name;
    EXPECT_EQ(RouteList[next].start, block + c.start);
    ++next;
  }
  EXPECT_EQ(RouteList.size(), next);
  std::copy(std::begin(saved), std::end(saved), std::begin(AssetTable));
}

TEST(MimeTypeOf, MapsEachExtensionWithoutRegardToCase) {
  const std::pair<const char*, const char*> table[] = {
      {"html", "text/html"}, {"HTM", "text/html"}, {"css", "text/css"},
      {"Js", "application/javascript"}, {"png", "image/png"}, {"jpg", "image/jpeg"},
      {"JPEG", "image/jpeg"}, {"gif", "image/gif"}, {"svg", "image/svg+xml"},
      {"ico", "image/x-icon"}, {"ttf", "application/x-font-ttf"}, {"woff", "application/font-woff"},
      {"woff2", "application/font-woff2"}, {"eot", "application/vnd.ms-fontobject"},
      {"otf", "application/font-opentype"}, {"json", "application/json"}, {"xml", "application/xml"},
      {"pdf", "application/pdf"}, {"zip", "application/zip"}, {"ini", "application/octet-stream"},
      {"", "application/octet-stream"}, {"min.js", "application/octet-stream"},
      {"html ", "application/octet-stream"},
  };
  // The argument is a bare extension, matched whole: "min.js" is not split at its dot and "html "
  // is not trimmed, so both get the fallback type.
  for (const auto& [extension, type] : table) EXPECT_EQ(MimeTypeOf(extension), type) << extension;
}

TEST_F(ServerTest, AnswersEachRequestExactly) {
  for (const RequestCase& c : RequestCases()) {
    SCOPED_TRACE(c.request);
    HttpAnswer answer = AnswerHttpRequest(c.request, Token);
    EXPECT_EQ(answer.head, c.head);
    EXPECT_EQ(answer.stopsServer, c.stops);
    // An empty `bodyOf` marks a request answered without a file.
    if (c.bodyOf.empty()) {
      EXPECT_EQ(answer.route, nullptr);
    } else {
      ASSERT_NE(answer.route, nullptr);
      EXPECT_EQ(answer.route->path, "/" + c.bodyOf);
    }
  }
}

TEST_F(ServerTest, AnEmptyRouteGetsTheRangeError) {
  static const uint8_t block[1] = {0};
  // BuildRoutes skips empty ranges, so this route has to be added by hand.
  RouteList.push_back(Route{"/empty.js", block, block, "application/javascript", 1});
  HttpAnswer answer = AnswerHttpRequest("GET /empty.js HTTP/1.1\r\nCookie: session_token=" + Token + "\r\n\r\n", Token);
  // The error text travels inside `head`, and its 18 characters are the Content-Length.
  EXPECT_EQ(answer.head,
            "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/plain\r\nContent-Length: 18\r\n\r\n"
            "Invalid file range");
  EXPECT_EQ(answer.route, nullptr);
}

TEST_F(ServerTest, PagesEndInHtmlOrHtmAndOpenWithTheTokenInTheAddress) {
  static const uint8_t block[4] = {1, 2, 3, 4};
  for (const char* path : {"/old.htm", "/OLD2.HTM", "/notes.txt", "/page.htmx", "/page.html.js"})
    RouteList.push_back(Route{path, block, block + 4, "text/plain", 1});
  const std::string pageLines = "Set-Cookie: session_token=" + Token + "; Path=/; HttpOnly; SameSite=Strict\r\n"
      "Content-Security-Policy: default-src 'self'; frame-src 'none'; object-src 'none'; base-uri 'none'\r\n";
  struct Case {
    std::string path;
    bool page;
  } cases[] = {
      {"/old.htm", true}, {"/OLD2.HTM", true}, {"/old.htm/", true},
      {"/notes.txt", false}, {"/page.htmx", false}, {"/page.html.js", false},
  };
  // All these routes carry text/plain, so it is the path's ending that makes a page. The token in
  // the address opens pages only; other files need the cookie.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    HttpAnswer byAddress = AnswerHttpRequest("GET " + c.path + "?token=" + Token + " HTTP/1.1\r\n\r\n", Token);
    HttpAnswer byCookie =
        AnswerHttpRequest("GET " + c.path + " HTTP/1.1\r\nCookie: session_token=" + Token + "\r\n\r\n", Token);
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Encoding: gzip\r\n" +
                       std::string(c.page ? pageLines : "") + "Content-Length: 4\r\nConnection: close\r\n\r\n";
    EXPECT_EQ(byCookie.head, head);
    EXPECT_EQ(byAddress.head, c.page ? head : Forbidden);
  }
}

TEST_F(ServerTest, AnEmptySessionTokenAllowsNothing) {
  EXPECT_EQ(AnswerHttpRequest("GET /index.html HTTP/1.1\r\n\r\n", "").head, Forbidden);
  // An empty cookie value equals the empty token, yet must not count as a match.
  EXPECT_EQ(AnswerHttpRequest("GET /js/app.js HTTP/1.1\r\nCookie: session_token=\r\n\r\n", "").head, Forbidden);
}

TEST(SessionToken, MatchesOnlyItsExactText) {
  EXPECT_TRUE(IsSessionToken(Token, Token));
  EXPECT_FALSE(IsSessionToken(Token, ""));
  EXPECT_FALSE(IsSessionToken("", ""));
  EXPECT_FALSE(IsSessionToken(Token, Token + "0"));
  EXPECT_FALSE(IsSessionToken(Token, Token.substr(1)));
  std::string last = Token;
  // Token must not already end in 'E', nor begin with '1' for the check below, or the altered copy
  // would equal it.
  last.back() = 'E';
  EXPECT_FALSE(IsSessionToken(Token, last));
  std::string first = Token;
  first.front() = '1';
  EXPECT_FALSE(IsSessionToken(Token, first));
}

TEST(RequestText, EndsAtTheFirstZeroByteAndKeepsEveryOtherByteForTheLog) {
  using namespace std::string_literals;
  // The s suffix keeps the text after the zero byte; a plain literal would be cut there before the
  // call.
  EXPECT_EQ(RequestText("GET /a\0GET /b"s), "GET /a");
  EXPECT_EQ(RequestText("plain"), "plain");
  std::string bytes;
  for (int b = 1; b < 256; ++b) bytes += char(b);
  std::string logged = RequestTextForLog(bytes);
  // Each byte of 128 or more is its Latin-1 character in UTF-8.
  EXPECT_EQ(logged.size(), 127u + 2 * 128u);
  EXPECT_EQ(logged.substr(0, 127), bytes.substr(0, 127));
  EXPECT_EQ(logged.substr(127, 2), "\xC2\x80");
  // The last two input bytes, 0xFE and 0xFF, become two bytes each.
  EXPECT_EQ(logged.substr(logged.size() - 4), "\xC3\xBE\xC3\xBF");
  EXPECT_EQ(RequestTextForLog("GET /caf\xE9 HTTP/1.1"), "GET /caf\xC3\xA9 HTTP/1.1");
}

}  // namespace
