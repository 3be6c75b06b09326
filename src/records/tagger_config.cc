#include "records/tagger_config.h"

#include <limits>
#include <string>

#include "records/path_text.h"

namespace corvale::records {

void CategoryThresholdsCodec::write(json::Writer& w, const std::map<uint32_t, uint32_t>& m) {
  w.begin_object();
  for (const auto& [category, bp] : m) {
    w.key(std::to_string(category));
    w.write_u64(bp);
  }
  w.end_object();
}

json::Status CategoryThresholdsCodec::read(json::Reader& r, std::map<uint32_t, uint32_t>& m) {
  m.clear();
  TRY(r.begin_object("a map"));
  std::string_view key;
  while (TRY(r.next_key(key))) {
    uint64_t category = 0;
    TRY(json::detail::read_unsigned_key(r, key, category, std::numeric_limits<uint32_t>::max(),
                                        "u32"));
    uint32_t bp = 0;
    TRY(json::read(r, bp));
    m[static_cast<uint32_t>(category)] = bp;
  }
  return {};
}

void TagThresholdsCodec::write(json::Writer& w, const std::map<std::string, uint32_t>& m) {
  w.begin_object();
  for (const auto& [tag, bp] : m) {
    w.key(tag);
    w.write_u64(bp);
  }
  w.end_object();
}

json::Status TagThresholdsCodec::read(json::Reader& r, std::map<std::string, uint32_t>& m) {
  m.clear();
  TRY(r.begin_object("a map"));
  std::string_view key;
  while (TRY(r.next_key(key))) {
    std::string tag(key);  // the view ends with the next call on the reader
    uint32_t bp = 0;
    TRY(json::read(r, bp));
    m[std::move(tag)] = bp;
  }
  return {};
}

namespace {

Result<void, Error> check_paths(const TaggerConfig& config) {
  const auto* m = std::get_if<ModelConfig>(&config);
  if (m == nullptr) return {};
  for (const std::string* p : {&m->model_path, &m->tags_path, &m->runtime_path})
    TRY(check_path_text(*p));
  return {};
}

}  // namespace

Result<void, Error> write_tagger_config(const TaggerConfig& config, std::string& out) {
  TRY(check_paths(config));
  out.append(json::to_json(config));
  return {};
}

Result<void, Error> write_tagger_config(json::Writer& w, const TaggerConfig& config) {
  TRY(check_paths(config));
  json::write(w, config);
  return {};
}

json::Status parse_tagger_config(json::Reader& r, std::optional<ModelConfig>& out) {
  return json::read(r, out);
}

json::Status read_tagger_config(json::Reader& r, TaggerConfig& out) { return json::read(r, out); }

}  // namespace corvale::records
