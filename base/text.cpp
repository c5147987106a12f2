#include "base/text.h"

#include <cstdio>

namespace base {

int64_t TextToNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  unsigned base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  } else if (i < text.size() && text[i] == '%') {
    base = 2;
    ++i;
  }
  // Unsigned, because its overflow is defined to wrap, while signed overflow would be undefined.
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    unsigned digit;
    if (c >= '0' && c <= '9') digit = unsigned(c - '0');
    else if (c >= 'a' && c <= 'f') digit = unsigned(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') digit = unsigned(c - 'A' + 10);
    else break;
    // A digit too large for the base ends the number like any other character: "12a" gives 12, and
    // "%102" gives 2.
    if (digit >= base) break;
    value = value * base + digit;
  }
  // Negating before the cast stays in unsigned arithmetic: for "-5", 0 - 5 wraps to 2^64 - 5,
  // which becomes -5 as int64_t.
  return int64_t(negative ? 0 - value : value);
}

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return out;
}

std::string TrimSpaces(std::string_view text) {
  size_t first = text.find_first_not_of(' ');
  // A text that is empty or all blanks has no first character to keep; going on would call substr
  // with npos, which throws.
  if (first == std::string_view::npos) return "";
  size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  // An empty pattern is found at every position without moving `pos` on, so the loop below would
  // never end.
  if (from.empty()) return std::string(text);
  std::string out;
  size_t pos = 0;
  // The search resumes behind the hit in the source, so inserted text is not searched again: "aaa"
  // with "aa" replaced by "a" gives "aa".
  for (size_t hit; (hit = text.find(from, pos)) != std::string_view::npos; pos = hit + from.size()) {
    out.append(text.substr(pos, hit - pos));
    out.append(to);
  }
  out.append(text.substr(pos));
  return out;
}

bool EndsWith(std::string_view text, std::string_view tail) {
  // The size test must come first: with a longer tail the subtraction would wrap and substr would
  // throw.
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

static const char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Base64Encode(const void* data, size_t size) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  std::string out;
  // The exact final length, as each started group of three bytes takes four characters: 4 bytes
  // give 6 / 3 * 4 = 8.
  out.reserve((size + 2) / 3 * 4);
  for (size_t i = 0; i < size; i += 3) {
    // Three bytes sit in the low 24 bits, missing ones as zeros. The single byte "M" (0x4D) gives
    // 0x4D0000, whose top two six-bit digits are 19 and 16, so the result is "TQ==".
    uint32_t chunk = uint32_t(bytes[i]) << 16;
    if (i + 1 < size) chunk |= uint32_t(bytes[i + 1]) << 8;
    if (i + 2 < size) chunk |= bytes[i + 2];
    out += kBase64Alphabet[(chunk >> 18) & 63];
    out += kBase64Alphabet[(chunk >> 12) & 63];
    out += i + 1 < size ? kBase64Alphabet[(chunk >> 6) & 63] : '=';
    out += i + 2 < size ? kBase64Alphabet[chunk & 63] : '=';
  }
  return out;
}

static int Base64DigitValue(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  return -1;
}

bool Base64Decode(std::string_view text, std::vector<uint8_t>& bytes) {
  bytes.clear();
  bytes.reserve(text.size() / 4 * 3 + 3);
  uint32_t chunk = 0;
  int held = 0;  // digits of the current group of four
  // A group cut short (by padding, the text's end or a fault) still carries the
  // whole bytes of its digits.
  auto keepShortGroup = [&] {
    // Two digits hold 12 bits, one byte and 4 spare bits; three hold 18, two bytes and 2 spare
    // bits. The spare bits are dropped unchecked. A single digit holds only 6 bits and yields
    // nothing.
    if (held == 2) bytes.push_back(uint8_t(chunk >> 4));
    if (held == 3) {
      bytes.push_back(uint8_t(chunk >> 10));
      bytes.push_back(uint8_t(chunk >> 2));
    }
  };
  size_t i = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n' || c == '\t') {
      if (held != 0) {  // a break inside a group
        keepShortGroup();
        return false;
      }
      continue;
    }
    if (c == '=') break;
    int value = Base64DigitValue(c);
    if (value < 0) {
      keepShortGroup();
      return false;
    }
    chunk = (chunk << 6) | uint32_t(value);
    if (++held == 4) {
      bytes.push_back(uint8_t(chunk >> 16));
      bytes.push_back(uint8_t(chunk >> 8));
      bytes.push_back(uint8_t(chunk));
      chunk = 0;
      held = 0;
    }
  }
  // The number of "=" is not checked, so "TQ", "TQ=" and "TQ==" decode alike, but one leftover
  // digit cannot form a byte.
  if (held == 1) return false;
  keepShortGroup();
  for (; i < text.size(); ++i)
    if (text[i] != '=') return false;
  return true;
}

