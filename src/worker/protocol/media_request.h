// MediaRequest: what the parent sends a media worker. Variants in this
// order, with the parent's JSON forms:
//
//   Configure     {"Configure":{"config":MediaWorkerConfig}}
//   Ocr           {"Ocr":{"task_id":-5,"path":[bytes],"config_digest":"…"}}
//   OpenAudio     {"OpenAudio":{"task_id":…,"path":[…],"config_digest":"…",
//                  "hint":"…"|null}}
//   NextChunk     {"NextChunk":{"index":0,"skip_committed":false,
//                  "threads":0,"parallel":0}}
//   Shutdown      "Shutdown"
//   CrashForTest  "CrashForTest"
//
// `path` is the media file's path blob (scan/path_blob.h). `threads` 0
// keeps the stream's thread count; `parallel` 0 counts as 1 (the worker's
// business, not the reader's).
//
// write_media_request(w, request): the compact JSON of the request, every
// field written (`hint` null when there is none). A model path in the
// configuration that is not UTF-8 fails with "path contains invalid UTF-8
// characters" and nothing is written.
//
// write_transcript_segments(w, key, segments) (records/transcript_segment.h)
// appends the field `key` holding the segments to an object being written:
// "[]" when empty, `confidence_bp` null when a segment has none.
//
// parse_media_request(r): one request at the reader's position, consuming
// exactly that value (the caller checks what follows). "Shutdown" and
// "CrashForTest" are read as bare strings or {"Name":null}; a bare name of a
// variant with fields is "invalid type", any other name "unknown variant"
// listing the six names in order. Fields come as an object (keys in any
// order, unknown keys skipped, a repeated key refused at once, the first
// missing required field named) or as an array of the values in declaration
// order. Absent `hint` is none, absent `threads` and `parallel` are 0; every
// other field is required. Integers have no fraction or exponent and are
// never read from strings; `task_id` is signed 64-bit, `index`, `threads`
// and `parallel` unsigned 64-bit; `config` is read_media_worker_config's.
// Errors are the JSON reader's, with line and column; nothing of a refused
// request survives.
#pragma once  // Map: docs/architecture.md#worker

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "json/json.h"
#include "records/transcript_segment.h"
#include "worker/protocol/media_worker_config.h"

namespace corvale::worker {
namespace media_request {

struct Configure {
  MediaWorkerConfig config;
  friend bool operator==(const Configure&, const Configure&) = default;
};
CORVALE_JSON_STRUCT_VARIANT(Configure, "MediaRequest::Configure",
                            CORVALE_FIELD(config).with<MediaWorkerConfigCodec>());

struct Ocr {
  int64_t task_id = 0;
  std::vector<uint8_t> path;  // path blob
  std::string config_digest;
  friend bool operator==(const Ocr&, const Ocr&) = default;
};
CORVALE_JSON_STRUCT_VARIANT(Ocr, "MediaRequest::Ocr", CORVALE_FIELD(task_id), CORVALE_FIELD(path),
                            CORVALE_FIELD(config_digest));

struct OpenAudio {
  int64_t task_id = 0;
  std::vector<uint8_t> path;  // path blob
  std::string config_digest;
  std::optional<std::string> hint;  // names of the file's work, a prompt hint
  friend bool operator==(const OpenAudio&, const OpenAudio&) = default;
};
CORVALE_JSON_STRUCT_VARIANT(OpenAudio, "MediaRequest::OpenAudio", CORVALE_FIELD(task_id),
                            CORVALE_FIELD(path), CORVALE_FIELD(config_digest),
                            CORVALE_FIELD(hint).or_default());

struct NextChunk {
  uint64_t index = 0;
  bool skip_committed = false;
  uint64_t threads = 0;
  uint64_t parallel = 0;
  friend bool operator==(const NextChunk&, const NextChunk&) = default;
};
CORVALE_JSON_STRUCT_VARIANT(NextChunk, "MediaRequest::NextChunk", CORVALE_FIELD(index),
                            CORVALE_FIELD(skip_committed), CORVALE_FIELD(threads).or_default(),
                            CORVALE_FIELD(parallel).or_default());

struct Shutdown {
  friend bool operator==(const Shutdown&, const Shutdown&) = default;
};

struct CrashForTest {
  friend bool operator==(const CrashForTest&, const CrashForTest&) = default;
};

}  // namespace media_request

using MediaRequest =
    std::variant<media_request::Configure, media_request::Ocr, media_request::OpenAudio,
                 media_request::NextChunk, media_request::Shutdown, media_request::CrashForTest>;

namespace media_request {
CORVALE_JSON_VARIANT(MediaRequest, "MediaRequest", "Configure", "Ocr", "OpenAudio", "NextChunk",
                     "Shutdown", "CrashForTest");
}  // namespace media_request

using records::write_transcript_segments;

Result<void, json::JsonError> write_media_request(json::Writer& w, const MediaRequest& request);

ReadResult<MediaRequest> parse_media_request(json::Reader& r);

// A whole frame body: parse_media_request, then only whitespace.
ReadResult<MediaRequest> parse_media_request_body(std::string_view body);

}  // namespace corvale::worker
