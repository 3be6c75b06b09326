// The media worker's replies: every variant's exact form and what the
// parent's reader accepts and refuses.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "records/media_response.h"

namespace corvale::records {
namespace {

// The digests are 64 characters long, and the goldens embed this same value through json::to_json,
// so the two must come from one function.
ProcessorInfo whisper_identity() {
  ProcessorInfo p;
  p.id = "asr-1";
  p.engine = "whisper";
  p.model_name = "ggml-small";
  p.model_revision = "v1";
  p.artifact_sha256 = std::string(64, 'c');
  p.license_spdx = "MIT";
  p.config_digest = std::string(64, 'd');
  p.provider = "cpu";
  p.precision = "f16";
  p.manifest_json = "{}";
  return p;
}

// For a last chunk the owned part reaches the end, so `owned_end_ms` equals `end_ms` at 30000 and
// `overlap_tail` stays empty. The acoustic fields keep their defaults, which the writer accepts; a
// later test spoils just one of them.
ChunkResult last_chunk() {
  ChunkResult c;
  c.index = 1;
  c.start_ms = 27000;
  c.end_ms = 30000;
  c.owned_end_ms = 30000;
  c.is_last = true;
  c.speech = {{27100, 29000, "ok", 7000}};
  c.activity = {{100, 2000}};
  c.elapsed_ms = 40;
  return c;
}

TEST(MediaResponse, EveryVariantRoundTrips) {
  OcrLine line{"RJ01234567", 9500, {{{1, 2}, {30.5f, 2}, {30.5f, 12}, {1, 12}}}};
  // `OcrDone` stands here twice, with one line and with none, because an empty list must come back
  // as an empty list. The id -1 shows that task ids are signed.
  const MediaResponse all[] = {
      media::Ready{whisper_identity()},
      media::OcrDone{7, {line}, 15},
      media::OcrDone{7, {}, 0},
      media::AudioOpened{-1},
      media::Chunk{9, last_chunk()},
      media::Skipped{9, 4},
      media::Eof{42, 7},
      media::Failed{"sequence", "unexpected chunk index"},
  };
  for (const MediaResponse& m : all) {
    auto text = write_media_response(m);
    ASSERT_TRUE(text.ok());
    auto back = parse_media_response(*text);
    ASSERT_TRUE(back.ok()) << *text << ": " << back.error().to_string();
    // Variant equality compares the held alternative before its fields. `Skipped` and `Eof` both
    // carry two numbers, so mixing them up would fail here even with equal values.
    EXPECT_EQ(*back, m) << *text;
  }
}

TEST(MediaResponse, Goldens) {
  struct Case {
    MediaResponse response;
    std::string text;
  };
  // A reply is an object with one key, the variant's name. The `Skipped` case takes the lowest i64
  // and the highest u64; 18446744073709551615 has no exact double, so a writer going through
  // floating point would change it. `Ready` and `Chunk` take their inner text from json::to_json,
  // so those two cases pin the wrapping and not the nested fields.
  const Case cases[] = {
      {media::Eof{42, 7}, "{\"Eof\":{\"task_id\":42,\"chunks\":7}}"},
      {media::AudioOpened{-1}, "{\"AudioOpened\":{\"task_id\":-1}}"},
      {media::Skipped{std::numeric_limits<int64_t>::min(), 18446744073709551615u},
       "{\"Skipped\":{\"task_id\":-9223372036854775808,\"index\":18446744073709551615}}"},
      {media::OcrDone{3, {}, 12}, "{\"OcrDone\":{\"task_id\":3,\"lines\":[],\"elapsed_ms\":12}}"},
      {media::OcrDone{3, {OcrLine{"a", 1, {{{0, 0}, {12, 0}, {12, 0.5f}, {0, 0.5f}}}}}, 12},
       "{\"OcrDone\":{\"task_id\":3,\"lines\":[{\"text\":\"a\",\"confidence_bp\":1,"
       "\"quad\":[[0.0,0.0],[12.0,0.0],[12.0,0.5],[0.0,0.5]]}],\"elapsed_ms\":12}}"},
      {media::Failed{"not_open", "open audio first"},
       "{\"Failed\":{\"code\":\"not_open\",\"message\":\"open audio first\"}}"},
      {media::Ready{whisper_identity()},
       "{\"Ready\":{\"processor\":" + json::to_json(whisper_identity()) + "}}"},
      {media::Chunk{5, last_chunk()},
       "{\"Chunk\":{\"task_id\":5,\"result\":" + json::to_json(last_chunk()) + "}}"},
  };
  for (const Case& c : cases) {
    auto text = write_media_response(c.response);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, c.text);
  }
}

TEST(MediaResponse, AcceptedForms) {
  struct Case {
    const char* text;
    MediaResponse expected;
  };
  // In the array form `[5,3]` means task_id 5 and chunks 3, by position. The object form takes its
  // keys in either order and skips the unknown key `later` with its nested value. White space
  // around the reply is allowed, including a final newline.
  const Case cases[] = {
      {"{\"Eof\":[5,3]}", media::Eof{5, 3}},
      {"  {\"Eof\" : {\"chunks\":3,\"task_id\":5}}", media::Eof{5, 3}},
      {"{\"AudioOpened\":{\"task_id\":5,\"later\":[{\"a\":1}]}}", media::AudioOpened{5}},
      {"{\"Failed\":{\"code\":\"c\",\"message\":\"m\"}}  \n", media::Failed{"c", "m"}},
      {"{\"Skipped\":{\"task_id\":-1,\"index\":0}}", media::Skipped{-1, 0}},
  };
  for (const Case& c : cases) {
    auto r = parse_media_response(c.text);
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().to_string();
    EXPECT_EQ(*r, c.expected) << c.text;
  }
}

TEST(MediaResponse, RefusedForms) {
  // The list keeps the variants' order, the same order that media_response_variant counts in.
  const std::string names =
      "expected one of `Ready`, `OcrDone`, `AudioOpened`, `Chunk`, `Skipped`, `Eof`, `Failed`";
  struct Case {
    std::string text;
    std::string message;
  };
  // A bare string is looked up by name first: `Ready` is known and fails for lacking a body,
  // `Pong` fails on the name itself. Names are case-sensitive, so `eof` is unknown. An object must
  // hold exactly one variant, so an empty one and one with two are both refused.
  // 9223372036854775808 is one more than the largest i64, and 1.5 is refused as a wrong type, not
  // as a value out of range.
  const Case cases[] = {
      {"\"Ready\"", "invalid type: unit variant, expected struct variant"},
      {"\"Eof\"", "invalid type: unit variant, expected struct variant"},
      {"\"Pong\"", "unknown variant `Pong`, " + names},
      {"{\"eof\":[5,3]}", "unknown variant `eof`, " + names},
      {"{\"AudioOpened\":{}}", "missing field `task_id`"},
      {"{\"Eof\":[5]}",
       "invalid length 1, expected struct variant MediaResponse::Eof with 2 elements"},
      {"{\"Eof\":[5,3,1]}", "trailing characters"},
      {"{\"Eof\":null}", "invalid type: null, expected struct variant MediaResponse::Eof"},
      {"{\"Eof\":{\"task_id\":1,\"chunks\":2},\"Failed\":{\"code\":\"a\",\"message\":\"b\"}}",
       "expected value"},
      {"{}", "expected value"},
      {"[]", "expected value"},
      {"{\"Skipped\":{\"task_id\":1,\"index\":-1}}", "invalid value: integer `-1`, expected u64"},
      {"{\"Skipped\":{\"task_id\":1,\"index\":1.5}}",
       "invalid type: floating point `1.5`, expected u64"},
      {"{\"Skipped\":{\"task_id\":9223372036854775808,\"index\":1}}",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"{\"Eof\":{\"task_id\":1,\"task_id\":1,\"chunks\":2}}", "duplicate field `task_id`"},
      {"{\"Failed\":{\"code\":\"c\",\"message\":\"m\"}} x", "trailing characters"},
      {"{\"Failed\":{\"code\":1,\"message\":\"m\"}}",
       "invalid type: integer `1`, expected a string"},
      {"{\"OcrDone\":{\"task_id\":1,\"lines\":null,\"elapsed_ms\":2}}",
       "invalid type: null, expected a sequence"},
  };
  for (const Case& c : cases) {
    auto r = parse_media_response(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    // The whole message is compared, so rewording an error in the reader breaks this test even
    // when the same input is refused.
    EXPECT_EQ(r.error().message, c.message) << c.text;
  }
}

TEST(MediaResponse, VariantNames) {
  // The result is the position in the list of names, counted from 0, so the seventh name gives 6.
  // Reordering the variants would change these numbers.
  EXPECT_EQ(media_response_variant("Ready").value(), 0u);
  EXPECT_EQ(media_response_variant("Failed").value(), 6u);
  auto unknown = media_response_variant("ready");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().message,
            "unknown variant `ready`, expected one of `Ready`, `OcrDone`, `AudioOpened`, "
            "`Chunk`, `Skipped`, `Eof`, `Failed`");
}

TEST(MediaResponse, FailureTextIsCutTo2048Characters) {
  // 3000 characters, the cut falling after a run of two-byte characters.
  std::string message(2047, 'a');
  // This is character 2048 but takes bytes 2048 and 2049. A cut counted in bytes would split it
  // and leave broken UTF-8; a cut counted in characters keeps it whole and drops the 952 that
  // follow.
  message += "é";
  for (int i = 0; i < 952; ++i) message += "語";
  auto text = write_media_response(media::Failed{"decode", message});
  ASSERT_TRUE(text.ok());
  auto back = parse_media_response(*text);
  ASSERT_TRUE(back.ok()) << back.error().to_string();
  const auto& failed = std::get<media::Failed>(*back);
  // What remains is 2048 characters in 2049 bytes, with no mark added to show that text was
  // dropped.
  EXPECT_EQ(failed.message, std::string(2047, 'a') + "é");
}

TEST(MediaResponse, ChunkWithAcousticValuesThatAreNotFiniteIsNotSent) {
  ChunkResult c = last_chunk();
  // JSON has no notation for infinity. The writer fails the whole reply and names the field,
  // instead of putting null in its place.
  c.acoustic.spectral_centroid_hz = std::numeric_limits<float>::infinity();
  auto text = write_media_response(media::Chunk{1, c});
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().message, "acoustic feature `spectral_centroid_hz` is not finite");
}

}  // namespace
}  // namespace corvale::records
