// Packing then serving gives back exactly the bytes packed, as one well-formed gzip
// stream, for any key and any content from empty to a few MiB. zlib's inflate is the
// judge: the stream must end cleanly with nothing after it and inflate to the content.
//
// Input: key byte, shape byte, three length bytes, then the content's material.
// Shapes: the material itself, the material repeated to the length (compressible),
// pseudo-random bytes of the length (incompressible), or nothing.
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <vector>

#include "server/assets.h"
#include "tools/asset_packing.h"

namespace server {
extern const uint8_t AssetKey;
}  // namespace server

namespace {

constexpr size_t kLargest = size_t(4) << 20;

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "packed assets: %s\n", what);
  std::abort();
}

std::vector<uint8_t> Content(const uint8_t* data, size_t size) {
  if (size < 5) return std::vector<uint8_t>(data, data + size);
  uint8_t shape = data[1];
  // Up to 4 MiB in one input of sixteen, half that in the next, and so on.
  size_t length = (size_t(data[2]) | size_t(data[3]) << 8 | size_t(data[4]) << 16) >> (2 + (shape >> 2) % 16);
  length = std::min(length, kLargest);
  const uint8_t* material = data + 5;
  size_t materialSize = size - 5;
  std::vector<uint8_t> content;
  switch (shape % 4) {
    case 0:
      content.assign(material, material + materialSize);
      break;
    case 1:
      if (materialSize == 0) break;
      content.resize(length);
      for (size_t i = 0; i < length; ++i) content[i] = material[i % materialSize];
      break;
    case 2: {
      uint64_t state = 0x9E3779B97F4A7C15ull;
      for (size_t i = 0; i < materialSize; ++i) state = (state ^ material[i]) * 0x100000001B3ull;
      content.resize(length);
      for (size_t i = 0; i < length; ++i) {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        content[i] = uint8_t(state >> 24);
      }
      break;
    }
    default:
      break;
  }
  return content;
}

// What the server sends for a packed body: the scrambling undone, either over the
// whole body or piece by piece (its fallback when no buffer of the body's size can
// be had). The build's key goes through the server's own call.
std::vector<uint8_t> Served(const std::vector<uint8_t>& packed, uint8_t key, size_t piece) {
  std::vector<uint8_t> body(packed.size());
  for (size_t at = 0; at < packed.size(); at += piece) {
    int count = int(std::min(piece, packed.size() - at));
    int written = key == server::AssetKey ? server::UnscrambleAsset(packed.data() + at, count, body.data() + at)
                                  : server::ScrambleAssetBytes(packed.data() + at, count, body.data() + at, key);
    Require(written == count, "unscrambling wrote another count");
  }
  return body;
}

// The gzip stream inflated by zlib; false unless it ends cleanly and exactly at the
// end of the bytes.
bool Inflate(const std::vector<uint8_t>& stream, std::vector<uint8_t>& output, size_t expected) {
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) return false;  // gzip only, no zlib or raw
  output.assign(expected + 1, 0);  // one byte more shows a longer result
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = uInt(stream.size());
  z.next_out = output.data();
  z.avail_out = uInt(output.size());
  int result = inflate(&z, Z_FINISH);
  bool clean = result == Z_STREAM_END && z.avail_in == 0;
  output.resize(z.total_out);
  inflateEnd(&z);
  return clean;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t key = size > 0 ? data[0] : 0;
  std::vector<uint8_t> content = Content(data, size);
  std::vector<uint8_t> packed;
  Require(PackAssetBytes(content, key, packed), "packing failed");
  size_t piece = size > 1 ? size_t(1) << (data[1] % 24) : packed.size() + 1;
  std::vector<uint8_t> body = Served(packed, key, piece ? piece : 1);

  // A gzip member without a name, comment or time: ID1 ID2, deflate, no flags, MTIME 0.
  Require(body.size() >= 18, "shorter than a gzip member");
  const uint8_t head[8] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0};
  Require(std::memcmp(body.data(), head, sizeof head) == 0, "not the fixed gzip header");
  std::vector<uint8_t> inflated;
  Require(Inflate(body, inflated, content.size()), "not one complete gzip stream");
  Require(inflated == content, "inflated bytes differ from the content");
  return 0;
}
