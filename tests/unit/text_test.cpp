/*
 * Feeds fixed inputs to text helpers and a hash and compares the complete results, with no state
 * carried from one test to the next. Many rows hold broken or borderline input, because the
 * helpers answer it with a partial or empty result that callers can see.
 */
#include <gtest/gtest.h>

#include "base/text.h"
#include "platform/digest.h"

// Leading spaces and tabs are skipped, but a line break is not, so "\n5" gives 0. After an
// optional sign, "$" starts a hexadecimal and "%" a binary number, and reading stops at the first
// character that is no digit of that base: "%102" reads "10" and gives 2. 4294967295 must not wrap
// to a negative number.
TEST(TextToNumber, FollowsTheLenientRule) {
  struct Case {
    const char* text;
    int64_t expected;
  } cases[] = {
      {"", 0},         {"abc", 0},        {"12abc", 12},      {"$FF", 255},     {"$ff", 255},
      {" \t 42", 42},  {"+7", 7},         {"-5", -5},         {"-$10", -16},    {"%101", 5},
      {"%102", 2},     {"$", 0},          {"+", 0},           {"1 2", 1},       {"\n5", 0},
      {"4294967295", 4294967295LL},       {"00800", 800},     {"1.5", 1},       {"$1G", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(base::TextToNumber(c.text), c.expected) << '"' << c.text << '"';
}

// Padding is optional: in "YOoAAA" the group "YOoA" gives three bytes and the rest "AA" gives one
// more. Expected values with zero bytes carry their length, as a plain literal would end at the
// first zero.
TEST(Base64, LenientDecodingAcceptsUrlAlphabetAndBreaksBetweenGroups) {
  struct Case {
    const char* text;
    bool ok;
    std::string bytes;
  } cases[] = {
      {"", true, ""},
      {"YOoAAA", true, std::string("\x60\xea\x00\x00", 4)},
      {"YOoAAA==", true, std::string("\x60\xea\x00\x00", 4)},
      {"+/+/", true, "\xfb\xff\xbf"},
      {"-_-_", true, "\xfb\xff\xbf"},
      {"aGVs\r\nbG8=", true, "hello"},
      {"aGVs\tbG8=", true, "hello"},
      // A fault keeps what decoded before it, the whole bytes of a cut group included.
      {"aG\nVsbG8=", false, "h"},  // a break inside a group
      {"aGVs*G8=", false, "hel"},
      {"aGVsb\n", false, "hel"},
      {"aGVsbG8\n", false, "hello"},
      {"YOoAAA\n", false, std::string("\x60\xea\x00\x00", 4)},
      {"YOoAAA!", false, std::string("\x60\xea\x00\x00", 4)},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes;
    EXPECT_EQ(base::Base64Decode(c.text, bytes), c.ok) << c.text;
    // The bytes are compared for failing rows too, since a false result still hands back what was
    // decoded.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.bytes) << c.text;
  }
  EXPECT_EQ(base::Base64Encode("\x60\xea\x00\x00", 4), "YOoAAA==");
}

TEST(UrlEncode, KeepsOnlyTheNineteenMarksLettersAndDigits) {
  EXPECT_EQ(base::UrlEncode("2.0.0.0 ©"), "2.0.0.0%20%C2%A9");
  EXPECT_EQ(base::UrlEncode("a+b c"), "a%2Bb%20c");
  EXPECT_EQ(base::UrlEncode("!#$&'()*,-./:;=?@_~"), "!#$&'()*,-./:;=?@_~");
  EXPECT_EQ(base::UrlEncode("%\"<>[]^`{|}\\"), "%25%22%3C%3E%5B%5D%5E%60%7B%7C%7D%5C");
}

TEST(Sha256Hex, IsLowerCaseHex) {
  EXPECT_EQ(platform::Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(platform::Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // These 56 bytes leave no room for the padding and length in one 64-byte block, so the hash has
  // to go through a second one.
  EXPECT_EQ(platform::Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

// Both kinds of slash separate parts, and only a dot in the last part starts an extension, so the
// folder "b.c" gives none.
TEST(PathParts, FileNameAndExtension) {
  EXPECT_EQ(base::FileNameOf("/a/b.c/d.zip"), "d.zip");
  EXPECT_EQ(base::FileNameOf("C:\\x\\y.ZIP"), "y.ZIP");
  EXPECT_EQ(base::ExtensionOf("/a/b.c/d"), "");
  EXPECT_EQ(base::ExtensionOf("/a/b/d.tar.gz"), "gz");
}

// The unequal pairs differ by 0x20, just as upper and lower case letters do: "[" is 0x5B and "{"
// is 0x7B. Folding by that bit alone would wrongly match them.
TEST(EqualsIgnoringAsciiCase, FoldsOnlyAsciiLetters) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"", "", true},           {"/JS/App.JS", "/js/app.js", true}, {"/js/app.js", "/js/app.j", false},
      {"a", "", false},         {"[", "{", false},                  {"@", "`", false},
      {"\xC3\x84", "\xC3\xA4", false},                              {"Z9", "z9", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base::EqualsIgnoringAsciiCase(c.a, c.b), c.equal) << '"' << c.a << "\" \"" << c.b << '"';
    EXPECT_EQ(base::EqualsIgnoringAsciiCase(c.a, c.b), base::AsciiLower(c.a) == base::AsciiLower(c.b));
  }
}
