// The subtitle pack writer: the entries and their order, the zip options a
// reader sees (zipinfo), the manifest byte for byte, the licence and
// credits texts, track names and fingerprints.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/clock.h"
#include "studio/pack_fingerprint.h"
#include "studio/pack_writer.h"
#include "support/files.h"
#include "support/hash_oracles.h"
#include "support/temp_dir.h"

namespace corvale::studio {
namespace {

using corvale::testing::TempDir;

// BLAKE3 digest of zero bytes. The tests below also expect it for a file that is missing or cannot
// be read, so this value in a manifest does not prove that an empty file was there.
constexpr std::string_view kEmptyBlake3 =
    "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262";
// BLAKE3 digest of the three bytes "abc", the content the fixture writes for its first track. The
// golden manifest repeats the same hex as a literal, so changing that content means updating both
// places.
constexpr std::string_view kAbcBlake3 =
    "6437b3ac38465133ffb63b75273a8db548c558465d79db03fd359c6cd5bd9d85";

// Each line lasts exactly 1000 ms, so a start of 5000 gives an end of 6000. Passing std::nullopt
// as `machine` makes a line that has a source text but no translation.
StudioLine line(int64_t span, int64_t media, const std::string& track, int64_t start,
                const std::string& source, std::optional<std::string> machine) {
  StudioLine l;
  l.span_id = span;
  l.media_id = media;
  l.track = track;
  l.start_ms = start;
  l.end_ms = start + 1000;
  l.source = source;
  l.machine = std::move(machine);
  return l;
}

struct PackFixture {
  TempDir dir;
  // A fixed time keeps the manifest reproducible: this number has to come back unchanged as
  // created_ms in the golden text.
  ManualClock clock{1'700'000'000'123};
  PackInput input;

  PackFixture() {
    // The only track file that exists on disk. Its three bytes agree with the size given for media
    // 10 below, and its digest is kAbcBlake3.
    corvale::testing::write_file(dir / "01 Opening.flac", "abc");
    // Two media make two tracks: media 10 with two translated lines and media 20 with one
    // untranslated line. The colon in "Track: 2" tests name cleaning, since the entries are
    // expected under "02_Track 2".
    input.lines = {line(1, 10, "Opening", 0, "一", "one"), line(2, 10, "Opening", 5000, "二", "two"),
                   line(3, 20, "Track: 2", 0, "三", std::nullopt)};
    input.language = "en";
    // Size and duration are catalogue values that the manifest repeats as given; only the digest
    // depends on the bytes on disk.
    input.files[10] = PackTrackFile{dir / "01 Opening.flac", 3, 61000};
    // The byte \xff is not valid UTF-8 and has to appear as the replacement character in the JSON.
    // The size stays 5 although the digest is that of empty input, and the absent duration becomes
    // null.
    input.files[20] = PackTrackFile{dir / "bad\xff.wav", 5, std::nullopt};  // not on disk
    input.work_title = "夏の夜";
    input.code = "RJ01234567";
    // The quotes have to come out escaped in the manifest, while the slash in the translator's
    // name below stays a plain slash.
    input.circle = "Circle \"A\"";
    input.rights = "licensed";
    input.rights_note = "note";
    input.licensor = "Lic";
    input.translator = "Tr/x";
    input.voice_actors = {"Aoi", "Ren"};
    // Only the warnings are set. The errors keep their default, which the golden manifest shows as
    // 0.
    input.qa_warnings = 2;
  }

