#include "records/pack_spec.h"

namespace corvale::records {

namespace {

// The wire form of PackFile for reading: `mirrors` may be missing.
struct PackFileWire {
  std::string name;
  std::string url;
  uint64_t bytes = 0;
  std::string sha256;
  std::vector<std::string> mirrors;
};
CORVALE_JSON_RECORD(PackFileWire, "PackFile", CORVALE_FIELD(name), CORVALE_FIELD(url),
                    CORVALE_FIELD(bytes), CORVALE_FIELD(sha256),
                    CORVALE_FIELD(mirrors).or_default());

constexpr std::string_view kPrimaryPath =
    "/tencent/Hy-MT2-1.8B-GGUF/resolve/a0c709d9fac510f2c807aa3af52872340dc37a4a/";
constexpr std::string_view kMirrorPath =
    "/models/Tencent-Hunyuan/Hy-MT2-1.8B-GGUF/resolve/00451019639c4214392db1f02a9ee824e223f1e4/";

PackFile hub_file(const TranslationPackSource& s, std::string name, uint64_t bytes,
                  std::string sha256) {
  PackFile f;
  f.url = s.primary_hub + std::string(kPrimaryPath) + name;
  f.mirrors.push_back(s.mirror_hub + std::string(kMirrorPath) + name);
  f.name = std::move(name);
  f.bytes = bytes;
  f.sha256 = std::move(sha256);
  return f;
}

}  // namespace

void corvale_json_write(json::Writer& w, const PackFile& f) {
  w.begin_object();
  w.key("name");
  w.write_string(f.name);
  w.key("url");
  w.write_string(f.url);
  w.key("bytes");
  w.write_u64(f.bytes);
  w.key("sha256");
  w.write_string(f.sha256);
  if (!f.mirrors.empty()) {
    w.key("mirrors");
    json::write(w, f.mirrors);
  }
  w.end_object();
}

json::Status corvale_json_read(json::Reader& r, PackFile& f) {
  PackFileWire wire;
  TRY(json::read(r, wire));
  f = PackFile{std::move(wire.name), std::move(wire.url), wire.bytes, std::move(wire.sha256),
               std::move(wire.mirrors)};
  return {};
}

json::Status parse_marker_file(json::Reader& r, std::vector<MarkerFile>& out) {
  return json::read(r, out);
}

Recipe empty_recipe() { return Recipe{}; }

PackSpec builtin_translation_pack(const TranslationPackSource& source) {
  PackSpec p;
  p.id = "hy-mt2-1.8b";
  p.revision = "hy-mt2-1.8b@gguf-a0c709d:q4km-llama";
  p.dir = "hy-mt2-1.8b-gguf-a0c709d-q4km-llama";
  p.name = "Hy-MT2-1.8B";
  p.license = "Apache-2.0";
  p.model = "Hy-MT2-1.8B-Q4_K_M.gguf";
  p.tokenizer = "Hy-MT2-1.8B-Q4_K_M.gguf";
  p.files.push_back(hub_file(source, "Hy-MT2-1.8B-Q4_K_M.gguf", 1133080448, source.model_sha256));
  p.files.push_back(hub_file(source, "LICENSE.txt", 11639, source.license_sha256));
  Recipe& r = p.recipe;
  r.prefix =
      "<\xEF\xBD\x9Chy_begin\xE2\x96\x81of\xE2\x96\x81sentence\xEF\xBD\x9C><\xEF\xBD\x9Chy_"
      "User\xEF\xBD\x9C>";
  r.instruction =
      "Translate the following text into {target}. Note that you should only output the "
      "translated result without any additional explanation:\n\n{text}";
  r.chinese_instruction =
      "将以下文本翻译为{target}，注意只需要输出翻译后的结果，不要额外解释：\n\n{text}";
  r.style_instruction =
      "Please translate the following text into {target}. Note that the translation style must "
      "strictly conform to [{style}]:\n\n{text}";
  r.chinese_style_instruction =
      "请将以下文本翻译为{target}。\n注意翻译的风格要严格符合【{style}】\n\n{text}";
  r.suffix = "<\xEF\xBD\x9Chy_Assistant\xEF\xBD\x9C>";
  r.eos = {120020};
  r.repetition_penalty = 1.05f;
  return p;
}

}  // namespace corvale::records
