// Attaching the user's own subtitle file: the name keys and the language,
// what counts as a subtitle file, the track reads and the track match, the
// alignment of cues to spans, the file limits, and the one write that
// replaces the track's own lines.
#include "studio/own_subtitle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "studio_fixture.h"
#include "support/writer_sql.h"

namespace corvale::studio {
namespace {

using testing::StudioCatalogue;
using testing::await_value;
using testing::code_of;

// Binary mode keeps the bytes exactly as given, which the size-limit and broken-encoding cases
// rely on. Opening truncates, so writing the same name twice replaces the first content. The
// stream closes on return, so the file is complete before the caller uses it.
void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// One SubRip cue a (start ms, text) pair, each lasting 500 ms.
std::string srt(const std::vector<std::pair<int64_t, std::string>>& cues) {
  std::string out;
  // Cue numbers start at 1, as the counter is raised before it is printed.
  int n = 0;
  // Minutes and seconds wrap at 60 and hours do not: 5100 gives 00:00:05,100 and 60000 gives
  // 00:01:00,000. The casts match %lld whatever type int64_t is on the platform.
  auto stamp = [](int64_t ms) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld,%03lld", static_cast<long long>(ms / 3600000),
                  static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60),
                  static_cast<long long>(ms % 1000));
    return std::string(buf);
  };
  for (const auto& [start, text] : cues)
    out += std::to_string(++n) + "\n" + stamp(start) + " --> " + stamp(start + 500) + "\n" + text +
           "\n\n";
  return out;
}

// The first key is the lower-cased name without extension and language tag. A second key follows
// when a prefix of one to three digits and '_' can be dropped.
TEST(SubtitleFileKeys, NameKeysAndLanguage) {
  struct Case {
    std::string path;
    std::vector<std::string> keys;
    std::optional<std::string> language;
  };
  // Traced for /in/01_Opening.en.srt: the extension goes, then the known tag en, which leaves
  // 01_opening, and without the number prefix opening. An unknown tag stays in the key, as in
  // voice.ja. A tag may be an alias: kor is reported as ko and cht as zh-hant. In 007_Bond_2 only
  // the leading number is dropped.
  const std::vector<Case> cases = {
      {"/in/Track 01.ko.srt", {"track 01"}, "ko"},
      {"/in/01_Opening.en.srt", {"01_opening", "opening"}, "en"},
      {"voice.ja.srt", {"voice.ja"}, std::nullopt},  // ja is no known tag
      {"Story.cht.vtt", {"story"}, "zh-hant"},
      {"a.b.kor.lrc", {"a.b"}, "ko"},                 // only the last dot is tried
      {"1234_x.srt", {"1234_x"}, std::nullopt},       // four digits are no track number
      {"01_.srt", {"01_"}, std::nullopt},             // nothing after the '_'
      {"a1_x.srt", {"a1_x"}, std::nullopt},
      {"007_Bond_2.srt", {"007_bond_2", "bond_2"}, std::nullopt},
      {"ÄRGER.EN.srt", {"ärger"}, "en"},  // lower-cased before the tag is read
      {".srt", {".srt"}, std::nullopt},              // the leading dot is no extension
      {"noext", {"noext"}, std::nullopt},
      {"/in/", {"in"}, std::nullopt},
      {"/", {""}, std::nullopt},
      {"/in/..", {""}, std::nullopt},
  };
  for (const Case& c : cases) {
    // Keys and language are compared separately, each with the path in the message, so a failure
    // names its row.
    const SubtitleFileKeys got = subtitle_file_keys(c.path);
    EXPECT_EQ(got.keys, c.keys) << c.path;
    EXPECT_EQ(got.language, c.language) << c.path;
  }
}

