// The registry store and the registry module against a small model of their rules,
// operation by operation: every answer (codes, dispositions, types, sizes, bytes,
// names and their order, texts) must be the model's.
//
// The model's rules: names compare after upper-casing each UTF-16 unit (a table of
// the letters the names are made of, written out here), the first spelling stays;
// values and subkeys enumerate in creation order, a replaced value keeps its place;
// a subkey path has no empty part (one trailing "\" allowed), else 161; a missing
// key or value 2, past the last item 259, too small a buffer 234 with the size
// needed, a closed handle 6, a right not held 5, data without a size 87. The module
// removes one leading and one trailing "\" and converts texts as documented.
//
// One input in sixteen instead runs writes in a child process that is killed at an
// arbitrary moment; the store must then open and hold exactly the first k writes.
#include <fuzzer/FuzzedDataProvider.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/regstore.h"
#include "settings/registry.h"
#include "tools/registry_records.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Aborting makes the fuzzer count the input as a finding and keep it. Handlers registered with
// atexit do not run on abort, so the temporary folder stays behind for a look at the store's
// files.
[[noreturn]] void Disagree(const char* operation, const std::string& detail) {
  std::fprintf(stderr, "registry model: %s: %s\n", operation, detail.c_str());
  std::abort();
}

// The caller builds the detail text before the condition is tested, even when it holds. An
// expression in it must therefore be valid on the passing path too, such as a pointer that is read
// for the message.
void Expect(bool condition, const char* operation, const std::string& detail) {
  if (!condition) Disagree(operation, detail);
}

// Both sides are widened to long long, so signed codes such as -3 and unsigned sizes or types near
// 0xFFFFFFFF print as their own values.
std::string Show(long long store, long long model) {
  return "store " + std::to_string(store) + ", model " + std::to_string(model);
}

// ---- Text: UTF-8 and UTF-16 written out for the test (inputs are well-formed). ----

std::u16string ToUtf16(const std::string& text) {
  std::u16string units;
  for (size_t i = 0; i < text.size();) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    uint32_t point;
    // The length comes from the lead byte alone, without checks, which is why the input must be
    // well-formed. For é (C3 A9) the length is 2, the mask is 0xFF >> 3 = 0x1F, the lead gives 3,
    // and 3 << 6 | 0x29 is 0xE9.
    size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    point = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (size_t k = 1; k < length; ++k) point = point << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += length;
    // Points past the 16-bit range become two units, so they count twice wherever a name's length
    // is measured. U+1F600 leaves 0xF600, which gives 0xD83D and 0xDE00.
    if (point >= 0x10000) {
      point -= 0x10000;
      units += char16_t(0xD800 + (point >> 10));
      units += char16_t(0xDC00 + (point & 0x3FF));
    } else {
      units += char16_t(point);
    }
  }
  return units;
}

// False when the units are not well-formed UTF-16.
bool ToUtf8(const std::u16string& units, std::string& text) {
  // On failure the text holds whatever was converted so far, so a caller must not use it after
  // false.
  text.clear();
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t point = units[i];
    // A low surrogate met here has no partner, because a well-formed pair is consumed whole by the
    // step below.
    if (point >= 0xDC00 && point <= 0xDFFF) return false;
    if (point >= 0xD800 && point <= 0xDBFF) {
      if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return false;
      // This reverses the split in ToUtf16: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 =
      // 0x1F600. The increment skips the second unit, which would otherwise be refused on the next
      // turn.
      point = 0x10000 + ((point - 0xD800) << 10) + (units[++i] - 0xDC00);
    }
    if (point < 0x80) {
      text += char(point);
    } else if (point < 0x800) {
      text += char(0xC0 | point >> 6), text += char(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
      text += char(0xE0 | point >> 12), text += char(0x80 | (point >> 6 & 0x3F)), text += char(0x80 | (point & 0x3F));
    } else {
      text += char(0xF0 | point >> 18), text += char(0x80 | (point >> 12 & 0x3F));
      text += char(0x80 | (point >> 6 & 0x3F)), text += char(0x80 | (point & 0x3F));
    }
  }
  return true;
}

// Low byte first, and no closing zero: callers that store strings add the two zero bytes
// themselves.
Bytes Utf16Bytes(const std::u16string& units) {
  Bytes bytes;
  for (char16_t unit : units) bytes.push_back(uint8_t(unit)), bytes.push_back(uint8_t(unit >> 8));
  return bytes;
}

// Upper case of one UTF-16 unit for every letter the names are made of.
char16_t UpperUnit(char16_t unit) {
  // One unit maps to one unit, so folding never changes a name's length. Surrogates stay as they
  // are, and thus 𐐨 and 𐐀 are two different names here although they are a case pair.
  if (unit >= u'a' && unit <= u'z') return char16_t(unit - 32);
  switch (unit) {
    case 0x00E9: return 0x00C9;  // é
    case 0x017F: return 0x0053;  // long s
    case 0x0131: return 0x0049;  // dotless i
    case 0x00B5: return 0x039C;  // micro sign
    case 0x03BC: return 0x039C;  // mu
    case 0x0436: return 0x0416;  // zhe
    case 0x03C9: return 0x03A9;  // omega
    case 0x00FF: return 0x0178;  // y with diaeresis
    default: return unit;        // ß, the Kelvin sign, surrogates, upper case, no case
  }
}

// The folded form serves comparison only. What the model stores, and expects back from
// enumeration, is the spelling first used.
std::u16string Folded(const std::string& name) {
  std::u16string units = ToUtf16(name);
  for (char16_t& unit : units) unit = UpperUnit(unit);
  return units;
}

bool SameName(const std::string& a, const std::string& b) { return Folded(a) == Folded(b); }

// ---- Names: made of these pieces, and spelled again with equivalent letters. ----