  // The pack written into `name` under the folder.
  std::string write(const std::string& name = "p.zip") {
    const std::string path = dir / name;
    // The writer works on a descriptor that is already open, and this helper opens and closes it
    // around the call. O_TRUNC lets a second write to the same name start from an empty file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0);
    auto written = write_subtitle_pack(input, fd, clock);
    ::close(fd);
    // EXPECT is needed here because gtest's ASSERT macros cannot be used in a function that
    // returns a value. The streamed error() is evaluated only when the check fails, so a
    // successful result is never asked for its error.
    EXPECT_TRUE(written.ok()) << storage::to_string(written.error());
    return path;
  }
};

struct ZipEntryInfo {
  std::string name;
  std::string text;
};

// Reads the entries in index order, so the position in the result is the position in the archive.
// A path that is no zip records a failure and gives an empty list; callers that index into the
// result check its size first.
std::vector<ZipEntryInfo> entries_of(const std::string& path) {
  std::vector<ZipEntryInfo> out;
  int error = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (za == nullptr) {
    ADD_FAILURE() << "not a zip: " << path;
    return out;
  }
  // Starts at -1 so that the expected 0 must come from libzip, which reports the length of the
  // archive comment here. Zero means that the pack carries no comment.
  int comment = -1;
  zip_get_archive_comment(za, &comment, 0);
  EXPECT_EQ(comment, 0);
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(za, i, 0, &st);
    // st.size is the uncompressed size, so one read should fill the buffer exactly. For an empty
    // entry both sides of the check are 0.
    std::string text(st.size, '\0');
    zip_file_t* f = zip_fopen_index(za, i, 0);
    EXPECT_EQ(zip_fread(f, text.data(), text.size()), static_cast<zip_int64_t>(st.size));
    zip_fclose(f);
    // The name is copied into a std::string here because st.name belongs to the open archive and
    // must not be used after zip_discard.
    out.push_back({st.name, text});
  }
  zip_discard(za);
  return out;
}

// Collects the command's standard output only. The exit status is not reported, so a caller has to
// notice a failed command from the text, as the zipinfo test does by counting rows.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

// Compared byte for byte, so member order, the two-space indent and the lack of a final newline
// all matter. Japanese text stands unescaped, an unset reviewer is written as "" and an unknown
// duration as null. A change to the fixture's input usually needs a matching change here.
constexpr std::string_view kGoldenManifest = R"({
  "format": "quillory-subtitle-pack/1",
  "work_title": "夏の夜",
  "code": "RJ01234567",
  "circle": "Circle \"A\"",
  "voice_actors": [
    "Aoi",
    "Ren"
  ],
  "language": "en",
  "rights": "licensed",
  "rights_note": "note",
  "licensor": "Lic",
  "translator": "Tr/x",
  "reviewer": "",
  "created_ms": 1700000000123,
  "lines": 3,
  "tracks": [
    {
      "file": "01 Opening.flac",
      "duration_ms": 61000,
      "byte_size": 3,
      "head_blake3": "6437b3ac38465133ffb63b75273a8db548c558465d79db03fd359c6cd5bd9d85",
      "subtitles": [
        "tracks/01_Opening.en.srt",
        "tracks/01_Opening.en.vtt"
      ],
      "source_subtitle": "tracks/01_Opening.ja.srt"
    },
    {
      "file": "bad�.wav",
      "duration_ms": null,
      "byte_size": 5,
      "head_blake3": "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262",
      "subtitles": [
        "tracks/02_Track 2.en.srt",
        "tracks/02_Track 2.en.vtt"
      ],
      "source_subtitle": "tracks/02_Track 2.ja.srt"
    }
  ],
  "qa_errors": 0,
  "qa_warnings": 2
})";

