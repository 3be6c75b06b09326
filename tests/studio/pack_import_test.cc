// Importing subtitle packs: matching tracks to local files, placing cues
// on speech spans, writing subtitle files beside untranscribed audio, and
// what a failure leaves.
#include "studio/pack_import.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <random>
#include <filesystem>
#include <string>
#include <vector>

#include "records/pack_manifest.h"
#include "scan/path_blob.h"
#include "storage/awaited.h"
#include "storage/statement.h"
#include "studio/pack_fingerprint.h"
#include "studio/pack_reader.h"
#include "studio_fixture.h"
#include "support/files.h"
#include "support/zip_builder.h"

namespace corvale::studio::testing {
namespace {

// The import's failure as the tests compare it: a catalogue or pack
// failure's code, or the queue's refusal of a track.
std::string code_of(const PackImportError& e) {
  // get_if gives null when the error is not a refusal by the queue. The std::get below would throw
  // if the variant held anything but a StorageError by then.
  if (const auto* refused = std::get_if<SubtitlesRefused>(&e))
    return "queue refused " + std::to_string(refused->media_id);
  return testing::code_of(std::get<storage::StorageError>(e));
}

using corvale::testing::make_zip;
using corvale::testing::read_file;
using corvale::testing::sql_blob;
using corvale::testing::write_file;
using corvale::testing::ZipEntry;

// Each read of the wall clock is one millisecond later than the last.
class CountingClock final : public Clock {
 public:
  // Separate writes that each read the clock get separate created_ms values, which lets the batch
  // test count them. The first reading is 1001. The field is mutable because now_ms is const, and
  // atomic so that readings from several threads stay distinct.
  int64_t now_ms() const override { return ++ms_; }
  // Monotonic time stands still, so no elapsed time is seen through this clock.
  Monotonic monotonic() const override { return Monotonic(std::chrono::nanoseconds(0)); }

 private:
  mutable std::atomic<int64_t> ms_{1000};
};

// The end is set 500 ms after the start, which keeps the cue well formed when srt() writes it out.
audio::Cue cue(uint64_t start_ms, std::string text) {
  audio::Cue c;
  c.start_ms = start_ms;
  c.end_ms = start_ms + 500;
  c.text = std::move(text);
  return c;
}

std::string srt(const std::vector<audio::Cue>& cues) {
  std::string out;
  int n = 0;
  // Hours are not wrapped, minutes and seconds are: 9000 gives 00:00:09,000 and 2999000 gives
  // 00:49:59,000.
  auto stamp = [](uint64_t ms) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02llu:%02llu:%02llu,%03llu",
                  static_cast<unsigned long long>(ms / 3'600'000),
                  static_cast<unsigned long long>(ms / 60'000 % 60),
                  static_cast<unsigned long long>(ms / 1000 % 60),
                  static_cast<unsigned long long>(ms % 1000));
    return std::string(buf);
  };
  // Start and end both come from the cue. A blank line closes each one, and numbering begins at 1.
  for (const audio::Cue& c : cues)
    out += std::to_string(++n) + "\n" + stamp(c.start_ms) + " --> " + stamp(c.end_ms) + "\n" +
           c.text + "\n\n";
  return out;
}

// The library's files live under a real folder (root 2), so the import can
// hash them and write beside them.
class PackImportTest : public ::testing::Test {
 protected:
  PackImportTest() {
    // The folder must exist before file() writes into it.
    std::filesystem::create_directories(library());
    // The catalogue stores paths in encoded form, so the real folder is encoded the same way. The
    // import decodes it again to find the files on disk.
    const std::string blob = sql_blob(scan::encode_path_blob(library()));
    db.exec("INSERT INTO library_root(id,native_path,path_key,display_name) VALUES(2," + blob +
            "," + blob + ",'lib')");
    // The media items that file() inserts refer to this work, so it is created before any test
    // body runs.
    work = db.work("Work");
  }

  std::string library() const { return db.dir.path() + "/lib"; }
  std::string lib(const std::string& name) const { return library() + "/" + name; }

