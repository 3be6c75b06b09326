// Recognised lines and their list forms (`tail_json`, chunk members).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/transcript_segment.h"

namespace corvale::records {
namespace {

TEST(TranscriptSegment, ListWriterGolden) {
  std::string out;
  write_segment_list(out, {});
  EXPECT_EQ(out, "[]");

  const std::vector<TranscriptSegment> list = {
      {1000, 2500, "こんにちは \"先輩\"\n", 9000},
      {2500, 3000, "", std::nullopt},
  };
  const std::string golden =
      "[{\"start_ms\":1000,\"end_ms\":2500,\"text\":\"こんにちは \\\"先輩\\\"\\n\","
      "\"confidence_bp\":9000},{\"start_ms\":2500,\"end_ms\":3000,\"text\":\"\","
      "\"confidence_bp\":null}]";
  out.clear();
  write_segment_list(out, list);
  EXPECT_EQ(out, golden);

  json::Writer w;
  w.begin_object();
  w.key("index");
  w.write_u64(0);
  write_transcript_segments(w, "speech", list);
  write_transcript_segments(w, "overlap_tail", {});
  w.end_object();
  EXPECT_EQ(w.str(), "{\"index\":0,\"speech\":" + golden + ",\"overlap_tail\":[]}");

  auto back = parse_transcript_segments(" \n" + golden + "\t ");
  ASSERT_TRUE(back.ok()) << back.error().to_string();
  EXPECT_EQ(*back, list);
}

TEST(TranscriptSegment, ReadsObjectAndArrayForms) {
  const TranscriptSegment no_confidence{1000, 2500, "a", std::nullopt};
  for (const char* text : {
           "[{\"start_ms\":1000,\"end_ms\":2500,\"text\":\"a\"}]",
           "[{\"text\":\"a\",\"confidence_bp\":null,\"end_ms\":2500,\"start_ms\":1000}]",
           "[{\"start_ms\":1000,\"x\":{\"y\":[1,null]},\"end_ms\":2500,\"text\":\"a\"}]",
           "[[1000,2500,\"a\",null]]",
       }) {
    auto r = parse_transcript_segments(text);
    ASSERT_TRUE(r.ok()) << text << ": " << r.error().to_string();
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ((*r)[0], no_confidence) << text;
  }
  auto high = parse_transcript_segments("[[0,1,\"b\",10001]]");
  ASSERT_TRUE(high.ok());
  EXPECT_EQ((*high)[0].confidence_bp, 10001u);

  auto empty = parse_transcript_segments("[]");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());

  // The field matcher behind the object form.
  EXPECT_EQ(transcript_segment_field("start_ms"), TranscriptSegmentField::StartMs);
  EXPECT_EQ(transcript_segment_field("confidence_bp"), TranscriptSegmentField::ConfidenceBp);
  EXPECT_EQ(transcript_segment_field("Text"), TranscriptSegmentField::Skip);
}

TEST(TranscriptSegment, RefusedTexts) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"[{\"start_ms\":0,\"end_ms\":1,\"text\":\"a\",\"confidence_bp\":4294967296}]",
       "invalid value: integer `4294967296`, expected u32"},
      {"[{\"start_ms\":0,\"end_ms\":1,\"text\":\"a\",\"confidence_bp\":-1}]",
       "invalid value: integer `-1`, expected u32"},
      {"[{\"start_ms\":0,\"end_ms\":1}]", "missing field `text`"},
      {"[{\"start_ms\":0,\"start_ms\":0,\"end_ms\":1,\"text\":\"a\"}]",
       "duplicate field `start_ms`"},
      {"[{\"start_ms\":1.5,\"end_ms\":2,\"text\":\"a\"}]",
       "invalid type: floating point `1.5`, expected u64"},
      {"[[1000,2500,\"a\"]]",
       "invalid length 3, expected struct TranscriptSegment with 4 elements"},
      {"[[1000,2500,\"a\",null,1]]", "trailing characters"},
      {"[] x", "trailing characters"},
      {"{\"start_ms\":0}", "invalid type: map, expected a sequence"},
      {"null", "invalid type: null, expected a sequence"},
  };
  for (const Case& c : cases) {
    auto r = parse_transcript_segments(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().message, c.message) << c.text;
  }
}

TEST(TranscriptSegment, ListReaderInsideALargerDocument) {
  json::Reader r("{\"segments\":[[5,6,\"x\",7]],\"after\":1}");
  ASSERT_TRUE(r.begin_object().ok());
  std::string_view key;
  ASSERT_TRUE(r.next_key(key).value());
  std::vector<TranscriptSegment> list;
  ASSERT_TRUE(read_transcript_segment_list(r, list).ok());
  EXPECT_EQ(list, (std::vector<TranscriptSegment>{{5, 6, "x", 7}}));
}

}  // namespace
}  // namespace corvale::records