const char* const kPieces[] = {"a", "B", "z", "k", "s", "i", "0", "7", " ", ".", "%", "-", "é", "É", "ß",
                               "ſ", "ı", "K", "µ", "μ", "Μ", "ж", "Ж", "ω", "Ω", "ÿ", "Ÿ", "ی", "😀", "𐐨",
                               "𐐀", "\t"};
// The members of a group must fold to the same unit in UpperUnit, and no letter may stand in two
// groups. The model still compares with SameName, so a wrong entry would not cause a false
// finding, but Respell would then produce new names instead of equal ones.
const std::vector<std::vector<std::string>> kSameLetters = {
    {"é", "É"}, {"ſ", "s", "S"}, {"ı", "i", "I"}, {"µ", "μ", "Μ"}, {"ж", "Ж"}, {"ω", "Ω"}, {"ÿ", "Ÿ"},
    {"a", "A"}, {"b", "B"}, {"z", "Z"}, {"k", "K"}};

std::string MakeName(FuzzedDataProvider& input, bool allowBackslash) {
  std::string name;
  // When the input has run out, a range draw gives its lower end. The shape is then 0 and the name
  // empty, so an operation can always finish.
  int shape = input.ConsumeIntegralInRange(0, 15);
  if (shape == 0) return "";
  if (shape == 1) return std::string(input.ConsumeIntegralInRange<size_t>(200, 1200), 'x');  // very long
  int pieces = input.ConsumeIntegralInRange(1, 6);
  for (int i = 0; i < pieces; ++i) {
    // A backslash is an ordinary character in a value name, but in a subkey path it separates
    // parts.
    if (allowBackslash && input.ConsumeIntegralInRange(0, 9) == 0) {
      name += "\\";
      continue;
    }
    name += kPieces[input.ConsumeIntegralInRange<size_t>(0, std::size(kPieces) - 1)];
  }
  return name;
}

// The same name with each letter possibly replaced by one that compares equal.
std::string Respell(FuzzedDataProvider& input, const std::string& name) {
  // A respelled name can have another byte length but keeps its UTF-16 length: "s" is one byte and
  // "ſ" two, yet both are one unit. Lengths the model expects are taken from the stored spelling
  // all the same.
  std::string out;
  for (size_t i = 0; i < name.size();) {
    size_t length = 1;
    unsigned char lead = static_cast<unsigned char>(name[i]);
    if (lead >= 0xC0) length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    std::string letter = name.substr(i, length);
    i += length;
    for (const auto& group : kSameLetters) {
      bool member = false;
      for (const std::string& spelling : group) member = member || spelling == letter;
      // Leaving the loop after a swap matters, since the new letter would otherwise be tried
      // against the remaining groups and use up more input.
      if (member && input.ConsumeBool()) {
        letter = group[input.ConsumeIntegralInRange<size_t>(0, group.size() - 1)];
        break;
      }
    }
    out += letter;
  }
  return out;
}

// ---- The model. ----

struct ModelValue {
  std::string name;
  uint32_t type = 0;
  Bytes data;
};

// Children are indexes into Model::keys, not pointers, because that vector moves its elements when
// it grows. No operation here removes a key, so an index stays valid for the whole run.
struct ModelKey {
  std::string name;
  std::vector<ModelValue> values;  // creation order
  std::vector<int> children;       // creation order
};

constexpr uint32_t kUser = platform::HKEY_CURRENT_USER_ID, kMachine = platform::HKEY_LOCAL_MACHINE_ID,
                   kClasses = platform::HKEY_CLASSES_ROOT_ID;
// One of these bits in the requested access is enough for a refusal when a root without keys is
// opened; a request with none of them gets a handle whose model key is -1.
constexpr uint32_t kChanging = platform::RegAccessSetValue | platform::RegAccessCreateSubKey | platform::RegAccessCreateLink | 0x10000u |
                               0x40000u | 0x80000u;

struct Model {
  // The root has to exist from the start: Walk begins at index 0 and an empty path ends there.
  std::vector<ModelKey> keys{ModelKey{}};  // 0: the user hive's root
  struct Handle {
    int key;  // -1: a root without values (no hive, or the missing machine hive)
    uint32_t access;
  };
  std::map<platform::RegStoreKey, Handle> handles;

  // The pointer goes stale as soon as a value is added to or erased from this key, or a new key
  // makes the vector grow. Use it before changing the model. The key must not be -1.
  ModelValue* FindValue(int key, const std::string& name) {
    for (ModelValue& value : keys[size_t(key)].values)
      if (SameName(value.name, name)) return &value;
    return nullptr;
  }
  int FindChild(int key, const std::string& name) {
    for (int child : keys[size_t(key)].children)
      if (SameName(keys[size_t(child)].name, name)) return child;
    return -1;
  }
  // 0 and the key, 2 when a part is missing (create: made), 161 for a malformed path.
  int Walk(const std::string& path, bool create, int& key, bool& created) {
    // An empty path names the root itself, which is never created, so creating it reports an
    // existing key.
    key = 0;
    created = false;
    if (path.empty()) return 0;
    std::string rest = path;
    // The size test keeps a lone "\" from turning into the empty path. It splits into two empty
    // parts and gives 161, while "a\b\" becomes "a\b" and is accepted.
    if (rest.size() > 1 && rest.back() == '\\') rest.pop_back();
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
      size_t slash = rest.find('\\', start);
      parts.push_back(rest.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    // The whole path is checked before the first key is made, so a malformed path such as "a\\b"
    // does not leave "a" behind.
    for (const std::string& part : parts)
      if (part.empty()) return 161;
    for (const std::string& part : parts) {
      int child = FindChild(key, part);
      // The flag speaks of the last part only. With "a" present, creating "a\b" ends with true,
      // and doing it again ends with false.
      created = false;
      if (child < 0) {
        // The key is left at the deepest part found, so callers must look at the returned code
        // before they use it.
        if (!create) return 2;
        // This may move the vector's elements, so the parent is looked up again by index
        // afterwards; a reference taken earlier would dangle.
        keys.push_back(ModelKey{part, {}, {}});
        child = int(keys.size() - 1);
        keys[size_t(key)].children.push_back(child);
        created = true;
      }
      key = child;
    }
    return 0;
  }
  void SetValue(int key, const std::string& name, uint32_t type, const Bytes& data) {
    // Only type and data are replaced. Taking over the new spelling as well would break the rule
    // that the first one stays.
    if (ModelValue* value = FindValue(key, name)) {
      value->type = type;
      value->data = data;
    } else {
      keys[size_t(key)].values.push_back(ModelValue{name, type, data});
    }
  }
};

// ---- The run: operations drawn from the input, each checked against the model. ----

struct Run {
  // All operations draw from this one stream, so the order of draws is part of what an input
  // means: adding or moving a draw changes what saved inputs do.
  FuzzedDataProvider& input;
  Model model;
  std::vector<std::string> names;  // earlier names, used again
  std::vector<std::string> paths;

