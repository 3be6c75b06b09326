// A recognised chunk and its activity spans.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/chunk_result.h"

namespace corvale::records {
namespace {

// A chunk of 28 s cut at 27 s, not the last, with a line that straddles the
// cut: it stands in `speech` up to the cut and whole in `overlap_tail`.
ChunkResult straddling_chunk(uint64_t s) {
  ChunkResult c;
  c.index = 3;
  c.start_ms = s;
  c.owned_end_ms = s + 27000;
  c.end_ms = s + 28000;
  c.is_last = false;
  // Both second entries start at s + 26500. The one in `speech` stops at owned_end_ms (s + 27000),
  // while the one in `overlap_tail` runs to s + 27500, still inside end_ms. With s = 60000 that is
  // 86500 to 87000 against 86500 to 87500.
  c.speech = {{s + 1000, s + 2000, "はい", 8000}, {s + 26500, s + 27000, "次", std::nullopt}};
  c.overlap_tail = {{s + 26500, s + 27500, "次", std::nullopt}};
  // These values have exact binary forms, so the golden text is short and the floats compare equal
  // after reading. The spectral fields and the whisper flag are left unset; the golden shows their
  // defaults as 0.0 and false.
  c.acoustic.mean_pitch_hz = 180.0f;
  c.acoustic.rms_energy = 0.125f;
  c.acoustic.voicing_ratio = 0.5f;
  c.acoustic.voiced_frames = 1350;
  c.acoustic.total_frames = 2700;
  // Activity times are not shifted by `s`. With s = 60000 the golden still has 0 to 480 here,
  // while the first speech line moves to 61000.
  c.activity = {{0, 480}, {1000, 27980}};
  c.elapsed_ms = 912;
  return c;
}

// The comparison is on exact text, so key order counts: `end_ms` comes before `owned_end_ms`,
// although the helper sets them the other way round.
TEST(ChunkResult, GoldenAndRoundTrip) {
  const ChunkResult c = straddling_chunk(60000);
  const std::string golden =
      "{\"index\":3,\"start_ms\":60000,\"end_ms\":88000,\"owned_end_ms\":87000,"
      "\"is_last\":false,"
      "\"speech\":[{\"start_ms\":61000,\"end_ms\":62000,\"text\":\"はい\",\"confidence_bp\":8000},"
      "{\"start_ms\":86500,\"end_ms\":87000,\"text\":\"次\",\"confidence_bp\":null}],"
      "\"overlap_tail\":[{\"start_ms\":86500,\"end_ms\":87500,\"text\":\"次\","
      "\"confidence_bp\":null}],"
      "\"acoustic\":{\"mean_pitch_hz\":180.0,\"rms_energy\":0.125,\"spectral_centroid_hz\":0.0,"
      "\"spectral_tilt_db_per_octave\":0.0,\"voicing_ratio\":0.5,\"is_whisper\":false,"
      "\"voiced_frames\":1350,\"total_frames\":2700},"
      "\"activity\":[{\"start_ms\":0,\"end_ms\":480},{\"start_ms\":1000,\"end_ms\":27980}],"
      "\"elapsed_ms\":912}";
  json::Writer w;
  json::write(w, c);
  EXPECT_EQ(w.str(), golden);

  // Reading starts from the golden and not from the writer's output, so an error made alike by
  // writer and reader cannot cancel out.
  json::Reader r(golden);
  ChunkResult back;
  ASSERT_TRUE(json::read(r, back).ok());
  EXPECT_EQ(back, c);
}

TEST(ChunkResult, KeyOrderArrayFormAndSilentChunk) {
  // The ten keys in reverse order read the same.
  const std::string reversed =
      "{\"elapsed_ms\":0,\"activity\":[],"
      "\"acoustic\":[null,0,0,0,0,false,0,0],\"overlap_tail\":[],\"speech\":[],"
      "\"is_last\":true,\"owned_end_ms\":4000,\"end_ms\":4000,\"start_ms\":0,\"index\":0,"
      "\"unknown\":{\"a\":[true]}}";
  auto silent = json::from_json<ChunkResult>(reversed);
  ASSERT_TRUE(silent.ok()) << silent.error().to_string();
  EXPECT_TRUE(silent->is_last);
  EXPECT_TRUE(silent->speech.empty());
  EXPECT_TRUE(silent->overlap_tail.empty());
  EXPECT_TRUE(silent->activity.empty());
  EXPECT_EQ(silent->elapsed_ms, 0u);

  // The array form has no names, so position decides, in the order in which the writer puts the
  // keys: 4000 twice is `end_ms` then `owned_end_ms`, and the final 0 is `elapsed_ms`.
  auto arr =
      json::from_json<ChunkResult>("[0,0,4000,4000,true,[],[],[null,0,0,0,0,false,0,0],[],0]");
  ASSERT_TRUE(arr.ok());
  EXPECT_EQ(*arr, *silent);
}

TEST(ChunkResult, RefusedValues) {
  const ChunkResult c = straddling_chunk(0);
  const std::string text = json::to_json(c);
  // Works on a fresh copy and changes the first match only. `from` has to occur in the text:
  // otherwise find() gives npos and std::string::replace throws.
  auto replace = [&](std::string_view from, std::string_view to) {
    std::string t = text;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  struct Case {
    std::string text;
    std::string message;
  };
  // The `overlap_tail` case moves the old array under the unknown key `x`, which keeps the JSON
  // well formed so that only the null is refused. In the array form nine elements give a length
  // error, whereas an eleventh is reported as trailing characters.
  const Case cases[] = {
      {replace(",\"activity\":[{\"start_ms\":0,\"end_ms\":480},{\"start_ms\":1000,"
               "\"end_ms\":27980}]",
               ""),
       "missing field `activity`"},
      {replace("\"is_last\":false", "\"is_last\":1"),
       "invalid type: integer `1`, expected a boolean"},
      {replace("\"is_last\":false", "\"is_last\":\"true\""),
       "invalid type: string \"true\", expected a boolean"},
      {replace("\"overlap_tail\":[", "\"overlap_tail\":null,\"x\":["),
       "invalid type: null, expected a sequence"},
      {replace("\"index\":3", "\"index\":-3"), "invalid value: integer `-3`, expected u64"},
      {replace("\"index\":3", "\"index\":3,\"index\":4"), "duplicate field `index`"},
      {"[0,0,4000,4000,true,[],[],[null,0,0,0,0,false,0,0],[]]",
       "invalid length 9, expected struct ChunkResult with 10 elements"},
      {"[0,0,4000,4000,true,[],[],[null,0,0,0,0,false,0,0],[],0,0]", "trailing characters"},
      {"\"chunk\"", "invalid type: string \"chunk\", expected struct ChunkResult"},
  };
  for (const Case& k : cases) {
    auto r = json::from_json<ChunkResult>(k.text);
    ASSERT_FALSE(r.ok()) << k.text;
    EXPECT_EQ(r.error().message, k.message) << k.text;
  }
}

TEST(ActivitySpan, ListReader) {
  // Hands back the status together with whatever was read. finish() is not called here, so the
  // "trailing characters" case below arises inside the inner array and not after the list.
  auto read = [](std::string_view text) {
    json::Reader r(text);
    std::vector<ActivitySpan> out;
    auto s = json::read(r, out);
    return std::make_pair(std::move(s), out);
  };
  // One list mixes both forms of a span: a pair, an object with its keys reversed and an unknown
  // key, and another pair.
  auto [ok, spans] = read("[[0,480],{\"end_ms\":900,\"start_ms\":600,\"x\":null},[700,10]]");
  ASSERT_TRUE(ok.ok()) << ok.error().to_string();
  // The reader does not check that start precedes end.
  EXPECT_EQ(spans, (std::vector<ActivitySpan>{{0, 480}, {600, 900}, {700, 10}}));

  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"[{\"start_ms\":0}]", "missing field `end_ms`"},
      {"[[0]]", "invalid length 1, expected struct ActivitySpan with 2 elements"},
      {"[[0,1,2]]", "trailing characters"},
      {"{}", "invalid type: map, expected a sequence"},
      {"[[0,-1]]", "invalid value: integer `-1`, expected u64"},
  };
  for (const Case& c : cases) {
    auto [status, _] = read(c.text);
    ASSERT_FALSE(status.ok()) << c.text;
    EXPECT_EQ(status.error().message, c.message) << c.text;
  }
}

}  // namespace
}  // namespace corvale::records
