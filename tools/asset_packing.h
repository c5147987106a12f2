// Packing of one web file for the executable's asset block: one gzip stream of the
// file's bytes, scrambled with the asset key (the server undoes the scrambling and
// sends the gzip stream as it is).
#pragma once

#include <cstdint>
#include <vector>

// The packed form of `content`; false when zlib fails (nothing useful in `packed`).
bool PackAssetBytes(const std::vector<uint8_t>& content, uint8_t key, std::vector<uint8_t>& packed);