// The check looks at both the name and what is on disk: the extension in any letter case, and a
// plain file as the last path component.
TEST(IsSubtitleFile, ExistingPlainFilesWithASubtitleExtension) {
  corvale::testing::TempDir dir;
  const std::string d = dir.path();
  for (const char* name : {"A.SRT", "b.vtt", "c.Lrc", ".srt", "d.txt", "e.", "f.srt.bak"})
    write_file(d + "/" + name, "x");
  // A folder with a subtitle extension, to show that the name alone is not enough.
  std::filesystem::create_directory(d + "/x.srt");
  // The link points at a file that is itself accepted, so its refusal can come only from the link.
  std::filesystem::create_symlink(d + "/A.SRT", d + "/link.srt");
  std::filesystem::create_directory(d + "/real");
  write_file(d + "/real/in.srt", "x");
  std::filesystem::create_directory_symlink(d + "/real", d + "/through");

  const std::vector<std::pair<std::string, bool>> cases = {
      {"A.SRT", true},    {"b.vtt", true},     {"c.Lrc", true},
      {".srt", false},    {"d.txt", false},    {"e.", false},
      {"f.srt.bak", false}, {"x.srt", false},  {"link.srt", false},
      {"gone.srt", false}, {"through/in.srt", true},  // a link among the folders is fine
  };
  // No gone.srt is created above, so that row covers a path that does not exist.
  for (const auto& [name, expected] : cases)
    EXPECT_EQ(is_subtitle_file(d + "/" + name), expected) << name;
}

// The tag wins only by being equal to an offered language. Otherwise the first offered one is
// taken, and it must be well formed.
TEST(ChooseLanguage, TheFilesTagWhenOfferedElseTheFirstOffered) {
  struct Case {
    std::optional<std::string> tag;
    std::vector<std::string> languages;
    std::string expected;  // a language, or the refusal's code
  };
  // A matching tag is found past a malformed first entry, so "ko" with {"", "ko"} gives ko.
  // Without a tag the same list is refused, because the search does not move on to the second
  // entry. The length cases put one and nine characters outside the range and two and eight
  // inside, while a capital letter or a space also refuses.
  const std::vector<Case> cases = {
      {"ko", {"en", "ko"}, "ko"},
      {"ko", {"en"}, "en"},  // a tag the caller did not offer is never used
      {std::nullopt, {"ja", "ko"}, "ja"},
      {"zh-hant", {"zh-hant"}, "zh-hant"},
      {"ko", {}, "SUBTITLE_LANGUAGE"},
      {std::nullopt, {"zh-Hant"}, "SUBTITLE_LANGUAGE"},
      {std::nullopt, {""}, "SUBTITLE_LANGUAGE"},
      {"ko", {"", "ko"}, "ko"},
      {std::nullopt, {"", "ko"}, "SUBTITLE_LANGUAGE"},
      {std::nullopt, {"k"}, "SUBTITLE_LANGUAGE"},
      {std::nullopt, {"abcdefghi"}, "SUBTITLE_LANGUAGE"},
      {std::nullopt, {"abcdefgh"}, "abcdefgh"},
      {std::nullopt, {"e n"}, "SUBTITLE_LANGUAGE"},
  };
  for (const Case& c : cases) {
    // Success and refusal are folded into one string so one table covers both. They cannot be
    // confused: the refusal code has 17 characters, and a language of nine is already refused.
    auto got = choose_language(c.tag, c.languages);
    EXPECT_EQ(got ? *got : code_of(got.error()), c.expected)
        << (c.tag ? *c.tag : "-") << " " << c.languages.size();
  }
}

// A match needs exactly one track across all keys. Two different tracks are an ambiguity even when
// each is hit by a different key.
TEST(MatchOwnTrack, KeysAgainstTheFileNameAndTheTitle) {
  // Each row is the media id, the title and the file name. Titles and file names overlap on
  // purpose, so one subtitle name can reach two rows.
  const std::vector<OwnTrackRow> tracks = {
      {1, "Prologue", "01_opening.mp3"},
      {2, "Opening", "other.mp3"},
      {3, "Track 01", "t.flac"},
      {4, "x", "voice.ja.wav"},
      {5, "voice", "v.wav"},
      {6, "Ending: Part?", "e.mp3"},
  };
  // The name goes through subtitle_file_keys first, so these cases cover the two steps as they
  // work together. The result is the media id as text, or the refusal's code.
  auto match = [&](const std::string& file) {
    auto got = match_own_track(tracks, subtitle_file_keys(file).keys);
    return got ? std::to_string(*got) : code_of(got.error());
  };
  // The keys are 01_opening and opening. The first equals the file name of track 1 without its
  // extension, the second the title of track 2 in lower case.
  EXPECT_EQ(match("01_Opening.srt"), "SUBTITLE_AMBIGUOUS");  // key A of 1, key B of 2
  EXPECT_EQ(match("01_opening.ko.srt"), "SUBTITLE_AMBIGUOUS");
  EXPECT_EQ(match("Track 01.ko.srt"), "3");
  EXPECT_EQ(match("voice.ja.srt"), "4");  // voice.ja, not voice
  EXPECT_EQ(match("VOICE.srt"), "5");
  // The ':' and '?' of the title "Ending: Part?" cannot be expected in a file name, so the title
  // is compared in the form "ending part".
  EXPECT_EQ(match("ending part.srt"), "6");  // the title made file-safe
  EXPECT_EQ(match("nothing.srt"), "SUBTITLE_NO_TRACK");
  // With one of the two rivals present, the same keys find it. Track 1 is reached by the full key
  // and track 2 by the one without the number, so the refusal above came from having both.
  EXPECT_EQ(match_own_track({tracks[0]}, subtitle_file_keys("01_Opening.srt").keys).value(), 1);
  EXPECT_EQ(match_own_track({tracks[1]}, subtitle_file_keys("01_Opening.srt").keys).value(), 2);
}

