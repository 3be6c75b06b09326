// Export file names, writing under the first free name without ever
// replacing a file, and the export step's file set.
#include "studio/export_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "base/file_name_fit.h"
#include "base/utf8.h"
#include "json/json.h"
#include "studio/export_formats.h"
#include "studio/export_names.h"

#include "support/files.h"
#include "support/long_names.h"
#include "support/temp_dir.h"

namespace corvale::studio {
namespace {

using corvale::testing::present;
using corvale::testing::read_file;
using corvale::testing::names_in;
using corvale::testing::TempDir;
using corvale::testing::write_file;

// Fills the first `count` names of `path`.
void take_names(const std::string& path, int count) {
  // Attempt 0 is the path itself, so a count of 2 for a.srt creates a.srt and a.2.srt and leaves
  // a.3.srt as the first free name.
  for (int i = 0; i < count; ++i) write_file(numbered_path(path, i), "");
}

// The note is not a parameter and keeps its default; a test that needs one sets it on the returned
// line, as two_tracks does.
StudioLine line(int64_t span, int64_t media, std::string track, int64_t start, int64_t end,
                std::string source, std::optional<std::string> machine,
                std::optional<std::string> edit = std::nullopt) {
  StudioLine l;
  l.span_id = span;
  l.media_id = media;
  l.track = std::move(track);
  l.start_ms = start;
  l.end_ms = end;
  l.source = std::move(source);
  l.machine = std::move(machine);
  l.edit = std::move(edit);
  return l;
}

// Two tracks: A with a machine line and an edited one, B with a line
// without any translation.
std::vector<StudioLine> two_tracks() {
  std::vector<StudioLine> lines = {
      line(11, 1, "Track A", 0, 1500, "こんにちは", "Hello"),
      line(12, 1, "Track A", 2000, 3500, "ありがとう", "Thanks", "Thank you\n<3"),
      line(21, 2, "Track B", 1000, 2000, "さようなら", std::nullopt),
  };
  // Of the formats tested below, the note reaches the TSV table; the subtitle, LRC and text
  // goldens do not contain it.
  lines[1].note = "checked";
  return lines;
}

// The number written is the attempt plus one, placed before the last extension, so attempt 1 gives
// ".2". A dot that opens the file name starts no extension (.hidden becomes .hidden.2), and a dot
// in a folder name is ignored (/d.x/name becomes /d.x/name.2).
TEST(ExportNames, NumberedPath) {
  struct Case {
    const char* path;
    int attempt;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"/d/a.ja.srt", 0, "/d/a.ja.srt"},   {"/d/a.ja.srt", 1, "/d/a.ja.2.srt"},
      {"/d/a.ja.srt", 2, "/d/a.ja.3.srt"}, {"/d/a.ja.srt", 9999, "/d/a.ja.10000.srt"},
      {"/d/.hidden", 1, "/d/.hidden.2"},   {"/d/.a.srt", 1, "/d/.a.2.srt"},
      {"/d.x/name", 1, "/d.x/name.2"},     {"name.txt", 1, "name.2.txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(numbered_path(c.path, c.attempt), c.expected) << c.path;
}

// The index counts from zero and is printed plus one with at least two digits: 0 gives 01, 99
// gives 100. The title loses its last extension, a slash becomes a space, and a title with nothing
// usable left falls back to "transcript".
TEST(ExportNames, TrackStemsAndTheTsvName) {
  EXPECT_EQ(track_file_stem(0, "Track A"), "01_Track A");
  EXPECT_EQ(track_file_stem(8, "Song.mp3"), "09_Song");
  EXPECT_EQ(track_file_stem(99, "a/b"), "100_a b");
  EXPECT_EQ(track_file_stem(2, "???"), "03_transcript");
  EXPECT_EQ(tsv_export_name("My Work.flac", "en"), "My Work.en.tsv");
  EXPECT_EQ(tsv_export_name("", "en"), "transcript.en.tsv");
  // Only the final ".tsv" takes the language.
  EXPECT_EQ(tsv_export_name("a.tsv.b", "ja"), "a.tsv.ja.tsv");
}

TEST(ExportNames, LongTitlesStillMakeAName) {
  // 120 characters of three bytes each: 360 bytes, more than a name holds.
  std::string title;
  for (int i = 0; i < 120; ++i) title += "あ";
  // 66 characters take 198 bytes and a 67th would make 201, so the cut falls between characters
  // and not at exactly 200.
  std::string kept;  // what fits in 200 bytes
  for (int i = 0; i < 66; ++i) kept += "あ";
  // The limit applies to the title alone. The "100_" in front comes on top of the 198 bytes, as do
  // the language and extension that follow.
  EXPECT_EQ(track_file_stem(99, title), "100_" + kept);
  EXPECT_EQ(tsv_export_name(title, "zh-hant"), kept + ".zh-hant.tsv");
  // A cut right after a space drops the space.
  EXPECT_EQ(track_file_stem(0, kept + " " + title), "01_" + kept);

  // The names are also tried on a real file system, since a length that looks right in a string
  // can still be refused there. With two names taken the write lands on attempt 2, which adds ".3"
  // to the long name.
  TempDir dir;
  const std::string path = dir / (track_file_stem(99, title) + ".zh-hant.srt");
  take_names(path, 2);
  auto written = unique_export_path(path, "x");
  ASSERT_TRUE(written) << storage::to_string(written.error());
  EXPECT_EQ(*written, numbered_path(path, 2));
  const std::string tsv = dir / tsv_export_name(title, "zh-hant");
  // The last attempt carries the largest number. Here that numbered name is passed in as the path
  // itself, so it is created directly without filling the names before it.
  EXPECT_TRUE(unique_export_path(numbered_path(tsv, kExportNameAttempts - 1), "x"));
}

// Titles around the file system's limit make names within it, with their
// language and extension, and numbered names of them fit too.
TEST(ExportNames, TitlesAroundTheLimitMakeNamesThatFit) {
  for (const auto& n : corvale::testing::long_names("")) {
    SCOPED_TRACE(n.what);
    // Index 99 gives a three-digit prefix, one byte more than the tracks before it get.
    const std::string track = track_file_stem(99, n.name) + ".zh-hant.srt";
    // Checking the last attempt covers the earlier ones, whose numbers have no more digits.
    EXPECT_LE(numbered_path(track, kExportNameAttempts - 1).size(), kMaxFileNameBytes);
    // Shortening by bytes could split a multi-byte character; the result has to remain valid
    // UTF-8.
    EXPECT_TRUE(is_well_formed_utf8(track));
    EXPECT_LE(tsv_export_name(n.name, "zh-hant").size(), kMaxFileNameBytes);
    const std::string pack = pack_file_name(n.name, "zh-hant");
    EXPECT_LE(numbered_path(pack, kExportNameAttempts - 1).size(), kMaxFileNameBytes);
    // The title gives way when the name is too long, so the language and the ending survive whole.
    EXPECT_TRUE(pack.ends_with("_zh-hant_subtitles.zip"));
  }
}

// The ".2" name is occupied before the first call. The first write still gets the plain name, and
// the second has to step over the old file to ".3". Reading all three files back shows that none
// was overwritten.
TEST(UniqueExportPath, NeverReplacesAFile) {
  TempDir dir;
  const std::string path = dir / "01_T.ja.srt";
  write_file(dir / "01_T.ja.2.srt", "old");
  auto first = unique_export_path(path, "one");
  auto second = unique_export_path(path, "two");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, path);
  EXPECT_EQ(*second, dir / "01_T.ja.3.srt");
  EXPECT_EQ(read_file(path), "one");
  EXPECT_EQ(read_file(dir / "01_T.ja.2.srt"), "old");
  EXPECT_EQ(read_file(*second), "two");
}

// A symbolic link counts as a taken name whether or not its target exists. Opening a.srt in the
// ordinary creating way would follow the link and create "missing", and writing to a.2.srt would
// overwrite "target".
TEST(UniqueExportPath, DoesNotFollowALink) {
  TempDir dir;
  write_file(dir / "target", "kept");
  // This link dangles: an existence check that follows links would call the name free.
  ASSERT_EQ(::symlink((dir / "missing").c_str(), (dir / "a.srt").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "a.2.srt").c_str()), 0);
  auto written = unique_export_path(dir / "a.srt", "new");
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, dir / "a.3.srt");
  EXPECT_FALSE(present(dir / "missing"));
  EXPECT_EQ(read_file(dir / "target"), "kept");
}