  std::string Name(bool allowBackslash) {
    // Three draws in four reuse an earlier name, because fresh names would seldom hit an existing
    // value. The backslash rule covers newly made names only: a reused one may carry a backslash
    // into a path, where both the store and Walk see it as a separator.
    if (!names.empty() && input.ConsumeIntegralInRange(0, 3) != 0)
      return Respell(input, names[input.ConsumeIntegralInRange<size_t>(0, names.size() - 1)]);
    std::string name = MakeName(input, allowBackslash);
    names.push_back(name);
    return name;
  }
  std::string Path() {
    if (!paths.empty() && input.ConsumeIntegralInRange(0, 2) != 0) {
      std::string path = paths[input.ConsumeIntegralInRange<size_t>(0, paths.size() - 1)];
      return Respell(input, path);
    }
    std::string path;
    int parts = input.ConsumeIntegralInRange(0, 3);
    // A name can be empty, and this also yields odd paths: the parts "a" and "" give "a\", which
    // is allowed, while "" and "a" give "\a", which is malformed.
    for (int i = 0; i < parts; ++i) path += (i ? "\\" : "") + Name(false);
    // With no parts the path is empty before this step. The single trailing backslash then gives
    // "\" alone, which Walk refuses.
    switch (input.ConsumeIntegralInRange(0, 7)) {
      case 0: path += "\\"; break;          // one trailing: allowed
      case 1: path = "\\" + path; break;    // leading: malformed
      case 2: path += "\\\\"; break;        // two trailing: malformed
      default: break;
    }
    paths.push_back(path);
    return path;
  }
  uint32_t Access() {
    // Some of these sets lack the query, set or enumerate right, so that the access denied answers
    // are reached too. The two view flags are kept in the model's access but select nothing there:
    // both views must show the same keys.
    static const uint32_t rights[] = {platform::RegAccessRead, platform::RegAccessWrite, platform::RegAccessAll, platform::RegAccessQueryValue,
                                      platform::RegAccessSetValue | platform::RegAccessQueryValue, platform::RegAccessEnumerateSubKeys,
                                      platform::RegAccessRead | platform::RegAccessWow64View32, platform::RegAccessAll | platform::RegAccessWow64View64};
    return rights[input.ConsumeIntegralInRange<size_t>(0, std::size(rights) - 1)];
  }
  uint32_t Root() {
    // The user root is repeated so that more than half of the entries lead to the hive that holds
    // data; the others test roots that are empty or refused.
    static const uint32_t roots[] = {kUser, kUser, kUser, kUser, kUser, kMachine, kClasses, platform::HKEY_DYN_DATA_ID + 1, 0x7FFFFFFFu};
    return roots[input.ConsumeIntegralInRange<size_t>(0, std::size(roots) - 1)];
  }
  platform::RegStoreKey Handle() {
    // The number may by chance equal an open handle. That does no harm, since the expected answer
    // comes from looking it up in the model.
    if (model.handles.empty() || input.ConsumeIntegralInRange(0, 15) == 0)
      return input.ConsumeIntegralInRange<platform::RegStoreKey>(0, 1u << 20);  // never opened, or closed
    auto entry = model.handles.begin();
    std::advance(entry, input.ConsumeIntegralInRange<size_t>(0, model.handles.size() - 1));
    return entry->first;
  }
  Bytes Data() {
    // These sizes lie on both sides of the 2096 bytes at which the text form of binary data stops
    // in ReadText.
    if (input.ConsumeIntegralInRange(0, 7) == 0) return Bytes(input.ConsumeIntegralInRange<size_t>(2000, 5000), 0xA5);
    // Fewer bytes than asked for come back when the input runs short, so callers go by the size of
    // the result.
    return input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, 64));
  }

  // 0 and the model's handle, or the code a handle gives for the rights needed.
  int32_t Key(platform::RegStoreKey handle, uint32_t needed, Model::Handle& found) {
    // An unknown handle is reported before a missing right, and a single missing bit is enough for
    // the refusal. On failure the found handle is not written, and its fields have no initial
    // values, so callers must test the code before reading them.
    auto entry = model.handles.find(handle);
    if (entry == model.handles.end()) return platform::RegErrorInvalidHandle;
    if ((entry->second.access & needed) != needed) return platform::RegErrorAccessDenied;
    found = entry->second;
    return platform::RegSuccess;
  }

  void OpenOrCreate(bool create) {
    uint32_t root = Root();
    std::string path = Path();
    uint32_t access = Access();
    platform::RegStoreKey handle = 0;
    uint32_t disposition = 0;
    // Both outputs are zero before the call, so that a failing call must leave or set the handle
    // to 0.
    int32_t code = create ? platform::RegStoreCreateKey(root, path, access, &handle, &disposition)
                          : platform::RegStoreOpenKey(root, path, access, &handle);
    int expected;
    int key = -1;
    bool created = false;
    if (root < platform::HKEY_CLASSES_ROOT_ID || root > platform::HKEY_DYN_DATA_ID) {
      expected = platform::RegErrorInvalidHandle;
    } else if (root != kUser) {
      // A throwaway empty model judges only the form of the path: 161 is a malformed one, and 2 a
      // well-formed one that is not empty. The run's own model stays untouched.
      int bad = Model().Walk(path, false, key, created);
      // Walk has set the key to 0, which is the user hive's root. Without this reset, a handle to
      // an empty root would show the user's values.
      key = -1;
      // The order of cases is the order of precedence: a malformed path is reported even where
      // creating would be refused anyway.
      if (bad == 161) expected = 161;
      else if (create) expected = platform::RegErrorAccessDenied;
      else if (!path.empty() && bad != 0) expected = platform::RegErrorFileNotFound;
      else if (!path.empty()) expected = platform::RegErrorFileNotFound;  // no keys in these roots
      else expected = (access & kChanging) ? platform::RegErrorAccessDenied : platform::RegSuccess;
    } else {
      // The model may gain keys before the store's answer is compared. No undoing is needed, since
      // a different answer ends the process.
      expected = model.Walk(path, create, key, created);
    }
    const char* what = create ? "create key" : "open key";
    Expect(code == expected, what, path + ": " + Show(code, expected));
    if (code != platform::RegSuccess) {
      Expect(handle == 0, what, "a handle with a failure");
      return;
    }
    // The store must not hand out a number that is still open, as the model could not tell the two
    // handles apart.
    Expect(handle != 0 && !model.handles.count(handle), what, "handle 0 or in use");
    if (create) Expect(disposition == (created ? platform::RegCreatedNewKey : platform::RegOpenedExistingKey), what, path + ": disposition " + Show(disposition, created ? 1 : 2));
    model.handles[handle] = {key, access};
  }

  void SetValue() {
    platform::RegStoreKey handle = Handle();
    std::string name = Name(true);
    uint32_t type = input.PickValueInArray<uint32_t>({0, 1, 2, 3, 4, 7, 11, 0xFFFFFFFFu});
    Bytes data = Data();
    // The second draw happens only for empty data. A null pointer with size 0 stores an empty
    // value, while a null pointer with size 1 is an invalid parameter.
    bool noData = data.empty() && input.ConsumeBool();
    uint32_t size = noData ? input.ConsumeIntegralInRange<uint32_t>(0, 1) : uint32_t(data.size());
    int32_t code = platform::RegStoreSetValue(handle, name, type, noData ? nullptr : data.data(), size);
    Model::Handle found;
    int32_t expected = Key(handle, platform::RegAccessSetValue, found);
    // The parameter is judged before the root: null data with size 1 gives the parameter error
    // even on a handle to a root without values.
    if (!expected && noData && size) expected = platform::RegErrorInvalidParameter;
    if (!expected && found.key < 0) expected = platform::RegErrorAccessDenied;
    Expect(code == expected, "set value", name + ": " + Show(code, expected));
    if (!code) model.SetValue(found.key, name, type, data);
  }

  void QueryValue() {
    platform::RegStoreKey handle = Handle();
    std::string name = Name(true);
    Model::Handle found;
    int32_t expected = Key(handle, platform::RegAccessQueryValue, found);
    const ModelValue* value = nullptr;
    int mode = input.ConsumeIntegralInRange(0, 4);  // size only, short, exact, larger, no size
    // A buffer without a size is refused before the value is looked up, so the answer is the same
    // whether or not the name exists.
    if (!expected && mode == 4) expected = platform::RegErrorInvalidParameter;
    if (!expected) {
      value = found.key < 0 ? nullptr : model.FindValue(found.key, name);
      if (!value) expected = platform::RegErrorFileNotFound;
    }
    uint32_t needed = value ? uint32_t(value->data.size()) : 0;
    // The short room is at most one byte below the need. An empty value has no shorter room, so it
    // is expected to succeed in that mode as well.
    uint32_t room = mode == 1 ? (needed ? input.ConsumeIntegralInRange<uint32_t>(0, needed - 1) : 0)
                    : mode == 3 ? needed + input.ConsumeIntegralInRange<uint32_t>(1, 9) : needed;
    if (!expected && mode == 1 && needed) expected = platform::RegErrorMoreData;
    // The extra byte is a guard just past the room the store is told about. For a 3-byte value and
    // a surplus of 4, the room is 7 and index 7 must still hold 0xEE after a successful read.
    Bytes buffer(room + 1, 0xEE);
    // No operation writes a value of type 0xDEAD, so a type the store forgot to fill in shows up
    // as a difference.
    uint32_t type = 0xDEAD, size = room;
    int32_t code = platform::RegStoreQueryValue(handle, name, &type, mode == 0 ? nullptr : buffer.data(),
                                      mode == 4 ? nullptr : &size);
    Expect(code == expected, "query value", name + ": " + Show(code, expected));
    if (code == platform::RegErrorMoreData) Expect(size == needed, "query value", "size needed " + Show(size, needed));
    if (code) return;
    Expect(type == value->type, "query value", name + ": type " + Show(type, value->type));
    Expect(size == needed, "query value", name + ": size " + Show(size, needed));
    if (mode != 0)
      Expect(std::equal(value->data.begin(), value->data.end(), buffer.begin()) && buffer[room] == 0xEE,
             "query value", name + ": bytes differ");
  }

  void DeleteValue() {
    platform::RegStoreKey handle = Handle();
    std::string name = Name(true);
    Model::Handle found;
    int32_t expected = Key(handle, platform::RegAccessSetValue, found);
    // This line also protects the next one: FindValue indexes the key list, and -1 would lead
    // outside it.
    if (!expected && found.key < 0) expected = platform::RegErrorAccessDenied;
    if (!expected && !model.FindValue(found.key, name)) expected = platform::RegErrorFileNotFound;
    int32_t code = platform::RegStoreDeleteValue(handle, name);
    Expect(code == expected, "delete value", name + ": " + Show(code, expected));
    if (code) return;
    // Erasing moves later values down by one, as enumeration must show. If the same name is
    // written again it goes to the end, with its new spelling.
    auto& values = model.keys[size_t(found.key)].values;
    for (auto it = values.begin(); it != values.end(); ++it)
      if (SameName(it->name, name)) {
        values.erase(it);
        break;
      }
  }

  void EnumValues() {
    platform::RegStoreKey handle = Handle();
    Model::Handle found;
    int32_t access = Key(handle, platform::RegAccessQueryValue, found);
    const std::vector<ModelValue> none;
    const auto& values = access || found.key < 0 ? none : model.keys[size_t(found.key)].values;
    for (uint32_t index = 0; index <= values.size() + 1; ++index) {
      std::string name = "unchanged";
      bool shortRoom = input.ConsumeIntegralInRange(0, 5) == 0;
      uint32_t length = 0;
      std::u16string expectedUnits = index < values.size() ? ToUtf16(values[index].name) : u"";
      // The short room equals the name's length and so lacks the unit for the closing zero: "ab"
      // with room 2 must give 234. The large room is ample, since the longest name made has 1200
      // units.
      uint32_t room = shortRoom ? uint32_t(expectedUnits.size()) : 20000;
      length = room;
      int32_t code = platform::RegStoreEnumValue(handle, index, &name, &length);
      // Running past the last item outranks a short room, so an index beyond the end gives 259
      // whatever the room is.
      int32_t expected = access ? access : index >= values.size() ? platform::RegErrorNoMoreItems
                                 : shortRoom ? platform::RegErrorMoreData : platform::RegSuccess;
      if (!access && !shortRoom && expectedUnits.size() + 1 > room) expected = platform::RegErrorMoreData;
      Expect(code == expected, "enumerate values", "index " + std::to_string(index) + ": " + Show(code, expected));
      if (code) {
        Expect(name == "unchanged", "enumerate values", "name written with a failure");
        // After a short room the walk goes on with the next index; a refused handle or the end of
        // the list finishes it.
        if (access || index >= values.size()) return;
        continue;
      }
      Expect(name == values[index].name, "enumerate values", "name \"" + name + "\", model \"" + values[index].name + "\"");
      // The reported length leaves out the closing zero, although the room passed in has to
      // include it.
      Expect(length == expectedUnits.size(), "enumerate values", "length " + Show(length, long(expectedUnits.size())));
    }
  }

  void EnumKeys() {
    platform::RegStoreKey handle = Handle();
    Model::Handle found;
    int32_t access = Key(handle, platform::RegAccessEnumerateSubKeys, found);
    std::vector<int> none;
    const auto& children = access || found.key < 0 ? none : model.keys[size_t(found.key)].children;
    // The loop goes one index past the model's last child, which proves that the store has no
    // additional subkey.
    for (uint32_t index = 0; index <= children.size(); ++index) {
      std::string name;
      int32_t code = platform::RegStoreEnumKey(handle, index, &name);
      int32_t expected = access ? access : index >= children.size() ? platform::RegErrorNoMoreItems : platform::RegSuccess;
      Expect(code == expected, "enumerate keys", "index " + std::to_string(index) + ": " + Show(code, expected));
      if (code) return;
      const std::string& spelling = model.keys[size_t(children[index])].name;
      Expect(name == spelling, "enumerate keys", "name \"" + name + "\", model \"" + spelling + "\"");
    }
  }

  void QueryInfo() {
    platform::RegStoreKey handle = Handle();
    Model::Handle found;
    int32_t expected = Key(handle, platform::RegAccessQueryValue, found);
    // The start values make an output that was left unwritten differ from the model, unless the
    // true count happens to be 99.
    uint32_t subKeys = 99, values = 99, longest = 99;
    int32_t code = platform::RegStoreQueryInfoKey(handle, &subKeys, &values, &longest);
    Expect(code == expected, "query key", Show(code, expected));
    if (code) return;
    uint32_t modelSubKeys = 0, modelValues = 0, modelLongest = 0;
    if (found.key >= 0) {
      const ModelKey& key = model.keys[size_t(found.key)];
      modelSubKeys = uint32_t(key.children.size());
      modelValues = uint32_t(key.values.size());
      // The length is in UTF-16 units, not bytes: a value named "😀" counts 2, though it takes four
      // bytes in UTF-8.
      for (const ModelValue& value : key.values) modelLongest = std::max(modelLongest, uint32_t(ToUtf16(value.name).size()));
    }
    Expect(subKeys == modelSubKeys, "query key", "subkeys " + Show(subKeys, modelSubKeys));
    Expect(values == modelValues, "query key", "values " + Show(values, modelValues));
    Expect(longest == modelLongest, "query key", "longest name " + Show(longest, modelLongest));
  }

  void Close() {
    platform::RegStoreKey handle = Handle();
    int32_t expected = model.handles.count(handle) ? platform::RegSuccess : platform::RegErrorInvalidHandle;
    int32_t code = platform::RegStoreCloseKey(handle);
    Expect(code == expected, "close key", Show(code, expected));
    // Closing the same handle again must then give the invalid handle code. Erasing a handle that
    // is not there changes nothing.
    model.handles.erase(handle);
  }

  void CloseAll() {
    // The model ends with the input while the process goes on to the next one, so handles still
    // open are given back here. The codes are not judged; Close does that.
    for (const auto& [handle, key] : model.handles) platform::RegStoreCloseKey(handle);
    model.handles.clear();
  }

  // ---- The module: texts to data and back. ----

  static int64_t WholeNumber(const std::string& text) {
    // Reading stops at the first character that is no digit of the base: "12abc" gives 12, "%101"
    // gives 5, "-$ff" gives -255 and "abc" gives 0. A sign stands before the base mark, and blanks
    // are skipped only at the very start.
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int base = 10;
    if (i < text.size() && text[i] == '$') base = 16, ++i;
    else if (i < text.size() && text[i] == '%') base = 2, ++i;
    // Unsigned arithmetic lets long digit runs wrap around. They do occur: "$7FFFFFFF" followed by
    // "abc" four times has 20 hexadecimal digits, of which the last 16 remain.
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
      char c = text[i];
      int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 99;
      if (digit >= base) break;
      value = value * uint64_t(base) + uint64_t(digit);
    }
    return negative ? -int64_t(value) : int64_t(value);
  }

  std::string ValueText() {
    static const char* const kTextPieces[] = {"1", "42", "-7", "+3", "$ff", "$7FFFFFFF", "%101", " ", "\t",
                                              "abc", "\n", "é", "😀", "ی", "x", "12abc", "\\", "'"};
    std::string text;
    int pieces = input.ConsumeIntegralInRange(0, 5);
    for (int i = 0; i < pieces; ++i) text += kTextPieces[input.ConsumeIntegralInRange<size_t>(0, std::size(kTextPieces) - 1)];
    // The zero character is built on its own because a literal would end at it. A string is stored
    // with the part after the zero, but reading it as text stops there.
    if (input.ConsumeIntegralInRange(0, 15) == 0) text += std::string(1, '\0') + "after";
    return text;
  }

  static std::string TrimmedPath(std::string path) {
    // This happens before Walk, which drops one more trailing backslash. A lone "\" therefore
    // means the root for the module, while the store itself answers 161 to it.
    if (!path.empty() && path.front() == '\\') path.erase(0, 1);
    if (!path.empty() && path.back() == '\\') path.pop_back();
    return path;
  }

  void ModuleWrite() {
    std::string path = Path();
    if (input.ConsumeBool()) path = "\\" + path + "\\";
    std::string name = Name(true);
    int type = input.PickValueInArray<int>({0, 1, 1, 2, 3, 4, 7, 7, 11, 99});
    std::string text = ValueText();
    int view = input.ConsumeIntegralInRange(0, 2);
    settings::RegValue record;
    bool withRecord = type != 3 || input.ConsumeIntegralInRange(0, 7) != 0;
    Bytes block = Data();
    bool withBlock = input.ConsumeIntegralInRange(0, 7) != 0;
    // A size of 0 stands for the whole block. The other choices are a negative size, the exact
    // one, one byte too many and half the block.
    int32_t dataSize = input.PickValueInArray<int32_t>({0, 0, -1, int32_t(block.size()), int32_t(block.size()) + 1,
                                                        int32_t(block.size() / 2)});
    if (type == 3) {
      record.dataSize = dataSize;
      if (withBlock) record.binaryData = std::make_shared<Bytes>(block);
    }
    // The view is passed on but has no counterpart in the model: all three numbers must lead to
    // the same key.
    int result = tools::RegistryWriteValue(kUser, path, name, text, type, view, withRecord ? &record : nullptr);

    int key = 0;
    bool created = false;
    // The key is created before the type and the data are looked at. A binary write without a
    // record thus fails with -3 and still leaves a new key, which later counts and opens must
    // find.
    int32_t expected = model.Walk(TrimmedPath(path), true, key, created);
    Bytes data;
    bool stores = expected == 0;
    if (!expected && type == 3) {
      // The checks have a fixed order: record, block, then size. With a block of 10 bytes, size 11
      // gives the parameter error, 5 stores the first five bytes and 0 stores all ten.
      if (!withRecord) expected = -3, stores = false;
      else if (!withBlock) expected = -2, stores = false;
      else if (dataSize < 0 || size_t(dataSize) > block.size()) expected = platform::RegErrorInvalidParameter, stores = false;
      else data.assign(block.begin(), block.begin() + (dataSize ? dataSize : int32_t(block.size())));
    } else if (type == 1 || type == 2) {
      // The closing zero unit is part of the stored data: "42" becomes 34 00 32 00 00 00.
      data = Utf16Bytes(ToUtf16(text));
      data.push_back(0), data.push_back(0);
    } else if (type == 4 || type == 11) {
      // The low byte comes first, and type 4 keeps only the low 32 bits: "-7" is stored as F9 FF
      // FF FF.
      uint64_t number = uint64_t(WholeNumber(text));
      for (int i = 0; i < (type == 4 ? 4 : 8); ++i) data.push_back(uint8_t(number >> (8 * i)));
    } else if (type == 7) {
      // Each line is stored with its own zero unit and the list gets no further one. "1\nabc"
      // becomes 31 00 00 00 61 00 62 00 63 00 00 00, and an empty text is one empty line, 00 00.
      size_t start = 0;
      for (;;) {
        size_t feed = text.find('\n', start);
        Bytes field = Utf16Bytes(ToUtf16(text.substr(start, feed == std::string::npos ? std::string::npos : feed - start)));
        data.insert(data.end(), field.begin(), field.end());
        data.push_back(0), data.push_back(0);
        if (feed == std::string::npos) break;
        start = feed + 1;
      }
    } else {
      stores = false;  // types outside the table store nothing and succeed
    }
    if (stores) model.SetValue(key, name, uint32_t(type), data);
    // A failure gives 0, a newly made key 1 and an existing key 2. Types that store nothing still
    // report 1 or 2.
    int modelResult = expected ? 0 : created ? 1 : 2;
    Expect(result == modelResult, "write value", path + " " + name + ": result " + Show(result, modelResult));
    if (withRecord) Expect(record.errorCode == expected, "write value", "record " + Show(record.errorCode, expected));
    // Without a record this is the only place where the -3 can be seen, so it is compared in every
    // case.
    Expect(tools::RegistryLastErrorCode() == expected, "write value", "last error " + Show(tools::RegistryLastErrorCode(), expected));
  }

  // The text a read gives, or false when the data is not text this test can judge.
  static bool ReadText(const ModelValue& value, int dwordStyle, std::string& text) {
    const Bytes& data = value.data;
    auto unitsOf = [&](size_t count) {
      std::u16string units;
      // An odd last byte is dropped: five bytes give two units. Such data arises because SetValue
      // writes raw bytes under text types too.
      for (size_t i = 0; i + 1 < count; i += 2) units += char16_t(data[i] | data[i + 1] << 8);
      return units;
    };
    switch (value.type) {
      case 1:
      case 2: {
        std::u16string units = unitsOf(data.size());
        units = units.substr(0, units.find(u'\0'));
        // The result would depend on the environment's variables, so the caller compares only the
        // other fields.
        if (value.type == 2 && units.find(u'%') != std::u16string::npos) return false;  // expanded
        return ToUtf8(units, text);
      }
      case 7: {
        std::u16string units = unitsOf(data.size());
        for (char16_t& unit : units)
          if (unit == 0) unit = u'\n';
        // Only the last separator goes, so that texts survive the round trip: "x\n" is stored as
        // "x" and an empty line, reads as "x\n\n" and is cut back to "x\n".
        if (!units.empty() && units.back() == u'\n') units.pop_back();
        return ToUtf8(units, text);
      }
      case 3: {
        char item[8];
        text.clear();
        // The bytes 0A FF read as "$0A,$FF". The text stops after 2096 bytes, while the record
        // must still carry all of them.
        for (size_t i = 0; i < data.size() && i < 2096; ++i) {
          std::snprintf(item, sizeof item, "%s$%02X", i ? "," : "", data[i]);
          text += item;
        }
        return true;
      }
      case 4: {
        // Missing bytes count as zero and bytes after the fourth are ignored: 01 02 alone reads as
        // 513.
        uint32_t number = 0;
        for (size_t i = 0; i < 4 && i < data.size(); ++i) number |= uint32_t(data[i]) << (8 * i);
        std::string decimal = std::to_string(int32_t(number));
        if (dwordStyle == 0) text = decimal;
        else if (dwordStyle == 1) text = decimal.size() >= 8 ? decimal : "dword:" + std::string(8 - decimal.size(), '0') + decimal;
        else text.clear();
        return true;
      }
      case 11: {
        uint64_t number = 0;
        for (size_t i = 0; i < 8 && i < data.size(); ++i) number |= uint64_t(data[i]) << (8 * i);
        text = std::to_string(int64_t(number));
        return true;
      }
      default:
        text.clear();
        return true;
    }
  }

  void ModuleRead() {
    std::string path = Path();
    if (input.ConsumeBool()) path = "\\" + path + "\\";
    std::string name = Name(true);
    int dwordStyle = input.ConsumeIntegralInRange(0, 2);
    settings::RegValue record;
    // 77 is no code the model can expect here, so a record that was not filled in is noticed.
    record.errorCode = 77;
    std::string text = tools::RegistryReadValue(kUser, path, name, input.ConsumeIntegralInRange(0, 2), &record, dwordStyle);
    int key = 0;
    bool created = false;
    // Reading must not create anything; a key made by mistake would show in later counts and
    // enumerations.
    int32_t expected = model.Walk(TrimmedPath(path), false, key, created);
    const ModelValue* value = expected ? nullptr : model.FindValue(key, name);
    if (!expected && !value) expected = platform::RegErrorFileNotFound;
    Expect(record.errorCode == expected, "read value", path + " " + name + ": " + Show(record.errorCode, expected));
    if (expected) {
      Expect(text.empty(), "read value", "text with a failure");
      return;
    }
    Expect(record.valueType == value->type, "read value", "type " + Show(record.valueType, value->type));
    std::string modelText;
    if (ReadText(*value, dwordStyle, modelText))
      Expect(text == modelText, "read value", name + ": text \"" + text + "\", model \"" + modelText + "\"");
    if (value->type == 3) {
      Expect(record.dataSize == int32_t(value->data.size()), "read value", "binary size " + Show(record.dataSize, long(value->data.size())));
      // A missing block is accepted only for an empty value.
      Expect(record.binaryData ? *record.binaryData == value->data : value->data.empty(), "read value", "binary data");
    }
    // The size is that of the number, even when a raw write left a value of this type with fewer
    // or more bytes.
    if (value->type == 4) Expect(record.dataSize == 4, "read value", "dword size");
    if (value->type == 11) Expect(record.dataSize == 8, "read value", "qword size");
  }

  void ModuleCount() {
    std::string path = Path();
    settings::RegValue record;
    int count = tools::RegistryCountValues(kUser, path, 0, &record);
    int key = 0;
    bool created = false;
    int32_t expected = model.Walk(TrimmedPath(path), false, key, created);
    int modelCount = expected ? 0 : int(model.keys[size_t(key)].values.size());
    Expect(record.errorCode == expected, "count values", path + ": " + Show(record.errorCode, expected));
    Expect(count == modelCount, "count values", path + ": " + Show(count, modelCount));
  }

  void Step() {
    // Creating keys and setting values have two numbers each, so that the other operations find
    // something to work on. This draw takes at least one byte while there is input, which is what
    // ends the loop that calls Step.
    switch (input.ConsumeIntegralInRange(0, 13)) {
      case 0: OpenOrCreate(false); break;
      case 1: case 2: OpenOrCreate(true); break;
      case 3: case 4: SetValue(); break;
      case 5: QueryValue(); break;
      case 6: DeleteValue(); break;
      case 7: EnumValues(); break;
      case 8: EnumKeys(); break;
      case 9: QueryInfo(); break;
      case 10: Close(); break;
      case 11: ModuleWrite(); break;
      case 12: ModuleRead(); break;
      default: ModuleCount(); break;
    }
  }
};

