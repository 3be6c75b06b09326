// libFuzzer target for the image toolkit's decode path: any bytes go to
// decode_image (the first byte picks the file name's extension when the
// bytes show no format) under limits of 4096 x 4096 and 64 MiB; a decoded
// picture is checked for a consistent size and run through both resamplers,
// the reduction, the conversions and the encoder. Nothing may crash, leak
// or read out of bounds. Run by scripts/fuzz.sh; the test suite replays
// corpus/preview_image (fuzz_replay_preview_image).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "image/convert.h"
#include "image/decode_image.h"
#include "image/resample.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvale::image;
  if (size == 0) return 0;
  static const char* const kNames[] = {"f.jpg", "f.png", "f.webp", "f.gif"};
  std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const ImageLimits limits{4096, 4096, 64u << 20};
  auto decoded = decode_image(ImageSource::memory(std::move(bytes), kNames[data[0] % 4]), limits);
  if (!decoded.ok()) return 0;
  const Picture& p = decoded->picture;
  if (p.data.size() != p.sample_count() * (p.bits / 8) || p.width == 0 || p.height == 0)
    std::abort();
  const Picture small = resize_separable(p, 17, 9, Kernel::Triangle);
  const Picture cubic = resize_separable(small, 23, 31, Kernel::CatmullRom);
  const Picture reduced = reduce_area_average(p, fit_factor(p.width, p.height, 64, 64));
  const Picture flat = composite_over_white(reduced);
  if (flat.data.size() != static_cast<size_t>(flat.width) * flat.height * 3) std::abort();
  if (luma_grey(cubic).data.size() != size_t{23} * 31) std::abort();
  if (!encode_jpeg(to_rgb8(small), 72, ChromaSampling::Full).ok()) std::abort();
  return 0;
}