// The name is claimed by creating the file before its content is written, so a later failure has
// to remove that file again. Otherwise a truncated export would remain and also use up the name.
TEST(UniqueExportPath, AFailedWriteLeavesNoFile) {
  TempDir dir;
  // Two bytes really reach the file before the error is reported, so there is partial content to
  // clean up. A writer function returns 0 for success or an errno value.
  const FileWriter half_write{[](int fd, std::string_view bytes) {
                                write_all_to_fd(fd, bytes.substr(0, 2));
                                return EIO;
                              },
                              [](int) { return 0; }};
  // Here the bytes are all written and the flush fails, which must count as a failed export too.
  const FileWriter failed_flush{&write_all_to_fd, [](int) { return ENOSPC; }};
  for (const FileWriter& writer : {half_write, failed_flush}) {
    auto written = unique_export_path(dir / "a.srt", "text", writer);
    ASSERT_FALSE(written);
    // rfind with position 0 tests for a prefix. The "/" binds tighter than the "+", so the path
    // with its trailing colon is built first; the system's wording after it is left open.
    EXPECT_EQ(storage::to_string(written.error()).rfind("filesystem: " + dir / "a.srt: ", 0), 0u)
        << storage::to_string(written.error());
    EXPECT_TRUE(names_in(dir.path()).empty());
  }
  // Any creation failure but a taken name ends at once.
  auto no_folder = unique_export_path(dir / "none/a.srt", "text");
  ASSERT_FALSE(no_folder);
  // The message names the path without a number, which shows that the missing folder was not
  // mistaken for a taken name and retried.
  EXPECT_EQ(storage::to_string(no_folder.error()),
            "filesystem: " + dir / "none/a.srt: No such file or directory");
}