const std::string& TemporaryRoot() {
  // The string is never freed, so the clean-up handler can still read the path while static
  // objects are being destroyed.
  static const std::string& root = *new std::string([] {
    std::string base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path().string();
    std::string pattern = base + "/quorin-registry-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    // Nothing here creates this file, and the model counts on that: the machine root has neither
    // keys nor values.
    setenv("QUORIN_MACHINE_HIVE", (pattern + "/machine/HKEY_LOCAL_MACHINE.db").c_str(), 1);
    return pattern;
  }());
  static const bool cleanUp = std::atexit([] { std::filesystem::remove_all(TemporaryRoot()); }) == 0;
  (void)cleanUp;
  return root;
}

// A fresh user hive folder for each input; the store follows the variable.
std::string FreshConfigFolder() {
  static unsigned long serial = 0;
  // A new number for each input keeps one input's keys out of the next, even when removing a
  // folder failed.
  std::string folder = TemporaryRoot() + "/run-" + std::to_string(++serial);
  setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
  return folder;
}

// The crash variant: a child makes `count` writes of distinct values, one
// transaction each, and is killed after an arbitrary pause. The hive must then open
// and hold exactly the first k of them, for some k.
void CrashRun(FuzzedDataProvider& input) {
  int count = input.ConsumeIntegralInRange(1, 40);
  unsigned pauseMicroseconds = input.ConsumeIntegralInRange<unsigned>(0, 30000);
  std::vector<std::string> texts;
  // The leading index makes the texts distinct, so a value under the wrong name is noticed. The
  // varying length spreads the writes over different sizes.
  for (int i = 0; i < count; ++i) texts.push_back(std::to_string(i) + std::string(input.ConsumeIntegralInRange<size_t>(0, 3000), 'v'));
  // The parent lets go of the hive before the fork: the child opens its own.
  platform::RegStoreKey probe = 0;
  // The call is made for its effect on the store, which turns to the new folder. The key does not
  // exist there yet, so no handle comes back that would need closing.
  platform::RegStoreOpenKey(kUser, "Crash", platform::RegAccessRead, &probe);
  pid_t child = fork();
  if (child < 0) std::abort();
  if (child == 0) {
    for (int i = 0; i < count; ++i) {
      settings::RegValue record;
      // The child must leave with _exit. A normal exit would run the clean-up handler inherited
      // from the parent and delete the folder that the parent is about to check.
      if (tools::RegistryWriteValue(kUser, "Crash", "value" + std::to_string(i), texts[size_t(i)], 1, 0, &record) == 0) _exit(3);
    }
    _exit(0);
  }
  usleep(pauseMicroseconds);
  // A child that has already finished keeps its process number until it is waited for, so the
  // signal cannot reach another process.
  kill(child, SIGKILL);
  int status = 0;
  // The parent has to wait for the end before it opens the hive, or it would count while writes
  // were still arriving.
  waitpid(child, &status, 0);
  Expect(!(WIFEXITED(status) && WEXITSTATUS(status) == 3), "crash", "a write failed in the child");
  settings::RegValue record;
  int stored = tools::RegistryCountValues(kUser, "Crash", 0, &record);
  // Code 2 is a valid outcome: the child was killed before even the key existed, and the count is
  // then 0.
  Expect(record.errorCode == 0 || record.errorCode == 2, "crash", "count " + std::to_string(record.errorCode));
  Expect(stored <= count, "crash", "more values than written");
  for (int i = 0; i < count; ++i) {
    settings::RegValue value;
    std::string text = tools::RegistryReadValue(kUser, "Crash", "value" + std::to_string(i), 0, &value);
    // The count k splits the writes: all below k must be intact and in order, all from k on must
    // be missing. If writes 0 and 2 were stored without 1, the count would be 2 and reading write
    // 1 would fail.
    if (i < stored) {
      Expect(value.errorCode == 0 && text == texts[size_t(i)], "crash", "write " + std::to_string(i) + " lost or changed");
      std::string name = tools::RegistryValueName(kUser, "Crash", i, 1, &value);
      Expect(name == "value" + std::to_string(i), "crash", "order: " + name);
    } else {
      Expect(value.errorCode == platform::RegErrorFileNotFound, "crash", "write " + std::to_string(i) + " after a missing one");
    }
  }
  // The folder may not exist when the child was killed early. The error code then turns the loop
  // into an empty one instead of an exception.
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(getenv("XDG_CONFIG_HOME")) + "/quorin", ignored))
    Expect(entry.path().filename().string().find("damaged") == std::string::npos, "crash", "hive moved aside as damaged");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  std::string folder = FreshConfigFolder();
  // The crash run sits at the upper end of the range because an empty input draws 0 and should
  // take the cheaper ordinary run.
  if (input.ConsumeIntegralInRange(0, 15) == 15) {
    CrashRun(input);
  } else {
    // The model's empty braces still apply its default members, so it starts with the root key in
    // place.
    Run run{input, {}, {}, {}};
    while (input.remaining_bytes() > 0) run.Step();
    run.CloseAll();
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return 0;
}
