// Exact JSON forms of the pack, store, payload, exchange, LAN, pace, filter
// and row records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>

#include "base/hash.h"
#include "records/browse_rows.h"
#include "records/exchange_records.h"
#include "records/interface_payloads.h"
#include "records/lan_records.h"
#include "records/media_filter.h"
#include "records/pace_records.h"
#include "records/pack_manifest.h"
#include "records/pack_progress.h"
#include "records/pack_spec.h"
#include "records/store_records.h"
#include "support/hash_oracles.h"

namespace corvale::records {
namespace {

using corvale::testing::b3sum_of;

// Compares written records with literal JSON, byte for byte in most places, and feeds readers good
// and bad text to pin their defaults and refusals. Key order, null against a left-out key, and
// number format are all part of what is compared, so a harmless-looking change in a writer fails
// here. Readers take raw text, a json::Reader or a json::Value; parse() builds the last kind and
// calls value() at once, so its argument must be valid JSON even when the record reader is meant
// to refuse it. Several writers add a member to an object the caller has already opened, hence the
// begin_object and end_object pairs.
json::Value parse(std::string_view text) { return json::parse(text).value(); }

// EXPECT_FALSE notes a failure but lets the test go on, so the return has its own guard before it
// reads the error. An unexpected success yields an empty string, which then fails the caller's
// comparison as well.
template <class T>
std::string error_of(const Result<T, json::JsonError>& r) {
  EXPECT_FALSE(r.ok());
  return r.ok() ? "" : r.error().message;
}

// ---- subtitle pack manifest ----

PackManifest sample_manifest(std::string language) {
  PackManifest m;
  // The quotes and the non-ASCII text are deliberate test input: the golden text escapes the
  // quotes and keeps the Japanese as plain UTF-8.
  m.work_title = "作品 \"A\"";
  m.code = "RJ01234567";
  m.voice_actors = {};
  m.language = language;
  m.rights = "licensed";
  m.created_ms = 1700000000000;
  m.lines = 12;
  TrackPrint t;
  t.file = "01.mp3";
  t.duration_ms = 61000;
  t.byte_size = 2048;
  t.head_blake3 = std::string(64, 'a');
  t.subtitles = {"tracks/01." + language + ".srt", "tracks/01." + language + ".vtt"};
  // A Japanese track has no source subtitle, so sample_manifest("ja") exercises the null form and
  // sample_manifest("ko") the set form.
  if (language != "ja") t.source_subtitle = "tracks/01.ja.srt";
  m.tracks.push_back(t);
  m.qa_warnings = 2;
  return m;
}

TEST(PackManifest, PrettyGoldenAndRoundTrip) {
  PackManifest m = sample_manifest("ko");
  const std::string golden =
      "{\n"
      "  \"format\": \"quillory-subtitle-pack/1\",\n"
      "  \"work_title\": \"作品 \\\"A\\\"\",\n"
      "  \"code\": \"RJ01234567\",\n"
      "  \"circle\": null,\n"
      "  \"voice_actors\": [],\n"
      "  \"language\": \"ko\",\n"
      "  \"rights\": \"licensed\",\n"
      "  \"rights_note\": \"\",\n"
      "  \"licensor\": \"\",\n"
      "  \"translator\": \"\",\n"
      "  \"reviewer\": \"\",\n"
      "  \"created_ms\": 1700000000000,\n"
      "  \"lines\": 12,\n"
      "  \"tracks\": [\n"
      "    {\n"
      "      \"file\": \"01.mp3\",\n"
      "      \"duration_ms\": 61000,\n"
      "      \"byte_size\": 2048,\n"
      "      \"head_blake3\": \"" +
      std::string(64, 'a') +
      "\",\n"
      "      \"subtitles\": [\n"
      "        \"tracks/01.ko.srt\",\n"
      "        \"tracks/01.ko.vtt\"\n"
      "      ],\n"
      "      \"source_subtitle\": \"tracks/01.ja.srt\"\n"
      "    }\n"
      "  ],\n"
      "  \"qa_errors\": 0,\n"
      "  \"qa_warnings\": 2\n"
      "}";
  // The text ends at the closing brace, without a final newline. Fields the sample leaves alone
  // show their defaults: circle is null, rights_note is an empty string and qa_errors is 0.
  EXPECT_EQ(write_pack_manifest(m), golden);
  // Reads the literal rather than the writer's output, so the reader is tested against fixed
  // bytes.
  auto back = parse_pack_manifest(golden);
  ASSERT_TRUE(back.ok()) << back.error().to_string();
  EXPECT_EQ(*back, m);
  // An unset source_subtitle is written as null, not left out.
  EXPECT_EQ(write_pack_manifest(sample_manifest("ja")).find("\"source_subtitle\": null") !=
                std::string::npos,
            true);
}

TEST(PackManifest, ReaderRules) {
  std::string base = write_pack_manifest(sample_manifest("ko"));
  // Takes text by value, so base stays intact for the later cases. The pattern has to match the
  // pretty-printed spacing, including the line break and indent after the comma; a pattern that is
  // not found is reported, and erase then throws because the position is npos.
  auto without = [&](std::string text, std::string_view line) {
    size_t at = text.find(line);
    EXPECT_NE(at, std::string::npos) << line;
    return text.erase(at, line.size());
  };
  // Changes the first match, which is enough because the patterns used here are chosen to hit one
  // member.
  auto replace = [&](std::string text, std::string_view from, std::string_view to) {
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  // Missing optional keys and an extra key read fine.
  auto r = parse_pack_manifest(
      replace(without(without(base, "\"circle\": null,\n  "), "\"code\": \"RJ01234567\",\n  "),
              "\"lines\"", "\"future\": {\"x\": [1]}, \"lines\""));
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  EXPECT_FALSE(r->code.has_value());
  // A negative created_ms reads; a negative lines or fractional qa_warnings does not.
  EXPECT_TRUE(parse_pack_manifest(replace(base, "1700000000000", "-5")).ok());
  // A whole number outside the range is an invalid value, while the fraction in the next check is
  // an invalid type. Both look for a fragment, so the rest of the message is left open.
  EXPECT_NE(error_of(parse_pack_manifest(replace(base, "\"lines\": 12", "\"lines\": -1")))
                .find("invalid value"),
            std::string::npos);
  EXPECT_NE(
      error_of(parse_pack_manifest(replace(base, "\"qa_warnings\": 2", "\"qa_warnings\": 2.5")))
          .find("invalid type"),
      std::string::npos);
  // Unlike circle and code, head_blake3 has no default, so its absence is an error.
  EXPECT_EQ(error_of(parse_pack_manifest(
                without(base, "\"head_blake3\": \"" + std::string(64, 'a') + "\",\n      "))),
            "missing field `head_blake3`");
  // The replacement puts a second lines member in front of the original, giving 1 and then 12; the
  // repeat is refused instead of the last value winning.
  EXPECT_EQ(error_of(parse_pack_manifest(replace(base, "\"lines\"", "\"lines\": 1, \"lines\""))),
            "duplicate field `lines`");
  EXPECT_EQ(error_of(parse_pack_manifest(base + " x")), "trailing characters");
  // Three strings or nulls in an array are counted against the sixteen fields of the manifest.
  EXPECT_EQ(error_of(parse_pack_manifest("[\"f\",\"t\",null]")),
            "invalid length 3, expected struct PackManifest with 16 elements");
}

// ---- model packs ----

TranslationPackSource test_source() {
  // Filled by position: the first host ends up in the URL of files[0], as the recipe test checks.
  return {"https://hub.test", "https://mirror.test", std::string(64, '1'), std::string(64, '2')};
}

TEST(PackSpec, BuiltinRecipeBytesAndRoundTrip) {
  PackSpec spec = builtin_translation_pack(test_source());
  // These sizes count bytes, not characters. They pin the built-in prompt texts without repeating
  // them, so adding or dropping one space in any of them fails the test.
  EXPECT_EQ(spec.recipe.prefix.size(), 47u);
  EXPECT_EQ(spec.recipe.instruction.size(), 142u);
  // The optional instructions have to be set in the built-in recipe, since they are read here
  // without a has_value check.
  EXPECT_EQ(spec.recipe.chinese_instruction->size(), 106u);
  EXPECT_EQ(spec.recipe.style_instruction->size(), 126u);
  EXPECT_EQ(spec.recipe.chinese_style_instruction->size(), 96u);
  EXPECT_EQ(spec.recipe.suffix.size(), 20u);
  EXPECT_EQ(spec.files[0].url,
            "https://hub.test/tencent/Hy-MT2-1.8B-GGUF/resolve/"
            "a0c709d9fac510f2c807aa3af52872340dc37a4a/Hy-MT2-1.8B-Q4_K_M.gguf");
  ASSERT_EQ(spec.files[1].mirrors.size(), 1u);
  std::string text = json::to_json(spec);
  // The penalty is written in the short float form 1.05, not as the widened double 1.0499999523.
  // The brace in the pattern also shows that it is the last key of the recipe.
  EXPECT_NE(text.find("\"repetition_penalty\":1.05}"), std::string::npos);
  auto back = json::from_json<PackSpec>(text);
  ASSERT_TRUE(back.ok()) << back.error().to_string();
  EXPECT_EQ(*back, spec);
}

TEST(PackSpec, FileMirrorsAndRecipeRules) {
  PackFile f{"a.bin", "https://x/a.bin", 3, std::string(64, 'f'), {}};
  std::string text = json::to_json(f);
  // An empty mirror list is left out of the object, and the next check shows that its absence
  // reads back as empty. In the array form the field still counts, hence five elements.
  EXPECT_EQ(text.find("mirrors"), std::string::npos);
  EXPECT_EQ(json::from_json<PackFile>(text).value(), f);
  EXPECT_EQ(json::from_json<PackFile>("[\"a\",\"u\",1]").error().message,
            "invalid length 3, expected struct PackFile with 5 elements");

  Recipe r = empty_recipe();
  // Unlike mirrors, unset instructions are written as null and the empty eos list as []. The
  // neutral penalty keeps its decimal and appears as 1.0.
  EXPECT_EQ(json::to_json(r),
            "{\"prefix\":\"\",\"instruction\":\"\",\"chinese_instruction\":null,"
            "\"style_instruction\":null,\"chinese_style_instruction\":null,\"suffix\":\"\","
            "\"eos\":[],\"repetition_penalty\":1.0}");
  // Leaves out the three optional instructions, so a successful read also shows that they may be
  // absent.
  const std::string head = "{\"prefix\":\"\",\"instruction\":\"\",\"suffix\":\"\",";
  // 4294967295 is the largest 32-bit unsigned value and is accepted; the check below adds one and
  // expects a refusal. The penalty is given as the integer 1 and read as a float.
  auto one = json::from_json<Recipe>(head + "\"eos\":[4294967295],\"repetition_penalty\":1}");
  ASSERT_TRUE(one.ok()) << one.error().to_string();
  EXPECT_EQ(one->repetition_penalty, 1.0f);
  EXPECT_FALSE(one->style_instruction.has_value());
  EXPECT_FALSE(
      json::from_json<Recipe>(head + "\"eos\":[4294967296],\"repetition_penalty\":1}").ok());
  // The penalty may be an integer but not null.
  EXPECT_FALSE(json::from_json<Recipe>(head + "\"eos\":[],\"repetition_penalty\":null}").ok());
}

TEST(PackSpec, MarkerFiles) {
  // The unknown extra key is skipped, and the three known values fill the marker.
  json::Reader ok_reader("[{\"name\":\"a\",\"bytes\":1,\"sha256\":\"x\",\"extra\":true}]");
  std::vector<MarkerFile> files;
  ASSERT_TRUE(parse_marker_file(ok_reader, files).ok());
  EXPECT_EQ(files[0], (MarkerFile{"a", 1, "x"}));
  // A negative byte count refuses the list.
  json::Reader bad("[{\"name\":\"a\",\"bytes\":-1,\"sha256\":\"x\"}]");
  EXPECT_FALSE(parse_marker_file(bad, files).ok());
}

TEST(PackProgress, PercentAndWriters) {
  // A total of zero gives 0 instead of a division by zero.
  EXPECT_EQ(pack_percent(5, 0), 0);
  // More bytes than the total is capped at 100.
  EXPECT_EQ(pack_percent(150, 100), 100);
  // 99.9 percent is cut down to 99, so 100 is not shown while a byte is still missing.
  EXPECT_EQ(pack_percent(999, 1000), 99);
  // Multiplying this count by 100 would overflow 64 bits, so the percentage must be worked out in
  // a way that stays exact near the limit.
  EXPECT_EQ(pack_percent(UINT64_MAX - 1, UINT64_MAX), 99);
  PackProgress p{PackState::Installed, 10, 10, 100, false, std::nullopt, "N", "MIT", "r1"};
  // This form lists the keys in alphabetical order. The service status below writes the same
  // progress through a json::Writer with state first, so the two orders are separate contracts.
  EXPECT_EQ(json::to_json(write_pack_progress(p)),
            "{\"done_bytes\":10,\"error\":null,\"license\":\"MIT\",\"name\":\"N\",\"percent\":100,"
            "\"resumable\":false,\"revision\":\"r1\",\"state\":\"installed\",\"total_bytes\":10}");
  json::Writer w;
  w.begin_object();
  // Writes the member named asr itself, so an object must already be open.
  write_service_status(w, ServiceStatus{p, true, false, true, false});
  w.end_object();
  EXPECT_EQ(w.take(),
            "{\"asr\":{\"pack\":{\"state\":\"installed\",\"done_bytes\":10,\"total_bytes\":10,"
            "\"percent\":100,\"resumable\":false,\"error\":null,\"name\":\"N\",\"license\":\"MIT\","
            "\"revision\":\"r1\"},\"enabled\":true,\"default_enabled\":false,\"active\":true,"
            "\"unusable\":false}}");
}

// ---- store ----

TEST(StoreRecords, ParseCreators) {
  // Objects may list their keys in any order and carry unknown ones, and id may be absent or null.
  // Arrays hold two or three values. A repeated key, a null or missing role, a numeric id, or text
  // after the list refuses the whole input, as does empty text.
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"[]", true},
      {" [ {\"role\":\"writer\",\"name\":\"A\"} ] ", true},
      {"[{\"name\":\"B\",\"role\":\"other\",\"id\":null,\"x\":[1,{}]}]", true},
      {"[[\"voice_actor\",\"C\"]]", true},
      {"[[\"voice_actor\",\"C\",\"id1\"]]", true},
      {"", false},
      {"null", false},
      {"{}", false},
      {"[{\"role\":\"a\",\"name\":\"A\",\"name\":\"B\"}]", false},
      {"[{\"name\":\"A\"}]", false},
      {"[[\"voice_actor\"]]", false},
      {"[[\"a\",\"b\",null,4]]", false},
      {"[{\"role\":\"a\",\"name\":\"A\",\"id\":5}]", false},
      {"[{\"role\":null,\"name\":\"A\"}]", false},
      {"[] x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_creators(c.text).ok(), c.ok) << c.text;
  auto one = parse_creators("[{\"role\":\"writer\",\"name\":\"A\"}]").value();
  // The id that was absent on input is written as null, so a stored list gains the key on its
  // first rewrite.
  EXPECT_EQ(write_creators(one), "[{\"role\":\"writer\",\"name\":\"A\",\"id\":null}]");
  // rfind with position 0 tests for a prefix, so whatever follows the field name in the message is
  // not pinned.
  EXPECT_EQ(parse_creators("[{\"name\":\"A\"}]").error().message.rfind("missing field `role`", 0),
            0u);
}

TEST(StoreRecords, DlsiteStatusKeys) {
  DlsiteStatus s;
  s.done = 1;
  s.total = 3;
  // Names of several words are in camel case here, such as notFound and nextAtMs, unlike the snake
  // case of the neighbouring records. Unset times and errors are null.
  EXPECT_EQ(write_dlsite_status(s),
            "{\"state\":\"idle\",\"done\":1,\"total\":3,\"fetched\":0,\"notFound\":0,\"failed\":0,"
            "\"nextAtMs\":null,\"blockedUntilMs\":null,\"lastError\":null}");
}

// ---- interface payloads ----

TEST(InterfacePayloads, LibraryProgressAndAssets) {
  // A default record reports idle with zero counts; queued_roots is an empty array, while notice,
  // intake and the errors are null.
  EXPECT_EQ(write_library_progress(LibraryProgress{}),
            "{\"sequence\":0,\"generation\":0,\"status\":\"idle\",\"root_id\":null,"
            "\"discovered\":0,\"indexed\":0,\"pending\":0,\"queued_roots\":[],\"notice\":null,"
            "\"intake\":null,\"skipped\":0,\"error\":null,\"analysis_error\":null,\"probed\":0,"
            "\"probe_total\":0}");
  json::Writer w;
  // The array lets one writer hold both values: the empty optional becomes null and the set one
  // becomes an object.
  w.begin_array();
  json::write(w, std::optional<PlaybackAsset>());
  json::write(w, std::optional<PlaybackAsset>(
                     PlaybackAsset{"media://localhost/t", "t", "audio/mpeg", "audio", {}}));
  w.end_array();
  EXPECT_EQ(w.take(),
            "[null,{\"url\":\"media://localhost/t\",\"token\":\"t\",\"mime\":\"audio/mpeg\","
            "\"kind\":\"audio\",\"playback_note\":null}]");
}

TEST(InterfacePayloads, StoredPayloadsReadBack) {
  // Given by position in key order: 10 columns, 5 rows, cells of 160 by 90, 48 images and a step
  // of 2500 ms. The 50 cells need not all be used.
  SpriteMeta meta{10, 5, 160, 90, 48, 2500};
  json::Writer w;
  write_sprite_meta(w, meta);
  std::string text = w.take();
  EXPECT_EQ(parse_sprite_meta(text).value(), meta);
  // Five of the six numbers are present, and the missing one is reported instead of being taken as
  // 0.
  EXPECT_EQ(parse_sprite_meta("{\"columns\":1,\"rows\":1,\"cell_width\":1,\"cell_height\":1,"
                              "\"count\":1}")
                .error()
                .message,
            "missing field `step_ms`");

  // A peak that is not finite is stored as 0.0, so the cache reads it back.
  WaveformInfo wave{{0.5f, std::numeric_limits<float>::quiet_NaN(), 1.0f}, 900};
  json::Writer ww;
  write_waveform(ww, wave);
  std::string stored = ww.take();
  EXPECT_EQ(stored, "{\"peaks\":[0.5,0.0,1.0],\"duration_ms\":900}");
  auto back = parse_waveform(stored);
  ASSERT_TRUE(back.ok()) << back.error().to_string();
  // Compares just the count: the NaN came back as 0.0, and NaN is not equal to itself, so
  // comparing whole records would fail.
  EXPECT_EQ(back->peaks.size(), 3u);

  json::Writer ws;
  write_skipped(ws, {});
  EXPECT_EQ(ws.take(), "[]");
  // The first element is read straight from the temporary result, within the one expression that
  // keeps it alive.
  EXPECT_EQ(parse_skipped("[{\"work_id\":1,\"title\":\"t\",\"reason\":\"NO_FILES\"}]").value()[0],
            (Skipped{1, "t", "NO_FILES"}));
  // A repeated work_id is refused even though both values are valid.
  EXPECT_FALSE(
      parse_skipped("[{\"work_id\":1,\"work_id\":2,\"title\":\"t\",\"reason\":\"x\"}]").ok());
}

// ---- exchange ----

TEST(ExchangeRecords, ReadDefaultsAndWriteRules) {
  // Four accepted shapes in one list: an object with one key, an empty object, an array with just
  // the first two values, and an object with an unknown key.
  json::Reader r("[{\"seconds\":12},{},[\"t\",1.5],{\"title\":\"x\",\"extra\":[1]}]");
  std::vector<MarkerJson> markers;
  ASSERT_TRUE(read_markers(r, markers).ok());
  ASSERT_EQ(markers.size(), 4u);
  EXPECT_EQ(markers[0].seconds, 12.0);
  // Every marker key has a default, so an empty object equals a default marker.
  EXPECT_EQ(markers[1], MarkerJson{});
  EXPECT_EQ(markers[2].title, "t");
  // A marker takes up to five values in array form; the 5 at the end is a sixth.
  json::Reader six("[[\"t\",1,null,null,[],5]]");
  EXPECT_FALSE(read_markers(six, markers).ok());
  // A key that may be absent does not have to accept null, and type does not.
  json::Reader null_type("[{\"type\":null}]");
  std::vector<FingerprintJson> prints;
  EXPECT_FALSE(read_fingerprints(null_type, prints).ok());

  json::Writer w({.pretty = true});
  w.begin_object();
  // The title and seconds are written, while the unset value, the empty string and the empty list
  // are all left out. An empty string is therefore treated like an unset one, and 12.0 keeps its
  // decimal.
  write_markers_member(w, {MarkerJson{"m", 12.0, std::nullopt, std::string(), {}}});
  // An empty fingerprint list adds no member at all, so the object below ends after markers.
  write_fingerprints_member(w, {});
  w.end_object();
  EXPECT_EQ(w.take(),
            "{\n  \"markers\": [\n    {\n      \"title\": \"m\",\n      \"seconds\": 12.0\n    }\n"
            "  ]\n}");
}

// ---- LAN ----

TEST(LanRecords, NowPlayingReader) {
  // A negative mediaId is accepted, the unknown cover key is skipped, and the lines may mix
  // objects and arrays in one list.
  auto ok = parse_now_playing(
      parse("{\"mediaId\":-1,\"title\":\"t\",\"durationMs\":5,\"cover\":\"x\",\"lines\":"
            "[{\"startMs\":0,\"endMs\":1,\"jp\":\"あ\"},[2,3,\"い\",null]]}"));
  ASSERT_TRUE(ok.ok()) << ok.error().to_string();
  EXPECT_EQ(ok->lines.size(), 2u);
  // The first line has no translation key, which reads as an unset value.
  EXPECT_FALSE(ok->lines[0].translation.has_value());
  // In order: a negative duration, a fractional one, a line without jp, an array one value short
  // and an array one value too long.
  const char* bad[] = {
      "{\"mediaId\":1,\"title\":\"t\",\"durationMs\":-1,\"lines\":[]}",
      "{\"mediaId\":1,\"title\":\"t\",\"durationMs\":1.5,\"lines\":[]}",
      "{\"mediaId\":1,\"title\":\"t\",\"durationMs\":1,\"lines\":[{\"startMs\":0,\"endMs\":1}]}",
      "[1,\"t\",2]",
      "[1,\"t\",2,[],5]",
  };
  for (const char* text : bad) EXPECT_FALSE(parse_now_playing(parse(text)).ok()) << text;
  EXPECT_EQ(parse_now_playing(parse("[1,\"t\",2]")).error().message,
            "invalid length 3, expected struct NowPlayingInput with 4 elements");
  json::Writer w;
  json::write(w, LanInfo{"192.0.2.5", 8080, "http://192.0.2.5:8080/#tok", "tok"});
  EXPECT_EQ(w.take(),
            "{\"ip\":\"192.0.2.5\",\"port\":8080,\"url\":\"http://192.0.2.5:8080/#tok\","
            "\"token\":\"tok\"}");
}

// ---- pace ----

TEST(PaceRecords, WordsAndPresets) {
  EXPECT_EQ(parse_selection_kind(parse("\"folder\"")).value(), PaceTarget::Folder);
  // A kind may also be an object with the word as its key, provided the value is null; the 1 two
  // checks below is refused.
  EXPECT_EQ(parse_selection_kind(parse("{\"all\":null}")).value(), PaceTarget::All);
  // The words are matched by exact letter case.
  EXPECT_FALSE(parse_selection_kind(parse("\"Folder\"")).ok());
  EXPECT_FALSE(parse_selection_kind(parse("{\"all\":1}")).ok());
  // The message lists the accepted words in a fixed order, which is part of the expected text.
  EXPECT_EQ(parse_selection_kind(parse("\"none\"")).error().message,
            "unknown variant `none`, expected one of `selected`, `folder`, `all`");
  json::Writer w;
  w.begin_object();
  write_speed_mode(w, "speed", PaceMode::Max);
  write_presets_field(w, translation_presets());
  write_preset_instruction_field(w, preset_instruction());
  w.end_object();
  std::string text = w.take();
  // Pins the start of the text, enough to fix the key order and the first preset; the remaining
  // presets are not compared here.
  EXPECT_EQ(text.rfind("{\"speed\":\"max\",\"presets\":[{\"id\":\"ollama\"", 0), 0u);
  const auto& presets = translation_presets();
  // Stops the test on a different count, since the lines below index the first and the fourth
  // entry. Their positions matter: the first is flagged local and the fourth is not.
  ASSERT_EQ(presets.size(), 4u);
  EXPECT_TRUE(presets[0].local && !presets[0].anthropic);
  EXPECT_TRUE(presets[3].anthropic && !presets[3].local);
  // Counts bytes, so an edit that changes the length of the instruction shows up here.
  EXPECT_EQ(preset_instruction().size(), 378u);
}

// ---- filter and cursor ----

TEST(MediaFilter, DefaultBytesAndDigest) {
  const std::string expected =
      "{\"semantic_ids\":null,\"query\":\"\",\"root_id\":null,\"kind\":null,\"tag_id\":null,"
      "\"favorite\":false,\"needs_review\":false,\"subtitle_ready\":false,\"duplicates\":false,"
      "\"person_id\":null,\"circle_id\":null,\"shelf_id\":null,\"missing\":null,"
      "\"person_role\":null,\"work_type\":null,\"all_ages_only\":null,\"sort\":null}";
  MediaFilter f = read_media_filter(parse("{}")).value();
  EXPECT_EQ(write_media_filter(f), expected);
  // The digest is the BLAKE3 hash of exactly the written bytes. Reordering keys, adding one or
  // changing a default therefore changes the digest of every filter, including those held in
  // cursors.
  EXPECT_EQ(media_filter_digest(f), b3sum_of(expected));
  // An unknown key such as limit leaves the filter, and so its digest, unchanged.
  EXPECT_EQ(read_media_filter(parse("{\"limit\":5}")).value(), f);

  // An empty id list is not the same as no list: it is written as [] instead of null, which gives
  // a different digest.
  MediaFilter empty_ids = read_media_filter(parse("{\"semantic_ids\":[]}")).value();
  ASSERT_TRUE(empty_ids.semantic_ids.has_value());
  EXPECT_NE(media_filter_digest(empty_ids), media_filter_digest(f));
  EXPECT_NE(write_media_filter(empty_ids).find("\"semantic_ids\":[]"), std::string::npos);
}

TEST(MediaFilter, ReaderRefusals) {
  // query and favorite may be left out but not set to null, while root_id further down accepts
  // null as unset.
  EXPECT_FALSE(read_media_filter(parse("{\"query\":null}")).ok());
  EXPECT_FALSE(read_media_filter(parse("{\"favorite\":null}")).ok());
  EXPECT_FALSE(read_media_filter(parse("{\"root_id\":1.5}")).ok());
  // 1e2 is a whole number in value, but the exponent form is not taken as an integer.
  EXPECT_FALSE(read_media_filter(parse("{\"root_id\":1e2}")).ok());
  // This is 2 to the power 63, one more than a signed 64-bit integer can hold.
  EXPECT_FALSE(read_media_filter(parse("{\"root_id\":9223372036854775808}")).ok());
  EXPECT_FALSE(read_media_filter(parse("{\"root_id\":\"1\"}")).ok());
  EXPECT_FALSE(read_media_filter(parse("{\"root_id\":null}")).value().root_id.has_value());
  // Zero is kept as a set value and is not confused with an absent shelf.
  EXPECT_EQ(read_media_filter(parse("{\"shelf_id\":0}")).value().shelf_id, 0);
  EXPECT_EQ(read_media_filter(parse("[null,\"q\",null]")).error().message,
            "invalid length 3, expected struct MediaFilter with 17 elements");
  // An array may stop early: five values are accepted although the record has seventeen, while the
  // three above are too few. The third value lands in root_id.
  auto five = read_media_filter(parse("[null,\"q\",3,null,null]"));
  ASSERT_TRUE(five.ok()) << five.error().to_string();
  EXPECT_EQ(five->root_id, 3);
  // One value more than the seventeen fields, so the array is refused even though the first
  // seventeen fit.
  std::string eighteen =
      "[null,\"q\",null,null,null,false,false,false,false,null,null,null,null,null,null,"
      "null,null,1]";
  EXPECT_FALSE(read_media_filter(parse(eighteen)).ok());
}

TEST(Cursor, ReadWrite) {
  // Given by position in the order of the written keys, from created_ms to filter_digest.
  Cursor c{1700, 5, "next", 50, 1800, 9, std::string(64, 'a')};
  std::string text = write_cursor(c);
  EXPECT_EQ(text,
            "{\"created_ms\":1700,\"id\":5,\"direction\":\"next\",\"index\":50,"
            "\"upper_created_ms\":1800,\"upper_id\":9,\"filter_digest\":\"" +
                std::string(64, 'a') + "\"}");
  EXPECT_EQ(parse_cursor(parse(text)).value(), c);
  EXPECT_EQ(parse_cursor(parse("{\"created_ms\":1,\"id\":1,\"direction\":\"next\",\"index\":0,"
                               "\"upper_created_ms\":1,\"upper_id\":1}"))
                .error()
                .message,
            "missing field `filter_digest`");
  // Aimed at the index, which does not accept -1.
  EXPECT_FALSE(parse_cursor(parse("{\"created_ms\":1,\"id\":1,\"direction\":\"next\",\"index\":-1,"
                                  "\"upper_created_ms\":1,\"upper_id\":1,\"filter_digest\":\"\"}"))
                   .ok());
  json::Writer w;
  w.begin_object();
  // An absent cursor still writes its key, with null as the value.
  write_cursor_field(w, "next_cursor", std::nullopt);
  // The snapshot is given the same cursor and opens with the same created_ms key.
  write_snapshot_field(w, c);
  w.end_object();
  EXPECT_EQ(w.take().rfind("{\"next_cursor\":null,\"snapshot\":{\"created_ms\":1700", 0), 0u);
}

// ---- rows ----

TEST(BrowseRows, MediaRowNullsAndTitleCut) {
  MediaRow row;
  row.id = 7;
  row.kind = "audio";
  // 511 ASCII characters and then two 3-byte characters: the cut keeps 512
  // characters and never splits the second one.
  row.title = std::string(511, 'a') + "あい";
  json::Writer w;
  write_media_rows(w, {row});
  std::string text = w.take();
  // The closing quote in the pattern proves the cut: the title ends after character 512, which
  // takes 514 bytes, and the 513th is gone.
  EXPECT_NE(text.find("\"title\":\"" + std::string(511, 'a') + "あ\""), std::string::npos);
  // Pins the tail of the row up to its closing brace, where unset numbers are null but play_count
  // and subtitle_offset_ms are 0.
  EXPECT_NE(text.find("\"work_id\":null,\"duration_ms\":null,\"track_number\":null,"
                      "\"disc_number\":null,\"tags\":[],\"duplicate\":null,"
                      "\"duplicate_group\":null,\"has_sprite\":false,\"play_count\":0,"
                      "\"resume_ms\":null,\"subtitle_offset_ms\":0}"),
            std::string::npos);
  // The accented letter takes two bytes, so the two characters kept are three bytes long; counting
  // bytes would have split it.
  EXPECT_EQ(cut_chars("héllo", 2), "hé");
  EXPECT_EQ(cut_chars("", 2), "");
}

TEST(BrowseRows, WorkRowsNameCountsTranslations) {
  WorkRow work;
  work.id = 1;
  work.title = "T";
  work.dlsite_state = "not_found";
  json::Writer w;
  w.begin_object();
  // The caller chooses the member name, here items.
  write_work_row(w, "items", {work});
  write_tags_field(w, {});
  // The languages are given as zh-hant, en, ko and come out as en, ko, zh-hant, so the written
  // order does not depend on the order given.
  write_translations_field(w, {{"zh-hant", "b"}, {"en", "a"}, {"ko", "c"}});
  w.end_object();
  EXPECT_EQ(w.take(),
            "{\"items\":[{\"id\":1,\"title\":\"T\",\"rj_code\":null,\"circle\":null,"
            "\"cover_id\":null,\"track_count\":0,\"subtitle_ready\":0,\"subtitle_wanted\":0,"
            "\"ai_status\":\"NONE\",\"voice_actors\":null,\"original_title\":null,"
            "\"release_date\":null,\"age_category\":null,\"dlsite_code\":null,"
            "\"dlsite_state\":\"not_found\",\"metadata_missing\":false,\"work_type\":null,"
            "\"work_type_label\":null}],\"tags\":[],"
            "\"translations\":{\"en\":\"a\",\"ko\":\"c\",\"zh-hant\":\"b\"}}");
  json::Writer n;
  // With no rows the writer still produces a complete empty array as the whole value, without a
  // surrounding object.
  write_name_count_rows(n, {});
  EXPECT_EQ(n.take(), "[]");
}

}  // namespace
}  // namespace corvale::records