// The move follows the same numbering as a direct write: p.zip is taken, so the pack ends up as
// p.2.zip. The temporary file is consumed on success and on failure alike, so a caller cannot
// retry with it.
TEST(UniqueExportPath, PersistMovesWithoutReplacing) {
  TempDir dir;
  write_file(dir / "tmp1", "pack");
  write_file(dir / "p.zip", "old");
  auto moved = persist_unique_path(dir / "tmp1", dir / "p.zip");
  ASSERT_TRUE(moved);
  EXPECT_EQ(*moved, dir / "p.2.zip");
  EXPECT_EQ(read_file(dir / "p.zip"), "old");
  EXPECT_EQ(read_file(*moved), "pack");
  EXPECT_FALSE(present(dir / "tmp1"));

  write_file(dir / "tmp2", "pack");
  // The destination folder does not exist, so the move fails, and the temporary file must still be
  // gone afterwards.
  auto failed = persist_unique_path(dir / "tmp2", dir / "none/p.zip");
  ASSERT_FALSE(failed);
  EXPECT_FALSE(present(dir / "tmp2"));
}

// Names run from attempt 0 to kExportNameAttempts - 1, and all of them are filled here. Both ways
// of placing a file must then report the same error.
TEST(UniqueExportPath, GivesUpAfterTheLastName) {
  TempDir dir;
  take_names(dir / "a.srt", kExportNameAttempts);
  auto written = unique_export_path(dir / "a.srt", "x");
  ASSERT_FALSE(written);
  EXPECT_EQ(storage::to_string(written.error()), "filesystem: EXPORT_NAME_LIMIT");
  // This is the name one past the last attempt. It is free, so finding it present would mean the
  // search ran one step too far.
  EXPECT_FALSE(present(numbered_path(dir / "a.srt", kExportNameAttempts)));

  write_file(dir / "tmp", "pack");
  auto moved = persist_unique_path(dir / "tmp", dir / "a.srt");
  ASSERT_FALSE(moved);
  EXPECT_EQ(storage::to_string(moved.error()), "filesystem: EXPORT_NAME_LIMIT");
  EXPECT_FALSE(present(dir / "tmp"));
}