// Two items qualify, and the other four each break one condition: the kind, the file's state
// (twice) or being the primary file.
TEST(OwnTrack, ListsAudioAndVideoItemsWithAPresentPrimaryFile) {
  StudioCatalogue c;
  // An empty catalogue is a success with no rows, not an error.
  EXPECT_TRUE(await_value(own_track(c.storage)).value().empty());
  const int64_t w = c.work("W");
  const auto audio = c.track(w, "a");
  const auto video = c.track(w, "v", std::nullopt, std::nullopt, "video");
  c.track(w, "i", std::nullopt, std::nullopt, "image");
  c.track(w, "m", std::nullopt, std::nullopt, "audio", "missing");
  c.track(w, "u", std::nullopt, std::nullopt, "audio", "unreadable");
  c.track(w, "s", std::nullopt, std::nullopt, "audio", "present", /*primary=*/false);
  // The name is changed for one item, so the expected row shows that the file's display name is
  // what the list carries.
  c.exec("UPDATE file_entry SET display_name='A.mp3' WHERE id=" + std::to_string(audio.file));

  std::vector<OwnTrackRow> rows = await_value(own_track(c.storage)).value();
  // The rows are sorted here so that the comparison does not depend on the order of the query.
  std::sort(rows.begin(), rows.end(),
            [](const OwnTrackRow& a, const OwnTrackRow& b) { return a.media_id < b.media_id; });
  EXPECT_EQ(rows, (std::vector<OwnTrackRow>{{audio.media, "a", "A.mp3"},
                                            {video.media, "v", "f" + std::to_string(video.media)}}));
}

// Spans of all current speech runs of the file are merged into one list, ordered by start time and
// then by id.
TEST(OwnSubtitleTarget, TitleAndCurrentSpansByStartThenId) {
  StudioCatalogue c;
  const int64_t w = c.work("W");
  const auto t = c.track(w, "Title");
  const int64_t r1 = c.run(t.file);
  const int64_t r2 = c.run(t.file, "asr/chunk-000001");
  // The later start is inserted first, so insertion order would give a wrong result.
  const int64_t a = c.span(r1, 3000);
  const int64_t b = c.span(r2, 1000);
  const int64_t d = c.span(r1, 1000);  // same start as b, later id
  // This span and the next three must stay out: one is acoustic, one has no start, one belongs to
  // an inactive run and one to a run of another stage. Three of them would sort to the front if
  // they were let in.
  c.span(r1, 500, "m", "acoustic");
  c.span(r1, std::nullopt);
  c.span(c.run(t.file, "asr/chunk-000002", /*active=*/false), 0);
  c.span(c.run(t.file, "vad/whole"), 0);

  EXPECT_EQ(await_value(own_subtitle_target(c.storage, t.media)).value(),
            (OwnSubtitleTarget{"Title", {{b, 1000}, {d, 1000}, {a, 3000}}}));

  // A new revision without its runs yet: the title, no spans.
  c.exec("UPDATE file_entry SET revision=2 WHERE id=" + std::to_string(t.file));
  // A known track without current spans is still a success. The caller can therefore tell an
  // untranscribed track from an unknown id, which is the error checked next.
  EXPECT_EQ(await_value(own_subtitle_target(c.storage, t.media)).value(),
            (OwnSubtitleTarget{"Title", {}}));

  auto unknown = await_value(own_subtitle_target(c.storage, 987654));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(code_of(unknown.error()), "SUBTITLE_NO_TRACK");
}

