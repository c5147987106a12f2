// libjpeg backend of platform/picture.h.
#include "platform/picture.h"

#include <csetjmp>
#include <cstdio>  // before jpeglib.h, which uses FILE
#include <new>

#include <jpeglib.h>

namespace platform {

namespace {

// libjpeg reports a fault by calling error_exit, which must not return.
struct JpegFailure {
  jpeg_error_mgr manager;
  jmp_buf escape;
};

void OnJpegError(j_common_ptr info) { longjmp(reinterpret_cast<JpegFailure*>(info->err)->escape, 1); }
void QuietWarning(j_common_ptr, int) {}

// Refuses pictures whose pixels would not fit a vector's size on this machine.
constexpr size_t LargestPixelCount = size_t(1) << 28;

}  // namespace

bool DecodeJpeg(const uint8_t* data, size_t size, Image& image) {
  image = Image();
  if (!data || size == 0) return false;
  jpeg_decompress_struct info;
  JpegFailure failure;
  info.err = jpeg_std_error(&failure.manager);
  failure.manager.error_exit = OnJpegError;
  failure.manager.emit_message = QuietWarning;
  // Only plain locals and `image` are touched after setjmp, so the jump leaves
  // nothing half-made behind.
  if (setjmp(failure.escape)) {
    jpeg_destroy_decompress(&info);
    image = Image();
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  size_t width = info.output_width, height = info.output_height;
  if (info.output_components != 3 || width * height > LargestPixelCount) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  try {
    image.rgb.resize(width * height * 3);
  } catch (const std::bad_alloc&) {
    jpeg_destroy_decompress(&info);
    image = Image();
    return false;
  }
  image.width = int(width);
  image.height = int(height);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = image.rgb.data() + size_t(info.output_scanline) * width * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

}  // namespace platform
