/*
 * Reads and writes the one-key object that names a media engine and holds its record. One name
 * table serves both directions: the writers index it with the variant's index, and the body reader
 * switches on the position at which the key was found. The object reader handles the braces and
 * leaves the key and value to the body reader.
 */
#include "worker/protocol/media_worker_config.h"

#include <array>
#include <string_view>

namespace corvale::worker {

namespace {

// The order must match the alternatives of MediaWorkerConfig and the case numbers in
// read_media_worker_config_body: index 1 is both "Audio" and AudioConfig.
constexpr std::array<std::string_view, 2> kVariantNames = {"Ocr", "Audio"};

// An unknown name gives the array size, 2, which callers treat as no match.
size_t variant_index(std::string_view name) {
  for (size_t i = 0; i < kVariantNames.size(); ++i)
    if (kVariantNames[i] == name) return i;
  return kVariantNames.size();
}

}  // namespace

json::JsonError write_error(Error e) { return json::JsonError{std::move(e.message)}; }

ReadResult<MediaWorkerConfig> read_media_worker_config(json::Reader& r) {
  switch (r.peek()) {
    case json::Token::Object: break;
    case json::Token::String: {
      // Both variants carry a record: a bare name is never a configuration.
      std::string_view name = TRY(r.read_string_view("variant identifier"));
      if (variant_index(name) < kVariantNames.size())
        return Err{r.invalid_type_of("unit variant", "newtype variant")};
      return Err{json::detail::unknown_variant(r, r.offset(), name, kVariantNames.data(),
                                               kVariantNames.size())};
    }
    default: return Err{r.expected_value_error()};
  }
  TRY(r.begin_object("enum MediaWorkerConfig"));
  MediaWorkerConfig out = TRY(read_media_worker_config_body(r));
  // The body reader stops after the variant's value, so the end of the object is still to be
  // consumed here.
  TRY(json::detail::finish_tagged(r));
  return out;
}

ReadResult<MediaWorkerConfig> read_media_worker_config_body(json::Reader& r) {
  std::string_view key;
  // An empty object has no key to choose a variant by and is refused here.
  if (!TRY(r.next_key(key))) return Err{r.error("expected value")};
  switch (variant_index(key)) {
    case 0: {
      records::OcrConfig ocr;
      TRY(records::read_ocr_config(r, ocr));
      return MediaWorkerConfig{std::move(ocr)};
    }
    case 1: return MediaWorkerConfig{TRY(read_value<records::AudioConfig>(r))};
    default:
      return Err{json::detail::unknown_variant(r, r.key_end(), key, kVariantNames.data(),
                                               kVariantNames.size())};
  }
}

void MediaWorkerConfigCodec::write(json::Writer& w, const MediaWorkerConfig& config) {
  w.begin_object();
  w.key(kVariantNames[config.index()]);
  std::visit([&](const auto& record) { json::write(w, record); }, config);
  w.end_object();
}

json::Status MediaWorkerConfigCodec::read(json::Reader& r, MediaWorkerConfig& config) {
  config = TRY(read_media_worker_config(r));
  return {};
}

Result<void, json::JsonError> write_media_worker_config(json::Writer& w,
                                                        const MediaWorkerConfig& config) {
  // Check the paths on a scratch writer first, so that a refusal leaves `w`
  // untouched.
  json::Writer record;
  Result<void, Error> checked =
      std::holds_alternative<records::OcrConfig>(config)
          ? records::write_ocr_config(record, std::get<records::OcrConfig>(config))
          : records::write_audio_config(record, std::get<records::AudioConfig>(config));
  if (!checked) return Err{write_error(std::move(checked).error())};
  w.begin_object();
  w.key(kVariantNames[config.index()]);
  // The scratch text is already complete JSON, so it goes in as it stands instead of being
  // serialised a second time.
  w.write_raw(record.str());
  w.end_object();
  return {};
}

}  // namespace corvale::worker