TEST(SubtitlePackWriter, WritesTheEntriesInOrderWithTheGoldenManifest) {
  PackFixture f;
  const std::string path = f.write();
  const std::vector<ZipEntryInfo> entries = entries_of(path);
  std::vector<std::string> names;
  for (const ZipEntryInfo& e : entries) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{
                       "tracks/01_Opening.en.srt", "tracks/01_Opening.en.vtt",
                       "tracks/01_Opening.ja.srt", "tracks/02_Track 2.en.srt",
                       "tracks/02_Track 2.en.vtt", "tracks/02_Track 2.ja.srt", "manifest.json",
                       "LICENSE.txt", "CREDITS.txt"}));
  // Stops the test before the fixed indexes below could run past the end. Nine is two tracks with
  // three subtitle files each, plus the manifest, the licence and the credits.
  ASSERT_EQ(entries.size(), 9u);
  EXPECT_EQ(entries[6].text, kGoldenManifest);
  // Translations in the language's entries, the source in ".ja.srt"; a
  // track without any translation keeps its (empty) entries.
  EXPECT_NE(entries[0].text.find("one"), std::string::npos);
  EXPECT_NE(entries[1].text.find("two"), std::string::npos);
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(entries[1].text.rfind("WEBVTT\n\n", 0), 0u);
  EXPECT_NE(entries[2].text.find("二"), std::string::npos);
  EXPECT_EQ(entries[2].text.find("two"), std::string::npos);
  EXPECT_EQ(entries[3].text, "");
  // A track without translations still gets the WEBVTT header, whereas the SRT entry above is
  // completely empty because that format has no header.
  EXPECT_EQ(entries[4].text, "WEBVTT\n\n");
  // Cue numbers restart in each file: this is the third line of the input but cue 1 of its track.
  // Its times are the 0 to 1000 ms set by line().
  EXPECT_EQ(entries[5].text, "1\n00:00:00,000 --> 00:00:01,000\n三\n\n");
  // Only checks that the archive holds what the text functions return; the wording itself is
  // pinned in LicenceAndCreditsTexts.
  EXPECT_EQ(entries[7].text, pack_license_text(f.input));
  EXPECT_EQ(entries[8].text, pack_credits_text(f.input));
}

TEST(SubtitlePackWriter, ZipinfoSeesDeflateTheEarliestDateAndMode0644) {
  if (!corvale::testing::have_tool("zipinfo")) GTEST_SKIP() << "zipinfo is not installed";
  PackFixture f;
  const std::string listing = run("zipinfo '" + f.write() + "'");
  size_t rows = 0;
  for (const std::string& row : corvale::testing::lines_of(listing)) {
    // Skips the heading and the totals. Rows starting with "?" or "d" are kept on purpose: an
    // entry listed with another type is then counted and fails the mode check instead of vanishing
    // from the result.
    if (row.rfind("-rw", 0) != 0 && row.rfind("?", 0) != 0 && row.rfind("d", 0) != 0) continue;
    ++rows;
    EXPECT_EQ(row.rfind("-rw-r--r--", 0), 0u) << row;
    EXPECT_NE(row.find(" unx "), std::string::npos) << row;
    EXPECT_NE(row.find(" def"), std::string::npos) << row;
    // 1 January 1980 is the earliest date a zip's DOS time field can hold. The fixture's clock
    // stands in 2023, so this also shows that entry dates are not taken from it.
    EXPECT_NE(row.find(" 80-Jan-01 00:00 "), std::string::npos) << row;
  }
  EXPECT_EQ(rows, 9u) << listing;
  EXPECT_EQ(listing.find("zipfile comment"), std::string::npos) << listing;
}

TEST(SubtitlePackWriter, AJapanesePackHasTwoEntriesATrack) {
  PackFixture f;
  // With Japanese as the target, the subtitle and the source file would both be named ".ja.srt".
  // The source file is therefore left out, giving 2 * 2 + 3 = 7 entries instead of 9.
  f.input.language = "ja";
  const std::vector<ZipEntryInfo> entries = entries_of(f.write());
  std::vector<std::string> names;
  for (const ZipEntryInfo& e : entries) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"tracks/01_Opening.ja.srt",
                                             "tracks/01_Opening.ja.vtt",
                                             "tracks/02_Track 2.ja.srt",
                                             "tracks/02_Track 2.ja.vtt", "manifest.json",
                                             "LICENSE.txt", "CREDITS.txt"}));
  const auto tracks = track_export_cues(f.input.lines, std::nullopt);
  // Builds the manifest without writing a zip, to show that it agrees with the entries: no source
  // subtitle is named for either track.
  const records::PackManifest m = build_pack_manifest(f.input, tracks, f.clock);
  for (const records::TrackPrint& t : m.tracks) EXPECT_FALSE(t.source_subtitle);
  EXPECT_EQ(m.tracks[0].subtitles,
            (std::vector<std::string>{"tracks/01_Opening.ja.srt", "tracks/01_Opening.ja.vtt"}));
}