// Each cue goes to one span, and cues on the same span are joined with a newline in cue order.
TEST(AlignOwnCues, NearestStartWithinReachTiesToTheEarlierSpan) {
  // Spans 12 and 13 share a start, so distance alone cannot choose between them.
  const std::vector<SpanStart> spans = {{10, 0}, {11, 4000}, {12, 10000}, {13, 10000}};
  auto cue = [](int64_t start, std::string text) {
    audio::Cue c;
    c.start_ms = static_cast<uint64_t>(start);
    c.end_ms = c.start_ms + 500;
    c.text = std::move(text);
    return c;
  };
  // The cue at 1999 ms is 1999 from span 10 and 2001 from span 11. The one at 2000 ms is equally
  // far from both and goes to the earlier. The one at 6000 ms is exactly 2000 from span 11, which
  // still counts. The spaces around "second", the wide one included, are trimmed.
  const AlignedCues got = align_own_cues(
      {cue(0, "first"), cue(1999, "\u3000second "), cue(2000, "half"), cue(6000, "reach"),
       cue(6001, "far"), cue(10000, "tie"), cue(20000, "after")},
      spans);
  // Span 13 is absent from the map: a span without a cue gets no empty line.
  EXPECT_EQ(got.lines, (std::map<int64_t, std::string>{
                           {10, "first\nsecond\nhalf"}, {11, "reach"}, {12, "tie"}}));
  EXPECT_EQ(got.unmatched, 2u);  // 6001 ms is 2001 ms from the nearest start; 20000 is far

  // With no spans at all, each cue counts as unmatched.
  const AlignedCues none = align_own_cues({cue(0, "x")}, {});
  EXPECT_TRUE(none.lines.empty());
  EXPECT_EQ(none.unmatched, 1u);
}

TEST(ReadOwnSubtitleFile, SizeLimitLossyDecodingAndRefusals) {
  corvale::testing::TempDir dir;
  const std::string d = dir.path();
  const std::string cue = srt({{0, "hello"}});
  // Newlines fill the file to exactly the limit. They add no cues, so the content still parses as
  // one.
  write_file(d + "/limit.srt", cue + std::string(kOwnSubtitleFileLimit - cue.size(), '\n'));
  write_file(d + "/over.srt", cue + std::string(kOwnSubtitleFileLimit - cue.size() + 1, '\n'));
  // The text starts with bytes that are not valid UTF-8, followed by plain ASCII that has to
  // survive the decoding.
  write_file(d + "/sjis.srt", srt({{0, "\x82\xb1\x82\xf1 ok"}}));
  write_file(d + "/empty.srt", "not a subtitle\n");
  // The content is a good cue, so the refusal has to come from the extension. The link below
  // likewise points at a readable file.
  write_file(d + "/cues.txt", cue);
  std::filesystem::create_symlink(d + "/sjis.srt", d + "/link.srt");

  auto limit = read_own_subtitle_file(d + "/limit.srt");
  // The message after << is evaluated only when the assertion fails, so error() is not touched on
  // success.
  ASSERT_TRUE(limit) << code_of(limit.error());
  EXPECT_EQ(limit->size(), 1u);
  auto sjis = read_own_subtitle_file(d + "/sjis.srt");
  ASSERT_TRUE(sjis);
  ASSERT_EQ(sjis->size(), 1u);
  // The undecodable bytes become the replacement character U+FFFD, and the file is still accepted.
  EXPECT_NE(sjis->front().text.find("\xEF\xBF\xBD"), std::string::npos) << sjis->front().text;
  EXPECT_NE(sjis->front().text.find(" ok"), std::string::npos);

  // The empty name makes the path of the folder itself. All six refusals share one code, whatever
  // the cause.
  for (const char* name : {"over.srt", "empty.srt", "cues.txt", "link.srt", "gone.srt", ""}) {
    auto got = read_own_subtitle_file(d + "/" + name);
    ASSERT_FALSE(got) << name;
    EXPECT_EQ(code_of(got.error()), "SUBTITLE_EMPTY") << name;
  }
}