  // A media item with a present primary file `name` holding `body`.
  Track file(const std::string& name, const std::string& body, bool primary = true,
             const std::string& state = "present", int64_t root = 2) {
    // The bytes on disk and the byte_size below come from the same body. Candidates are selected
    // by size and then compared by hash, so the two must agree for a match. The file always goes
    // into lib(), even when the row names another root.
    write_file(lib(name), body);
    Track t;
    // The value returned by exec is used as the new row's id, which the file row then refers to.
    t.media = db.exec(
        "INSERT INTO media_item(work_id,kind,title,normalized_title,created_ms,updated_ms) "
        "VALUES(" +
        std::to_string(work) + ",'audio'," + sql_text(name) + "," + sql_text(name) + ",1,1)");
    const std::string rel = sql_blob(scan::encode_path_blob(name));
    t.file = db.exec(
        "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,byte_size,"
        "mtime_ns,is_primary,state) VALUES(" +
        std::to_string(t.media) + "," + std::to_string(root) + "," + rel + "," + rel + "," +
        sql_text(name) + "," + std::to_string(body.size()) + ",1," + (primary ? "1" : "0") + "," +
        sql_text(state) + ")");
    return t;
  }

  // Speech spans of `t` starting at each of `starts`.
  std::vector<int64_t> spans(const Track& t, const std::vector<int64_t>& starts) {
    // All spans of one call share a run, and the returned ids keep the order of the starts: ids[i]
    // belongs to starts[i].
    const int64_t run = db.run(t.file);
    std::vector<int64_t> ids;
    for (int64_t s : starts) ids.push_back(db.span(run, s));
    return ids;
  }

  // Size and hash are computed from the body, so a print matches a library file made from the same
  // body, whatever the two are called.
  static records::TrackPrint print(const std::string& name, const std::string& body,
                                   std::vector<std::string> subtitles,
                                   std::optional<std::string> source = std::nullopt) {
    records::TrackPrint t;
    t.file = name;
    t.byte_size = static_cast<int64_t>(body.size());
    t.head_blake3 = *head_blake3_hex_of(body);
    t.subtitles = std::move(subtitles);
    t.source_subtitle = std::move(source);
    return t;
  }

  static std::optional<std::string> head_blake3_hex_of(const std::string& body) {
    // The hash function takes a path, so the body goes through a temporary file. Using that same
    // function keeps the manifest's hashes in the form the import compares.
    corvale::testing::TempDir tmp;
    write_file(tmp / "x", body);
    auto hex = head_blake3_hex(tmp / "x");
    return hex.ok() ? std::optional<std::string>(*hex) : std::nullopt;
  }

  // A pack of `tracks` in language "en" with `entries` beside the manifest.
  std::string pack(const std::vector<records::TrackPrint>& tracks,
                   std::vector<ZipEntry> entries = {}) {
    records::PackManifest m;
    m.work_title = "Work";
    m.language = "en";
    m.rights = "own_work";
    m.tracks = tracks;
    // The manifest goes in after the given entries. Subtitle names listed in a track are not
    // checked here, so a test can name an entry that the pack lacks.
    entries.push_back({"manifest.json", records::write_pack_manifest(m)});
    // The counter gives each pack its own file name. Packs lie beside the library folder, not in
    // it.
    const std::string path = db.dir.path() + "/pack" + std::to_string(++packs_) + ".zip";
    make_zip(path, entries);
    return path;
  }

  Result<PackImportResult, PackImportError> import(const std::string& path) {
    return await_value(import_pack(path, db.storage, clock, recorder()));
  }

  RequestTrackSubtitles recorder() {
    // The captured pointer lives in the lambda object, not in the coroutine frame. The function
    // object must therefore stay alive until the coroutine has finished.
    return [this](int64_t media_id) -> asio::awaitable<Result<void, SubtitlesRefused>> {
      // The id is noted before the refusal is decided, so refused requests are recorded as well.
      requested.push_back(media_id);
      if (refuse_requests) co_return Err{SubtitlesRefused{media_id}};
      co_return Result<void, SubtitlesRefused>{};
    };
  }

