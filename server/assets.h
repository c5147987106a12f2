// The embedded web files and the routes that serve them. The table and the routes
// are filled by the main thread before the serving thread starts and only read
// afterwards.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace server {

inline constexpr int AssetCount = 12;

struct AssetEntry {
  std::string name;
  const uint8_t* start = nullptr;
  const uint8_t* end = nullptr;
};
// Indexed from 1 to AssetCount; entry 0 is unused.
extern AssetEntry AssetTable[AssetCount + 1];
// Fills AssetTable from the packed block. Cannot fail. Main thread, start-up.
void FillAssetTable();

struct Route {
  std::string path;
  const uint8_t* start = nullptr;
  const uint8_t* end = nullptr;
  std::string mimeType;
  uint8_t gzip = 1;
};
extern std::vector<Route> RouteList;
// Appends a route for each non-empty entry of AssetTable, typed by its extension (a
// ".gz" ending is looked through). Main thread, before the serving thread starts.
void BuildRoutes();
// The MIME type of a file extension, letter case ignored; "application/octet-stream"
// for any other. Pure.
std::string MimeTypeOf(const std::string& extension);
// Writes `count` unscrambled bytes of `source` to `destination` and returns `count`;
// a count of 0 or less writes nothing. The source is never written. Any thread.
int UnscrambleAsset(const uint8_t* source, int count, uint8_t* destination);

// XOR of every byte with the key. Scrambling and unscrambling are the same step, so
// the packer and the server share it. `destination` may be `source`. Returns `count`.
// Pure.
inline int ScrambleAssetBytes(const uint8_t* source, int count, uint8_t* destination, uint8_t key) {
  // Eight bytes at a time, then the rest.
  const uint64_t wideKey = 0x0101010101010101ull * key;
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    uint64_t word;
    std::memcpy(&word, source + i, 8);
    word ^= wideKey;
    std::memcpy(destination + i, &word, 8);
  }
  for (; i < count; ++i) destination[i] = uint8_t(source[i] ^ key);
  return count;
}

}  // namespace server
