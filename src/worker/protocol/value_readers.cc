/*
 * Gives each shared value type a named reader on top of read_value or the reader functions of
 * records. On failure the error is returned and the partly filled local is dropped, so a caller
 * sees a complete value or none. The reader itself has still moved on.
 */
#include "worker/protocol/value_readers.h"

namespace corvale::worker {

ReadResult<std::vector<uint8_t>> read_byte_array(json::Reader& r) {
  return read_value<std::vector<uint8_t>>(r);
}

ReadResult<std::string> read_path_string(json::Reader& r) {
  std::string out;
  // The second argument is the expectation named in a type error, which is why this does not go
  // through read_value.
  TRY(r.read_string(out, "path string"));
  return out;
}

ReadResult<std::optional<std::string>> read_string_or_null(json::Reader& r) {
  return read_value<std::optional<std::string>>(r);
}

ReadResult<std::optional<uint32_t>> read_optional_u32(json::Reader& r) {
  return read_value<std::optional<uint32_t>>(r);
}

// The array's fixed size makes the count part of the type: 3 or 5 points are refused.
ReadResult<std::array<records::OcrPoint, 4>> read_ocr_quad(json::Reader& r) {
  return read_value<std::array<records::OcrPoint, 4>>(r);
}

// Uses the list reader of records instead of the generic vector codec, as does
// read_transcript_segments.
ReadResult<std::vector<records::OcrLine>> read_ocr_lines(json::Reader& r) {
  std::vector<records::OcrLine> out;
  TRY(records::read_ocr_lines(r, out));
  return out;
}

ReadResult<std::vector<records::TranscriptSegment>> read_transcript_segments(json::Reader& r) {
  std::vector<records::TranscriptSegment> out;
  TRY(records::read_transcript_segment_list(r, out));
  return out;
}

ReadResult<std::vector<std::pair<std::string, uint32_t>>> read_dummy_tags(json::Reader& r) {
  return read_value<std::vector<std::pair<std::string, uint32_t>>>(r);
}

ReadResult<records::Thresholds> read_thresholds(json::Reader& r) {
  return read_value<records::Thresholds>(r);
}

ReadResult<records::ChannelOrder> read_channel_order(json::Reader& r) {
  return read_value<records::ChannelOrder>(r);
}

ReadResult<records::ExecutionProvider> read_execution_provider(json::Reader& r) {
  return read_value<records::ExecutionProvider>(r);
}

}  // namespace corvale::worker
