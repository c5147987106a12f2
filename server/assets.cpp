// The packed web files, their table and the routes built from it.
#include "server/assets.h"

#include "base/text.h"

namespace server {

// The packed block and the files' names, written by the asset packer at build time
// (read-only data).
extern const char* const AssetNames[AssetCount];
extern const uint8_t AssetKey;
extern const uint32_t AssetOffsets[AssetCount + 1];
extern const uint8_t AssetBlock[];

AssetEntry AssetTable[AssetCount + 1];
std::vector<Route> RouteList;

namespace {

// The extension that types a file: the text after its last ".", unless that "." is
// the first character, directly follows a folder separator, or comes before the
// last "/", backslash or space.
std::string ExtensionForTyping(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return "";
  size_t separator = name.find_last_of("/\\ ");
  if (separator != std::string::npos && separator > dot) return "";
  if (name[dot - 1] == '/' || name[dot - 1] == '\\') return "";
  return name.substr(dot + 1);
}

}  // namespace

void FillAssetTable() {
  for (int i = 1; i <= AssetCount; ++i) {
    AssetTable[i].name = AssetNames[i - 1];
    AssetTable[i].start = AssetBlock + AssetOffsets[i - 1];
    AssetTable[i].end = AssetBlock + AssetOffsets[i];
  }
}

void BuildRoutes() {
  for (int i = 1; i <= AssetCount; ++i) {
    const AssetEntry& entry = AssetTable[i];
    if (!entry.start || !entry.end || entry.end <= entry.start) continue;
    std::string typingName = entry.name;
    if (base::EndsWith(base::AsciiLower(typingName), ".gz")) typingName.resize(typingName.size() - 3);
    Route route;
    route.path = "/" + entry.name;
    route.start = entry.start;
    route.end = entry.end;
    route.mimeType = MimeTypeOf(ExtensionForTyping(typingName));
    route.gzip = 1;
    RouteList.push_back(route);
  }
}

std::string MimeTypeOf(const std::string& extension) {
  static const struct {
    const char* extension;
    const char* mimeType;
  } table[] = {
      {"html", "text/html"},
      {"htm", "text/html"},
      {"css", "text/css"},
      {"js", "application/javascript"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"svg", "image/svg+xml"},
      {"ico", "image/x-icon"},
      {"ttf", "application/x-font-ttf"},
      {"woff", "application/font-woff"},
      {"woff2", "application/font-woff2"},
      {"eot", "application/vnd.ms-fontobject"},
      {"otf", "application/font-opentype"},
      {"json", "application/json"},
      {"xml", "application/xml"},
      {"pdf", "application/pdf"},
      {"zip", "application/zip"},
  };
  std::string lower = base::AsciiLower(extension);
  for (const auto& row : table)
    if (lower == row.extension) return row.mimeType;
  return "application/octet-stream";
}

int UnscrambleAsset(const uint8_t* source, int count, uint8_t* destination) {
  if (count <= 0) return count;
  return ScrambleAssetBytes(source, count, destination, AssetKey);
}

}  // namespace server