std::string UrlEncode(std::string_view text) {
  static const std::string_view kept = "!#$&'()*,-./:;=?@_~";
  std::string out;
  char escape[4];
  // Unsigned, so that a byte such as 0xC3 prints as "C3" and fits `escape`; a negative char would
  // be widened to eight digits.
  for (unsigned char c : text) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 kept.find(char(c)) != std::string_view::npos;
    if (plain) {
      out += char(c);
    } else {
      std::snprintf(escape, sizeof escape, "%%%02X", c);
      out += escape;
    }
  }
  return out;
}

std::string FileNameOf(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string ExtensionOf(std::string_view path) {
  // Cutting the folders off first keeps a dot in a folder name from counting: "a.b/c" has no
  // extension, while ".profile" gives "profile".
  std::string name = FileNameOf(path);
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? "" : name.substr(dot + 1);
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      out += char16_t(lead);
      ++i;
      continue;
    }
    // The number of continuation bytes the lead byte calls for. Stray continuation bytes and leads
    // that no valid sequence can start with (0xC0, 0xC1, 0xF5 and up) get 0 and end as U+FFFD.
    int extra = lead >= 0xF0 && lead <= 0xF4 ? 3 : lead >= 0xE0 && lead <= 0xEF ? 2 : lead >= 0xC2 && lead <= 0xDF ? 1 : 0;
    uint32_t code = lead & (0x3Fu >> extra);
    int taken = 0;
    // Stops before the first byte that is not a continuation, so that byte is read afresh as a
    // lead: E2 82 41 gives one U+FFFD and then "A".
    while (taken < extra && i + 1 + size_t(taken) < text.size() &&
           (static_cast<unsigned char>(text[i + 1 + size_t(taken)]) & 0xC0) == 0x80) {
      code = (code << 6) | (static_cast<unsigned char>(text[i + 1 + size_t(taken)]) & 0x3Fu);
      ++taken;
    }
    // Least code point for each count of continuation bytes; a smaller one is an overlong form, as
    // E0 80 80 is for 0, and is refused.
    static const uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
    bool valid = extra > 0 && taken == extra && code >= smallest[extra] && code <= 0x10FFFF &&
                 !(code >= 0xD800 && code <= 0xDFFF);
    i += 1 + size_t(taken);
    if (!valid) {
      out += char16_t(0xFFFD);
    } else if (code >= 0x10000) {
      // U+1F600 less 0x10000 is 0xF600: the upper ten bits 0x3D give D83D, the lower ten 0x200
      // give DE00.
      out += char16_t(0xD800 + ((code - 0x10000) >> 10));
      out += char16_t(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      out += char16_t(code);
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t code = text[i];
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // The reverse of the split above: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
      // extra increment skips the low half just used.
      code = 0x10000 + ((code - 0xD800) << 10) + (uint32_t(text[i + 1]) - 0xDC00);
      ++i;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = 0xFFFD;
    }
    if (code < 0x80) {
      out += char(code);
    } else if (code < 0x800) {
      out += char(0xC0 | (code >> 6));
      out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += char(0xE0 | (code >> 12));
      out += char(0x80 | ((code >> 6) & 0x3F));
      out += char(0x80 | (code & 0x3F));
    } else {
      out += char(0xF0 | (code >> 18));
      out += char(0x80 | ((code >> 12) & 0x3F));
      out += char(0x80 | ((code >> 6) & 0x3F));
      out += char(0x80 | (code & 0x3F));
    }
  }
  return out;
}

}  // namespace base
