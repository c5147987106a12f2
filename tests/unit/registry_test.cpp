// The registry module on the real SQLite store in a temporary configuration folder.
#include "settings/registry.h"
#include "tools/registry_records.h"

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "base/text.h"
#include "platform/regstore.h"
#include "tests/support/settings_fixture.h"

using namespace settings;
using namespace tools;

namespace {

// The two roots behave differently in these tests: HKCU takes writes at once, while HKLM answers
// them with code 5 until RegStoreAllowMachineWrites(true) is called.
const uint32_t HKCU = HKEY_CURRENT_USER_ID;
const uint32_t HKLM = HKEY_LOCAL_MACHINE_ID;
using Bytes = std::vector<uint8_t>;

// Stores exact bytes under a value, past the module's conversions.
void WriteRaw(uint32_t root, const std::string& path, const std::string& name, uint32_t type, const Bytes& data) {
  // The key is created when it is missing, so a test needs no set-up before planting bytes. An
  // ASSERT here leaves this helper and not the calling test, which goes on with the failure
  // recorded.
  platform::RegStoreKey key = 0;
  ASSERT_EQ(platform::RegStoreCreateKey(root, path, platform::RegAccessAll, &key, nullptr), 0);
  ASSERT_EQ(platform::RegStoreSetValue(key, name, type, data.data(), uint32_t(data.size())), 0);
  platform::RegStoreCloseKey(key);
}

// The exact bytes of a value; `type` 0xFFFFFFFF when it cannot be read.
Bytes ReadRaw(uint32_t root, const std::string& path, const std::string& name, uint32_t* type = nullptr) {
  platform::RegStoreKey key = 0;
  uint32_t found = 0xFFFFFFFF, size = 0;
  Bytes data;
  if (platform::RegStoreOpenKey(root, path, platform::RegAccessRead, &key) == 0) {
    // The first query passes no buffer and learns the size, the second fills a buffer of just that
    // size. An empty result does not tell a missing value from one without data; a caller that
    // needs the difference has to look at the type.
    if (platform::RegStoreQueryValue(key, name, &found, nullptr, &size) == 0) {
      data.resize(size);
      if (platform::RegStoreQueryValue(key, name, &found, data.data(), &size) != 0) found = 0xFFFFFFFF;
    }
    platform::RegStoreCloseKey(key);
  }
  if (type) *type = found;
  return data;
}

// Low byte first, the order in which the store keeps text: U+0633 becomes 33 06. No closing NUL is
// added, so a caller that wants one puts it into the string with an explicit length, as in
// u16string(u"ab\0", 3), which gives the six bytes 61 00 62 00 00 00.
Bytes Utf16(const std::u16string& text) {
  Bytes bytes;
  for (char16_t unit : text) {
    bytes.push_back(uint8_t(unit & 0xFF));
    bytes.push_back(uint8_t(unit >> 8));
  }
  return bytes;
}

// The class adds nothing to FreshHives; it gives the tests their suite name and shares that
// fixture's set-up.
class RegistryTest : public FreshHives {};

TEST_F(RegistryTest, ReadsEachTypeAsText) {
  // The expected dataSize is not the stored byte count. Strings count UTF-16 units of the text
  // returned, so the four Persian letters give 4 although they take 8 bytes. A dword gives 4 even
  // when two bytes or none are stored, binary gives its bytes, and a type that has no text form
  // gives 0.
  struct Case {
    const char* label;
    uint32_t type;
    Bytes data;
    int dwordStyle;
    std::string text;
    int32_t dataSize;
  };
  // Style 1 pads the decimal number with zeros to eight characters, sign included, so -5 gives
  // 000000-5 after the prefix; a number that already fills eight, such as 0x00BC614E = 12345678,
  // comes back without the prefix. Missing high bytes of a short dword count as zero: 34 12 is
  // 0x1234 = 4660. In a multi string the last NUL is dropped and the others become line feeds, so
  // a, NUL, b, NUL, NUL reads as "a\nb\n" and with one NUL less as "a\nb".
  const Case cases[] = {
      {"dword all ones", REG_DWORD_TYPE, {0xFF, 0xFF, 0xFF, 0xFF}, 0, "-1", 4},
      {"dword style 1 pads", REG_DWORD_TYPE, {5, 0, 0, 0}, 1, "dword:00000005", 4},
      {"dword style 1 decimal", REG_DWORD_TYPE, {0xFF, 0, 0, 0}, 1, "dword:00000255", 4},
      {"dword style 1 negative", REG_DWORD_TYPE, {0xFB, 0xFF, 0xFF, 0xFF}, 1, "dword:000000-5", 4},
      {"dword style 1 eight digits", REG_DWORD_TYPE, {0x4E, 0x61, 0xBC, 0x00}, 1, "12345678", 4},
      {"dword other style", REG_DWORD_TYPE, {5, 0, 0, 0}, 2, "", 4},
      {"dword shorter than 4 bytes", REG_DWORD_TYPE, {0x34, 0x12}, 0, "4660", 4},
      {"dword without data", REG_DWORD_TYPE, {}, 0, "0", 4},
      {"qword", REG_QWORD_TYPE, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0, "-2", 8},
      {"qword large", REG_QWORD_TYPE, {0, 0, 0, 0, 1, 0, 0, 0}, 0, "4294967296", 8},
      {"string to first nul", REG_SZ_TYPE, Utf16(u"abc\0junk"), 0, "abc", 3},
      {"string without nul", REG_SZ_TYPE, Utf16(u"abc"), 0, "abc", 3},
      {"string odd byte", REG_SZ_TYPE, {'a', 0, 'b'}, 0, "a", 1},
      {"string empty data", REG_SZ_TYPE, {}, 0, "", 0},
      {"string persian", REG_SZ_TYPE, Utf16(u"سلام"), 0, "سلام", 4},
      {"multi with closing nuls", REG_MULTI_SZ_TYPE, Utf16(std::u16string(u"a\0b\0\0", 5)), 0, "a\nb\n", 4},
      {"multi one nul each", REG_MULTI_SZ_TYPE, Utf16(std::u16string(u"a\0b\0", 4)), 0, "a\nb", 3},
      {"multi empty", REG_MULTI_SZ_TYPE, {}, 0, "", 0},
      {"binary", REG_BINARY_TYPE, {0x0A, 0xFF, 0x00}, 0, "$0A,$FF,$00", 3},
      {"binary empty", REG_BINARY_TYPE, {}, 0, "", 0},
      {"none", REG_NONE_TYPE, {1, 2}, 0, "", 0},
      {"unknown type", 42, {1, 2}, 0, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each round overwrites the same value with another type, so nothing is cleaned up between the
    // cases and a type change on an existing value is covered as well.
    WriteRaw(HKCU, "Software\\Read", "v", c.type, c.data);
    RegValue record;
    EXPECT_EQ(RegistryReadValue(HKCU, "Software\\Read", "v", 0, &record, c.dwordStyle), c.text);
    EXPECT_EQ(record.valueType, c.type);
    EXPECT_EQ(record.dataSize, c.dataSize);
    EXPECT_EQ(record.errorCode, 0);
    // The record repeats the returned text for these two types; for the others the table makes no
    // claim about textValue.
    if (c.type == REG_SZ_TYPE || c.type == REG_MULTI_SZ_TYPE) {
      EXPECT_EQ(record.textValue, c.text);
    }
  }
}

TEST_F(RegistryTest, RecordCarriesTheNumbers) {
  WriteRaw(HKCU, "Software\\N", "d", REG_DWORD_TYPE, {0xFF, 0xFF, 0xFF, 0xFF});
  // The eight bytes are little endian and hold 0x80000000 = 2147483648, one more than a signed
  // 32-bit number can take. It has to come back positive, which shows that the value does not pass
  // through 32 bits on the way.
  WriteRaw(HKCU, "Software\\N", "q", REG_QWORD_TYPE, {0, 0, 0, 0x80, 0, 0, 0, 0});
  RegValue record;
  RegistryReadValue(HKCU, "Software\\N", "d", 0, &record);
  EXPECT_EQ(record.dwordValue, -1);
  RegistryReadValue(HKCU, "Software\\N", "q", 0, &record);
  EXPECT_EQ(record.qwordValue, 0x80000000LL);
  EXPECT_EQ(record.dwordValue, 0);  // reset by the second read
}

TEST_F(RegistryTest, LongBinaryShowsItsFirst2096Bytes) {
  Bytes data(3000);
  // Steps of 7 modulo 256 make neighbouring bytes differ, so a text that is cut or shifted by one
  // byte does not match.
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
  WriteRaw(HKCU, "Software\\Bin", "blob", REG_BINARY_TYPE, data);
  RegValue record;
  std::string text = RegistryReadValue(HKCU, "Software\\Bin", "blob", 0, &record);
  // Each byte takes four characters, the dollar sign, two hex digits and a comma, and the last
  // byte has no comma: 2096 * 4 - 1 = 8383.
  EXPECT_EQ(text.size(), 2096u * 4 - 1);
  EXPECT_EQ(text.substr(0, 11), "$00,$07,$0E");
  EXPECT_EQ(text.substr(text.size() - 4), ",$49");  // byte 2095: 2095 * 7 = 0x3949
  // The limit holds for the text alone: size and data in the record still cover all 3000 bytes.
  EXPECT_EQ(record.dataSize, 3000);
  // ASSERT and not EXPECT, because the next check dereferences the pointer.
  ASSERT_TRUE(record.binaryData);
  EXPECT_EQ(*record.binaryData, data);
  // Without a record the same text comes back.
  EXPECT_EQ(RegistryReadValue(HKCU, "Software\\Bin", "blob", 0, nullptr), text);
}

TEST_F(RegistryTest, ExpandStringsAreExpandedOnRead) {
  setenv("SystemRoot", "/opt/windows", 1);
  setenv("QUORIN_TEST_FOLDER", "/data", 1);
  // The variable could be inherited from the environment of the test run, and the cases below need
  // it to be absent.
  unsetenv("QUORIN_TEST_UNSET");
  // Variable names match without regard to case. An unset name stays as written, and its closing
  // percent sign may open the next name: in "%QUORIN_TEST_UNSET%QUORIN_TEST_FOLDER%" the second
  // percent sign starts %QUORIN_TEST_FOLDER%, which turns into /data, so "%QUORIN_TEST_UNSET/data"
  // is left. A single or doubled percent sign encloses no name and stays.
  struct Case {
    std::string stored, read;
  } cases[] = {
      {"%SystemRoot%\\x", "/opt/windows\\x"},
      {"%systemroot%\\x", "/opt/windows\\x"},
      {"%QUORIN_TEST_FOLDER%/%SystemRoot%", "/data//opt/windows"},
      {"%QUORIN_TEST_UNSET%\\x", "%QUORIN_TEST_UNSET%\\x"},
      {"%QUORIN_TEST_UNSET%QUORIN_TEST_FOLDER%", "%QUORIN_TEST_UNSET/data"},
      {"100%", "100%"},
      {"%%", "%%"},
      {"plain", "plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    ASSERT_NE(RegistryWriteValue(HKCU, "Software\\Expand", "path", c.stored, REG_EXPAND_SZ_TYPE, 0, nullptr), 0);
    uint32_t type = 0;
    Bytes raw = ReadRaw(HKCU, "Software\\Expand", "path", &type);
    EXPECT_EQ(type, REG_EXPAND_SZ_TYPE);
    // Two bytes for each UTF-16 unit and two for the closing NUL: "100%" is stored in 2 * 4 + 2 =
    // 10 bytes.
    EXPECT_EQ(raw.size(), 2 * base::Utf8ToUtf16(c.stored).size() + 2);  // kept unexpanded
    RegValue record;
    EXPECT_EQ(RegistryReadValue(HKCU, "Software\\Expand", "path", 0, &record), c.read);
    // The size is that of the expanded text, without a closing NUL.
    // "%QUORIN_TEST_FOLDER%/%SystemRoot%" has 33 units in the store but reads as
    // "/data//opt/windows" with 18.
    EXPECT_EQ(record.dataSize, int32_t(base::Utf8ToUtf16(c.read).size()));
  }
}

TEST_F(RegistryTest, WritesTextsAsTheirStoredBytes) {
  // `stored` is compared with what ReadRaw finds, so a mistake that the module's write and read
  // both made could not cancel itself out here.
  struct Case {
    const char* label;
    int type;
    std::string text;
    Bytes stored;
  };
  // Numbers may be decimal, hex after a dollar sign or binary after a percent sign. Leading spaces
  // are skipped and digits count up to the first other character, so "12abc" is 12 and "abc" is 0.
  // A dword keeps the low 32 bits: 4294967298 = 2^32 + 2 is stored as 2. In a multi string each
  // line feed becomes a NUL and one more NUL closes the whole, so "a\nb" takes four units and the
  // empty text one.
  const Case cases[] = {
      {"dword from hex", REG_DWORD_TYPE, "$10", {0x10, 0, 0, 0}},
      {"dword from letters", REG_DWORD_TYPE, "abc", {0, 0, 0, 0}},
      {"dword all ones", REG_DWORD_TYPE, "4294967295", {0xFF, 0xFF, 0xFF, 0xFF}},
      {"dword low 32 bits", REG_DWORD_TYPE, "4294967298", {2, 0, 0, 0}},
      {"dword negative", REG_DWORD_TYPE, " -2", {0xFE, 0xFF, 0xFF, 0xFF}},
      {"dword binary digits", REG_DWORD_TYPE, "%101", {5, 0, 0, 0}},
      {"qword", REG_QWORD_TYPE, "12abc", {12, 0, 0, 0, 0, 0, 0, 0}},
      {"qword negative", REG_QWORD_TYPE, "-1", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"empty string", REG_SZ_TYPE, "", {0, 0}},
      {"string", REG_SZ_TYPE, "ab", {'a', 0, 'b', 0, 0, 0}},
      {"persian string", REG_SZ_TYPE, "سل", {0x33, 0x06, 0x44, 0x06, 0, 0}},
      {"multi two fields", REG_MULTI_SZ_TYPE, "a\nb", {'a', 0, 0, 0, 'b', 0, 0, 0}},
      {"multi trailing feed", REG_MULTI_SZ_TYPE, "a\n", {'a', 0, 0, 0, 0, 0}},
      {"multi empty fields", REG_MULTI_SZ_TYPE, "\n\n", {0, 0, 0, 0, 0, 0}},
      {"multi empty", REG_MULTI_SZ_TYPE, "", {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RegValue record;
    // The result is 1 in the first round, which creates the key, and 2 in the later ones, which
    // find it; so the test asks for anything but 0.
    EXPECT_NE(RegistryWriteValue(HKCU, "Software\\Write", "v", c.text, c.type, 0, &record), 0);
    EXPECT_EQ(record.errorCode, 0);
    uint32_t type = 0;
    EXPECT_EQ(ReadRaw(HKCU, "Software\\Write", "v", &type), c.stored);
    EXPECT_EQ(type, uint32_t(c.type));
  }
}

TEST_F(RegistryTest, MultiStringsRoundTrip) {
  // Writing turns "a\nb" into a, NUL, b, NUL, and reading drops the last NUL and gives "a\nb"
  // back. The empty field inside "a\n\nb" survives because a NUL in the middle is not taken as the
  // end of the list.
  for (std::string text : {"a\nb", "one", "a\n\nb", "x\ny\nz"}) {
    SCOPED_TRACE(text);
    RegistryWriteValue(HKCU, "Software\\Multi", "m", text, REG_MULTI_SZ_TYPE, 0, nullptr);
    EXPECT_EQ(RegistryReadValue(HKCU, "Software\\Multi", "m", 0, nullptr), text);
  }
}

TEST_F(RegistryTest, WriteReportsTheDisposition) {
  // The result tells what happened to the key, not to the value: 1 when the key was created and 2
  // when it was already there. The third write gets 2 although nothing was written to
  // Software\Disp before, because that key came into being as the parent of Deep.
  EXPECT_EQ(RegistryWriteValue(HKCU, "Software\\Disp\\Deep", "a", "1", REG_SZ_TYPE, 0, nullptr), 1);
  EXPECT_EQ(RegistryWriteValue(HKCU, "Software\\Disp\\Deep", "b", "2", REG_SZ_TYPE, 0, nullptr), 2);
  EXPECT_EQ(RegistryWriteValue(HKCU, "Software\\Disp", "c", "3", REG_SZ_TYPE, 0, nullptr), 2);
}

TEST_F(RegistryTest, TypesOutsideTheTableStoreNothingButCreateTheKey) {
  for (int type : {int(REG_NONE_TYPE), 5, 99, -1}) {
    SCOPED_TRACE(type);
    // The type is part of the path, so each round starts with a key that does not exist and the
    // first write can be expected to answer 1.
    std::string path = "Software\\Untyped" + std::to_string(type);
    RegValue record;
    EXPECT_EQ(RegistryWriteValue(HKCU, path, "v", "text", type, 0, &record), 1);
    EXPECT_EQ(record.errorCode, 0);
    EXPECT_EQ(RegistryLastErrorCode(), 0);
    // A count of 0 is also what a missing key gives; the error code of 0 is what shows that the
    // key was made without a value in it.
    EXPECT_EQ(RegistryCountValues(HKCU, path, 0, &record), 0);
    EXPECT_EQ(record.errorCode, 0);  // the key exists
    EXPECT_EQ(RegistryWriteValue(HKCU, path, "v", "text", type, 0, &record), 2);
  }
}

TEST_F(RegistryTest, MissingKeysAndValuesReadEmptyWithError2) {
  RegistryWriteValue(HKCU, "Software\\Present", "here", "x", REG_SZ_TYPE, 0, nullptr);
  // Three ways to miss: the key is absent, the key exists without that value, and a subkey is
  // absent while the empty value name is asked for. They all give code 2.
  struct Case {
    std::string path, name;
  } cases[] = {{"Software\\Absent", "v"}, {"Software\\Present", "absent"}, {"Software\\Present\\Sub", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + "|" + c.name);
    RegValue record;
    // Planted so that the check below shows a failed read clearing old text out of the record
    // instead of leaving it there.
    record.textValue = "stale";
    EXPECT_EQ(RegistryReadValue(HKCU, c.path, c.name, 0, &record), "");
    EXPECT_EQ(record.errorCode, 2);
    EXPECT_EQ(record.errorText, "The system cannot find the file specified.\r\n");
    EXPECT_EQ(record.textValue, "");
    EXPECT_EQ(RegistryLastErrorText(), "The system cannot find the file specified.\r\n");
  }
  // Reading never creates anything.
  RegValue record;
  RegistryCountValues(HKCU, "Software\\Absent", 0, &record);
  EXPECT_EQ(record.errorCode, 2);
}

TEST_F(RegistryTest, ReadingAnEmptyMachineDoesNotCreateTheHive) {
  EXPECT_EQ(RegistryReadValue(HKCU, "Software\\Nothing", "v", 0, nullptr), "");
  // The empty path names the root itself, which holds no values yet.
  EXPECT_EQ(RegistryCountValues(HKCU, "", 0, nullptr), 0);
  // The file comes with the first write. If a read created it, merely looking for a setting would
  // leave a hive behind.
  EXPECT_FALSE(std::filesystem::exists(UserHivePath()));
}

TEST_F(RegistryTest, OneBackslashIsTrimmedAtEachEnd) {
  // The result 1 belongs to the trimmed path. The reads below then reach the same key through four
  // spellings, the plain one included, so the backslashes did not become part of a name.
  ASSERT_EQ(RegistryWriteValue(HKCU, "\\Software\\Trim\\", "v", "1", REG_SZ_TYPE, 0, nullptr), 1);
  for (std::string path : {"Software\\Trim", "\\Software\\Trim", "Software\\Trim\\", "\\Software\\Trim\\"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(RegistryReadValue(HKCU, path, "v", 0, nullptr), "1");
  }
  // Only one of each: a doubled backslash in front stays and names no key.
  RegValue record;
  EXPECT_EQ(RegistryReadValue(HKCU, "\\\\Software\\Trim", "v", 0, &record), "");
  // Any failure will do here; the test does not fix which code the leading empty part gives.
  EXPECT_NE(record.errorCode, 0);
}

TEST_F(RegistryTest, NamesCompareWithoutCaseAndKeepTheirFirstSpelling) {
  RegistryWriteValue(HKCU, "Software\\Case", "WindowZoom", "100", REG_SZ_TYPE, 0, nullptr);
  // The 2 says that the key was found under its other spelling. The value is found the same way,
  // so this write replaces "100" and adds nothing.
  EXPECT_EQ(RegistryWriteValue(HKCU, "SOFTWARE\\case", "windowzoom", "125", REG_SZ_TYPE, 0, nullptr), 2);
  // Folding has to reach beyond ASCII: this name and the one on the next line differ in the case
  // of an umlaut too and must meet in one value.
  RegistryWriteValue(HKCU, "software\\CASE", "Ärger", "ä", REG_SZ_TYPE, 0, nullptr);
  RegistryWriteValue(HKCU, "software\\CASE", "äRGER", "Ä", REG_SZ_TYPE, 0, nullptr);
  // Four writes under two names make two values. The names reported below keep the spelling of the
  // first write, while the data is that of the last.
  EXPECT_EQ(RegistryCountValues(HKCU, "Software\\Case", 0, nullptr), 2);
  EXPECT_EQ(RegistryValueName(HKCU, "Software\\Case", 0, 0, nullptr), "WindowZoom");
  EXPECT_EQ(RegistryValueName(HKCU, "Software\\Case", 1, 0, nullptr), "Ärger");
  EXPECT_EQ(RegistryReadValue(HKCU, "SOFTWARE\\CASE", "WINDOWZOOM", 0, nullptr), "125");
  EXPECT_EQ(RegistryReadValue(HKCU, "Software\\Case", "ärger", 0, nullptr), "Ä");
  EXPECT_EQ(RegistryCountSubKeys(HKCU, "Software", 0, nullptr), 1);
  std::string name;
  platform::RegStoreKey key = 0;
  // The store is asked directly because RegistryValueName lists names of values, and the spelling
  // of a key is what matters here.
  ASSERT_EQ(platform::RegStoreOpenKey(HKCU, "SOFTWARE", platform::RegAccessRead, &key), 0);
  EXPECT_EQ(platform::RegStoreEnumKey(key, 0, &name), 0);
  EXPECT_EQ(name, "Case");
  platform::RegStoreCloseKey(key);
}

TEST_F(RegistryTest, ValuesEnumerateInCreationOrder) {
  const std::string path = "Software\\Order";
  // The empty name is a value like the others: it takes its place in the order and counts towards
  // the total.
  for (const char* name : {"c", "a", "", "b"}) RegistryWriteValue(HKCU, path, name, "1", REG_SZ_TYPE, 0, nullptr);
  RegistryWriteValue(HKCU, path, "a", "2", REG_SZ_TYPE, 0, nullptr);  // rewriting keeps the place
  RegistryDeleteValue(HKCU, path, "c", 0, nullptr);
  RegistryWriteValue(HKCU, path, "C", "3", REG_SZ_TYPE, 0, nullptr);  // deleted and new: at the end
  // The order starts as c, a, "", b. Deleting c moves the others up, and C, being new, goes to the
  // end.
  const char* expected[] = {"a", "", "b", "C"};
  RegValue record;
  ASSERT_EQ(RegistryCountValues(HKCU, path, 1, &record), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(RegistryValueName(HKCU, path, i, 1, &record), expected[i]);
    EXPECT_EQ(record.errorCode, 0);
  }
  // The empty text alone would not mark the end, since the value at index 1 has an empty name too;
  // a loop over the names has to look for code 259.
  EXPECT_EQ(RegistryValueName(HKCU, path, 4, 1, &record), "");
  EXPECT_EQ(record.errorCode, 259);
  EXPECT_EQ(record.errorText, "No more data is available.\r\n");
  EXPECT_EQ(RegistryLastErrorText(), "No more data is available.\r\n");
}

TEST_F(RegistryTest, CountsAndTheirFailures) {
  RegistryWriteValue(HKCU, "Software\\Count\\A", "x", "1", REG_SZ_TYPE, 0, nullptr);
  RegistryWriteValue(HKCU, "Software\\Count\\B", "x", "1", REG_SZ_TYPE, 0, nullptr);
  RegistryWriteValue(HKCU, "Software\\Count", "x", "1", REG_SZ_TYPE, 0, nullptr);
  RegValue record;
  // Both counts cover one level: the values inside A and B do not add to the values of
  // Software\Count, and the key itself is not among its subkeys.
  EXPECT_EQ(RegistryCountSubKeys(HKCU, "Software\\Count", 0, &record), 2);
  EXPECT_EQ(RegistryCountValues(HKCU, "Software\\Count", 0, &record), 1);
  // The number for a missing key is the same as for an empty one, so a caller that cares must read
  // errorCode.
  EXPECT_EQ(RegistryCountValues(HKCU, "Software\\Count\\Missing", 0, &record), 0);
  EXPECT_EQ(record.errorCode, 2);
  EXPECT_EQ(RegistryCountSubKeys(HKCU, "Software\\Count\\Missing", 0, &record), 0);
  EXPECT_EQ(record.errorCode, 2);
  EXPECT_EQ(RegistryValueName(HKCU, "Software\\Count\\Missing", 0, 0, &record), "");
  EXPECT_EQ(record.errorCode, 2);
}

TEST_F(RegistryTest, DeleteValue) {
  RegistryWriteValue(HKCU, "Software\\Del", "v", "1", REG_SZ_TYPE, 0, nullptr);
  RegValue record;
  // The value was written as "v", so deletion folds the case of names just as reading does.
  EXPECT_EQ(RegistryDeleteValue(HKCU, "Software\\Del", "V", 0, &record), 1);
  EXPECT_EQ(RegistryReadValue(HKCU, "Software\\Del", "v", 0, nullptr), "");
  EXPECT_EQ(RegistryDeleteValue(HKCU, "Software\\Del", "v", 0, &record), 0);
  EXPECT_EQ(record.errorCode, 2);
  EXPECT_EQ(RegistryDeleteValue(HKCU, "Software\\NoSuchKey", "v", 0, &record), 0);
  EXPECT_EQ(record.errorCode, 2);
  // The count is called for its error code: 2 means that the key is still missing.
  RegistryCountValues(HKCU, "Software\\NoSuchKey", 0, &record);
  EXPECT_EQ(record.errorCode, 2);  // deleting created nothing
}

TEST_F(RegistryTest, BinaryWrites) {
  // One block serves all rounds. The record holds a shared pointer to it, so the later comparison
  // checks that it is the same block and not an equal copy.
  auto block = std::make_shared<Bytes>(Bytes{1, 2, 3, 4});
  // The cases depend on their order. The first creates the key and gets 1, the second finds it and
  // gets 2, which is the disposition and not the two bytes written. The refused writes after that
  // must leave the {1, 2} of the second case in place.
  struct Case {
    const char* label;
    int32_t dataSize;
    int expectedResult;
    Bytes stored;
  } cases[] = {
      {"whole block when the size is 0", 0, 1, {1, 2, 3, 4}},
      {"the given size", 2, 2, {1, 2}},
      {"more than the block holds", 5, 0, {1, 2}},
      {"negative size", -1, 0, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RegValue record;
    // For a binary write dataSize and binaryData are input: the number of bytes to take from the
    // block, with 0 standing for the whole of it. The text argument plays no part.
    record.dataSize = c.dataSize;
    record.binaryData = block;
    // The code and the text are output, and get odd values here to show that the write resets them
    // while it keeps the input fields.
    record.errorCode = 77;
    record.textValue = "stale";
    EXPECT_EQ(RegistryWriteValue(HKCU, "Software\\BinWrite", "b", "ignored", REG_BINARY_TYPE, 0, &record),
              c.expectedResult);
    EXPECT_EQ(record.dataSize, c.dataSize);  // the input stays
    EXPECT_EQ(record.binaryData, block);
    EXPECT_EQ(record.textValue, "");
    EXPECT_EQ(record.errorCode, c.expectedResult ? 0 : 87);
    EXPECT_EQ(ReadRaw(HKCU, "Software\\BinWrite", "b"), c.stored);
  }
}

TEST_F(RegistryTest, BinaryWritesWithoutTheirDataFailButCreateTheKey) {
  // The key is made before the input is looked at, so it exists after both failures. No record at
  // all gives -3 and a record without data gives -2. These negative codes come with texts that
  // lack the line break ending the system messages.
  EXPECT_EQ(RegistryWriteValue(HKCU, "Software\\NoRecord", "b", "", REG_BINARY_TYPE, 0, nullptr), 0);
  EXPECT_EQ(RegistryLastErrorCode(), -3);
  EXPECT_EQ(RegistryLastErrorText(), "Error: Required *Ret.RegValue parameter not found!");
  RegValue record;
  EXPECT_EQ(RegistryWriteValue(HKCU, "Software\\NoData", "b", "", REG_BINARY_TYPE, 0, &record), 0);
  EXPECT_EQ(record.errorCode, -2);
  EXPECT_EQ(record.errorText, "Error: No Pointer to BINARY defined!");
  EXPECT_EQ(RegistryLastErrorText(), "Error: No Pointer to BINARY defined!");
  for (const char* path : {"Software\\NoRecord", "Software\\NoData"}) {
    // Code 0 with a count of 0 means that the key is there and empty; a missing key would give 2.
    EXPECT_EQ(RegistryCountValues(HKCU, path, 0, &record), 0);
    EXPECT_EQ(record.errorCode, 0) << path;
  }
}

TEST_F(RegistryTest, LastErrorFollowsEveryOperation) {
  RegistryReadValue(HKCU, "Software\\Missing", "v", 0, nullptr);
  EXPECT_EQ(RegistryLastErrorCode(), 2);
  RegistryWriteValue(HKCU, "Software\\Last", "s", "x", REG_SZ_TYPE, 0, nullptr);
  EXPECT_EQ(RegistryLastErrorCode(), 0);
  EXPECT_EQ(RegistryLastErrorText(), "The operation completed successfully.\r\n");
  // A successful binary read leaves the last error as it was.
  WriteRaw(HKCU, "Software\\Last", "b", REG_BINARY_TYPE, {1});
  // Sets the last error to 2 first. After the binary read the 2 must still be there, while the
  // record of that same read reports 0.
  RegistryReadValue(HKCU, "Software\\Missing", "v", 0, nullptr);
  RegValue record;
  EXPECT_EQ(RegistryReadValue(HKCU, "Software\\Last", "b", 0, &record), "$01");
  EXPECT_EQ(RegistryLastErrorCode(), 2);
  EXPECT_EQ(record.errorCode, 0);
  EXPECT_EQ(record.errorText, "");
  // The contrast to the binary read: a successful read of a string does set the last error back to
  // 0.
  RegistryReadValue(HKCU, "Software\\Last", "s", 0, nullptr);
  EXPECT_EQ(RegistryLastErrorCode(), 0);
  // A code without a system message leaves it alone too.
  EXPECT_EQ(RegistryErrorText(123456), "");
  EXPECT_EQ(RegistryLastErrorCode(), 0);
  // Asking for the text of a known code is not a plain lookup: it also makes that code the last
  // error, as the next line checks. The test for the result forms uses this to plant a 259.
  EXPECT_EQ(RegistryErrorText(259), "No more data is available.\r\n");
  EXPECT_EQ(RegistryLastErrorCode(), 259);
}

// The result forms answer what the record forms report, and leave the last error alone.
TEST_F(RegistryTest, ResultFormsCarryCodeTypeAndData) {
  WriteRaw(HKCU, "Software\\Result", "d", REG_DWORD_TYPE, {0xFF, 0, 0, 0});
  WriteRaw(HKCU, "Software\\Result", "s", REG_SZ_TYPE, Utf16(std::u16string(u"ab\0", 3)));
  RegistryErrorText(259);  // a last error that none of the calls below may touch
  struct Case {
    const char* label;
    // The calls are kept as functions so that each one runs in its own round, after the checks of
    // the one before, and not while the table is being built.
    std::function<RegistryResult()> call;
    int32_t code;
    std::string errorText;
    // Type and data are filled by successful reads; writes, counts, names, deletions and failures
    // leave them at 0 and empty.
    uint32_t type;
    Bytes data;
    std::string text;
    // The field has two meanings: for a write or a creation it is the disposition, 1 for a new key
    // and 2 for an existing one, and for a count it is the number found.
    uint32_t count;
  };
  const std::string missing = "The system cannot find the file specified.\r\n";
  // The cases build on each other and cannot be reordered freely. The two writes leave the subkey
  // New and the value w, hence 3 values (d, s, w) and 1 subkey. Index 1 is then s and index 3 lies
  // past the end. The first deletion takes w away, so the second one fails with 2.
  const Case cases[] = {
      {"dword", [] { return RegistryRead(HKCU, "Software\\Result", "D", 0, 1); }, 0, "", REG_DWORD_TYPE,
       {0xFF, 0, 0, 0}, "dword:00000255", 0},
      {"string", [] { return RegistryRead(HKCU, "\\Software\\Result\\", "s", 1); }, 0, "", REG_SZ_TYPE,
       {'a', 0, 'b', 0, 0, 0}, "ab", 0},
      {"missing value", [] { return RegistryRead(HKCU, "Software\\Result", "x", 0); }, 2, missing, 0, {}, "", 0},
      {"missing key", [] { return RegistryRead(HKCU, "Software\\None", "x", 0); }, 2, missing, 0, {}, "", 0},
      {"write into a new key", [] { return RegistryWrite(HKCU, "Software\\Result\\New", "w", "1", REG_SZ_TYPE, 0); },
       0, "", 0, {}, "", 1},
      {"write into a key that exists", [] { return RegistryWrite(HKCU, "Software\\Result", "w", "1", REG_SZ_TYPE, 0); },
       0, "", 0, {}, "", 2},
      {"binary write without input", [] { return RegistryWrite(HKCU, "Software\\Result", "b", "", REG_BINARY_TYPE, 0); },
       -3, "Error: Required *Ret.RegValue parameter not found!", 0, {}, "", 0},
      {"bad path", [] { return RegistryWrite(HKCU, "Software\\\\Result", "w", "1", REG_SZ_TYPE, 0); }, 161,
       "The specified path is invalid.\r\n", 0, {}, "", 0},
      {"count", [] { return RegistryCount(HKCU, "Software\\Result", 0); }, 0, "", 0, {}, "", 3},
      {"count subkeys", [] { return RegistryCount(HKCU, "Software\\Result", 0, true); }, 0, "", 0, {}, "", 1},
      {"count of a missing key", [] { return RegistryCount(HKCU, "Software\\None", 0); }, 2, missing, 0, {}, "", 0},
      {"name", [] { return RegistryNameAt(HKCU, "Software\\Result", 1, 0); }, 0, "", 0, {}, "s", 0},
      {"name past the end", [] { return RegistryNameAt(HKCU, "Software\\Result", 3, 0); }, 259,
       "No more data is available.\r\n", 0, {}, "", 0},
      {"delete", [] { return RegistryDelete(HKCU, "Software\\Result", "w", 0); }, 0, "", 0, {}, "", 0},
      {"delete again", [] { return RegistryDelete(HKCU, "Software\\Result", "w", 0); }, 2, missing, 0, {}, "", 0},
      {"create", [] { return RegistryCreate(HKCU, "Software\\Result\\Made", 0); }, 0, "", 0, {}, "", 1},
      {"machine hive refuses", [] { return RegistryCreate(HKLM, "Software\\Result", 0); }, 5, "Access is denied.\r\n",
       0, {}, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RegistryResult result = c.call();
    EXPECT_EQ(result.code, c.code);
    EXPECT_EQ(result.ok(), c.code == 0);
    EXPECT_EQ(result.errorText, c.errorText);
    EXPECT_EQ(result.type, c.type);
    // A result without data holds no block at all, which counts here as an empty one.
    EXPECT_EQ(result.data ? *result.data : Bytes(), c.data);
    EXPECT_EQ(result.text, c.text);
    EXPECT_EQ(result.count, c.count);
    EXPECT_EQ(RegistryLastErrorCode(), 259);
  }
}

// A scoped key is closed when its scope ends, and when it receives another key.
TEST_F(RegistryTest, ScopedKeysCloseThemselves) {
  RegistryCreate(HKCU, "Software\\Scoped", 0);
  // The handles are copied out so that they can still be tried after ScopedKey has given them up.
  platform::RegStoreKey first = 0, second = 0;
  {
    platform::ScopedKey key;
    ASSERT_EQ(platform::RegStoreOpenKey(HKCU, "Software\\Scoped", platform::RegAccessRead, key.Receive()), 0);
    first = key.get();
    // Receive() is called on a key that already holds a handle, and must close that one before it
    // takes the new one; otherwise the first handle would stay open with no owner.
    ASSERT_EQ(platform::RegStoreOpenKey(HKCU, "Software", platform::RegAccessRead, key.Receive()), 0);
    second = key.get();
    // Without this difference the next check would mean nothing: had the store given out the same
    // handle again, closing `first` would close the key that is now in use.
    EXPECT_NE(first, second);
    EXPECT_EQ(platform::RegStoreCloseKey(first), platform::RegErrorInvalidHandle);  // already closed
    // The second key must still work at this point, which shows that the refused close above did
    // not touch it.
    EXPECT_EQ(platform::RegStoreQueryInfoKey(second, nullptr, nullptr, nullptr), 0);
  }
  EXPECT_EQ(platform::RegStoreCloseKey(second), platform::RegErrorInvalidHandle);
}

TEST_F(RegistryTest, SystemMessagesOfEveryStoreCode) {
  const std::pair<int32_t, std::string> messages[] = {
      {0, "The operation completed successfully.\r\n"},
      {2, "The system cannot find the file specified.\r\n"},
      {5, "Access is denied.\r\n"},
      {6, "The handle is invalid.\r\n"},
      {8, "Not enough memory resources are available to process this command.\r\n"},
      {87, "The parameter is incorrect.\r\n"},
      {112, "There is not enough space on the disk.\r\n"},
      {161, "The specified path is invalid.\r\n"},
      {234, "More data is available.\r\n"},
      {259, "No more data is available.\r\n"},
      {1009, "The configuration registry database is corrupt.\r\n"},
      {1018, "Illegal operation attempted on a registry key that has been marked for deletion.\r\n"},
  };
  for (const auto& [code, text] : messages) EXPECT_EQ(RegistryErrorText(code), text) << code;
  // This message is checked by its first 64 characters, the whole first sentence, and by its
  // ending; the wording in between is left open.
  std::string ioFailed = RegistryErrorText(1016);
  EXPECT_EQ(ioFailed.substr(0, 64), "An I/O operation initiated by the registry failed unrecoverably.");
  EXPECT_TRUE(ioFailed.ends_with(".\r\n"));
}

TEST_F(RegistryTest, RecordsAreResetByEveryOperation) {
  RegistryWriteValue(HKCU, "Software\\Reset", "s", "text", REG_SZ_TYPE, 0, nullptr);
  // Every field gets a value other than the one expected later, so a field that an operation
  // forgets to reset shows up.
  RegValue stale;
  stale.valueType = 9;
  stale.dataSize = 9;
  stale.errorCode = 9;
  stale.errorText = "old";
  stale.dwordValue = 9;
  stale.qwordValue = 9;
  stale.binaryData = std::make_shared<Bytes>(Bytes{9});
  stale.textValue = "old";
  // A copy is used, as the operation changes the record and the same stale state is needed again
  // for the two operations below.
  RegValue record = stale;
  RegistryReadValue(HKCU, "Software\\Reset", "s", 0, &record);
  EXPECT_EQ(record.valueType, REG_SZ_TYPE);
  // The four units of "text", not the eight or more bytes that the store holds.
  EXPECT_EQ(record.dataSize, 4);
  EXPECT_EQ(record.errorCode, 0);
  EXPECT_EQ(record.errorText, "");
  EXPECT_EQ(record.dwordValue, 0);
  EXPECT_EQ(record.qwordValue, 0);
  EXPECT_FALSE(record.binaryData);
  EXPECT_EQ(record.textValue, "text");
  record = stale;
  RegistryCountValues(HKCU, "Software\\Reset", 0, &record);
  EXPECT_EQ(record.valueType, 0u);
  EXPECT_EQ(record.textValue, "");
  EXPECT_FALSE(record.binaryData);
  record = stale;
  // Writing a string clears dataSize and binaryData, unlike a binary write, which reads them as
  // input and keeps them.
  RegistryWriteValue(HKCU, "Software\\Reset", "s", "x", REG_SZ_TYPE, 0, &record);
  EXPECT_EQ(record.dataSize, 0);
  EXPECT_FALSE(record.binaryData);
}

TEST_F(RegistryTest, BothViewsReachTheSameKeys) {
  RegistryWriteValue(HKCU, "Software\\View", "v", "32", REG_SZ_TYPE, 0, nullptr);
  // The argument after the names selects the view. Values written with 0 are read with 1 and the
  // other way round, and a number such as 7 is accepted too.
  EXPECT_EQ(RegistryReadValue(HKCU, "Software\\View", "v", 1, nullptr), "32");
  RegistryWriteValue(HKCU, "Software\\View", "v", "64", REG_SZ_TYPE, 1, nullptr);
  EXPECT_EQ(RegistryReadValue(HKCU, "Software\\View", "v", 7, nullptr), "64");
}

TEST_F(RegistryTest, MachineHiveIsReadOnly) {
  const std::string path = "SOFTWARE\\WOW6432Node\\Vendor\\Update";
  RegValue record;
  // No machine hive at all: every key is missing.
  EXPECT_EQ(RegistryReadValue(HKLM, path, "pv", 0, &record), "");
  EXPECT_EQ(record.errorCode, 2);
  // The permission is open for a single write and withdrawn right after it. Left on, it would let
  // the writes below succeed, and the expected code 5 would not come.
  platform::RegStoreAllowMachineWrites(true);
  RegistryWriteValue(HKLM, path, "pv", "1.2.3", REG_SZ_TYPE, 0, nullptr);
  platform::RegStoreAllowMachineWrites(false);
  for (int view : {0, 1}) EXPECT_EQ(RegistryReadValue(HKLM, path, "pv", view, nullptr), "1.2.3");
  EXPECT_EQ(RegistryWriteValue(HKLM, path, "pv", "9", REG_SZ_TYPE, 0, &record), 0);
  EXPECT_EQ(record.errorCode, 5);
  EXPECT_EQ(record.errorText, "Access is denied.\r\n");
  EXPECT_EQ(RegistryDeleteValue(HKLM, path, "pv", 0, &record), 0);
  EXPECT_EQ(record.errorCode, 5);
  // The outcome is taken from the record here, not from a return value.
  RegistryCreateKey(HKLM, "SOFTWARE\\New", 0, &record);
  EXPECT_EQ(record.errorCode, 5);
  // Neither the refused write nor the refused deletion has changed the stored value.
  EXPECT_EQ(RegistryReadValue(HKLM, path, "pv", 0, nullptr), "1.2.3");
  // The machine hive is not the user's.
  EXPECT_EQ(RegistryReadValue(HKCU, path, "pv", 0, &record), "");
}

TEST_F(RegistryTest, RootsWithoutAHive) {
  RegValue record;
  // Three kinds of failure: reading a known root that has no hive finds nothing (2), writing to
  // one is denied (5), and a number that is no root at all is an invalid handle (6) for reads and
  // writes alike.
  EXPECT_EQ(RegistryReadValue(HKEY_USERS_ID, "S-1-5-18", "v", 0, &record), "");
  EXPECT_EQ(record.errorCode, 2);
  EXPECT_EQ(RegistryWriteValue(HKEY_CLASSES_ROOT_ID, ".txt", "", "txtfile", REG_SZ_TYPE, 0, &record), 0);
  EXPECT_EQ(record.errorCode, 5);
  EXPECT_EQ(RegistryReadValue(0, "Software", "v", 0, &record), "");
  EXPECT_EQ(record.errorCode, 6);
  EXPECT_EQ(RegistryWriteValue(0x12345678, "Software", "v", "1", REG_SZ_TYPE, 0, &record), 0);
  EXPECT_EQ(record.errorCode, 6);
}

TEST_F(RegistryTest, EmptyPartsOfAPathAreRefused) {
  RegValue record;
  EXPECT_EQ(RegistryWriteValue(HKCU, "Software\\\\Twice", "v", "1", REG_SZ_TYPE, 0, &record), 0);
  EXPECT_EQ(record.errorCode, 161);
  // An entirely empty path is not refused: it names the root itself. The 0 also shows that the
  // rejected write above did not leave Software behind.
  EXPECT_EQ(RegistryCountSubKeys(HKCU, "", 0, &record), 0);
}

TEST_F(RegistryTest, SplitRegistryPath) {
  // A root counts when its full name is followed by a backslash, in capitals. The name alone, the
  // short form HKCU and lower case all give root 0 and an empty rest, even though the input held
  // text. Name and backslash are cut out together, so
  // "Computer\HKEY_CURRENT_USER\a\HKEY_CURRENT_USER\b" leaves "Computer\a\b".
  struct Case {
    std::string full;
    uint32_t root;
    std::string rest;
  } cases[] = {
      {"HKEY_CURRENT_USER\\Software\\Quorin", HKEY_CURRENT_USER_ID, "Software\\Quorin"},
      {"HKEY_LOCAL_MACHINE\\SOFTWARE", HKEY_LOCAL_MACHINE_ID, "SOFTWARE"},
      {"HKEY_CLASSES_ROOT\\.txt", HKEY_CLASSES_ROOT_ID, ".txt"},
      {"HKEY_USERS\\S-1", HKEY_USERS_ID, "S-1"},
      {"HKEY_CURRENT_CONFIG\\x", HKEY_CURRENT_CONFIG_ID, "x"},
      {"HKEY_PERFORMANCE_DATA\\x", HKEY_PERFORMANCE_DATA_ID, "x"},
      {"HKEY_DYN_DATA\\x", HKEY_DYN_DATA_ID, "x"},
      // Found anywhere, every occurrence removed.
      {"Computer\\HKEY_CURRENT_USER\\a\\HKEY_CURRENT_USER\\b", HKEY_CURRENT_USER_ID, "Computer\\a\\b"},
      // Searched in table order: the classes root wins over the user's.
      {"HKEY_CURRENT_USER\\HKEY_CLASSES_ROOT\\x", HKEY_CLASSES_ROOT_ID, "HKEY_CURRENT_USER\\x"},
      {"HKEY_CURRENT_USER", 0, ""},
      {"HKCU\\Software", 0, ""},
      {"hkey_current_user\\Software", 0, ""},
      {"", 0, ""},
  };
  for (const Case& c : cases) {
    RegistryPath split = SplitRegistryPath(c.full);
    EXPECT_EQ(split.root, c.root) << c.full;
    EXPECT_EQ(split.keyPath, c.rest) << c.full;
  }
}

TEST_F(RegistryTest, DamagedHiveIsMovedAsideAndStartsEmpty) {
  const std::string garbage(5000, 'x');
  // Two rounds, because the second damaged file must not take the place of the first one that was
  // kept. The round number at the end of the garbage tells the two apart.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // A new file in the hive's place, as a broken copy or disk would leave it (the
    // old file's journal goes with it).
    std::filesystem::create_directories(folder + "/config/quorin");
    // Removing a file that does not exist is no error, so the first round, which has no hive yet,
    // can run the same line.
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(UserHivePath() + suffix);
    std::ofstream(UserHivePath(), std::ios::binary) << garbage << round;
    RegValue record;
    EXPECT_EQ(RegistryReadValue(HKCU, "Software\\Quorin", "v", 0, &record), "");
    // The caller sees an ordinary missing key and not a damage code. The repair happens inside
    // this read.
    EXPECT_EQ(record.errorCode, 2);
    // The 1 means that the key is new: nothing from the replaced file or from the round before has
    // survived.
    EXPECT_EQ(RegistryWriteValue(HKCU, "Software\\Quorin", "v", "fresh", REG_SZ_TYPE, 0, nullptr), 1);
    EXPECT_EQ(RegistryReadValue(HKCU, "Software\\Quorin", "v", 0, nullptr), "fresh");
  }
  // Both damaged files are kept, each under a name of its own.
  std::vector<std::string> kept;
  for (const auto& entry : std::filesystem::directory_iterator(folder + "/config/quorin"))
    if (entry.path().filename().string().find(".damaged-") != std::string::npos &&
        !base::EndsWith(entry.path().string(), "-wal"))
      kept.push_back(FileText(entry.path()));
  // A folder is listed in no fixed order. The texts differ in their last character alone, so
  // sorting puts the file of round 0 first.
  std::sort(kept.begin(), kept.end());
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0], garbage + "0");
  EXPECT_EQ(kept[1], garbage + "1");
}

TEST_F(RegistryTest, ForeignDatabaseIsMovedAsideNotUsed) {
  // A sound SQLite database of some other program, where the hive should be.
  std::filesystem::create_directories(folder + "/config/quorin");
  std::string foreign = folder + "/config/quorin/HKEY_CURRENT_USER.db";
  sqlite3* database = nullptr;
  ASSERT_EQ(sqlite3_open(foreign.c_str(), &database), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(database, "CREATE TABLE t(x); INSERT INTO t VALUES(1);", nullptr, nullptr, nullptr), SQLITE_OK);
  // Closed before the store looks at the file, so that its content is complete on disk and no
  // other connection holds it.
  ASSERT_EQ(sqlite3_close(database), SQLITE_OK);
  EXPECT_EQ(RegistryWriteValue(HKCU, "Software\\Quorin", "v", "1", REG_SZ_TYPE, 0, nullptr), 1);
  EXPECT_EQ(RegistryReadValue(HKCU, "Software\\Quorin", "v", 0, nullptr), "1");
  int kept = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder + "/config/quorin"))
    kept += entry.path().filename().string().find(".damaged-") != std::string::npos;
  // At least one, because this count does not leave out journal files that may have been moved
  // along under the same name.
  EXPECT_GE(kept, 1);
}

TEST_F(RegistryTest, HiveFileReplacedUnderneathIsFollowed) {
  RegistryWriteValue(HKCU, "Software\\Follow", "v", "old", REG_SZ_TYPE, 0, nullptr);
  // Another configuration folder: the store follows XDG_CONFIG_HOME at every call.
  setenv("XDG_CONFIG_HOME", (folder + "/other").c_str(), 1);
  EXPECT_EQ(RegistryReadValue(HKCU, "Software\\Follow", "v", 0, nullptr), "");
  RegistryWriteValue(HKCU, "Software\\Follow", "v", "new", REG_SZ_TYPE, 0, nullptr);
  setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
  // The first hive comes back with its own value, so the write under the other folder went to the
  // other file.
  EXPECT_EQ(RegistryReadValue(HKCU, "Software\\Follow", "v", 0, nullptr), "old");
  // The file removed: the hive reads as empty and the next write makes a new one.
  std::filesystem::remove_all(folder + "/config");
  EXPECT_EQ(RegistryReadValue(HKCU, "Software\\Follow", "v", 0, nullptr), "");
  RegistryWriteValue(HKCU, "Software\\Follow", "v", "again", REG_SZ_TYPE, 0, nullptr);
  EXPECT_EQ(RegistryReadValue(HKCU, "Software\\Follow", "v", 0, nullptr), "again");
}

// A hive file put in place while the store has the old one open is read at the very
// next call, however it got there; other files coming and going beside it change nothing.
TEST_F(RegistryTest, HiveFilePutInPlaceWhileOpenIsReadAtTheNextCall) {
  namespace fs = std::filesystem;
  const std::string hive = UserHivePath(), hiveFolder = folder + "/config/quorin";
  // What another copy's repair does before a new file takes the place.
  auto moveAside = [&](const std::string& to) {
    fs::rename(hive, to);
    // SQLite finds a journal by the name of its database. Left behind, the old journal would sit
    // beside the new file as if it belonged to it, so it moves together with its own.
    if (fs::exists(hive + "-wal")) fs::rename(hive + "-wal", to + "-wal");
    // The -shm file is an index that SQLite can rebuild from the journal, so it is dropped and not
    // kept.
    fs::remove(hive + "-shm");
  };
  struct Case {
    const char* how;
    // Receives the path of the closed spare hive and has to leave its content at the hive's usual
    // path; whether the spare file itself is moved or copied does not matter, as the round deletes
    // its folder afterwards.
    std::function<void(const std::string& copy)> putInPlace;
  };
  const Case cases[] = {
      {"moved aside, the copy renamed in",
       [&](const std::string& copy) {
         moveAside(hive + ".old");
         fs::rename(copy, hive);
       }},
      {"removed with its journal, the copy written in its place",
       [&](const std::string& copy) {
         for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(hive + suffix);
         // A copy is a new file written under the old name, while the other cases bring the new
         // content in by a rename.
         fs::copy_file(copy, hive);
       }},
      {"journal moved aside, the copy renamed over the open file",
       [&](const std::string& copy) {
         if (fs::exists(hive + "-wal")) fs::rename(hive + "-wal", hive + ".old-wal");
         fs::remove(hive + "-shm");
         // The rename replaces the existing file in one step, so there is no moment at which the
         // hive's name is missing.
         fs::rename(copy, hive);
       }},
      {"its folder moved aside, a new folder with the copy put in its place",
       [&](const std::string& copy) {
         // The open file moves along with its folder and keeps its own name, so here the change is
         // in the folder above it.
         fs::rename(hiveFolder, hiveFolder + ".old");
         fs::create_directory(hiveFolder);
         fs::rename(copy, hive);
       }},
      {"other files coming and going first",
       [&](const std::string& copy) {
         // A file appears, changes its name and vanishes before the real replacement, which must
         // still be noticed after these.
         std::ofstream(hiveFolder + "/notes.txt") << "x";
         fs::rename(hiveFolder + "/notes.txt", hiveFolder + "/notes.old");
         fs::remove(hiveFolder + "/notes.old");
         moveAside(hive + ".old");
         fs::rename(copy, hive);
       }},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    // A different text in each round, so that a value left from an earlier replacement cannot pass
    // for the one just put in place.
    const std::string restored = "restored " + std::to_string(++round);
    // The copy: a hive of its own, closed (the store lets go of it when it looks at
    // another folder).
    setenv("XDG_CONFIG_HOME", (folder + "/spare").c_str(), 1);
    ASSERT_NE(RegistryWriteValue(HKCU, "Software\\Quorin", "v", restored, REG_SZ_TYPE, 0, nullptr), 0);
    setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
    // The store now has the hive of the usual folder open, and the read that follows confirms its
    // content. Without that the replacement would meet a closed file and the case would prove
    // nothing.
    ASSERT_NE(RegistryWriteValue(HKCU, "Software\\Quorin", "v", "old", REG_SZ_TYPE, 0, nullptr), 0);
    ASSERT_EQ(RegistryReadValue(HKCU, "Software\\Quorin", "v", 0, nullptr), "old");

    c.putInPlace(folder + "/spare/quorin/HKEY_CURRENT_USER.db");
    EXPECT_EQ(RegistryReadValue(HKCU, "Software\\Quorin", "v", 0, nullptr), restored);
    // The write must reach the new file as well: "after" could not be read back if reads and
    // writes went to different files.
    EXPECT_NE(RegistryWriteValue(HKCU, "Software\\Quorin", "v", "after", REG_SZ_TYPE, 0, nullptr), 0);
    EXPECT_EQ(RegistryReadValue(HKCU, "Software\\Quorin", "v", 0, nullptr), "after");
    fs::remove_all(folder + "/spare");
    // Needed for the case that moves the folder aside: a folder cannot be renamed onto one that
    // exists and has files in it.
    fs::remove_all(hiveFolder + ".old");
  }
}

// A child made by fork that uses the store takes no change away from its parent:
// the parent still reads the file the child put in place.
TEST_F(RegistryTest, AForkedChildLeavesItsParentTheChangesItSaw) {
  namespace fs = std::filesystem;
  const std::string hive = UserHivePath();
  setenv("XDG_CONFIG_HOME", (folder + "/spare").c_str(), 1);
  ASSERT_NE(RegistryWriteValue(HKCU, "Software\\Quorin", "v", "restored", REG_SZ_TYPE, 0, nullptr), 0);
  setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
  // Opens the hive in the parent before the fork, so that the child starts with a copy of the
  // store's state while the old file is in use.
  ASSERT_NE(RegistryWriteValue(HKCU, "Software\\Quorin", "v", "old", REG_SZ_TYPE, 0, nullptr), 0);
  ASSERT_EQ(RegistryReadValue(HKCU, "Software\\Quorin", "v", 0, nullptr), "old");

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    fs::rename(hive, hive + ".old");
    if (fs::exists(hive + "-wal")) fs::rename(hive + "-wal", hive + ".old-wal");
    fs::remove(hive + "-shm");
    fs::rename(folder + "/spare/quorin/HKEY_CURRENT_USER.db", hive);
    // The child uses the store itself after the replacement. Anything it shares with its parent
    // about the change would be used up by this read, and the parent's read at the end would then
    // still give "old".
    bool read = RegistryReadValue(HKCU, "Software\\Quorin", "v", 0, nullptr) == "restored";
    // _exit ends the child at once, without exit handlers or the rest of the test run, which
    // belong to the parent. The exit status is how the outcome of the read reaches the parent.
    _exit(read ? 0 : 1);
  }
  int status = 0;
  // Waiting comes before the parent's own read, so that the file is surely in place and the child
  // is done with it.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(RegistryReadValue(HKCU, "Software\\Quorin", "v", 0, nullptr), "restored");
}

TEST(RegStore, SizeQueriesAndHandles) {
  // A writable array, because mkdtemp puts the name it has chosen over the six X characters. This
  // test has no fixture, so it makes its own configuration folder and removes it at the end.
  char pattern[] = "/tmp/quorin-hives-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  setenv("XDG_CONFIG_HOME", pattern, 1);
  platform::RegStoreKey key = 0;
  uint32_t disposition = 0;
  ASSERT_EQ(platform::RegStoreCreateKey(HKCU, "Software\\Sizes", platform::RegAccessAll, &key, &disposition), 0);
  EXPECT_EQ(disposition, uint32_t(platform::RegCreatedNewKey));
  const uint8_t data[] = {1, 2, 3};
  ASSERT_EQ(platform::RegStoreSetValue(key, "v", REG_BINARY_TYPE, data, 3), 0);
  uint8_t small[2];
  // The size goes in as the room of the buffer and comes out as the length of the data. With 2
  // bytes of room for 3 the call fails, yet reports the 3 that a second try would need.
  uint32_t size = sizeof small, type = 0;
  EXPECT_EQ(platform::RegStoreQueryValue(key, "v", &type, small, &size), platform::RegErrorMoreData);
  EXPECT_EQ(size, 3u);
  std::string name;
  // The room for a name includes a closing NUL, so "v" does not fit into 1 but fits into 2. The
  // length that comes back leaves the NUL out and is 1.
  uint32_t room = 1;
  EXPECT_EQ(platform::RegStoreEnumValue(key, 0, &name, &room), platform::RegErrorMoreData);
  room = 2;
  EXPECT_EQ(platform::RegStoreEnumValue(key, 0, &name, &room), 0);
  EXPECT_EQ(name, "v");
  EXPECT_EQ(room, 1u);
  EXPECT_EQ(platform::RegStoreCloseKey(key), 0);
  // A closed handle stays known as invalid: closing it again or reading through it gives an error
  // code.
  EXPECT_EQ(platform::RegStoreCloseKey(key), platform::RegErrorInvalidHandle);
  EXPECT_EQ(platform::RegStoreQueryValue(key, "v", &type, nullptr, &size), platform::RegErrorInvalidHandle);
  // A handle opened for reading may not write.
  ASSERT_EQ(platform::RegStoreOpenKey(HKCU, "Software\\Sizes", platform::RegAccessRead, &key), 0);
  // The access asked for at opening is what decides; the same user has just written this value
  // through a key opened with full access.
  EXPECT_EQ(platform::RegStoreSetValue(key, "v", REG_BINARY_TYPE, data, 3), platform::RegErrorAccessDenied);
  platform::RegStoreCloseKey(key);
  std::filesystem::remove_all(pattern);
}

}  // namespace

namespace {
// A value read through one open key and then changed or deleted through another
// reads as it is now: the first key holds no old copy.
TEST_F(RegistryTest, AnOpenKeyReadsTheValueAsItIsNow) {
  platform::RegStoreKey reader = 0, writer = 0;
  ASSERT_EQ(platform::RegStoreCreateKey(HKCU, "Software\\Held", platform::RegAccessAll, &reader, nullptr), 0);
  // The second creation finds the key that is already there and gives a handle of its own to it,
  // so the two can be used independently.
  ASSERT_EQ(platform::RegStoreCreateKey(HKCU, "Software\\Held", platform::RegAccessAll, &writer, nullptr), 0);
  const Bytes first{1, 2}, second{3, 4, 5};
  ASSERT_EQ(platform::RegStoreSetValue(writer, "v", 3, first.data(), 2), 0);
  uint32_t type = 0, size = 8;
  // Eight bytes are more than either value needs, so the size that comes back, not the buffer,
  // tells how much is valid.
  Bytes data(8);
  ASSERT_EQ(platform::RegStoreQueryValue(reader, "v", &type, data.data(), &size), 0);
  EXPECT_EQ(Bytes(data.begin(), data.begin() + size), first);

  // Data, length and type all change at once, and the name is written in the other case, so a copy
  // kept under its spelling or checked by length alone would show.
  ASSERT_EQ(platform::RegStoreSetValue(writer, "V", 4, second.data(), 3), 0);
  // The last query left the length of its data in `size`; it has to be set back to the full room,
  // or the three bytes would not fit into the reported two.
  size = 8;
  ASSERT_EQ(platform::RegStoreQueryValue(reader, "v", &type, data.data(), &size), 0);
  EXPECT_EQ(type, 4u);
  EXPECT_EQ(Bytes(data.begin(), data.begin() + size), second);

  // A change through the registry module's own short-lived key.
  WriteRaw(HKCU, "Software\\Held", "v", 3, first);
  size = 8;
  ASSERT_EQ(platform::RegStoreQueryValue(reader, "v", &type, data.data(), &size), 0);
  EXPECT_EQ(Bytes(data.begin(), data.begin() + size), first);

  ASSERT_EQ(platform::RegStoreDeleteValue(writer, "v"), 0);
  // A deletion must come through as well: the open reader gets "not found" and not the last data
  // it saw.
  EXPECT_EQ(platform::RegStoreQueryValue(reader, "v", &type, nullptr, &size), platform::RegErrorFileNotFound);
  platform::RegStoreCloseKey(reader);
  platform::RegStoreCloseKey(writer);
}
}  // namespace

namespace {
// Runs the SQL on the hive file in a child process with a connection of its own, as
// another copy of the program would change it; true when the child succeeded.
bool ChangeInAnotherProcess(const std::string& hivePath, const std::string& sql) {
  // The child opens a connection of its own, since an SQLite connection must not be carried across
  // a fork.
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    sqlite3* db = nullptr;
    // Without the create flag a wrong path fails here, instead of making an empty database on
    // which the change would be tried.
    int result = sqlite3_open_v2(hivePath.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    // Waits up to ten seconds for a lock, so that a connection still open in the parent does not
    // make the change fail at once.
    if (result == SQLITE_OK) sqlite3_busy_timeout(db, 10000);
    if (result == SQLITE_OK) result = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    // Also reached after a failed open, because SQLite may hand out a handle even then; a null
    // handle is accepted.
    sqlite3_close(db);
    _exit(result == SQLITE_OK ? 0 : 1);
  }
  int status = 0;
  // A child that was killed counts as failed too: the exit status is looked at when the child
  // ended by itself.
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A value read (and read again) by this process and then changed by another one
// reads as it is now at the very next call, whatever the change was.
TEST_F(RegistryTest, ValuesChangedByAnotherProcessReadAsTheyAreNow) {
  // The key Software\Changes: the child below the root named SOFTWARE.
  const std::string key =
      "(SELECT id FROM keys WHERE folded = 'CHANGES' AND parent = "
      "(SELECT id FROM keys WHERE folded = 'SOFTWARE' AND parent = 0))";
  // In `sql`, @key is plain text that gets replaced by the subquery above, not a bound parameter.
  // `name` is the value read before and after the change.
  struct Case {
    const char* change;
    const char* sql;
    const char* name;
    const char* expected;
  };
  // The bytes 6E 00 65 00 77 00 00 00 are "new" and a closing NUL. The last case empties the
  // journal after the change, so that the new data is in the main file and a look at the journal's
  // length would not reveal it.
  const Case cases[] = {
      {"a value rewritten", "UPDATE vals SET data = X'6E00650077000000' WHERE folded = 'V' AND key = @key", "v",
       "new"},
      {"a value deleted", "DELETE FROM vals WHERE folded = 'V' AND key = @key", "v", ""},
      {"a value that was missing added",
       "INSERT INTO vals(key, name, folded, type, data) VALUES(@key, 'w', 'W', 1, X'6E00650077000000')", "w", "new"},
      {"a value rewritten, then the journal checkpointed into the file and emptied",
       "UPDATE vals SET data = X'6E00650077000000' WHERE folded = 'V' AND key = @key;"
       " PRAGMA wal_checkpoint(TRUNCATE)",
       "v", "new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    // Clears the value that the case with the INSERT leaves behind. In the other rounds it is
    // missing and the failed deletion is ignored.
    RegistryDeleteValue(HKCU, "Software\\Changes", "w", 0, nullptr);
    ASSERT_NE(RegistryWriteValue(HKCU, "Software\\Changes", "v", "old", REG_SZ_TYPE, 0, nullptr), 0);
    // A value that does not exist yet must read as empty first, so that its absence too has been
    // seen before the other process adds it.
    std::string before = std::string(c.name) == "v" ? "old" : "";
    // Read twice, because the second read may be answered from something the first one kept, and
    // that is what must not outlive the change.
    for (int read = 0; read < 2; ++read)
      ASSERT_EQ(RegistryReadValue(HKCU, "Software\\Changes", c.name, 0, nullptr), before);
    std::string sql = base::ReplaceAll(c.sql, "@key", key);
    ASSERT_TRUE(ChangeInAnotherProcess(UserHivePath(), sql));
    EXPECT_EQ(RegistryReadValue(HKCU, "Software\\Changes", c.name, 0, nullptr), c.expected);
    // Read through a key held open since before the change, too.
    ASSERT_NE(RegistryWriteValue(HKCU, "Software\\Changes", "v", "old", REG_SZ_TYPE, 0, nullptr), 0);
    platform::RegStoreKey held = 0;
    ASSERT_EQ(platform::RegStoreOpenKey(HKCU, "Software\\Changes", platform::RegAccessRead, &held), 0);
    // Reads the value once more before the change, this time as raw bytes: "old" with its NUL,
    // eight bytes.
    EXPECT_EQ(ReadRaw(HKCU, "Software\\Changes", "v"), Utf16(std::u16string(u"old") + u'\0'));
    // Five bytes on purpose, a length that no UTF-16 text has. The result is compared raw, and a
    // leftover of the eight bytes of "old" would differ in length as well as in content.
    const std::string rewrite = "UPDATE vals SET data = X'6100000000' WHERE folded = 'V' AND key = " + key;
    ASSERT_TRUE(ChangeInAnotherProcess(UserHivePath(), rewrite));
    uint32_t type = 0, size = 8;
    Bytes data(8);
    EXPECT_EQ(platform::RegStoreQueryValue(held, "v", &type, data.data(), &size), 0);
    EXPECT_EQ(Bytes(data.begin(), data.begin() + size), (Bytes{0x61, 0, 0, 0, 0}));
    platform::RegStoreCloseKey(held);
  }
}
}  // namespace
