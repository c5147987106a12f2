// The program's embedded logo as material for the JPEG decoder tests of every
// platform, and the cases every decoder answers alike.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/picture.h"

extern const unsigned char EmbeddedLogoJpeg[];
extern const unsigned long EmbeddedLogoJpeg_size;

// The first `keep` bytes of the embedded logo; all of them by default.
inline std::vector<uint8_t> LogoBytes(size_t keep = size_t(-1)) {
  size_t size = keep < EmbeddedLogoJpeg_size ? keep : EmbeddedLogoJpeg_size;
  return std::vector<uint8_t>(EmbeddedLogoJpeg, EmbeddedLogoJpeg + size);
}

struct JpegCase {
  const char* label;
  std::vector<uint8_t> data;
  bool decodes;
  int width, height;
};

// The logo decodes at its size; what is not a JPEG, or stops inside its header, does not.
inline std::vector<JpegCase> CommonJpegCases() {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
  return {
      {"the embedded logo", LogoBytes(), true, 480, 267},
      {"nothing", {}, false, 0, 0},
      {"a PNG signature", png, false, 0, 0},
      {"only the start-of-image marker", LogoBytes(2), false, 0, 0},
      {"cut inside the header", LogoBytes(100), false, 0, 0},
  };
}

// Decodes the case's bytes into an image that held something before, which the answer
// replaces whole.
inline void ExpectJpegCase(const JpegCase& c) {
  SCOPED_TRACE(c.label);
  platform::Image image;
  image.width = 7;
  image.rgb.assign(5, 1);
  EXPECT_EQ(platform::DecodeJpeg(c.data.empty() ? nullptr : c.data.data(), c.data.size(), image), c.decodes);
  EXPECT_EQ(image.width, c.width);
  EXPECT_EQ(image.height, c.height);
  EXPECT_EQ(image.rgb.size(), size_t(c.width) * size_t(c.height) * 3);
}
