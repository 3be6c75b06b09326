// libFuzzer target for the OCR pipeline's checks of model outputs: text
// boxes from a probability map, line crops along them and greedy CTC
// decoding, on arrays made of any bytes. Neither may crash; accepted boxes
// are at most 128, inside the image, in reading order and pass the line
// check; a refused map or CTC tensor carries one of the pipeline's texts;
// a reading is made of dictionary entries with a confidence of at most
// 10000. Bytes: 0 the map width (1..64), 1 its height (1..64), 2 and 3 the
// image's width and height (1..256), 4 flags (bit 0 raw f32 values instead
// of one byte a value, bit 1 a map value too many), 5 the dictionary size
// (1..8), then the map's values and the CTC rows. A byte value v stands
// for v / 250, except 251 NaN, 252 -0.0, 253 1.0000001, 254 -1e-7 and 255
// infinity. Run by scripts/fuzz.sh; the test suite replays
// corpus/ocr_arrays (fuzz_replay_ocr_arrays).
#include <cmath>
#include <compare>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "image/picture.h"
#include "ocr/line_reading.h"
#include "ocr/text_boxes.h"
#include "records/ocr_line_checks.h"

namespace {

using namespace corvale;

struct Bytes {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool raw = false;
  bool more() const { return at < size; }
  float next() {
    if (raw) {
      uint8_t b[4] = {0, 0, 0, 0};
      for (uint8_t& x : b)
        if (at < size) x = data[at++];
      float v;
      std::memcpy(&v, b, 4);
      return v;
    }
    const uint8_t v = data[at++];
    switch (v) {
      case 251: return std::numeric_limits<float>::quiet_NaN();
      case 252: return -0.0f;
      case 253: return 1.0000001f;
      case 254: return -1e-7f;
      case 255: return std::numeric_limits<float>::infinity();
      default: return static_cast<float>(v) / 250.0f;
    }
  }
};

bool probabilities(const std::vector<float>& v) {
  for (const float x : v)
    if (!(x >= -ocr::kProbabilitySlack && x <= 1.0f + ocr::kProbabilitySlack)) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  const uint32_t mw = 1 + data[0] % 64, mh = 1 + data[1] % 64;
  const uint32_t w = 1 + data[2], h = 1 + data[3];
  const bool extra = data[4] & 2;
  const size_t n = 1 + data[5] % 8;
  Bytes in{data, size, 6, (data[4] & 1) != 0};

  std::vector<float> map;
  const size_t want = size_t{mw} * mh + (extra ? 1 : 0);
  while (map.size() < want && in.more()) map.push_back(in.next());
  auto boxes = ocr::detect_text_boxes(map, mw, mh, w, h);
  const bool map_ok = map.size() == size_t{mw} * mh && probabilities(map);
  if (boxes.ok() != map_ok) std::abort();
  if (!boxes.ok() && boxes.error().message != ocr::kBadProbabilities) std::abort();

  if (boxes.ok()) {
    if (boxes->size() > ocr::kMostBoxes) std::abort();
    image::Picture picture = image::blank_picture(w, h, image::Channels::Rgb, 8);
    for (size_t i = 0; i < picture.data.size(); ++i) picture.data[i] = static_cast<uint8_t>(i * 37);
    std::vector<records::OcrLine> lines;
    for (size_t i = 0; i < boxes->size(); ++i) {
      const ocr::TextQuad& q = (*boxes)[i];
      for (int k = 0; k < 4; ++k) {
        if (!(q[2 * k] >= 0.0f && q[2 * k] <= static_cast<float>(w - 1))) std::abort();
        if (!(q[2 * k + 1] >= 0.0f && q[2 * k + 1] <= static_cast<float>(h - 1))) std::abort();
      }
      if (i > 0) {
        const ocr::TextQuad& p = (*boxes)[i - 1];
        const auto order = std::strong_order(p[1], q[1]);
        if (order > 0 || (order == 0 && std::strong_order(p[0], q[0]) > 0)) std::abort();
      }
      const image::Picture crop = ocr::crop_text_quad(picture, q);
      if (crop.width < 1 || crop.width > 2048 || crop.height < 1 || crop.height > 2048 ||
          crop.data.size() != size_t{crop.width} * crop.height * 3)
        std::abort();
      const uint32_t nw = ocr::recognition_width_of(crop.width, crop.height, 320);
      if (nw < 1 || nw > 320) std::abort();
      records::OcrLine line{"x", 5000, {}};
      for (int k = 0; k < 4; ++k) line.quad[k] = {q[2 * k], q[2 * k + 1]};
      lines.push_back(line);
    }
    if (!records::check_ocr_lines(lines).ok()) std::abort();
  }

  std::vector<std::string> dictionary;
  for (size_t i = 0; i < n; ++i) dictionary.push_back(std::string(1, static_cast<char>('a' + i)));
  std::vector<float> rows;
  while (in.more()) rows.push_back(in.next());
  const size_t steps = rows.size() / (n + 1) + (extra ? 1 : 0);
  auto reading = ocr::ctc_greedy_decode(rows, steps, dictionary);
  if (reading.ok()) {
    if (reading->confidence_bp > 10000 || reading->text.size() > steps) std::abort();
    for (const char c : reading->text)
      if (c < 'a' || c >= static_cast<char>('a' + n)) std::abort();
    if (reading->text.empty() && reading->confidence_bp != 0) std::abort();
  } else if (reading.error().message != ocr::kTensorDictionaryMismatch &&
             reading.error().message != ocr::kNotProbabilities) {
    std::abort();
  }
  return 0;
}
