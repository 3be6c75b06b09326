// WorkerRequest: what the parent sends the image-tagging worker. Variants in
// this order, with their JSON forms:
//
//   Ping                    "Ping"
//   Configure               {"Configure":{"config":TaggerConfig}}
//   RunVisionTagging        {"RunVisionTagging":{"task_id":-5,"file_path":"…",
//                            "config_digest":"…"}}
//   RunVisionTaggingNative  {"RunVisionTaggingNative":{"task_id":…,
//                            "native_path":[bytes],"config_digest":"…"}}
//   Shutdown                "Shutdown"
//   CrashForTest            {"CrashForTest":{"task_id":…}}
//
// Every field is required. The parent asks for a file with
// vision_tagging_request: RunVisionTagging when its path is UTF-8,
// RunVisionTaggingNative with the path blob (scan/path_blob.h) otherwise.
//
// serialize_worker_request: the compact body, every field in declaration
// order. A path that is not UTF-8 (a model path in Configure, a file_path)
// fails with "path contains invalid UTF-8 characters" and gives no body.
//
// parse_worker_request(body): one request, only whitespace after it.
// "Ping" and "Shutdown" are read as bare strings or as {"Name":null}; the
// other variants only as an object with exactly one key, their fields an
// object (keys in any order, unknown keys skipped, a repeated key refused at
// once, the first missing field named) or an array of the values in
// declaration order. task_id is a signed 64-bit integer without fraction or
// exponent; native_path bytes are kept as sent; the configuration is read by
// read_tagger_config. Errors are the JSON reader's, with line and column;
// an unknown name lists the six variants in order.
#pragma once  // Map: docs/architecture.md#worker

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "json/json.h"
#include "records/tagger_config.h"

namespace corvale::worker {
namespace vision_request {

struct Ping {
  friend bool operator==(const Ping&, const Ping&) = default;
};

struct TaggerConfigCodec {
  static void write(json::Writer& w, const records::TaggerConfig& config);
  static json::Status read(json::Reader& r, records::TaggerConfig& config);
};

struct Configure {
  records::TaggerConfig config;
  friend bool operator==(const Configure&, const Configure&) = default;
};
CORVALE_JSON_STRUCT_VARIANT(Configure, "WorkerRequest::Configure",
                            CORVALE_FIELD(config).with<TaggerConfigCodec>());

struct RunVisionTagging {
  int64_t task_id = 0;
  std::string file_path;  // UTF-8
  std::string config_digest;
  friend bool operator==(const RunVisionTagging&, const RunVisionTagging&) = default;
};
CORVALE_JSON_STRUCT_VARIANT(RunVisionTagging, "WorkerRequest::RunVisionTagging",
                            CORVALE_FIELD(task_id), CORVALE_FIELD(file_path),
                            CORVALE_FIELD(config_digest));

struct RunVisionTaggingNative {
  int64_t task_id = 0;
  std::vector<uint8_t> native_path;  // path blob
  std::string config_digest;
  friend bool operator==(const RunVisionTaggingNative&, const RunVisionTaggingNative&) = default;
};
CORVALE_JSON_STRUCT_VARIANT(RunVisionTaggingNative, "WorkerRequest::RunVisionTaggingNative",
                            CORVALE_FIELD(task_id), CORVALE_FIELD(native_path),
                            CORVALE_FIELD(config_digest));

struct Shutdown {
  friend bool operator==(const Shutdown&, const Shutdown&) = default;
};

struct CrashForTest {
  int64_t task_id = 0;
  friend bool operator==(const CrashForTest&, const CrashForTest&) = default;
};
CORVALE_JSON_STRUCT_VARIANT(CrashForTest, "WorkerRequest::CrashForTest", CORVALE_FIELD(task_id));

}  // namespace vision_request

using WorkerRequest =
    std::variant<vision_request::Ping, vision_request::Configure, vision_request::RunVisionTagging,
                 vision_request::RunVisionTaggingNative, vision_request::Shutdown,
                 vision_request::CrashForTest>;

namespace vision_request {
CORVALE_JSON_VARIANT(WorkerRequest, "WorkerRequest", "Ping", "Configure", "RunVisionTagging",
                     "RunVisionTaggingNative", "Shutdown", "CrashForTest");
}  // namespace vision_request

// The tagging request for the file at `native_path` (bytes).
WorkerRequest vision_tagging_request(int64_t task_id, std::string_view native_path,
                                     std::string config_digest);

Result<std::string, json::JsonError> serialize_worker_request(const WorkerRequest& request);

Result<WorkerRequest, json::JsonError> parse_worker_request(std::string_view body);

}  // namespace corvale::worker
