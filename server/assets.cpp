#include "server/assets.h"
AssetEntry AssetTable[AssetCount + 1];
std::vector<Route> RouteList;
void FillAssetTable() {}
void BuildRoutes() {}
std::string MimeTypeOf(const std::string&) { return "application/octet-stream"; }
int UnscrambleAsset(const uint8_t*, int count, uint8_t*) { return count; }