// Each instance has its own temporary directory, so names taken in one case cannot push those of
// the next to ".2".
struct ExportFixture {
  TempDir dir;
  // Neither "out" nor "sub" exists yet, so the export has to create both levels. The initializer
  // uses dir, which therefore has to be declared before it.
  std::string folder = dir / "out/sub";

  ExportInput input(std::string format, bool bilingual,
                    std::vector<StudioLine> lines = two_tracks()) {
    // The values are given by position and must follow the field order of ExportInput. The 4 is
    // the issue count, which the result is expected to hand back unchanged.
    return ExportInput{folder, std::move(format), std::move(lines), "My Work.flac", "en",
                       4,      bilingual};
  }
  // The texts keep the order of r.files, so they can be compared with a list ordered by track.
  std::vector<std::string> texts(const StudioExportResult& r) {
    std::vector<std::string> out;
    for (const std::string& f : r.files) out.push_back(read_file(f));
    return out;
  }
};

// Track B has no translation, yet its file is still made: empty for SRT, just the header for
// WebVTT and ASS. In track A the edit "Thank you\n<3" replaces the machine text "Thanks".
TEST(ExportStudioFiles, GoldenFilesOfTwoTracks) {
  struct Case {
    std::string format;
    bool bilingual;
    std::vector<std::string> texts;  // track A, track B
  };
  const std::string ass_head =
      "[Script Info]\nTitle: Track A\nScriptType: v4.00+\nPlayResX: 1920\nPlayResY: 1080\n"
      "WrapStyle: 0\nScaledBorderAndShadow: yes\n\n[V4+ Styles]\n"
      "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
      "BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, "
      "BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
      "Style: Default,Noto Sans CJK JP,64,&H00FFFFFF,&H000000FF,&H00000000,&H64000000,0,0,0,0,"
      "100,100,0,0,1,3,1,2,80,80,60,1\n"
      "Style: Source,Noto Sans CJK JP,44,&H00C8C8C8,&H000000FF,&H00000000,&H64000000,0,0,0,0,"
      "100,100,0,0,1,2,1,2,80,80,140,1\n\n[Events]\n"
      "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
  std::string ass_b = ass_head;
  // The first "Track A" in the header is its title. The new title is put in its place, and the
  // rest of the header is the same for both tracks.
  ass_b.replace(ass_b.find("Track A"), 7, "Track B");
  // In bilingual SRT and WebVTT the source follows the translation within the same cue, while ASS
  // gives it a separate event in the Source style. The line break turns into \N in ASS, and "<" is
  // escaped in WebVTT alone.
  const std::vector<Case> cases = {
      {"srt",
       false,
       {"1\n00:00:00,000 --> 00:00:01,500\nHello\n\n"
        "2\n00:00:02,000 --> 00:00:03,500\nThank you\n<3\n\n",
        ""}},
      {"srt",
       true,
       {"1\n00:00:00,000 --> 00:00:01,500\nHello\nこんにちは\n\n"
        "2\n00:00:02,000 --> 00:00:03,500\nThank you\n<3\nありがとう\n\n",
        ""}},
      {"vtt",
       false,
       {"WEBVTT\n\n00:00:00.000 --> 00:00:01.500\nHello\n\n"
        "00:00:02.000 --> 00:00:03.500\nThank you\n&lt;3\n\n",
        "WEBVTT\n\n"}},
      {"vtt",
       true,
       {"WEBVTT\n\n00:00:00.000 --> 00:00:01.500\nHello\nこんにちは\n\n"
        "00:00:02.000 --> 00:00:03.500\nThank you\n&lt;3\nありがとう\n\n",
        "WEBVTT\n\n"}},
      {"ass",
       false,
       {ass_head + "Dialogue: 0,0:00:00.00,0:00:01.50,Default,,0,0,0,,Hello\n"
                   "Dialogue: 0,0:00:02.00,0:00:03.50,Default,,0,0,0,,Thank you\\N<3\n",
        ass_b}},
      {"ass",
       true,
       {ass_head + "Dialogue: 0,0:00:00.00,0:00:01.50,Default,,0,0,0,,Hello\n"
                   "Dialogue: 0,0:00:00.00,0:00:01.50,Source,,0,0,0,,こんにちは\n"
                   "Dialogue: 0,0:00:02.00,0:00:03.50,Default,,0,0,0,,Thank you\\N<3\n"
                   "Dialogue: 0,0:00:02.00,0:00:03.50,Source,,0,0,0,,ありがとう\n",
        ass_b}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format + (c.bilingual ? " bilingual" : ""));
    // A fresh folder per case matters because each format is exported twice; in a shared one the
    // second run would get ".2" names.
    ExportFixture f;
    auto r = export_studio_files(f.input(c.format, c.bilingual));
    ASSERT_TRUE(r) << storage::to_string(r.error());
    EXPECT_EQ(r->files, (std::vector<std::string>{f.folder + "/01_Track A.en." + c.format,
                                                  f.folder + "/02_Track B.en." + c.format}));
    EXPECT_EQ(f.texts(*r), c.texts);
  }
}

