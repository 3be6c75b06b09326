// The semantic worker's messages. SemanticRequest (parent to worker),
// variants in this order, with their JSON forms:
//
//   Configure  {"Configure":Config}   (records/semantic_config.h)
//   Image      {"Image":[bytes]}      the image's path blob (scan/path_blob.h)
//   Text       {"Text":"…"}
//   Labels     "Labels"
//
// SemanticResponse (worker to parent):
//
//   Ready      "Ready"
//   Vector     {"Vector":[0.25,-1.0,…]}   written with write_f32_array
//   Error      {"Error":"…"}
//
// serialize_semantic_request: the compact body. A model path of Configure
// that is not UTF-8 fails with "path contains invalid UTF-8 characters" and
// gives no body; an Image blob travels byte for byte, whatever it holds.
//
// parse_semantic_response(body): one reply, only whitespace after it. "Ready"
// reads as a bare string or {"Ready":null}; a bare "Vector" or "Error" is
// "invalid type", any other name "unknown variant" listing the three. The
// object form holds exactly one key. Vector elements are JSON numbers read
// as single precision; null (a value that was not finite) or any other
// element is refused. Errors are the JSON reader's, with line and column.
//
// parse_semantic_request reads a request for the worker: the Config object
// needs all nine members, skips keys it does not have and refuses a repeated
// one. serialize_semantic_response writes a reply.
#pragma once  // Map: docs/architecture.md#worker

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "json/json.h"
#include "records/semantic_config.h"

namespace corvale::worker {
namespace semantic_request {

struct Configure {
  records::semantic::Config config;
  friend bool operator==(const Configure&, const Configure&) = default;
};
void corvale_json_write(json::Writer& w, const Configure& v);
json::Status corvale_json_read(json::Reader& r, Configure& v);

struct Image {
  std::vector<uint8_t> path;  // path blob
  friend bool operator==(const Image&, const Image&) = default;
};
void corvale_json_write(json::Writer& w, const Image& v);
json::Status corvale_json_read(json::Reader& r, Image& v);

struct Text {
  std::string text;
  friend bool operator==(const Text&, const Text&) = default;
};
void corvale_json_write(json::Writer& w, const Text& v);
json::Status corvale_json_read(json::Reader& r, Text& v);

struct Labels {
  friend bool operator==(const Labels&, const Labels&) = default;
};

}  // namespace semantic_request

using SemanticRequest = std::variant<semantic_request::Configure, semantic_request::Image,
                                     semantic_request::Text, semantic_request::Labels>;

namespace semantic_request {
CORVALE_JSON_VARIANT(SemanticRequest, "SemanticRequest", "Configure", "Image", "Text", "Labels");
}  // namespace semantic_request

namespace semantic_response {

struct Ready {
  friend bool operator==(const Ready&, const Ready&) = default;
};

struct Vector {
  std::vector<float> values;
  friend bool operator==(const Vector&, const Vector&) = default;
};
void corvale_json_write(json::Writer& w, const Vector& v);
json::Status corvale_json_read(json::Reader& r, Vector& v);

struct Error {
  std::string message;
  friend bool operator==(const Error&, const Error&) = default;
};
void corvale_json_write(json::Writer& w, const Error& v);
json::Status corvale_json_read(json::Reader& r, Error& v);

}  // namespace semantic_response

using SemanticResponse =
    std::variant<semantic_response::Ready, semantic_response::Vector, semantic_response::Error>;

namespace semantic_response {
CORVALE_JSON_VARIANT(SemanticResponse, "SemanticResponse", "Ready", "Vector", "Error");
}  // namespace semantic_response

Result<std::string, json::JsonError> serialize_semantic_request(const SemanticRequest& request);
Result<SemanticRequest, json::JsonError> parse_semantic_request(std::string_view body);

std::string serialize_semantic_response(const SemanticResponse& response);
Result<SemanticResponse, json::JsonError> parse_semantic_response(std::string_view body);

}  // namespace corvale::worker
