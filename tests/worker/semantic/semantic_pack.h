// Fixtures of the semantic worker tests: a model pack made at test time (the
// tiny encoders of make_models.py, a generated tokenizer definition, the
// runtime copied in), the vectors those encoders must give, and small image
// files (PNG of any channel layout, JPEG with an EXIF orientation).
//
// The image encoder averages each channel of pixel_values and multiplies by
// w(3 x 768); the text encoder casts input_ids to floats and multiplies by
// w(64 x 768); the weights are those of inference/onnx/test_models.h.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "image/convert.h"
#include "inference/engine/wd14_pack.h"
#include "inference/onnx/test_models.h"
#include "records/semantic_config.h"
#include "semantic/tokenizer/fixture_tokenizers.h"
#include "semantic/tokenizer/tokenizer.h"
#include "support/files.h"
#include "text/unicode.h"

namespace corvale::worker::testing {

inline constexpr size_t kDim = 768;

// A pack in `folder` (which must be an allowed runtime folder for the
// worker that loads it): models, tokenizer and the runtime `runtime`.
inline records::semantic::Config semantic_pack(const std::string& folder,
                                               const std::string& runtime,
                                               const std::string& vision = "image_embed.onnx",
                                               const std::string& text = "text_embed.onnx") {
  const std::string tokenizer = folder + "/tokenizer.json";
  corvale::testing::write_file(tokenizer, semantic::tokenizer::testing::siglip_style_bpe());
  records::semantic::Config c;
  c.vision_path = folder + "/" + vision;
  c.text_path = folder + "/" + text;
  c.tokenizer_path = tokenizer;
  c.runtime_path = runtime;
  c.vision_sha256 = inference::testing::sha256_of_file(c.vision_path);
  c.text_sha256 = inference::testing::sha256_of_file(c.text_path);
  c.tokenizer_sha256 = inference::testing::sha256_of_file(c.tokenizer_path);
  c.revision = "test-rev";
  c.license_spdx = "Apache-2.0";
  return c;
}

inline std::vector<float> unit(std::vector<double> v) {
  double norm = 0;
  for (double x : v) norm += x * x;
  norm = std::sqrt(norm);
  std::vector<float> out;
  for (double x : v) out.push_back(static_cast<float>(x / norm));
  return out;
}

// The image encoder's unit vector for channel means `mean` (r, g, b).
inline std::vector<float> image_vector(const std::vector<double>& mean) {
  const std::vector<float> w = inference::testing::model_weights(3, kDim);
  std::vector<double> out(kDim, 0.0);
  for (size_t j = 0; j < kDim; ++j)
    for (size_t c = 0; c < 3; ++c) out[j] += mean[c] * w[c * kDim + j];
  return unit(out);
}

// The channel means of a pixel_values tensor.
inline std::vector<double> channel_means(const std::vector<float>& values) {
  const size_t plane = values.size() / 3;
  std::vector<double> mean(3, 0.0);
  for (size_t c = 0; c < 3; ++c) {
    for (size_t i = 0; i < plane; ++i) mean[c] += values[c * plane + i];
    mean[c] /= static_cast<double>(plane);
  }
  return mean;
}

// The 64 ids the worker feeds for `text` (already lower-cased by the
// caller when it wants to compare with the worker).
inline std::vector<uint32_t> text_ids(const std::string& text) {
  auto tok = semantic::tokenizer::Tokenizer::from_json(
      semantic::tokenizer::testing::siglip_style_bpe());
  semantic::tokenizer::configure_for_text_encoder(*tok);
  return MUST(tok->encode(text, true));
}

// The text encoder's unit vector for the ids of `text`, lower-cased as the
// worker lower-cases.
inline std::vector<float> text_vector(const std::string& text) {
  const std::vector<uint32_t> ids = text_ids(text::to_lower_full(text));
  const std::vector<float> w = inference::testing::model_weights(64, kDim);
  std::vector<double> out(kDim, 0.0);
  for (size_t j = 0; j < kDim; ++j)
    for (size_t i = 0; i < ids.size(); ++i) out[j] += double(ids[i]) * w[i * kDim + j];
  return unit(out);
}

inline void expect_near_vectors(const std::vector<float>& got, const std::vector<float>& want,
                                const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i)
    ASSERT_NEAR(got[i], want[i], 2e-5) << what << " at " << i;
}

// A PNG of w x h pixels whose pixel (x, y) is `pixel(x, y)`: 1 sample (grey),
// 2 (grey and alpha), 3 (RGB) or 4 (RGBA), 8 bits each.
template <class PixelAt>
std::string png_of(uint32_t w, uint32_t h, size_t channels, PixelAt pixel) {
  std::string raw;
  for (uint32_t y = 0; y < h; ++y) {
    raw.push_back(0);
    for (uint32_t x = 0; x < w; ++x) {
      const std::vector<uint8_t> p = pixel(x, y);
      raw.append(p.begin(), p.end());
    }
  }
  uLongf size = ::compressBound(raw.size());
  std::string packed(size, '\0');
  ::compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
              reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 1);
  packed.resize(size);
  const char colour_type[] = {0, 0, 4, 2, 6};
  std::string out = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  inference::testing::put_u32(ihdr, w);
  inference::testing::put_u32(ihdr, h);
  ihdr += std::string{8, colour_type[channels], 0, 0, 0};
  inference::testing::put_chunk(out, "IHDR", ihdr);
  inference::testing::put_chunk(out, "IDAT", packed);
  inference::testing::put_chunk(out, "IEND", "");
  return out;
}

// A JPEG of an 8-bit RGB picture with an EXIF block holding `orientation`.
inline std::string jpeg_with_orientation(const image::Picture& rgb, uint16_t orientation) {
  const std::string jpeg = MUST(image::encode_jpeg(rgb, 95, image::ChromaSampling::Full));
  // Big-endian TIFF: header, one IFD entry (0x0112, SHORT, 1, value), no next IFD.
  std::string tiff = std::string("MM\0*\0\0\0\x08", 8);
  tiff += std::string("\0\x01", 2);
  tiff += std::string("\x01\x12\0\x03\0\0\0\x01", 8);
  tiff.push_back(static_cast<char>(orientation >> 8));
  tiff.push_back(static_cast<char>(orientation & 0xff));
  tiff += std::string("\0\0", 2);
  tiff += std::string("\0\0\0\0", 4);
  const std::string body = std::string("Exif\0\0", 6) + tiff;
  const size_t length = body.size() + 2;
  std::string app1 = "\xFF\xE1";
  app1.push_back(static_cast<char>(length >> 8));
  app1.push_back(static_cast<char>(length & 0xff));
  return jpeg.substr(0, 2) + app1 + body + jpeg.substr(2);
}

// An 8-bit RGB picture whose left `white_columns` columns are white and the
// rest black.
inline image::Picture left_white(uint32_t w, uint32_t h, uint32_t white_columns) {
  image::Picture p = image::blank_picture(w, h, image::Channels::Rgb, 8);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < white_columns; ++x)
      for (size_t c = 0; c < 3; ++c) p.data[(size_t{y} * w + x) * 3 + c] = 255;
  return p;
}

// The tensor value of channel `c` at (x, y).
inline float at(const std::vector<float>& values, size_t c, size_t x, size_t y) {
  return values[c * 224 * 224 + y * 224 + x];
}

}  // namespace corvale::worker::testing