// Text always pairs the source with the translation, and LRC holds just the translation, so one
// expected value serves both settings. The edit's line break becomes " / " in text and a space in
// LRC.
TEST(ExportStudioFiles, TextAndLrcIgnoreTheBilingualChoice) {
  struct Case {
    std::string format;
    std::vector<std::string> texts;
  };
  const std::vector<Case> cases = {
      {"txt",
       {"0:00  こんにちは\n      Hello\n0:02  ありがとう\n      Thank you / <3\n",
        "0:01  さようなら\n"}},
      {"lrc", {"[ti:Track A]\n[00:00.00]Hello\n[00:02.00]Thank you <3\n", "[ti:Track B]\n"}},
  };
  for (const Case& c : cases) {
    for (bool bilingual : {false, true}) {
      ExportFixture f;
      auto r = export_studio_files(f.input(c.format, bilingual));
      ASSERT_TRUE(r);
      EXPECT_EQ(r->files.back(), f.folder + "/02_Track B.en." + c.format);
      EXPECT_EQ(f.texts(*r), c.texts) << c.format;
    }
  }
}

TEST(ExportStudioFiles, OneTsvTableWithItsByteOrderMark) {
  ExportFixture f;
  auto r = export_studio_files(f.input("tsv", true));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->files, std::vector<std::string>{f.folder + "/My Work.en.tsv"});
  // The first three bytes are the UTF-8 byte order mark. The table writer itself does not produce
  // it, so the export step puts it in front.
  EXPECT_EQ(read_file(r->files[0]),
            "\xEF\xBB\xBFid\ttrack\tstart\tend\tsource\tmachine\ttranslation\tnote\n"
            "11\tTrack A\t00:00:00.000\t00:00:01.500\tこんにちは\tHello\t\t\n"
            "12\tTrack A\t00:00:02.000\t00:00:03.500\tありがとう\tThanks\tThank you\\n<3\tchecked\n"
            "21\tTrack B\t00:00:01.000\t00:00:02.000\tさようなら\t\t\t\n");
  EXPECT_EQ(r->lines, 3u);  // lines without a translation count
  // The number set by the fixture's input comes back as it is; it is not counted from the lines.
  EXPECT_EQ(r->issues, 4u);

  ExportInput untitled = f.input("tsv", false);
  untitled.work_title = "";
  auto second = export_studio_files(untitled);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->files, std::vector<std::string>{f.folder + "/transcript.en.tsv"});
}

