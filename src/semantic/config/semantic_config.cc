/*
 * Turns a model pack's description file into a Config with resolved paths, hashes that Config into
 * one identifier, and scales embedding vectors to unit length. The three functions share no state;
 * the digest needs only the Config's three hash strings, so it is the same wherever the pack's
 * folder lies.
 */
#include "semantic/config/semantic_config.h"

#include <cmath>
#include <filesystem>

#include "base/capped_file.h"
#include "base/hash.h"
#include "models/model_paths.h"

namespace corvale::semantic {

namespace fs = std::filesystem;

Result<Config, std::string> load_semantic_config(std::string_view path) {
  // The one byte beyond the cap tells a file of exactly 65,536 bytes, which passes, from a longer
  // one.
  auto text = read_file_capped(path, kMaxSemanticConfigBytes + 1);
  if (!text) return Err{text.error().code.message()};
  if (text->size() > kMaxSemanticConfigBytes) return Err{std::string("semantic config too large")};
  auto parsed = records::semantic::parse_semantic_config(*text);
  if (!parsed) return Err{parsed.error().to_string()};
  Config config = std::move(*parsed);
  const fs::path folder = fs::path(path).parent_path();
  if (folder.empty()) return Err{std::string("model directory missing")};
  for (std::string* p :
       {&config.vision_path, &config.text_path, &config.tokenizer_path, &config.runtime_path})
    *p = models::resolve_model_path(folder.string(), *p);
  return config;
}

std::string semantic_config_digest(const Config& config) {
  Blake3 hash;
  hash.update(kSemanticRecipePrefix);
  hash.update(config.vision_sha256);
  // The separators keep field boundaries in the hash: "ab" then "c" differs from "a" then "bc".
  hash.update(":");
  hash.update(config.text_sha256);
  hash.update(":");
  hash.update(config.tokenizer_sha256);
  return to_hex(hash.finish());
}

Result<std::vector<float>, std::string> check_embedding(std::vector<float> values) {
  if (values.size() != kEmbeddingDimension)
    return Err{std::string("invalid embedding dimension/value")};
  float sum = 0.0f;
  for (float v : values) {
    if (!std::isfinite(v)) return Err{std::string("invalid embedding dimension/value")};
    sum += v * v;
  }
  const float norm = std::sqrt(sum);
  // Comes before the division, so an all-zero vector is refused instead of becoming NaN.
  if (norm < 1e-8f) return Err{std::string("empty embedding")};
  for (float& v : values) v /= norm;
  return values;
}

}  // namespace corvale::semantic