// A library of tracks for whole attaches; the subtitle files live in the
// catalogue's temporary folder.
struct Library {
  // The initialisers below use one another, and members are initialised in declaration order: the
  // work needs the catalogue, the track needs the work, and the spans need the run. Reordering
  // them would read members that are not yet set.
  StudioCatalogue c;
  int64_t work = c.work("W");
  testing::Track track = c.track(work, "Track 01");
  int64_t run = c.run(track.file);
  // Starts 5000 ms apart leave a gap between neighbouring spans in which a cue is out of reach of
  // both, as the reach is 2000 ms.
  int64_t s0 = c.span(run, 0), s1 = c.span(run, 5000), s2 = c.span(run, 10000);
  testing::Track bare = c.track(work, "Bare");  // never transcribed

  // A name used twice overwrites the earlier file, so a test can change the content behind the
  // same track name.
  std::string file(const std::string& name, const std::string& bytes) {
    const std::string path = c.dir.path() + "/" + name;
    write_file(path, bytes);
    return path;
  }
  // Without a media id the track is looked up from the file name.
  Result<AttachedOwnSubtitle, storage::StorageError> attach(
      const std::string& path, std::vector<std::string> languages,
      std::optional<int64_t> media = std::nullopt) {
    return await_value(attach_own_subtitle(c.storage, media, path, std::move(languages), c.clock));
  }
  // Gives the JSON of a success or the code of a refusal, so either can be compared with one
  // string.
  std::string outcome(const std::string& path, std::vector<std::string> languages,
                      std::optional<int64_t> media = std::nullopt) {
    auto got = attach(path, std::move(languages), media);
    if (!got) return code_of(got.error());
    return json::to_json(*got);
  }
  // The condition is pasted into the SQL as it stands; "1" counts the whole table.
  int64_t rows(const std::string& where) {
    return c.value("SELECT count(*) FROM transcript_translation WHERE " + where);
  }
  // Reads the line of revision own alone, so a machine line on the same span cannot satisfy a
  // test.
  std::string text_of(int64_t span, const std::string& lang) {
    return corvale::testing::writer_query_text(
        c.storage, "SELECT text FROM transcript_translation WHERE model_revision='own' AND span_id=" +
                       std::to_string(span) + " AND target_lang='" + lang + "'");
  }
};

TEST(AttachOwnSubtitle, LanguageAndTrackFromTheFileName) {
  Library f;
  // The cue at 0 lands on s0 and the one at 5100 on s1, 100 ms away. The one at 60000 is 50000
  // from s2 and stays unmatched.
  const std::string path = f.file("Track 01.ko.srt", srt({{0, "a"}, {5100, "b"}, {60000, "far"}}));
  const std::string media = std::to_string(f.track.media);
  EXPECT_EQ(f.outcome(path, {"en", "ko"}),
            "{\"media_id\":" + media +
                ",\"track\":\"Track 01\",\"language\":\"ko\",\"applied\":2,\"unmatched\":1}");
  // The file's tag ko is not offered here, so the same cues are stored as en.
  EXPECT_EQ(f.outcome(path, {"en"}),
            "{\"media_id\":" + media +
                ",\"track\":\"Track 01\",\"language\":\"en\",\"applied\":2,\"unmatched\":1}");
  // Two lines in each of two languages: the second attach left the first language's lines in
  // place. The time is the reading of the fixture's clock.
  EXPECT_EQ(f.rows("model_revision='own' AND created_ms=5000"), 4);
  EXPECT_EQ(f.text_of(f.s1, "ko"), "b");

  // The new title is what the key "story" of the next file name finds.
  f.c.exec("UPDATE media_item SET title='Story' WHERE id=" + std::to_string(f.track.media));
  const std::string cht = f.file("Story.cht.srt", srt({{0, "x"}}));
  EXPECT_EQ(f.attach(cht, {"zh-hant"}).value().language, "zh-hant");

  // Refusals before the write change nothing.
  const int64_t before = f.rows("1");
  // The title has changed, so the name of this file no longer finds a track. Getting the language
  // code shows that the language is settled before the track is looked up.
  for (const auto& [languages, code] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{}, "SUBTITLE_LANGUAGE"}, {{"zh-Hant"}, "SUBTITLE_LANGUAGE"}})
    EXPECT_EQ(f.outcome(path, languages), code);
  EXPECT_EQ(f.outcome(f.file("Unknown.srt", srt({{0, "x"}})), {"ko"}), "SUBTITLE_NO_TRACK");
  // The track is found by its title but has no spans to carry lines, which has its own code.
  EXPECT_EQ(f.outcome(f.file("Bare.srt", srt({{0, "x"}})), {"ko"}), "SUBTITLE_NO_TRANSCRIPT");
  EXPECT_EQ(f.rows("1"), before);
}