  // "revision:text" of the span's rows in `lang`, by revision.
  std::vector<std::string> rows(int64_t span, const std::string& lang = "en") {
    // Ordering by revision makes the list comparable as a whole, for example own, own-off,
    // sidecar.
    auto read = storage::read_leased(db.storage, "test",
                                     [&](sqlite3* h) -> Result<std::vector<std::string>,
                                                               storage::StorageError> {
                                       auto st = TRY(storage::Statement::prepare(
                                           h,
                                           "SELECT model_revision||':'||text FROM "
                                           "transcript_translation WHERE span_id=?1 AND "
                                           "target_lang=?2 ORDER BY model_revision"));
                                       st.bind(1, span).bind(2, lang);
                                       return st.collect_rows(
                                           [](storage::Statement& r) { return r.text(0); });
                                     });
    // EXPECT is used because ASSERT cannot return from a function with a result. A failed read
    // marks the test as failed and gives an empty list.
    EXPECT_TRUE(read.ok());
    return read.ok() ? *read : std::vector<std::string>{};
  }

  StudioCatalogue db;
  int64_t work = 0;
  std::shared_ptr<const Clock> clock = std::make_shared<CountingClock>();
  std::vector<int64_t> requested;
  // When set, the recorder turns down each request, which stands for the queue refusing a track.
  bool refuse_requests = false;
  int packs_ = 0;
};

TEST_F(PackImportTest, EmptyAndUnmatchedPacks) {
  auto empty = import(pack({}));
  ASSERT_TRUE(empty.ok()) << code_of(empty.error());
  // A pack without tracks is a success that carries its title and language. The four numbers are
  // tracks, matched, lines and files written.
  EXPECT_EQ(*empty, (PackImportResult{"Work", "en", 0, 0, 0, 0, {}, {}}));

  file("empty.mp3", "");
  // Its size and hash equal those of empty.mp3, so it would match if files of size 0 were not
  // ruled out.
  records::TrackPrint no_file = print("gone.mp3", "", {"tracks/gone.en.srt"});
  auto none = import(pack({print("a.mp3", "aaaa", {}), no_file, print("b.mp3", "bb", {})}));
  ASSERT_TRUE(none.ok()) << code_of(none.error());
  EXPECT_EQ(none->tracks, 3u);
  EXPECT_EQ(none->matched, 0u) << "a track of size 0 never lands on an empty local file";
  // Unmatched tracks are reported in the order of the manifest.
  EXPECT_EQ(none->unmatched, (std::vector<std::string>{"a.mp3", "gone.mp3", "b.mp3"}));
  EXPECT_TRUE(requested.empty());
}

TEST_F(PackImportTest, CandidatesArePresentPrimaryFilesOfTheSizeWithDecodablePaths) {
  const Track good = file("good.mp3", "12345");
  // This file and the next two each miss one condition: being primary, being present, having five
  // bytes.
  file("other.mp3", "12345", /*primary=*/false);
  file("missing.mp3", "12345", true, "missing");
  file("small.mp3", "1234");
  // Three bytes are no whole number of UTF-16 units, so this root's path cannot be decoded. The
  // file below it meets the other conditions and is passed over without failing the query.
  db.exec("INSERT INTO library_root(id,native_path,path_key,display_name) VALUES(3,X'2F0061',"
          "X'2F0061','odd')");
  file("odd.mp3", "12345", true, "present", 3);

  auto read = storage::read_leased(db.storage, "test",
                                   [](sqlite3* h) { return pack_track_candidates(h, 5); });
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, (std::vector<TrackCandidate>{{good.file, good.media, lib("good.mp3")}}));

  // Eight-byte files stay apart from the five-byte ones above. With 65 of them, the list is seen
  // to stop at 64.
  for (int i = 0; i < 65; ++i) file("same" + std::to_string(i), "zzzzzzzz");
  auto many = storage::read_leased(db.storage, "test",
                                   [](sqlite3* h) { return pack_track_candidates(h, 8); });
  ASSERT_TRUE(many.ok());
  EXPECT_EQ(many->size(), 64u);
}

TEST_F(PackImportTest, OnlyCurrentActiveSpeechSpansWithAStartCount) {
  const Track t = file("a.mp3", "abc");
  const int64_t active = db.run(t.file);
  const int64_t late = db.span(active, 3000);
  // Inserted after the later span, so the expected order has to come from the start times.
  const int64_t early = db.span(active, 1000);
  // This span and the next four must not appear: no start, an acoustic span, an inactive run, a
  // run of another stage, and a run recorded for another revision than the file's.
  db.span(active, std::nullopt);
  db.span(active, 500, "noise", "acoustic");
  db.span(db.run(t.file, "asr/chunk-000001", /*active=*/false), 10);
  db.span(db.run(t.file, "ocr/page", true), 20);
  db.span(db.run(t.file, "asr/chunk-000002", true, /*revision=*/7), 30);

  auto read = storage::read_leased(db.storage, "test",
                                   [&](sqlite3* h) { return file_speech_spans(h, t.file); });
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, (std::vector<SpanStart>{{early, 1000}, {late, 3000}}));
}

