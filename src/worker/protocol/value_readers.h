// The value readers that every worker-side record reader shares. Each reads
// one JSON value at the reader's position (whitespace first) and returns it,
// or the reader's error with its line and column. The wording follows the
// JSON kit (json/reader.h): "invalid type: …, expected …" for a value of the
// wrong JSON type, "invalid value: …" for an integer out of range, "invalid
// length N, expected …" for a fixed-size array that ends early, "unknown
// variant `X`, expected …" for a name a type does not have.
//
//   read_byte_array         [0..255, …]; an empty array gives no bytes
//   read_path_string        a string, kept exactly as written ("path string")
//   read_string_or_null     a string, or null for none
//   read_optional_u32       an integer 0..4294967295, or null for none
//   read_ocr_quad           exactly 4 points of exactly 2 numbers each
//   read_ocr_lines          [OcrLine, …]
//   read_transcript_segments [TranscriptSegment, …]
//   read_dummy_tags         [["name", bp], …], each pair exactly 2 values
//   read_thresholds         a Thresholds record
//   read_channel_order      "Rgb" | "Bgr", or {"Rgb":null}
//   read_execution_provider "Cpu" | "Auto" | "Cuda" | "DirectMl" | "CoreMl",
//                           or {"Name":null}
//
// Records (OcrLine, TranscriptSegment, Thresholds) come as an object (keys in
// any order, unknown keys skipped, a repeated key refused, the first missing
// required field named) or as an array of their values in declaration order,
// trailing values with a default left off at will. None of these readers
// checks what the values mean; the engines do when they are built.
#pragma once  // Map: docs/architecture.md#worker

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "json/json.h"
#include "records/execution_provider.h"
#include "records/ocr_line.h"
#include "records/tagger_config.h"
#include "records/transcript_segment.h"

namespace corvale::worker {

template <class T>
using ReadResult = Result<T, json::JsonError>;

ReadResult<std::vector<uint8_t>> read_byte_array(json::Reader& r);
ReadResult<std::string> read_path_string(json::Reader& r);
ReadResult<std::optional<std::string>> read_string_or_null(json::Reader& r);
ReadResult<std::optional<uint32_t>> read_optional_u32(json::Reader& r);
ReadResult<std::array<records::OcrPoint, 4>> read_ocr_quad(json::Reader& r);
ReadResult<std::vector<records::OcrLine>> read_ocr_lines(json::Reader& r);
ReadResult<std::vector<records::TranscriptSegment>> read_transcript_segments(json::Reader& r);
ReadResult<std::vector<std::pair<std::string, uint32_t>>> read_dummy_tags(json::Reader& r);
ReadResult<records::Thresholds> read_thresholds(json::Reader& r);
ReadResult<records::ChannelOrder> read_channel_order(json::Reader& r);
ReadResult<records::ExecutionProvider> read_execution_provider(json::Reader& r);

// Reads one value of any type with a JSON codec (json/codec.h).
template <class T>
ReadResult<T> read_value(json::Reader& r) {
  T out{};
  TRY(json::read(r, out));
  return out;
}

}  // namespace corvale::worker
