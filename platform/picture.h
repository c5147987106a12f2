// Pictures: decoding compressed images held in memory into plain RGB pixels.
// Backends: platform/jpeg (libjpeg), platform/win32 (WIC). Every call may be made from
// any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // width * height * 3 bytes, rows top to bottom
};

// Decodes a JPEG into `image` (any colour space becomes RGB); true when done, and
// data cut short after its header decodes with the missing rows grey. On damaged or
// non-JPEG data (or too little memory) false, `image` empty.
bool DecodeJpeg(const uint8_t* data, size_t size, Image& image);

}  // namespace platform