TEST(AttachOwnSubtitle, AGivenMediaIdIgnoresTheName) {
  Library f;
  const std::string path = f.file("Unrelated.srt", srt({{0, "x"}}));
  // The name matches no title, yet the attach succeeds because the id decides.
  EXPECT_EQ(f.attach(path, {"ko"}, f.track.media).value().applied, 1u);
  EXPECT_EQ(f.outcome(path, {"ko"}, 987654), "SUBTITLE_NO_TRACK");
  EXPECT_EQ(f.outcome(path, {"ko"}, f.bare.media), "SUBTITLE_NO_TRANSCRIPT");
  // The language is checked before the file: a missing file with no language.
  EXPECT_EQ(f.outcome(f.c.dir.path() + "/gone.srt", {}, f.track.media), "SUBTITLE_LANGUAGE");
  EXPECT_EQ(f.outcome(f.c.dir.path() + "/gone.srt", {"ko"}, f.track.media), "SUBTITLE_EMPTY");
}

TEST(AttachOwnSubtitle, ReplacesTheLanguagesOwnAndParkedLinesOnly) {
  Library f;
  // The rows on s0 and s2 differ in language and revision. Only the Korean ones of revision own
  // and own-off may be replaced.
  f.c.translation(f.s0, "ko", "own", "old");
  f.c.translation(f.s2, "ko", "own-off", "parked");
  f.c.translation(f.s2, "ko", "m1", "machine");
  f.c.translation(f.s2, "ko", "sidecar", "beside");
  f.c.translation(f.s2, "en", "own", "english");
  const int64_t stale = f.c.span(f.c.run(f.track.file, "asr/chunk-000009", false), 0);
  f.c.translation(stale, "ko", "own", "inactive");

  // No cue near a span: refused, and the earlier lines stay.
  const std::string far = f.file("Track 01.srt", srt({{30000, "x"}, {40000, "y"}}));
  EXPECT_EQ(f.outcome(far, {"ko"}), "SUBTITLE_EMPTY");
  // The three are the old line on s0, the parked one on s2 and the one on the inactive run. The
  // refusal came before any of them was deleted.
  EXPECT_EQ(f.rows("target_lang='ko' AND model_revision IN ('own','own-off')"), 3);

  // Both cues are nearest to s0: 900 ms is 900 from it and 4100 from s1. They form one line.
  const std::string near = f.file("Track 01.srt", srt({{0, "first"}, {900, "second"}}));
  const AttachedOwnSubtitle done = f.attach(near, {"ko"}).value();
  // One applied for two cues: applied counts lines written, while unmatched counts cues.
  EXPECT_EQ(done.applied, 1u);
  EXPECT_EQ(done.unmatched, 0u);
  EXPECT_EQ(f.text_of(f.s0, "ko"), "first\nsecond");
  // s2 got no line, yet its parked line is gone; other revisions, other
  // languages and spans that are not current stay.
  EXPECT_EQ(f.rows("target_lang='ko' AND model_revision IN ('own','own-off')"), 2);
  // The machine line, the sidecar line and the English one.
  EXPECT_EQ(f.rows("span_id=" + std::to_string(f.s2)), 3);
  EXPECT_EQ(f.rows("span_id=" + std::to_string(stale)), 1);
}

TEST(AttachOwnSubtitle, LongCueTextIsCutToTheOwnLineLimit) {
  Library f;
  std::string long_text;
  // Multi-byte characters tell a limit in characters from one in bytes: the text has 5000
  // characters and 15000 bytes.
  for (int i = 0; i < 5000; ++i) long_text += "\xED\x95\x9C";  // U+D55C, three bytes
  const std::string path = f.file("Track 01.srt", srt({{0, long_text}}));
  ASSERT_TRUE(f.attach(path, {"ko"}));
  // SQLite's length() counts characters of a text value, so 4000 here is 12000 bytes.
  EXPECT_EQ(f.c.value("SELECT length(text) FROM transcript_translation WHERE span_id=" +
                      std::to_string(f.s0)),
            4000);
}

}  // namespace
}  // namespace corvale::studio
