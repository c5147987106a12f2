// Small text helpers shared by every module. Texts are UTF-8 std::string.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// The lenient whole-number rule used wherever a text becomes a number: blanks and
// tabs in front are skipped, then an optional "+" or "-", then decimal digits, or
// hexadecimal digits after "$", or base-2 digits after "%"; the conversion stops at
// the first other character; no digits give 0. Overflow wraps like 64-bit integers.
int64_t TextToNumber(std::string_view text);

std::string AsciiLower(std::string_view text);
std::string AsciiUpper(std::string_view text);
// Removes blanks (spaces only) from both ends.
std::string TrimSpaces(std::string_view text);
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);
bool EndsWith(std::string_view text, std::string_view tail);
// Whether the texts are equal once both are lower-cased as AsciiLower does; copies
// nothing.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

// Standard Base64 (RFC 4648) with "=" padding.
std::string Base64Encode(const void* data, size_t size);
// Lenient Base64: "-" and "_" stand for "+" and "/", "=" may end the text, and CR,
// LF and tabs between groups are skipped. Returns false when the text does not
// decode cleanly; `bytes` then holds what decoded before the fault, with the whole
// bytes of a group that the fault cut short.
bool Base64Decode(std::string_view text, std::vector<uint8_t>& bytes);

// Percent-encoding of UTF-8 bytes: ASCII letters, digits and ! # $ & ' ( ) * , - . / : ; = ? @ _ ~
// stay, every other byte becomes "%" and two upper-case hexadecimal digits.
std::string UrlEncode(std::string_view text);

// The file-name part of a path (after the last "/" or "\").
std::string FileNameOf(std::string_view path);
// The text after the last "." of the file-name part; "" when there is none.
std::string ExtensionOf(std::string_view path);

// UTF-8 to UTF-16 and back; a malformed sequence or a lone surrogate becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace base
