// TranscriptSegment: one recognised line (start, end, text, confidence).
// Lists of segments make up a chunk's `speech` and `overlap_tail`; a chunk's
// overlap tail is stored in the catalogue as `tail_json`.
//
// JSON form: {"start_ms":1000,"end_ms":2500,"text":"…","confidence_bp":9000},
// `confidence_bp` always written, null when absent; a list is an array in list
// order, "[]" when empty. Reading takes the object (keys in any order, unknown
// keys skipped, a repeated key refused, `start_ms`, `end_ms` and `text`
// required, a missing `confidence_bp` absent) or an array of all four values.
// The readers check no limits (text length, confidence range, times).
// Texts must be UTF-8: the writers copy them as they stand, and a recogniser
// that yields split characters has to repair them before they get here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/json.h"

namespace corvale::records {

struct TranscriptSegment {
  uint64_t start_ms = 0;
  uint64_t end_ms = 0;
  std::string text;
  std::optional<uint32_t> confidence_bp;  // basis points 0..10000 when present
  friend bool operator==(const TranscriptSegment&, const TranscriptSegment&) = default;
};
CORVALE_JSON_RECORD(TranscriptSegment, "TranscriptSegment", CORVALE_FIELD(start_ms),
                    CORVALE_FIELD(end_ms), CORVALE_FIELD(text), CORVALE_FIELD(confidence_bp));

// Which field a key of a segment object names; Skip for any other key.
enum class TranscriptSegmentField { StartMs, EndMs, Text, ConfidenceBp, Skip };
TranscriptSegmentField transcript_segment_field(std::string_view key);

// Appends the JSON array of the segments to `out` ("[]" when empty).
void write_segment_list(std::string& out, const std::vector<TranscriptSegment>& segments);
// Writes the member `key` of an object being built, the array as its value.
void write_transcript_segments(json::Writer& w, std::string_view key,
                               const std::vector<TranscriptSegment>& segments);

// Reads a whole text that is one array of segments (a `tail_json` value);
// only whitespace may follow it.
Result<std::vector<TranscriptSegment>, json::JsonError> parse_transcript_segments(
    std::string_view text);
// Reads an array of segments at the reader's position.
json::Status read_transcript_segment_list(json::Reader& r, std::vector<TranscriptSegment>& out);

}  // namespace corvale::records
