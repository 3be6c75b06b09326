// The preview worker's messages. PreviewRequest (parent to worker), variants
// in this order:
//
//   Thumbnail  {"Thumbnail":{"path":[bytes]}}
//   Waveform   {"Waveform":{"path":[bytes]}}
//
// `path` is the file's path blob (scan/path_blob.h), kept as sent.
//
// PreviewResponse (worker to parent):
//
//   Thumbnail  {"Thumbnail":{"jpeg":[bytes],"width":160,"height":90}}
//   Waveform   {"Waveform":{"peaks":[0.5,…],"duration_ms":1200}}
//              peaks written with write_f32_array (not finite: null)
//   Failed     {"Failed":{"message":"…"}}
//
// parse_preview_request(body): one request, only whitespace after it. Both
// variants carry fields, so the bare names are "invalid type"; any other
// name is "unknown variant" listing the two; the object holds exactly one
// key. The fields come as an object (`path` required, other keys skipped, a
// repeated `path` refused) or as the array [path]. Errors are the JSON
// reader's, with line and column.
//
// serialize_preview_response writes a reply compact, keys in the order
// above; parse_preview_response and serialize_preview_request are the
// parent's halves by the same rules.
#pragma once  // Map: docs/architecture.md#worker

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "json/json.h"
#include "worker/protocol/f32_array.h"

namespace corvale::worker {
namespace preview_request {

struct Thumbnail {
  std::vector<uint8_t> path;  // path blob
  friend bool operator==(const Thumbnail&, const Thumbnail&) = default;
};
CORVALE_JSON_STRUCT_VARIANT(Thumbnail, "PreviewRequest::Thumbnail", CORVALE_FIELD(path));

struct Waveform {
  std::vector<uint8_t> path;  // path blob
  friend bool operator==(const Waveform&, const Waveform&) = default;
};
CORVALE_JSON_STRUCT_VARIANT(Waveform, "PreviewRequest::Waveform", CORVALE_FIELD(path));

}  // namespace preview_request

using PreviewRequest = std::variant<preview_request::Thumbnail, preview_request::Waveform>;

namespace preview_request {
CORVALE_JSON_VARIANT(PreviewRequest, "PreviewRequest", "Thumbnail", "Waveform");
}  // namespace preview_request

namespace preview_response {

struct Thumbnail {
  std::vector<uint8_t> jpeg;
  uint32_t width = 0;  // pixels
  uint32_t height = 0;
  friend bool operator==(const Thumbnail&, const Thumbnail&) = default;
};
CORVALE_JSON_STRUCT_VARIANT(Thumbnail, "PreviewResponse::Thumbnail", CORVALE_FIELD(jpeg),
                            CORVALE_FIELD(width), CORVALE_FIELD(height));

struct Waveform {
  std::vector<float> peaks;
  uint64_t duration_ms = 0;
  friend bool operator==(const Waveform&, const Waveform&) = default;
};
CORVALE_JSON_STRUCT_VARIANT(Waveform, "PreviewResponse::Waveform",
                            CORVALE_FIELD(peaks).with<F32ArrayCodec>(), CORVALE_FIELD(duration_ms));

struct Failed {
  std::string message;
  friend bool operator==(const Failed&, const Failed&) = default;
};
CORVALE_JSON_STRUCT_VARIANT(Failed, "PreviewResponse::Failed", CORVALE_FIELD(message));

}  // namespace preview_response

using PreviewResponse =
    std::variant<preview_response::Thumbnail, preview_response::Waveform, preview_response::Failed>;

namespace preview_response {
CORVALE_JSON_VARIANT(PreviewResponse, "PreviewResponse", "Thumbnail", "Waveform", "Failed");
}  // namespace preview_response

std::string serialize_preview_request(const PreviewRequest& request);
Result<PreviewRequest, json::JsonError> parse_preview_request(std::string_view body);

std::string serialize_preview_response(const PreviewResponse& response);
Result<PreviewResponse, json::JsonError> parse_preview_response(std::string_view body);

}  // namespace corvale::worker
