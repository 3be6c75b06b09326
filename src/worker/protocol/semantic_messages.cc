/*
 * Converts the semantic worker's requests and replies to and from JSON. The variant codec picks
 * the alternative by name and hands its payload to the corvale_json_write and corvale_json_read
 * pairs here, which put the payload directly under that name, without an inner object. Configure
 * is the exception on both sides: it is written by a writer that can fail, and read through
 * ConfigWire.
 */
#include "worker/protocol/semantic_messages.h"

#include "worker/protocol/f32_array.h"
#include "worker/protocol/frame.h"
#include "worker/protocol/media_worker_config.h"

namespace corvale::worker {

namespace {

// The worker reads the configuration by the general record rules (unknown
// keys skipped), where the manifest reader of records/semantic_config.h
// refuses them.
struct ConfigWire {
  std::string vision_path;
  std::string text_path;
  std::string tokenizer_path;
  std::string runtime_path;
  std::string vision_sha256;
  std::string text_sha256;
  std::string tokenizer_sha256;
  std::string revision;
  std::string license_spdx;
};
// The field order here is also the order of values when the record comes as an array, so
// reordering it changes what is accepted.
CORVALE_JSON_RECORD(ConfigWire, "Config", CORVALE_FIELD(vision_path), CORVALE_FIELD(text_path),
                    CORVALE_FIELD(tokenizer_path), CORVALE_FIELD(runtime_path),
                    CORVALE_FIELD(vision_sha256), CORVALE_FIELD(text_sha256),
                    CORVALE_FIELD(tokenizer_sha256), CORVALE_FIELD(revision),
                    CORVALE_FIELD(license_spdx));

}  // namespace

namespace semantic_request {

// Returns nothing and so cannot report a refused path; serialize_semantic_request therefore writes
// Configure itself and does not come through here.
void corvale_json_write(json::Writer& w, const Configure& v) { json::write(w, v.config); }

json::Status corvale_json_read(json::Reader& r, Configure& v) {
  ConfigWire wire;
  TRY(json::read(r, wire));
  // Values are passed by position, so their order must follow the members of Config; swapping two
  // of the strings, such as the vision and text hashes, would still compile. The assignment comes
  // after the read has succeeded, so a failed read leaves v unchanged.
  v.config =
      records::semantic::Config{std::move(wire.vision_path),      std::move(wire.text_path),
                                std::move(wire.tokenizer_path),   std::move(wire.runtime_path),
                                std::move(wire.vision_sha256),    std::move(wire.text_sha256),
                                std::move(wire.tokenizer_sha256), std::move(wire.revision),
                                std::move(wire.license_spdx)};
  return {};
}

void corvale_json_write(json::Writer& w, const Image& v) { json::write(w, v.path); }
json::Status corvale_json_read(json::Reader& r, Image& v) { return json::read(r, v.path); }

void corvale_json_write(json::Writer& w, const Text& v) { w.write_string(v.text); }
json::Status corvale_json_read(json::Reader& r, Text& v) { return r.read_string(v.text); }

}  // namespace semantic_request

namespace semantic_response {

// The two directions are not symmetric: a value that is not finite goes out as null, which the
// read below refuses, so {0.25, NaN} becomes [0.25,null] and does not parse back.
void corvale_json_write(json::Writer& w, const Vector& v) { write_f32_array(w, v.values); }
json::Status corvale_json_read(json::Reader& r, Vector& v) { return json::read(r, v.values); }

void corvale_json_write(json::Writer& w, const Error& v) { w.write_string(v.message); }
json::Status corvale_json_read(json::Reader& r, Error& v) { return r.read_string(v.message); }

}  // namespace semantic_response

Result<std::string, json::JsonError> serialize_semantic_request(const SemanticRequest& request) {
  json::Writer w;
  if (const auto* configure = std::get_if<semantic_request::Configure>(&request)) {
    // Through the configuration's own writer, which refuses model paths
    // that are not UTF-8 before anything is written.
    w.begin_object();
    // Must equal the first name given to CORVALE_JSON_VARIANT for SemanticRequest, because the
    // parser chooses the alternative by it.
    w.key("Configure");
    auto written = records::semantic::write_semantic_config(w, configure->config);
    // Leaves with the outer object still open; the writer is local, so the unfinished text is
    // dropped with it.
    if (!written) return Err{write_error(std::move(written).error())};
    w.end_object();
    return w.take();
  }
  json::write(w, request);
  return w.take();
}

Result<SemanticRequest, json::JsonError> parse_semantic_request(std::string_view body) {
  return json::from_json<SemanticRequest>(body, frame_read_options());
}

std::string serialize_semantic_response(const SemanticResponse& response) {
  return json::to_json(response);
}

Result<SemanticResponse, json::JsonError> parse_semantic_response(std::string_view body) {
  return json::from_json<SemanticResponse>(body, frame_read_options());
}

}  // namespace corvale::worker
