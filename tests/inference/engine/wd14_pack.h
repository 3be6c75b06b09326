// Fixtures of the WD14 tagger tests: small PNG files written with zlib, and
// model packs (a tiny model of make_models.py, a tag list, the runtime
// library) in a folder the runtime rule allows, with their configuration.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/hash.h"
#include "inference/onnx/test_models.h"
#include "records/tagger_config.h"
#include "support/files.h"

namespace corvale::inference::testing {

inline void put_u32(std::string& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>((v >> s) & 0xff));
}

inline void put_chunk(std::string& out, const char* kind, const std::string& body) {
  put_u32(out, static_cast<uint32_t>(body.size()));
  const std::string typed = std::string(kind, 4) + body;
  out += typed;
  put_u32(out, static_cast<uint32_t>(
                   ::crc32(0, reinterpret_cast<const Bytef*>(typed.data()), typed.size())));
}

// A PNG of w x h pixels, every pixel `rgb` (3 samples) or `rgba` (4).
inline std::string png_bytes(uint32_t w, uint32_t h, const std::vector<uint8_t>& pixel) {
  std::string raw;
  raw.reserve((size_t{w} * pixel.size() + 1) * h);
  for (uint32_t y = 0; y < h; ++y) {
    raw.push_back(0);
    for (uint32_t x = 0; x < w; ++x) raw.append(pixel.begin(), pixel.end());
  }
  uLongf size = ::compressBound(raw.size());
  std::string packed(size, '\0');
  ::compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
              reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 1);
  packed.resize(size);
  std::string out = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  put_u32(ihdr, w);
  put_u32(ihdr, h);
  ihdr += std::string{8, static_cast<char>(pixel.size() == 4 ? 6 : 2), 0, 0, 0};
  put_chunk(out, "IHDR", ihdr);
  put_chunk(out, "IDAT", packed);
  put_chunk(out, "IEND", "");
  return out;
}

inline std::string sha256_of_file(const std::string& path) {
  return sha256_hex(corvale::testing::read_file(path));
}

// A configuration of `model` (a file of make_models.py) with `csv` as its
// tag list, written into `folder`, which must also hold the runtime.
inline records::ModelConfig wd14_pack(const std::string& folder, const std::string& runtime,
                                      const std::string& model, const std::string& csv,
                                      const std::string& csv_name = "tags.csv") {
  records::ModelConfig c;
  c.model_path = folder + "/" + model;
  c.tags_path = folder + "/" + csv_name;
  corvale::testing::write_file(c.tags_path, csv);
  c.runtime_path = runtime;
  c.model_sha256 = sha256_of_file(c.model_path);
  c.tags_sha256 = sha256_of_file(c.tags_path);
  c.model_revision = "test-rev";
  c.license_spdx = "Apache-2.0";
  c.provider = records::ExecutionProvider::Cpu;
  return c;
}

// A tag list of `n` rows "t0".."t<n-1>", category 0.
inline std::string tag_rows(size_t n) {
  std::string csv = "tag_id,name,category,count\n";
  for (size_t i = 0; i < n; ++i) csv += std::to_string(i) + ",t" + std::to_string(i) + ",0,1\n";
  return csv;
}

// The tag list of wd14_const.onnx, whose outputs are
// 0.35, 0.34999, 0.99996, 1.0, 0.0, 0.5.
inline constexpr const char* kConstTags =
    "tag_id,name,category,count\n"
    "1,kept_at_threshold,0,1\n"
    "2,just_below,0,1\n"
    "3,rounds_up,0,1\n"
    "4,general,9,1\n"
    "5,zero,0,1\n"
    "6,\"half, of it\",4,1\n";

}  // namespace corvale::inference::testing
