// The embedded web files and the routes that serve them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr int AssetCount = 12;

struct AssetEntry {
  std::string name;
  const uint8_t* start = nullptr;
  const uint8_t* end = nullptr;
};
// Indexed from 1 to AssetCount; entry 0 is unused.
extern AssetEntry AssetTable[AssetCount + 1];
// Fills AssetTable from the packed block (start-up).
void FillAssetTable();

struct Route {
  std::string path;
  const uint8_t* start = nullptr;
  const uint8_t* end = nullptr;
  std::string mimeType;
  uint8_t gzip = 1;
};
extern std::vector<Route> RouteList;
void BuildRoutes();
std::string MimeTypeOf(const std::string& extension);
int UnscrambleAsset(const uint8_t* source, int count, uint8_t* destination);
