#include "records/transcript_segment.h"

namespace corvale::records {

TranscriptSegmentField transcript_segment_field(std::string_view key) {
  if (key == "start_ms") return TranscriptSegmentField::StartMs;
  if (key == "end_ms") return TranscriptSegmentField::EndMs;
  if (key == "text") return TranscriptSegmentField::Text;
  if (key == "confidence_bp") return TranscriptSegmentField::ConfidenceBp;
  return TranscriptSegmentField::Skip;
}

void write_segment_list(std::string& out, const std::vector<TranscriptSegment>& segments) {
  out.append(json::to_json(segments));
}

void write_transcript_segments(json::Writer& w, std::string_view key,
                               const std::vector<TranscriptSegment>& segments) {
  w.key(key);
  json::write(w, segments);
}

Result<std::vector<TranscriptSegment>, json::JsonError> parse_transcript_segments(
    std::string_view text) {
  return json::from_json<std::vector<TranscriptSegment>>(text);
}

json::Status read_transcript_segment_list(json::Reader& r, std::vector<TranscriptSegment>& out) {
  return json::read(r, out);
}

}  // namespace corvale::records