// The result holds one line for each span that received a cue, in span order.
TEST(AlignPackCues, NearestSpanWithinTwoSecondsTiesToTheEarlier) {
  const std::vector<SpanStart> spans = {{1, 0}, {2, 5000}, {3, 8000}, {4, 30000}};
  // Five characters over the limit. In the first call its cue is 20000 ms from the last span and
  // is dropped; in the last call it lands on a span and is cut.
  const std::string long_text(kTranslationTextChars + 5, 'x');
  const auto lines = align_pack_cues(
      {cue(2000, "at 2000 ms"), cue(6500, "halfway"), cue(10001, "2001 ms away"),
       cue(29000, "first of span 4"), cue(30500, "second of span 4"), cue(50000, long_text)},
      spans);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], (PackLine{1, "at 2000 ms"}));
  EXPECT_EQ(lines[1], (PackLine{2, "halfway"})) << "a tie goes to the earlier span";
  EXPECT_EQ(lines[2], (PackLine{4, "first of span 4\nsecond of span 4"}));
  EXPECT_TRUE(align_pack_cues({cue(5, "x")}, {}).empty());

  const auto cut = align_pack_cues({cue(0, long_text)}, {{9, 0}});
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0].second.size(), kTranslationTextChars) << "cut to the column's limit";
}

// The nearest span by a plain scan over all spans, as the rule reads.
std::vector<PackLine> align_by_scan(const std::vector<audio::Cue>& cues,
                                    const std::vector<SpanStart>& spans) {
  // An optional tells a span without a cue from one whose cue has empty text.
  std::vector<std::optional<std::string>> texts(spans.size());
  for (const audio::Cue& c : cues) {
    // The size of the list stands for "none found yet", which also covers an empty list of spans.
    size_t best = spans.size();
    int64_t best_distance = 0;
    for (size_t i = 0; i < spans.size(); ++i) {
      // The unsigned start is cast before the subtraction, as a cue later than the span would
      // otherwise wrap around.
      const int64_t d = std::abs(spans[i].start_ms - static_cast<int64_t>(c.start_ms));
      // The strict comparison keeps the first of equally near spans, which is the earlier one
      // because the spans are sorted.
      if (best == spans.size() || d < best_distance) best = i, best_distance = d;
    }
    if (best == spans.size() || best_distance > kPackAlignMaxMs) continue;
    texts[best] = texts[best] ? *texts[best] + "\n" + c.text : c.text;
  }
  std::vector<PackLine> out;
  for (size_t i = 0; i < spans.size(); ++i)
    if (texts[i]) out.emplace_back(spans[i].span_id, *texts[i]);
  return out;
}

TEST(AlignPackCues, AgreesWithAScanOverEverySpan) {
  // Spans with shared starts, gaps wider and narrower than the limit, and
  // cues before, between, on and after them.
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    std::vector<SpanStart> spans;
    int64_t at = std::uniform_int_distribution<int64_t>(0, 3000)(random);
    // Zero is in the range, so rounds without any span occur.
    const int count = std::uniform_int_distribution<int>(0, 12)(random);
    for (int i = 0; i < count; ++i) {
      spans.push_back({i + 1, at});
      // Gaps are rounded down to steps of 500: a draw of 499 gives 0 and so a shared start, 1234
      // gives 1000. Starts never decrease, which keeps the list sorted as both functions need it.
      at += std::uniform_int_distribution<int64_t>(0, 5000)(random) / 500 * 500;
    }
    std::vector<audio::Cue> cues;
    for (int i = 0; i < 20; ++i)
      cues.push_back(cue(std::uniform_int_distribution<uint64_t>(0, uint64_t(at) + 4000)(random) /
                             250 * 250,
                         "c" + std::to_string(i)));
    ASSERT_EQ(align_pack_cues(cues, spans), align_by_scan(cues, spans)) << "round " << round;
  }
}

