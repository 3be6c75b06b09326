// libFuzzer target for the thumbnail's image path: any bytes are sniffed (the
// first byte picks the format when the bytes show none), the decoder reads
// the header, and headers up to 4 megapixels are decoded, turned and fitted
// into 384 x 384. Nothing may crash, leak or read out of bounds. Run by
// scripts/fuzz.sh; the test suite replays corpus/preview_image
// (fuzz_replay_preview_image).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "image/image_decode.h"
#include "image/image_ops.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvale::image;
  if (size == 0) return 0;
  static const ImageFormat kFormats[] = {ImageFormat::Jpeg, ImageFormat::Png, ImageFormat::WebP,
                                         ImageFormat::Gif};
  std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const ImageFormat format = sniff_image_format(bytes).value_or(kFormats[data[0] % 4]);
  auto decoder = open_image_decoder(format, std::move(bytes));
  if (!decoder.ok()) return 0;
  const uint64_t w = (*decoder)->width(), h = (*decoder)->height();
  if (w == 0 || h == 0 || w * h > 4'000'000) return 0;
  auto orientation = (*decoder)->orientation();
  auto image = (*decoder)->decode();
  if (!orientation.ok() || !image.ok()) return 0;
  if (image->width != w || image->height != h || image->pixels.size() != w * h * 4) std::abort();
  const auto [fw, fh] = fit_in_box(image->width, image->height, 384);
  RgbaImage small = apply_orientation(resample_area(*image, fw, fh), *orientation);
  if (flatten_on_white(small).size() != static_cast<size_t>(small.width) * small.height * 3)
    std::abort();
  return 0;
}
