// PNG files of any size for the OCR tests, written row by row with libpng
// (fast compression), so that huge images cost little disk and time.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace corvale::ocr::testing {

// Writes `row(y, bytes)` for every row of a w x h picture of `channels`
// (1 grey or 3 RGB) 8-bit samples; `keep_bytes` > 0 cuts the file to that
// many bytes afterwards (a header without its pixels). True on success.
inline bool write_png(const std::string& path, uint32_t w, uint32_t h, int channels,
                      const std::function<void(uint32_t, uint8_t*)>& row, size_t keep_bytes = 0) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  std::vector<uint8_t> bytes(size_t{w} * channels);
  bool ok = png && info;
  if (ok && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, f);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, w, h, 8, channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < h; ++y) {
      row(y, bytes.data());
      png_write_row(png, bytes.data());
    }
    png_write_end(png, nullptr);
  } else {
    ok = false;
  }
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
  if (ok && keep_bytes > 0) std::filesystem::resize_file(path, keep_bytes);
  return ok;
}

// A picture of one grey level.
inline bool write_flat_png(const std::string& path, uint32_t w, uint32_t h, uint8_t level,
                           size_t keep_bytes = 0) {
  return write_png(
      path, w, h, 1, [w, level](uint32_t, uint8_t* r) { std::fill(r, r + w, level); }, keep_bytes);
}

}  // namespace corvale::ocr::testing
