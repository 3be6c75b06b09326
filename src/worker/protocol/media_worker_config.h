// MediaWorkerConfig: the engine a media worker is to load, the `config` of
// its Configure request -- OCR (`Ocr`, an OcrConfig) or speech recognition
// (`Audio`, an AudioConfig), in that order.
//
// JSON form: {"Ocr":{"Onnx":{…}}}, {"Ocr":{"Dummy":{"lines":[…]}}} or
// {"Audio":{"asr":{…}}}; the records inside are those of records/ocr_config.h
// and records/audio_config.h.
//
// read_media_worker_config(r): only an object with exactly one key is a
// configuration. A bare string is refused, even "Ocr" or "Audio" ("invalid
// type: unit variant, expected newtype variant"; any other name "unknown
// variant `X`, expected `Ocr` or `Audio`"); after the variant's value only
// the closing brace may follow.
// read_media_worker_config_body(r): the inside of that object, from the
// variant key to the end of its value; the caller has consumed the opening
// brace and consumes the closing one.
//
// write_media_worker_config(w, config): the parent's form, every member
// written; a model path that is not UTF-8 fails with "path contains invalid
// UTF-8 characters" (no position) and nothing is written.
#pragma once  // Map: docs/architecture.md#worker

#include <variant>

#include "base/result.h"
#include "json/json.h"
#include "records/audio_config.h"
#include "records/ocr_config.h"
#include "worker/protocol/value_readers.h"

namespace corvale::worker {

using MediaWorkerConfig = std::variant<records::OcrConfig, records::AudioConfig>;

ReadResult<MediaWorkerConfig> read_media_worker_config(json::Reader& r);
ReadResult<MediaWorkerConfig> read_media_worker_config_body(json::Reader& r);

Result<void, json::JsonError> write_media_worker_config(json::Writer& w,
                                                        const MediaWorkerConfig& config);

// The codec of a `config` member: reads with read_media_worker_config;
// writes without the path check (write_media_worker_config checks first).
struct MediaWorkerConfigCodec {
  static void write(json::Writer& w, const MediaWorkerConfig& config);
  static json::Status read(json::Reader& r, MediaWorkerConfig& config);
};

// A records Error of a configuration writer as the JSON error a request
// writer reports (no position).
json::JsonError write_error(Error e);

}  // namespace corvale::worker