TEST(SubtitlePackWriter, LicenceAndCreditsTexts) {
  PackInput in;
  in.work_title = "W";
  in.language = "en";
  in.rights = "own_work";
  // No code, no circle, no licensor, no voices.
  EXPECT_EQ(pack_license_text(in),
            "Subtitles for \"W\" (en)\n\n"
            "These subtitle files are sold for use with a legally purchased copy of the work.\n"
            "- Personal use only: watch/listen with your own copy.\n"
            "- Do not redistribute, resell or upload these files or the original audio.\n"
            "- The work and its characters belong to the rights holder.\n"
            "Published by the rights holder.\n\n"
            "Contains no audio. Each track is matched to your copy by its file fingerprint "
            "(manifest.json).\n");
  EXPECT_EQ(pack_credits_text(in),
            "Work: W\nCircle: \nVoice: \nTranslation: \nReview: \nLanguage: en\n");

  // The first five members are inputs. The last three are expectations for rows 0, 5 and 6 of the
  // licence text, where row 1 is the blank line after the title.
  struct Case {
    std::optional<std::string> code, circle;
    std::string licensor, rights, note;
    std::string line1, owner, rights_line;
  };
  // The owner is the circle, else the licensor, else the words "the rights holder". An empty note
  // leaves two spaces before the bracket, and an empty licensor leaves "()". The rights value is
  // matched with case, so "Licensed" gets the publisher's sentence.
  const Case cases[] = {
      {"RJ01234567", std::nullopt, "Lic", "licensed", "",
       "Subtitles for \"W\" [RJ01234567] (en)", "Lic", "Translated under license:  (Lic)"},
      {std::nullopt, "C", "Lic", "licensed", "n", "Subtitles for \"W\" (en)", "C",
       "Translated under license: n (Lic)"},
      {std::nullopt, std::nullopt, "", "licensed", "n", "Subtitles for \"W\" (en)",
       "the rights holder", "Translated under license: n ()"},
      {std::nullopt, std::nullopt, "Lic", "Licensed", "n", "Subtitles for \"W\" (en)", "Lic",
       "Published by the rights holder."},
  };
  // `in` is shared by all cases, so each round assigns all five varying fields; one left out would
  // carry over from the case before.
  for (const Case& c : cases) {
    in.code = c.code;
    in.circle = c.circle;
    in.licensor = c.licensor;
    in.rights = c.rights;
    in.rights_note = c.note;
    const std::vector<std::string> rows = corvale::testing::lines_of(pack_license_text(in));
    ASSERT_GE(rows.size(), 7u);
    EXPECT_EQ(rows[0], c.line1);
    EXPECT_EQ(rows[5], "- The work and its characters belong to " + c.owner + ".");
    EXPECT_EQ(rows[6], c.rights_line);
  }
  // The licensor and the rights of the last case are still set here, and the credits text shows
  // neither of them.
  in.circle = "C";
  in.voice_actors = {"A", "B"};
  in.translator = "T";
  in.reviewer = "R";
  EXPECT_EQ(pack_credits_text(in),
            "Work: W\nCircle: C\nVoice: A, B\nTranslation: T\nReview: R\nLanguage: en\n");
}