TEST(TrackMatcher, HashesEachLibraryFileOnceAndRemembersUnreadableOnes) {
  std::map<std::string, int> hashed;
  // The hash function is passed in, so the test can count its calls by path and make one path
  // fail.
  TrackMatcher matcher([&](std::string_view path) -> Result<std::string, storage::StorageError> {
    ++hashed[std::string(path)];
    if (path == "/gone") return Err{storage::io_error(path, ENOENT)};
    return std::string(path == "/b" ? "print-b" : "print-other");
  });
  // The matching file comes last, so a search has to pass the unreadable and the different one
  // first.
  const std::vector<TrackCandidate> candidates = {{1, 10, "/gone"}, {2, 20, "/a"}, {3, 30, "/b"}};
  for (int repeat = 0; repeat < 1000; ++repeat) {
    const auto match = matcher.first_match(candidates, "print-b");
    ASSERT_TRUE(match);
    EXPECT_EQ(match->file_id, 3);
  }
  // A search without a match goes through all the candidates again, yet the counts below stay at
  // one because each result is remembered.
  EXPECT_FALSE(matcher.first_match(candidates, "print-none"));
  // The failure for /gone is remembered like a hash; otherwise its count would be over 1000.
  EXPECT_EQ(hashed, (std::map<std::string, int>{{"/gone", 1}, {"/a", 1}, {"/b", 1}}));
}