TEST(ExportStudioFiles, NamesPerTrack) {
  ExportFixture f;
  // Three tracks, two of them adjacent with equal titles, one of only
  // characters a file name cannot hold.
  const std::vector<StudioLine> lines = {
      line(1, 1, "Same", 0, 1000, "a", "A"),
      line(2, 2, "Same", 0, 1000, "b", "B"),
      line(3, 3, "<>:?", 0, 1000, "c", "C"),
  };
  auto r = export_studio_files(f.input("srt", false, lines));
  ASSERT_TRUE(r);
  // The position in front keeps the two tracks called "Same" apart, so neither needs a ".2" on the
  // first run.
  const std::vector<std::string> first = {f.folder + "/01_Same.en.srt",
                                          f.folder + "/02_Same.en.srt",
                                          f.folder + "/03_transcript.en.srt"};
  EXPECT_EQ(r->files, first);
  EXPECT_EQ(r->lines, 3u);

  // Again into the same folder: every name moves on, nothing is replaced.
  auto again = export_studio_files(f.input("srt", false, lines));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->files, (std::vector<std::string>{f.folder + "/01_Same.en.2.srt",
                                                    f.folder + "/02_Same.en.2.srt",
                                                    f.folder + "/03_transcript.en.2.srt"}));
  // Three files from each of the two runs.
  EXPECT_EQ(names_in(f.folder).size(), 6u);
  EXPECT_EQ(read_file(first[0]), "1\n00:00:00,000 --> 00:00:01,000\nA\n\n");
}

// Files are written one after another, and an error stops the step without undoing what is
// finished. Track A's file stays, while the half-made file of track B is removed.
TEST(ExportStudioFiles, AFailureEndsTheStepAndKeepsEarlierFiles) {
  ExportFixture f;
  int writes = 0;
  // The counter is captured by reference and lives through the whole export. Each file takes one
  // write call, so the second call belongs to track B.
  const FileWriter second_fails{[&](int fd, std::string_view bytes) {
                                  return ++writes == 2 ? EIO : write_all_to_fd(fd, bytes);
                                },
                                [](int) { return 0; }};
  auto r = export_studio_files(f.input("vtt", false), second_fails);
  ASSERT_FALSE(r);
  EXPECT_EQ(names_in(f.folder), std::vector<std::string>{"01_Track A.en.vtt"});

  // A folder that cannot be made.
  write_file(f.dir / "file", "");
  ExportInput blocked = f.input("srt", false);
  // "file" is a regular file, so no folder can be created beneath it.
  blocked.folder = f.dir / "file/sub";
  auto refused = export_studio_files(blocked);
  ASSERT_FALSE(refused);
  EXPECT_EQ(storage::to_string(refused.error()).rfind("filesystem: ", 0), 0u);
}

// Format names match exactly: capitals, a trailing space or an empty string are refused. The JSON
// answer has its keys in the order files, lines, issues.
TEST(ExportStudioFiles, FormatsAndTheAnswer) {
  for (const char* ok : {"srt", "vtt", "ass", "lrc", "txt", "tsv"})
    EXPECT_TRUE(is_export_format(ok));
  for (const char* bad : {"SRT", "srt ", "", "md", "ssa"}) EXPECT_FALSE(is_export_format(bad));
  EXPECT_EQ(json::to_json(StudioExportResult{{"/a/b.srt"}, 3, 1}),
            "{\"files\":[\"/a/b.srt\"],\"lines\":3,\"issues\":1}");
}

}  // namespace
}  // namespace corvale::studio
