// Model pack records: PackSpec (what a pack is and how to fetch it), PackFile,
// Recipe (how prompts for the pack's model are put together) and MarkerFile
// (one entry of an installed pack's installed.json).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/json.h"

namespace corvale::records {

struct PackFile {
  std::string name;
  std::string url;
  uint64_t bytes = 0;
  std::string sha256;
  std::vector<std::string> mirrors;  // written only when not empty
  friend bool operator==(const PackFile&, const PackFile&) = default;
};
void corvale_json_write(json::Writer& w, const PackFile& f);
json::Status corvale_json_read(json::Reader& r, PackFile& f);

struct Recipe {
  std::string prefix;
  std::string instruction;
  std::optional<std::string> chinese_instruction;
  std::optional<std::string> style_instruction;
  std::optional<std::string> chinese_style_instruction;
  std::string suffix;
  std::vector<uint32_t> eos;
  float repetition_penalty = 1.0f;
  friend bool operator==(const Recipe&, const Recipe&) = default;
};
CORVALE_JSON_RECORD(Recipe, "Recipe", CORVALE_FIELD(prefix), CORVALE_FIELD(instruction),
                    CORVALE_FIELD(chinese_instruction), CORVALE_FIELD(style_instruction),
                    CORVALE_FIELD(chinese_style_instruction), CORVALE_FIELD(suffix),
                    CORVALE_FIELD(eos), CORVALE_FIELD(repetition_penalty));

struct PackSpec {
  std::string id;
  std::string revision;
  std::string dir;
  std::string name;
  std::string license;
  std::string model;
  std::string tokenizer;
  std::vector<PackFile> files;
  Recipe recipe;
  friend bool operator==(const PackSpec&, const PackSpec&) = default;
};
CORVALE_JSON_RECORD(PackSpec, "PackSpec", CORVALE_FIELD(id), CORVALE_FIELD(revision),
                    CORVALE_FIELD(dir), CORVALE_FIELD(name), CORVALE_FIELD(license),
                    CORVALE_FIELD(model), CORVALE_FIELD(tokenizer), CORVALE_FIELD(files),
                    CORVALE_FIELD(recipe));

struct MarkerFile {
  std::string name;
  uint64_t bytes = 0;
  std::string sha256;
  friend bool operator==(const MarkerFile&, const MarkerFile&) = default;
};
CORVALE_JSON_RECORD(MarkerFile, "MarkerFile", CORVALE_FIELD(name), CORVALE_FIELD(bytes),
                    CORVALE_FIELD(sha256));

// Reads the `files` array of installed.json.
json::Status parse_marker_file(json::Reader& r, std::vector<MarkerFile>& out);

// The recipe of a pack whose engine takes no prompts.
Recipe empty_recipe();

// Where the built-in translation pack is fetched from and what its files must
// hash to. The hub addresses are settings; the digests are the published
// SHA-256 values of the two files.
struct TranslationPackSource {
  std::string primary_hub;  // e.g. "https://hub.example" (no trailing slash)
  std::string mirror_hub;
  std::string model_sha256;
  std::string license_sha256;
};
// The program's built-in translation model pack.
PackSpec builtin_translation_pack(const TranslationPackSource& source);

}  // namespace corvale::records