TEST_F(PackImportTest, AManifestThatRepeatsATrackDoesTheWorkOnce) {
  const std::string body = "repeated track";
  const Track t = file("r.mp3", body);
  std::vector<int64_t> starts;
  std::vector<audio::Cue> cues;
  // Spans stand 10 seconds apart and cues one second apart, so each span has several cues in reach
  // and the cues between are dropped.
  for (int i = 0; i < 300; ++i) starts.push_back(i * 10'000);
  for (int i = 0; i < 3000; ++i) cues.push_back(cue(i * 1000, "cue " + std::to_string(i)));
  const std::vector<int64_t> ids = spans(t, starts);

  // An untranscribed track beside it.
  const std::string other = "untranscribed track";
  file("u.mp3", other);

  // The same entry 20,000 times, then 2,000 tracks of other names (and
  // source names the pack does not hold) that point at the same file and
  // entry, then 1,000 such tracks of the untranscribed file.
  const records::TrackPrint one = print("r.mp3", body, {"tracks/r.en.srt"});
  // The manifest grows to 23,000 entries, of which 1 + 2000 + 1000 = 3001 are distinct.
  std::vector<records::TrackPrint> tracks(20'000, one);
  for (int i = 0; i < 2000; ++i) {
    tracks.push_back(one);
    tracks.back().file = "r" + std::to_string(i) + ".mp3";
    // A different source name makes each entry distinct even though file content and subtitle
    // entry are the same.
    tracks.back().source_subtitle = "tracks/none" + std::to_string(i);
  }
  const records::TrackPrint beside_one = print("u.mp3", other, {"tracks/r.en.srt"});
  for (int i = 0; i < 1000; ++i) {
    tracks.push_back(beside_one);
    tracks.back().file = "u" + std::to_string(i) + ".mp3";
    tracks.back().source_subtitle = "tracks/none" + std::to_string(i);
  }
  auto r = import(pack(tracks, {{"tracks/r.en.srt", srt(cues)}}));
  ASSERT_TRUE(r.ok()) << code_of(r.error());
  // The 20,000 equal entries count as one track. The renamed ones each count, and each is matched
  // because matching goes by content and not by name.
  EXPECT_EQ(r->tracks, 3001u);
  EXPECT_EQ(r->matched, 3001u);
  EXPECT_EQ(r->lines, 300u) << "one line a span, written once";
  EXPECT_EQ(db.value("SELECT count(*) FROM transcript_translation"), 300);
  EXPECT_EQ(r->files_written, 1u);
  EXPECT_EQ(requested.size(), 1u) << "the untranscribed track is asked for once";
  // The span at 10000 ms takes the cues from 8000 to 12000, both ends included; cue 7 and cue 13
  // are 3000 away.
  EXPECT_EQ(rows(ids[1]),
            (std::vector<std::string>{"sidecar:cue 8\ncue 9\ncue 10\ncue 11\ncue 12"}));
}

TEST_F(PackImportTest, TranscribedTracksGetSidecarRowsBesideTheUsersOwn) {
  const std::string body = "audio one";
  const Track t = file("01.mp3", body);
  const std::vector<int64_t> s = spans(t, {0, 5000});
  // Two rows of the user's, one machine row in the pack's language and one in another. Only the
  // English machine row on this span is to give way.
  db.translation(s[0], "en", "own", "mine");
  db.translation(s[0], "en", "own-off", "parked");
  db.translation(s[0], "en", "hy-mt2", "machine");
  db.translation(s[0], "ko", "hy-mt2", "korean");
  db.translation(s[1], "en", "hy-mt2", "machine two");

  // The .vtt is listed first but is not in the pack; the .srt supplies the cues. Those at 100 and
  // 300 share the first span, and the one at 9000 is 4000 from the second and is dropped.
  const std::string path = pack(
      {print("01.mp3", body, {"tracks/01.en.vtt", "tracks/01.en.srt"})},
      {{"tracks/01.en.srt", srt({cue(100, "hello"), cue(300, "again"), cue(9000, "far away")})}});
  // The second round shows that importing again replaces the sidecar row instead of adding to it
  // or changing the counts.
  for (int round = 0; round < 2; ++round) {
    auto r = import(path);
    ASSERT_TRUE(r.ok()) << code_of(r.error());
    EXPECT_EQ(*r, (PackImportResult{"Work", "en", 1, 1, 1, 0, {}, {}})) << "round " << round;
    EXPECT_EQ(rows(s[0]), (std::vector<std::string>{"own:mine", "own-off:parked",
                                                    "sidecar:hello\nagain"}));
    EXPECT_EQ(rows(s[0], "ko"), (std::vector<std::string>{"hy-mt2:korean"}));
    EXPECT_EQ(rows(s[1]), (std::vector<std::string>{"hy-mt2:machine two"}))
        << "no cue within 2000 ms of the second span";
  }
  // The track already has speech spans, so nothing is asked of the queue.
  EXPECT_TRUE(requested.empty());
}

TEST_F(PackImportTest, LinesAreWrittenInBatchesOfTwoHundred) {
  const std::string body = "long track";
  const Track t = file("long.mp3", body);
  std::vector<int64_t> starts;
  std::vector<audio::Cue> cues;
  for (int i = 0; i < 250; ++i) {
    starts.push_back(i * 10'000);
    // Each cue sits exactly on a span's start, so 250 cues make 250 lines: one full batch of 200
    // and one of 50.
    cues.push_back(cue(i * 10'000, "line " + std::to_string(i)));
  }
  spans(t, starts);
  auto r = import(pack({print("long.mp3", body, {"tracks/long.en.srt"})},
                       {{"tracks/long.en.srt", srt(cues)}}));
  ASSERT_TRUE(r.ok()) << code_of(r.error());
  EXPECT_EQ(r->lines, 250u);
  // The clock moves on with each reading, so the number of distinct times is the number of
  // batches.
  const int64_t batches = db.value(
      "SELECT count(DISTINCT created_ms) FROM transcript_translation WHERE model_revision="
      "'sidecar'");
  EXPECT_EQ(batches, 2);
  // The earliest time belongs to the first batch, which must be the full one.
  EXPECT_EQ(db.value("SELECT count(*) FROM transcript_translation GROUP BY created_ms "
                     "ORDER BY created_ms LIMIT 1"),
            200);
}

TEST_F(PackImportTest, MatchingTakesTheFirstEqualHeadAndIgnoresOtherSpellings) {
  const std::string body = "same bytes";
  write_file(lib("vanished.mp3"), body);
  const Track vanished = file("vanished.mp3", body);
  // The row still says present while the file is gone, so hashing it fails. Having been inserted
  // first, it is also the first candidate.
  std::filesystem::remove(lib("vanished.mp3"));
  const Track first = file("first.mp3", body);
  const Track second = file("second.mp3", body);
  const int64_t s1 = spans(first, {0})[0];
  const int64_t s2 = spans(second, {0})[0];
  spans(vanished, {0});

  records::TrackPrint upper = print("first.mp3", body, {"tracks/a.en.srt"});
  // The hash is compared as text. The same value in capitals is no match, and the track is
  // reported as unmatched.
  for (char& ch : upper.head_blake3) ch = static_cast<char>(std::toupper(ch));
  const std::string entry = srt({cue(0, "hi")});
  auto miss = import(pack({upper}, {{"tracks/a.en.srt", entry}}));
  ASSERT_TRUE(miss.ok());
  EXPECT_EQ(miss->unmatched, (std::vector<std::string>{"first.mp3"}));

  auto hit = import(pack({print("first.mp3", body, {"tracks/a.en.srt"})},
                         {{"tracks/a.en.srt", entry}}));
  ASSERT_TRUE(hit.ok());
  EXPECT_EQ(hit->matched, 1u);
  EXPECT_EQ(rows(s1), (std::vector<std::string>{"sidecar:hi"}))
      << "the unreadable candidate is passed over; the first readable one wins";
  // The second file has the same bytes and is also transcribed, but one pack track fills one
  // library file.
  EXPECT_TRUE(rows(s2).empty());

  // Neither entry is used: one is a .vtt, the other has its extension in capitals. The track still
  // counts as matched, only without lines.
  auto only_vtt = import(pack({print("first.mp3", body, {"tracks/a.en.vtt", "tracks/a.en.SRT"})},
                              {{"tracks/a.en.vtt", "WEBVTT\n"}, {"tracks/a.en.SRT", entry}}));
  ASSERT_TRUE(only_vtt.ok());
  EXPECT_EQ(only_vtt->matched, 1u);
  EXPECT_EQ(only_vtt->lines, 0u);
}

TEST_F(PackImportTest, UntranscribedTracksGetFilesBesideThemAndARequest) {
  const std::string body = "untranscribed";
  const Track t = file("01.mp3", body);
  // The source text would go to this name. The existing file is kept, so of the two entries only
  // the translation is written.
  write_file(lib("01.srt"), "the user's own file");
  const std::string source_text = srt({cue(0, "原文")});
  const std::string en_text = srt({cue(0, "source")});
  const std::string path =
      pack({print("01.mp3", body, {"tracks/01.en.srt"}, "tracks/01.ja.srt")},
           {{"tracks/01.en.srt", en_text}, {"tracks/01.ja.srt", source_text}});

  auto first = import(path);
  ASSERT_TRUE(first.ok()) << code_of(first.error());
  EXPECT_EQ(first->files_written, 1u);
  EXPECT_EQ(read_file(lib("01.srt")), "the user's own file");
  // The entry's bytes are copied as they are, not parsed and written again.
  EXPECT_EQ(read_file(lib("01.en.srt")), en_text);
  EXPECT_EQ(requested, (std::vector<int64_t>{t.media}));

  // The names are taken by now, so nothing is written.
  auto again = import(path);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->files_written, 0u);
  EXPECT_EQ(requested, (std::vector<int64_t>{t.media, t.media})) << "asked again all the same";

  // The translated entry is the source itself: only "<stem>.srt".
  const std::string body2 = "second track";
  file("02.flac", body2);
  // Both fields name the same entry, so writing it under the language's name as well would present
  // the source as a translation.
  auto source_only = import(pack({print("02.flac", body2, {"tracks/02.ja.srt"}, "tracks/02.ja.srt")},
                                 {{"tracks/02.ja.srt", source_text}}));
  ASSERT_TRUE(source_only.ok());
  EXPECT_EQ(source_only->files_written, 1u);
  EXPECT_EQ(read_file(lib("02.srt")), source_text);
  EXPECT_FALSE(std::filesystem::exists(lib("02.en.srt")));
}

TEST_F(PackImportTest, AnEntryOverTheReadLimitIsNamedAndNotImported) {
  const std::string body = "big subtitles";
  file("04.mp3", body);
  std::string big = srt({cue(0, "x")});
  // Padding with newlines keeps the content a valid subtitle file, so its size is the one reason
  // to refuse it.
  big.resize(kPackEntryMaxBytes + 1, '\n');
  const std::string path =
      pack({print("04.mp3", body, {"tracks/04.en.srt"}, "tracks/04.ja.srt"),
            print("missing.mp3", "nowhere", {"tracks/09.en.srt"})},
           {{"tracks/04.en.srt", big}, {"tracks/04.ja.srt", big}, {"tracks/09.en.srt", big}});
  auto r = import(path);
  // An oversized entry is a note in the result, not a failure of the import.
  ASSERT_TRUE(r.ok()) << code_of(r.error());
  EXPECT_EQ(r->matched, 1u);
  EXPECT_EQ(r->files_written, 0u);
  EXPECT_EQ(r->lines, 0u);
  // Entries of unmatched tracks are not named: the track is.
  EXPECT_EQ(r->too_large, (std::vector<std::string>{"tracks/04.en.srt"}));
  EXPECT_EQ(r->unmatched, (std::vector<std::string>{"missing.mp3"}));
  EXPECT_FALSE(std::filesystem::exists(lib("04.en.srt")));
  // Nothing was written beside the audio, so no transcription is asked for.
  EXPECT_TRUE(requested.empty());

  // A source entry too large: the translation is written, the source named.
  const std::string body2 = "big source";
  file("05.mp3", body2);
  auto source = import(pack({print("05.mp3", body2, {"tracks/05.en.srt"}, "tracks/05.ja.srt")},
                            {{"tracks/05.en.srt", srt({cue(0, "x")})}, {"tracks/05.ja.srt", big}}));
  ASSERT_TRUE(source.ok()) << code_of(source.error());
  EXPECT_EQ(source->files_written, 1u);
  EXPECT_EQ(source->too_large, (std::vector<std::string>{"tracks/05.ja.srt"}));
}

TEST_F(PackImportTest, ASidecarNameTooLongForTheFileSystemIsPassedOver) {
  // A stem of 250 bytes: "<stem>.srt" fits, "<stem>.en.srt" does not.
  const std::string stem(250, 's');
  const std::string body = "long name";
  const Track t = file(stem + ".mp3", body);
  auto r = import(pack({print(stem + ".mp3", body, {"tracks/1.en.srt"}, "tracks/1.ja.srt")},
                       {{"tracks/1.en.srt", srt({cue(0, "x")})}, {"tracks/1.ja.srt", srt({cue(0, "y")})}}));
  ASSERT_TRUE(r.ok()) << code_of(r.error());
  // The one file is the source text. The name that did not fit neither fails the import nor stops
  // the request below.
  EXPECT_EQ(r->files_written, 1u);
  EXPECT_TRUE(std::filesystem::exists(lib(stem + ".srt")));
  EXPECT_EQ(requested, (std::vector<int64_t>{t.media}));
}

TEST_F(PackImportTest, ALinkBesideTheAudioIsNeverFollowed) {
  const std::string body = "linked";
  file("03.mp3", body);
  const std::string outside = db.dir.path() + "/outside.srt";
  // The link's target does not exist. A write that followed the link would create it outside the
  // library, which the last check would notice.
  ASSERT_EQ(::symlink(outside.c_str(), lib("03.en.srt").c_str()), 0);
  auto r = import(pack({print("03.mp3", body, {"tracks/03.en.srt"})},
                       {{"tracks/03.en.srt", srt({cue(0, "x")})}}));
  ASSERT_TRUE(r.ok()) << code_of(r.error());
  // The link occupies the name, so it is treated like an existing file.
  EXPECT_EQ(r->files_written, 0u);
  EXPECT_FALSE(std::filesystem::exists(outside));
}

TEST_F(PackImportTest, FailuresEndTheImportAndReportTheirText) {
  const std::string body = "requested";
  file("04.mp3", body);
  // The recorder refuses from here on. The track has no spans, so the import reaches the request.
  refuse_requests = true;
  auto refused = import(pack({print("04.mp3", body, {"tracks/04.en.srt"})},
                             {{"tracks/04.en.srt", srt({cue(0, "x")})}}));
  ASSERT_FALSE(refused.ok());
  ASSERT_EQ(requested.size(), 1u);
  // The refusal ends the import with the queue's own error and the id of the track, rather than a
  // storage error.
  EXPECT_EQ(code_of(refused.error()), "queue refused " + std::to_string(requested[0]));

  const std::string no_manifest = db.dir.path() + "/bare.zip";
  // A readable archive with an entry but no manifest.json, so the error is about the missing
  // manifest and not about the ZIP format.
  make_zip(no_manifest, {{"tracks/x.srt", "x"}});
  auto bare = import(no_manifest);
  ASSERT_FALSE(bare.ok());
  EXPECT_EQ(code_of(bare.error()), "PACK_NO_MANIFEST");
  EXPECT_EQ(db.value("SELECT count(*) FROM transcript_translation"), 0);
}

}  // namespace
}  // namespace corvale::studio::testing
