#include "tools/asset_packing.h"

#include <zlib.h>

#include "server/assets.h"

namespace {

// One gzip stream (RFC 1952) of the bytes; the header carries no name and no time,
// so the same input always packs to the same output.
bool Gzip(const std::vector<uint8_t>& input, std::vector<uint8_t>& output) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    return false;
  output.resize(deflateBound(&stream, uLong(input.size())) + 32);
  stream.next_in = const_cast<Bytef*>(input.data());
  stream.avail_in = uInt(input.size());
  stream.next_out = output.data();
  stream.avail_out = uInt(output.size());
  int result = deflate(&stream, Z_FINISH);
  output.resize(stream.total_out);
  deflateEnd(&stream);
  return result == Z_STREAM_END;
}

}  // namespace

bool PackAssetBytes(const std::vector<uint8_t>& content, uint8_t key, std::vector<uint8_t>& packed) {
  if (!Gzip(content, packed)) return false;
  server::ScrambleAssetBytes(packed.data(), int(packed.size()), packed.data(), key);
  return true;
}