TEST(SubtitlePackWriter, TrackNamesAndTracksWithoutAFile) {
  PackInput in;
  in.language = "en";
  // One hundred media with one line each, to reach a three-digit track number. The fifth title,
  // "///", has nothing usable for a file name and falls back to "transcript".
  for (int i = 0; i < 100; ++i)
    in.lines.push_back(line(i + 1, i + 1, i == 4 ? "///" : "T" + std::to_string(i + 1), 0, "s", "t"));
  const auto tracks = track_export_cues(in.lines, std::nullopt);
  // A clock before 1970 must not put a negative time in the manifest: -5 becomes 0.
  ManualClock clock(-5);
  const records::PackManifest m = build_pack_manifest(in, tracks, clock);
  EXPECT_EQ(m.created_ms, 0);
  ASSERT_EQ(m.tracks.size(), 100u);
  EXPECT_EQ(m.tracks[0].subtitles[0], "tracks/01_T1.en.srt");
  EXPECT_EQ(m.tracks[8].subtitles[0], "tracks/09_T9.en.srt");
  EXPECT_EQ(m.tracks[4].subtitles[0], "tracks/05_transcript.en.srt");
  // Two digits are a minimum width: track 1 gives "01", track 99 gives "99", and track 100 simply
  // grows to three.
  EXPECT_EQ(m.tracks[98].subtitles[1], "tracks/99_T99.en.vtt");
  EXPECT_EQ(m.tracks[99].source_subtitle, "tracks/100_T100.ja.srt");
  // No file in the catalogue: named by the title, size 0, no duration, the
  // digest of empty input.
  EXPECT_EQ(m.tracks[0].file, "T1");
  EXPECT_EQ(m.tracks[0].byte_size, 0);
  EXPECT_FALSE(m.tracks[0].duration_ms);
  EXPECT_EQ(m.tracks[0].head_blake3, kEmptyBlake3);
  EXPECT_EQ(m.lines, 100u);
}

TEST(SubtitlePackWriter, AWriteFailureIsTheIoError) {
  PackFixture f;
  FileWriter failing = disk_writer();
  // Replaces only the write step of the disk writer. It returns an errno value, and that same
  // number has to arrive in the Io error checked below.
  failing.write = [](int, std::string_view) { return ENOSPC; };
  const int fd = ::open((f.dir / "p.zip").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  auto written = write_subtitle_pack(f.input, fd, f.clock, failing);
  ::close(fd);
  ASSERT_FALSE(written.ok());
  const auto* io = written.error().get_if<storage::Io>();
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->errno_value, ENOSPC);
}

TEST(HeadBlake3Hex, HashesTheFirstMebibyteLikeB3sum) {
  TempDir dir;
  // One byte more than the digest covers, so the last byte lies just outside the hashed range.
  std::string bytes(kHeadPrintBytes + 1, '\0');
  // i * 7 alone would repeat every 256 bytes. The i / 251 term shifts each repeat, so hashing the
  // wrong block of the file would change the digest.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  corvale::testing::write_file(dir / "exact", std::string_view(bytes).substr(0, kHeadPrintBytes));
  corvale::testing::write_file(dir / "longer", bytes);
  // Changes only the byte beyond the limit, so "longer" and "other_tail" differ as files but must
  // share one digest.
  bytes.back() ^= 0x55;
  corvale::testing::write_file(dir / "other_tail", bytes);
  corvale::testing::write_file(dir / "abc", "abc");
  corvale::testing::write_file(dir / "empty", "");

  const std::string exact = head_blake3_hex(dir / "exact").value();
  EXPECT_EQ(head_blake3_hex(dir / "longer").value(), exact);
  EXPECT_EQ(head_blake3_hex(dir / "other_tail").value(), exact);
  EXPECT_EQ(head_blake3_hex(dir / "abc").value(), kAbcBlake3);
  EXPECT_EQ(head_blake3_hex(dir / "empty").value(), kEmptyBlake3);
  // An independent check where the tool is installed. It hashes whole files, so it can only be
  // compared on files no longer than the limit.
  if (corvale::testing::have_tool("b3sum")) {
    EXPECT_EQ(exact, corvale::testing::tool_digest_of_file("b3sum", dir / "exact"));
    EXPECT_EQ(corvale::testing::tool_digest_of_file("b3sum", dir / "abc"), kAbcBlake3);
  }

  auto missing = head_blake3_hex(dir / "missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().get_if<storage::Io>(), nullptr);
  // For the same missing file, head_blake3_hex returns an error while read_head_print still yields
  // a usable digest, that of empty input.
  EXPECT_EQ(read_head_print(dir / "missing").hex, kEmptyBlake3);
  // A folder opens but cannot be read: the print covers nothing.
  const HeadPrint folder = read_head_print(dir.path());
  EXPECT_EQ(folder.hex, kEmptyBlake3);
  EXPECT_EQ(folder.error, EISDIR);
}

}  // namespace
}  // namespace corvale::studio
