// MediaResponse: the media worker's reply to each request of its parent
// (speech recognition in chunks, OCR of images). Seven variants, all with
// data, in this order: Ready, OcrDone, AudioOpened, Chunk, Skipped, Eof,
// Failed.
//
// JSON form, compact: {"<Variant>":{payload fields in declaration order}},
// e.g. {"Eof":{"task_id":42,"chunks":7}}. Reading (parse_media_response):
// the whole frame body is one object with exactly one key naming the
// variant, its payload an object (keys in any order, unknown keys skipped, a
// repeated key refused, every field required) or an array of the field
// values; only whitespace may follow. A bare variant name fails. The reader
// checks no values; the media client does. Texts given to the writer must be
// UTF-8; they are copied as they stand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "json/json.h"
#include "records/chunk_result.h"
#include "records/ocr_line.h"
#include "records/processor_info.h"

namespace corvale::records {
namespace media {

// Answers Configure: the identity of the loaded speech or OCR engine.
struct Ready {
  ProcessorInfo processor;
  friend bool operator==(const Ready&, const Ready&) = default;
};
CORVALE_JSON_STRUCT_VARIANT(Ready, "MediaResponse::Ready", CORVALE_FIELD(processor));

// Answers a successful Ocr.
struct OcrDone {
  int64_t task_id = 0;
  std::vector<OcrLine> lines;  // engine order; may be empty
  uint64_t elapsed_ms = 0;
  friend bool operator==(const OcrDone&, const OcrDone&) = default;
};
CORVALE_JSON_STRUCT_VARIANT(OcrDone, "MediaResponse::OcrDone", CORVALE_FIELD(task_id),
                            CORVALE_FIELD(lines), CORVALE_FIELD(elapsed_ms));

// Answers a successful OpenAudio.
struct AudioOpened {
  int64_t task_id = 0;
  friend bool operator==(const AudioOpened&, const AudioOpened&) = default;
};
CORVALE_JSON_STRUCT_VARIANT(AudioOpened, "MediaResponse::AudioOpened", CORVALE_FIELD(task_id));

// Answers NextChunk with a recognised chunk.
struct Chunk {
  int64_t task_id = 0;
  ChunkResult result;
  friend bool operator==(const Chunk&, const Chunk&) = default;
};
CORVALE_JSON_STRUCT_VARIANT(Chunk, "MediaResponse::Chunk", CORVALE_FIELD(task_id),
                            CORVALE_FIELD(result));

// Answers NextChunk for a chunk passed over without recognition.
struct Skipped {
  int64_t task_id = 0;
  uint64_t index = 0;
  friend bool operator==(const Skipped&, const Skipped&) = default;
};
CORVALE_JSON_STRUCT_VARIANT(Skipped, "MediaResponse::Skipped", CORVALE_FIELD(task_id),
                            CORVALE_FIELD(index));

// Answers NextChunk after the stream's last chunk.
struct Eof {
  int64_t task_id = 0;
  uint64_t chunks = 0;  // the number of chunks the stream was cut into
  friend bool operator==(const Eof&, const Eof&) = default;
};
CORVALE_JSON_STRUCT_VARIANT(Eof, "MediaResponse::Eof", CORVALE_FIELD(task_id),
                            CORVALE_FIELD(chunks));

// Answers any request that failed.
struct Failed {
  std::string code;     // short lower-case code
  std::string message;  // sent cut to its first 2048 characters
  friend bool operator==(const Failed&, const Failed&) = default;
};
CORVALE_JSON_STRUCT_VARIANT(Failed, "MediaResponse::Failed", CORVALE_FIELD(code),
                            CORVALE_FIELD(message));

}  // namespace media

using MediaResponse = std::variant<media::Ready, media::OcrDone, media::AudioOpened, media::Chunk,
                                   media::Skipped, media::Eof, media::Failed>;

namespace media {
CORVALE_JSON_VARIANT(MediaResponse, "MediaResponse", "Ready", "OcrDone", "AudioOpened", "Chunk",
                     "Skipped", "Eof", "Failed");
}  // namespace media

// The compact reply body. A Failed message is cut to its first 2048
// characters. Fails, sending nothing, when a chunk's acoustic measurements
// are not finite (the reader could not take them back); the worker answers
// with a failure instead.
Result<std::string, Error> write_media_response(const MediaResponse& response);

// Reads one reply frame body.
Result<MediaResponse, json::JsonError> parse_media_response(std::string_view body);

// The variant's number 0..6 for its exact name, or the unknown-variant error
// listing the seven names.
Result<size_t, json::JsonError> media_response_variant(std::string_view name);

}  // namespace corvale::records
