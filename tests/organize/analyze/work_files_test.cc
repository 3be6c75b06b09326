// Reading a work's files on a library the tests build in a temporary folder:
// work folders and folder names, file stems, the text-file walk and its
// skip rules, the text reading limits, links and FIFOs, stored paths that
// are refused, and the audio tags.
#include "organize/analyze/work_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "scan/path_blob.h"
#include "storage/storage_error.h"
#include "support/files.h"
#include "support/storage_errors.h"
#include "support/temp_dir.h"

namespace corvale::organize::analyze {
namespace {

using namespace std::string_literals;
using corvale::testing::storage_error_text;

// A minimal ID3v2.3 tag with one Latin-1 TPE1 frame, then a few audio bytes.
std::string tagged_mp3(const std::string& artist) {
  // The leading NUL is the frame's text encoding byte, zero for Latin-1. The s suffix matters here
  // and below: a plain char pointer would end at the NUL and drop it.
  const std::string body = "\0"s + artist;
  const uint32_t n = uint32_t(body.size());
  // The frame size is a plain big-endian number in ID3v2.3 and counts the encoding byte but not
  // the ten-byte frame header. "Wav" gives a size of 4 and, with the name, size and two flag
  // bytes, a frame of 14 bytes.
  const std::string frame = "TPE1"s + char(n >> 24) + char(n >> 16) + char(n >> 8) + char(n) +
                            "\0\0"s + body;
  const uint32_t t = uint32_t(frame.size());
  // Unlike the frame size, the tag size is stored with seven bits to a byte, so no size byte has
  // its top bit set. It leaves out the tag's own ten-byte header, so the "Wav" tag stores 14.
  return "ID3\x03\0\0"s + char((t >> 21) & 0x7F) + char((t >> 14) & 0x7F) +
         char((t >> 7) & 0x7F) + char(t & 0x7F) + frame + std::string(64, '\xFF');
}

// Gives each test its own library below a temporary folder, with `outside()` beside the root so
// that links can point out of the library. Files on disk and the `PrimaryFile` rows naming them
// are made separately: a test may list a file it never wrote, or write one it does not list.
class Library : public ::testing::Test {
 protected:
  // Writes `bytes` at `relative` below the library, making its folders.
  void put(const std::string& relative, const std::string& bytes = "x") {
    const std::filesystem::path p = std::filesystem::path(root()) / relative;
    std::filesystem::create_directories(p.parent_path());
    corvale::testing::write_file(p.string(), bytes);
  }
  void folder(const std::string& relative) {
    std::filesystem::create_directories(std::filesystem::path(root()) / relative);
  }
  // Only a path: the folder comes into being with the first `put` or `folder` call, so a test that
  // makes links or FIFOs directly must write something there first.
  std::string root() const { return dir_.path() + "/lib"; }
  std::string outside() const { return dir_.path() + "/outside"; }

  // Describes a file without creating it. Mind the order: the parameters are kind, then role,
  // while `PrimaryFile` is filled with role before kind.
  PrimaryFile primary(const std::string& relative, const std::string& kind = "audio",
                      const std::string& role = "track") const {
    return PrimaryFile{scan::encode_path_blob(root()), scan::encode_path_blob(relative), role, kind};
  }
  // The title, the OCR text and the work id 7 are fixed, so a test can check that they come
  // through the reading unchanged.
  AnalysisInputs inputs(std::vector<PrimaryFile> files, std::vector<std::string> codes = {}) const {
    return AnalysisInputs{"Title", std::move(files), {"ocr text"}, std::move(codes), 7};
  }
  // An error is reported without stopping the test. The caller then gets an empty reading, so its
  // own comparisons may fail as well; the first message names the cause.
  WorkReading read(const AnalysisInputs& in) {
    auto r = read_work_files(in);
    EXPECT_TRUE(r.ok()) << storage_error_text(r.error());
    return r.ok() ? *r : WorkReading{};
  }
  // The file names of the texts read for one audio file at `relative`.
  std::vector<std::string> texts_of(const std::string& relative,
                                    std::vector<std::string> codes = {}) {
    std::vector<std::string> names;
    // The loop refers to a data member of the returned temporary, which keeps the whole
    // `WorkReading` alive until the loop ends. An accessor function in place of the member would
    // not give that guarantee before C++23.
    for (const WorkText& t : read(inputs({primary(relative)}, std::move(codes))).texts) {
      names.push_back(t.file_name);
    }
    return names;
  }

  corvale::testing::TempDir dir_;
};

// A folder carrying the code wins over nearer folders: in the second case the search passes a, mp3
// and Disc 1 to reach "[rj01234567] x". If no folder carries it, the climb skips containers only,
// as with rj09999999, which still gives "Circle/Work". An empty result means that the climb
// reached the library root.
TEST(FindWorkFolder, NamesTheFolderOfTheCodeOrClimbsOutOfGenericFolders) {
  struct Case {
    const char* relative;
    std::vector<std::string> codes;
    const char* work_folder;
  } cases[] = {
      {"RJ01234567 Title/mp3/01.mp3", {"rj01234567"}, "RJ01234567 Title"},
      {"Outer/[rj01234567] x/Disc 1/mp3/a/01.mp3", {"rj01234567"}, "Outer/[rj01234567] x"},
      // Full-width letters and digits compare as ASCII.
      {"ＲＪ０１２３４５６７ タイトル/01.mp3", {"rj01234567"}, "ＲＪ０１２３４５６７ タイトル"},
      // A code followed by a digit is another code; the search goes on.
      {"RJ01234567/RJ012345678/01.mp3", {"rj01234567"}, "RJ01234567"},
      {"RJ0123456789 RJ01234567/sub/01.mp3", {"rj01234567"}, "RJ0123456789 RJ01234567"},
      {"Circle/RJ012345678/mp3/01.mp3", {"rj01234567"}, "Circle/RJ012345678"},
      {"Circle/Work/01.mp3", {}, "Circle/Work"},
      {"Circle/Work/mp3/Disc 1/01.mp3", {}, "Circle/Work"},
      {"Circle/Work/01.mp3", {"rj09999999"}, "Circle/Work"},
      {"01.mp3", {"rj01234567"}, ""},
      {"mp3/01.mp3", {}, ""},
      // Numbered part folders and labelled or counted disc folders are
      // containers too.
      {"作品/01_本編/01.mp3", {}, "作品"},
      {"作品/2.おまけ/mp3/01.mp3", {}, "作品"},
      {"作品/Disc1_本編/01.mp3", {}, "作品"},
      {"作品/2枚目/01.mp3", {}, "作品"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_work_folder(c.relative, c.codes), c.work_folder) << c.relative;
  }
}

// Trimming covers the ideographic space U+3000 as well as ASCII blanks, but lower-casing leaves
// the full-width Ｒ as it is. The remaining codes keep their input order.
TEST(FolderCodes, TrimsDropsEmptyOnesAndLowerCasesAsciiLettersOnly) {
  EXPECT_EQ(folder_codes({" RJ01234567\u3000", "", " \t", "Ｒj01"}),
            (std::vector<std::string>{"rj01234567", "Ｒj01"}));
}

// Rank 0 sorts ahead of rank 1, and no rank means that the file is not a candidate for reading.
// Matching ignores case and folds full-width letters, so "ｒｅａｄｍｅ.html" ranks like "readme.txt".
TEST(TextFileRank, ReadmeNamesFirstOtherTextsNextScriptsAndOtherFilesNever) {
  struct Case {
    const char* name;
    std::optional<int> rank;
  } cases[] = {
      {"readme.txt", 0},        {"ReadMe.TXT", 0},       {"クレジット.txt", 0},
      {"Read_Me.md", 0},        {"staff.nfo", 0},        {"ｒｅａｄｍｅ.html", 0},
      {"はじめに.htm", 0},      {".md", 1},              {"notes.txt", 1},
      {"info.HTML", 1},         {"台本.txt", std::nullopt}, {"license.txt", std::nullopt},
      {"ライセンス.txt", std::nullopt}, {"lyrics.srt.txt", std::nullopt},
      {"新作告知.txt", std::nullopt}, {"お知らせ.txt", std::nullopt},
      {"readme.pdf", std::nullopt}, {"readme", std::nullopt},
      {"script_01.txt", std::nullopt}, {"字幕.txt", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text_file_rank(c.name), c.rank) << c.name;
    // `is_text_file_name` accepts more than the ranking does: the three names listed here are
    // script or subtitle texts, which count as text files although they get no rank. License,
    // lyrics and announcement names fail both checks. The `string_view` makes this a comparison of
    // characters, not of pointers.
    EXPECT_EQ(is_text_file_name(c.name), std::string_view(c.name) == "台本.txt" ||
                                             std::string_view(c.name) == "script_01.txt" ||
                                             std::string_view(c.name) == "字幕.txt" ||
                                             c.rank.has_value())
        << c.name;
  }
}

// Lower ranks are preferred when audio files are picked for their tags. The extension is taken
// from the last path component alone, so "dir.mp3/x" gets the fallback rank 3, as do a bare "mp3"
// and ".mp3", where the dot begins the name.
TEST(AudioExtensionRank, ByTheLowerCasedExtension) {
  struct Case {
    const char* path;
    int rank;
  } cases[] = {{"a/01.mp3", 0}, {"01.MP3", 0},  {"x.flac", 1}, {"x.Opus", 1},  {"x.ogg", 1},
               {"x.oga", 1},    {"x.wav", 2},   {"x.WAVE", 2}, {"x.m4a", 3},   {"mp3", 3},
               {".mp3", 3},     {"dir.mp3/x", 3}, {"x.", 3}};
  for (const Case& c : cases) EXPECT_EQ(audio_extension_rank(c.path), c.rank) << c.path;
}

TEST(FileTimeCount, CountsHundredNanosecondsSince1601) {
  // The Unix epoch lies 11644473600 seconds after 1601, and each second holds ten million units,
  // hence 116444736000000000.
  EXPECT_EQ(file_time_count({0, 0}), 116444736000000000);
  // One and a half seconds add 15000000 units of 100 ns.
  EXPECT_EQ(file_time_count({1, 500'000'000}), 116444736015000000);
  // This is 1601 itself plus 99 ns, less than one unit, so the remainder is cut off and not
  // rounded up.
  EXPECT_EQ(file_time_count({-11644473600, 99}), 0);
}

TEST_F(Library, WorkFolderAndOuterFolderNamesSkipGenericFoldersAndRepeats) {
  put("RJ01234567 Title/mp3/01.mp3");
  put("RJ01234567 Title/mp3/02.mp3");
  put("RJ01234567 Title/Bonus Art/01.png");
  WorkReading coded = read(inputs({primary("RJ01234567 Title/mp3/01.mp3"),
                                   primary("RJ01234567 Title/mp3/02.mp3"),
                                   primary("RJ01234567 Title/Bonus Art/01.png", "image", "bonus")},
                                  {"RJ01234567"}));
  // Both tracks lead to the same work folder, which is listed once; "mp3" is generic and left out,
  // while "Bonus Art" is a name of its own. The work folder lies directly below the root, so there
  // is no outer folder to name.
  EXPECT_EQ(coded.work_folder_names, (std::vector<std::string>{"RJ01234567 Title", "Bonus Art"}));
  EXPECT_EQ(coded.outer_folder_names, std::vector<std::string>{});

  // Nothing was written below Circle/Work: the folder names come from the stored path, and a
  // missing folder is no error.
  WorkReading plain = read(inputs({primary("Circle/Work/01.mp3")}));
  EXPECT_EQ(plain.work_folder_names, std::vector<std::string>{"Work"});
  EXPECT_EQ(plain.outer_folder_names, std::vector<std::string>{"Circle"});

  // This readme lies in the library root, where it could belong to any work. A track directly in
  // the root must not pull it in, so the texts stay empty.
  put("readme.txt", "CV:山田");
  WorkReading in_root = read(inputs({primary("01.mp3")}));
  EXPECT_EQ(in_root.work_folder_names, std::vector<std::string>{});
  EXPECT_EQ(in_root.outer_folder_names, std::vector<std::string>{});
  EXPECT_EQ(in_root.texts, std::vector<WorkText>{});
  EXPECT_EQ(in_root.title, "Title");
  EXPECT_EQ(in_root.ocr_texts, std::vector<std::string>{"ocr text"});
  EXPECT_EQ(in_root.work_id, 7);
}

TEST_F(Library, StemsComeFromEveryFileButImagesOtherThanTracks) {
  // None of these files exists, since stems are taken from the paths alone. The cover is dropped
  // by its role, while the image with the role "track" stays. A leading dot starts no extension,
  // so ".hidden" is kept whole, and "a.b.c" loses only its last part.
  WorkReading r = read(inputs({primary("W/01 Opening.mp3"), primary("W/cover.jpg", "image", "cover"),
                               primary("W/page.jpg", "image", "track"),
                               primary("W/.hidden", "video", "main"),
                               primary("W/a.b.c", "video", "bonus")}));
  EXPECT_EQ(r.file_stems,
            (std::vector<std::string>{"01 Opening", "page", ".hidden", "a.b"}));
}

TEST_F(Library, RefusesStoredPathsThatCouldLeaveTheRootBeforeTouchingAnyFile) {
  // The reader's text inside the storage error.
  const std::string leaves = "invalid scan configuration: relative path BLOB leaves its root";
  // The last two cases add or remove a single byte, so the BLOB no longer divides into two-byte
  // units and fails in decoding, before its components are looked at.
  const std::string odd = "invalid scan configuration: invalid UTF-16 path BLOB";
  struct Case {
    std::string root_blob;
    std::string relative_blob;
    std::string error;
  } cases[] = {
      {scan::encode_path_blob(root()), scan::encode_path_blob("../x.mp3"), leaves},
      {scan::encode_path_blob(root()), scan::encode_path_blob("W/../../x.mp3"), leaves},
      {scan::encode_path_blob(root()), scan::encode_path_blob("./x.mp3"), leaves},
      {scan::encode_path_blob(root()), scan::encode_path_blob("W/./x.mp3"), leaves},
      {scan::encode_path_blob(root()), scan::encode_path_blob("W//x.mp3"), leaves},
      {scan::encode_path_blob(root()), scan::encode_path_blob("W/x.mp3/"), leaves},
      {scan::encode_path_blob(root()), scan::encode_path_blob("/etc/x.mp3"), leaves},
      {scan::encode_path_blob(root()), scan::encode_path_blob(""), leaves},
      {scan::encode_path_blob(root()), scan::encode_path_blob("W/x\0.mp3"s), leaves},
      {scan::encode_path_blob(root() + "\0"s), scan::encode_path_blob("W/x.mp3"), leaves},
      {scan::encode_path_blob(root()), scan::encode_path_blob("W/x.mp3") + "\x01", odd},
      {scan::encode_path_blob(root()).substr(1), scan::encode_path_blob("W/x.mp3"), odd},
  };
  // A readable readme and a tagged file come first: a refused path later in
  // the list still gives nothing.
  put("RJ01234567/readme.txt", "CV:山田");
  put("RJ01234567/01.mp3", tagged_mp3("Alice"));
  for (const Case& c : cases) {
    // The good file comes first on purpose: a reader that checked each path just before using it
    // would already have read the readme and the tag by the time it met the bad one.
    AnalysisInputs in = inputs({primary("RJ01234567/01.mp3"),
                                PrimaryFile{c.root_blob, c.relative_blob, "track", "audio"}},
                               {"RJ01234567"});
    auto r = read_work_files(in);
    ASSERT_FALSE(r.ok()) << c.error;
    const auto* undecodable = r.error().get_if<storage::UndecodableValue>();
    // The check has to stop the test here, because the pointer is dereferenced next.
    ASSERT_NE(undecodable, nullptr) << c.error;
    EXPECT_EQ(undecodable->kind, storage::UndecodableValue::Kind::Path);
    EXPECT_EQ(storage_error_text(r.error()), c.error);
  }
  // Names with dots that are no "." or ".." component are plain names.
  put("W/..x/...mp3");
  // "..x" and "...mp3" only begin with dots. A check for a ".." prefix instead of a whole
  // component would refuse them.
  EXPECT_TRUE(read_work_files(inputs({primary("W/..x/...mp3")})).ok());
}

TEST_F(Library, TheWalkSkipsScriptSubtitleHiddenAndOtherWorksFoldersAndStopsBelowThreeLevels) {
  put("RJ01234567/readme.txt", "top");
  put("RJ01234567/01.mp3");
  put("RJ01234567/Bonus RJ09999999/readme_b.txt", "other work");
  put("RJ01234567/特典 RJ01234567/readme_c.txt", "same work");
  put("RJ01234567/ly/readme_ly.txt", "ly");
  put("RJ01234567/lyrics/readme_lyrics.txt", "lyrics");
  put("RJ01234567/.git/readme_git.txt", "git");
  put("RJ01234567/__MACOSX/readme_mac.txt", "mac");
  put("RJ01234567/字幕/readme_sub.txt", "subs");
  put("RJ01234567/Ｓｃｒｉｐｔ 1/readme_s.txt", "script");
  put("RJ01234567/a/b/c/readme_depth3.txt", "depth three");
  put("RJ01234567/a/b/c/d/readme_depth4.txt", "depth four");
  // "Bonus RJ09999999" is skipped because it names only a foreign code, while "特典 RJ01234567"
  // names this work's own. The folder a/b/c is three levels below the work folder and still read;
  // its subfolder d is the fourth and is not.
  EXPECT_EQ(texts_of("RJ01234567/01.mp3", {"RJ01234567"}),
            (std::vector<std::string>{"readme.txt", "readme_c.txt", "readme_depth3.txt"}));

  // Without codes, any folder naming a code is another work's.
  put("Plain/01.mp3");
  put("Plain/readme.txt", "plain");
  put("Plain/Bonus RJ09999999/readme_b.txt", "other work");
  put("Plain/extra/readme_e.txt", "extra");
  EXPECT_EQ(texts_of("Plain/01.mp3"), (std::vector<std::string>{"readme.txt", "readme_e.txt"}));
}

TEST_F(Library, AWalkListsAtMost48FoldersAnd500EntriesAFolder) {
  put("Wide/notes.txt", "top");
  for (int i = 0; i < 60; ++i) put("Wide/s" + std::to_string(i) + "/notes.txt", "sub");
  std::vector<TextFileCandidate> found;
  // Called directly, since `read_work_files` would cut the candidates down to far fewer texts and
  // hide the walk's own limits.
  collect_text_files(root() + "/Wide", {}, found);
  // The work folder and 47 of its subfolders.
  EXPECT_EQ(found.size(), 48u);
  // Every folder holds exactly one text, so the candidates count the folders listed: one at depth
  // 0 and 47 of the 60 at depth 1. Which 47 is left open.
  EXPECT_EQ(std::count_if(found.begin(), found.end(), [](const auto& c) { return c.depth == 1; }),
            47);

  for (int i = 0; i < 510; ++i) put("Full/n" + std::to_string(i) + ".txt", "x");
  found.clear();
  collect_text_files(root() + "/Full", {}, found);
  // Ten of the 510 files fall beyond the limit. Which ones is not tested, so the loop below checks
  // only what holds for every candidate.
  EXPECT_EQ(found.size(), 500u);
  for (const TextFileCandidate& c : found) {
    EXPECT_EQ(c.path, root() + "/Full/" + c.file_name);
    EXPECT_EQ(c.rank, 1);
  }
}

TEST_F(Library, AtMostEightWorkFoldersAreWalkedTheRootCountingAmongThem) {
  std::vector<PrimaryFile> files;
  for (int i = 1; i <= 9; ++i) {
    put("W" + std::to_string(i) + "/01.mp3");
    files.push_back(primary("W" + std::to_string(i) + "/01.mp3"));
  }
  put("W8/readme.txt", "eighth");
  put("W9/readme.txt", "ninth");
  std::vector<std::string> names;
  for (const WorkText& t : read(inputs(files)).texts) names.push_back(t.text);
  // W1 to W7 have no texts, yet each takes one of the eight places, so W8 is the last folder
  // walked and W9 is left out.
  EXPECT_EQ(names, std::vector<std::string>{"eighth"});

  put("00.mp3");
  files.push_back(primary("00.mp3"));
  // The root's file was appended last but still displaces W8, so the places are not given out in
  // input order. The root takes a place although no text is read from it.
  EXPECT_EQ(read(inputs(files)).texts, std::vector<WorkText>{});
}

TEST_F(Library, LinksFifosAndFoldersThatAreNoFoldersAreNeitherWalkedNorRead) {
  std::filesystem::create_directories(outside() + "/linked");
  corvale::testing::write_file(outside() + "/linked/readme_linked_folder.txt", "outside folder");
  corvale::testing::write_file(outside() + "/readme_outside.txt", "outside file");
  put("W/01.mp3");
  put("W/readme.txt", "inside");
  std::filesystem::create_directory_symlink(outside() + "/linked", root() + "/W/linked");
  std::filesystem::create_symlink(outside() + "/readme_outside.txt", root() + "/W/readme_link.txt");
  // Nothing ever writes to this FIFO, so a plain blocking open for reading would hang the test
  // instead of failing it.
  ASSERT_EQ(::mkfifo((root() + "/W/readme_fifo.txt").c_str(), 0600), 0);
  // A folder named like a text file is not a text file.
  folder("W/readme_folder.txt");
  EXPECT_EQ(texts_of("W/01.mp3"), std::vector<std::string>{"readme.txt"});

  // The work folder itself reached through a link is not listed either.
  std::filesystem::create_directory_symlink(outside() + "/linked", root() + "/Linked");
  // The target does hold a readme, so an empty result shows that the link was not followed, rather
  // than that there was nothing to find.
  EXPECT_EQ(texts_of("Linked/01.mp3"), std::vector<std::string>{});
}

TEST_F(Library, TextsAreSortedReadOnceByContentWithinTheSizeLimitsAndCounted) {
  put("W/01.mp3");
  put("W/notes.txt", "notes");
  put("W/sub/readme.txt", "deeper readme");
  put("W/readme10.txt", "ten");
  put("W/readme9.txt", "nine");
  put("W/readme_copy.txt", "nine");
  put("W/readme_empty.txt", "");
  put("W/readme_huge.txt", std::string(kMaxTextFileBytes + 1, 'a'));
  put("W/readme_max.txt", std::string(kMaxTextFileBytes, 'b'));
  WorkReading r = read(inputs({primary("W/01.mp3")}));
  std::vector<std::string> names;
  for (const WorkText& t : r.texts) names.push_back(t.file_name);
  // Rank comes before depth: the readme in sub precedes notes.txt, although notes.txt lies higher.
  // Within a rank the shallower file comes first, then numbers compare by value, so 9 precedes 10.
  // That order also decides which duplicate stays: readme9.txt comes before readme_copy.txt with
  // the same content.
  EXPECT_EQ(names, (std::vector<std::string>{"readme9.txt", "readme10.txt", "readme_max.txt",
                                             "readme.txt", "notes.txt"}));
  // Eight candidates give five lines: the duplicate, the empty file and the one that is a byte too
  // large are not signed.
  ASSERT_EQ(r.signature_lines.size(), 5u);
  // The size is `kMaxTextFileBytes`, so a file exactly at the limit is read. Only the first 22
  // characters are compared, because the file time after them differs from run to run.
  EXPECT_EQ(r.signature_lines[2].substr(0, 22), "readme_max.txt:262144:");
}

TEST_F(Library, SixTextsAreKeptAndTwentyFourCandidatesExamined) {
  put("Seven/01.mp3");
  // The texts must differ from each other, since repeated content would be dropped and the limit
  // of six never reached.
  for (int i = 1; i <= 7; ++i) put("Seven/readme" + std::to_string(i) + ".txt", "text " + std::to_string(i));
  EXPECT_EQ(texts_of("Seven/01.mp3"),
            (std::vector<std::string>{"readme1.txt", "readme2.txt", "readme3.txt", "readme4.txt",
                                      "readme5.txt", "readme6.txt"}));

  // 23 empty candidates are examined and passed over: of the 7 with text
  // only the first is examined.
  put("Thirty/01.mp3");
  // This relies on numbers being ordered by value: n1 to n23 come first and use up 23 of the 24
  // examinations, leaving one for n24. In plain character order n30 would come before n4, and
  // other files would be examined.
  for (int i = 1; i <= 30; ++i) {
    put("Thirty/n" + std::to_string(i) + ".txt", i <= 23 ? "" : "text " + std::to_string(i));
  }
  EXPECT_EQ(texts_of("Thirty/01.mp3"), std::vector<std::string>{"n24.txt"});
}

TEST_F(Library, TextsAreDecodedAndHtmlTurnedIntoPlainTextWithASignatureLineEach) {
  put("W/01.mp3");
  put("W/readme.txt", "CV\x81\x46\x8e\x52\x93\x63\x89\xd4\x8e\x71");  // Shift_JIS
  put("W/readme.html", "<p>CV:<b>花子</b></p>");
  put("W/notes.txt", "\x00\x00\x00\x00"s);  // not text: signed, not kept
  const std::string path = root() + "/W/readme.txt";
  const struct timespec times[2] = {{1, 500'000'000}, {1, 500'000'000}};
  // The time must be set after the file is written, as writing would replace it. The second entry
  // of `times` is the modification time, the one that the signature carries.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  WorkReading r = read(inputs({primary("W/01.mp3")}));
  // Both files have rank 0 and the same depth, so the name decides and .html comes before .txt.
  // The closing paragraph tag becomes the line break.
  EXPECT_EQ(r.texts, (std::vector<WorkText>{{"readme.html", "CV:花子\n"},
                                            {"readme.txt", "CV：山田花子"}}));
  ASSERT_EQ(r.signature_lines.size(), 3u);
  // The size is that of the stored bytes, not of the decoded text: two letters and five two-byte
  // Shift_JIS characters make 12. The time is the 1.5 seconds set above, counted from 1601.
  EXPECT_EQ(r.signature_lines[1], "readme.txt:12:116444736015000000");
  EXPECT_EQ(r.signature_lines[2].substr(0, 12), "notes.txt:4:");
}

TEST_F(Library, ArtistTagsOfTheFirstTwoAudioFilesByExtensionOnlyWithACode) {
  put("RJ01234567/01.wav", tagged_mp3("Wav"));
  put("RJ01234567/02.mp3", tagged_mp3("Second"));
  put("RJ01234567/03.flac", tagged_mp3("Flac"));
  put("RJ01234567/04.mp3", tagged_mp3("Fourth"));
  put("RJ01234567/05.mp3", tagged_mp3("Fifth"));
  std::vector<PrimaryFile> files = {primary("RJ01234567/01.wav"), primary("RJ01234567/02.mp3"),
                                    primary("RJ01234567/03.flac"), primary("RJ01234567/04.mp3"),
                                    primary("RJ01234567/05.mp3")};
  files.push_back(primary("RJ01234567/06.mp3", "image", "track"));  // not audio
  WorkReading coded = read(inputs(files, {"RJ01234567"}));
  // Extension rank goes before list order: the .mp3 files beat 01.wav and 03.flac, and 02 and 04
  // are the first two of them. The limit leaves 05 unread.
  EXPECT_EQ(coded.artist_tags, (std::vector<ArtistTagRecord>{{"TPE1", "Second", "02.mp3"},
                                                             {"TPE1", "Fourth", "04.mp3"}}));
  // An audio file that is a FIFO gives nothing and does not block.
  ASSERT_EQ(::mkfifo((root() + "/RJ01234567/00.mp3").c_str(), 0600), 0);
  files.insert(files.begin(), primary("RJ01234567/00.mp3"));
  // The FIFO yields no tag but still uses one of the two places, so 02.mp3 takes the other and
  // 04.mp3 drops out.
  EXPECT_EQ(read(inputs(files, {"RJ01234567"})).artist_tags,
            (std::vector<ArtistTagRecord>{{"TPE1", "Second", "02.mp3"}}));
  EXPECT_EQ(read(inputs(files)).artist_tags, std::vector<ArtistTagRecord>{});
  // A blank code is trimmed away to nothing, so it counts as having no code at all.
  EXPECT_EQ(read(inputs(files, {" "})).artist_tags, std::vector<ArtistTagRecord>{});
}

// The folders above are listed from the nearest outwards, and the climb ends at the first one with
// a title of its own, which is included. "Lib/作品/Disc 2" thus gives "Lib/作品" but not "Lib".
TEST(TitleFoldersAbove, ClimbsWhileTheFolderIsAContainerImageOrDiscFolder) {
  struct Case {
    std::string work_folder;
    std::vector<std::string> above;
  };
  const std::vector<Case> cases = {
      {"作品名 2/本編音声/SE有り", {"作品名 2/本編音声", "作品名 2"}},
      {"作品名 2/本編音声", {"作品名 2"}},
      {"Lib/作品/Disc 2", {"Lib/作品"}},
      {"Lib/作品/特典イラスト", {"Lib/作品"}},
      {"Lib/作品", {}},
      {"作品/01_本編/SE有り", {"作品/01_本編", "作品"}},
      {"作品/02_おまけ", {"作品"}},
      {"作品/Disc2_本編", {"作品"}},
      {"mp3", {}},  // the root itself is never read
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(title_folders_above(c.work_folder), c.above) << c.work_folder;
}

TEST_F(Library, AReadmeInAFolderTheTitleClimbsThroughIsReadButNotItsOtherSubfolders) {
  // Three containers deep: the work folder is 作品名 2/本編音声, its readme
  // one folder up.
  put("作品名 2/本編音声/SE有り/mp3/01.mp3");
  put("作品名 2/readme.txt", "CV：七海ことり\nイラスト：絵師");
  put("作品名 2/本編音声/notes.txt", "notes");
  put("作品名 2/Other work/readme.txt", "another work's credits");
  EXPECT_EQ(find_work_folder("作品名 2/本編音声/SE有り/mp3/01.mp3", {}), "作品名 2/本編音声");
  // The readme comes first by its rank, although it lies above the work folder. Only the files
  // directly in "作品名 2" are taken, so the readme in "Other work" stays out.
  EXPECT_EQ(texts_of("作品名 2/本編音声/SE有り/mp3/01.mp3"),
            (std::vector<std::string>{"readme.txt", "notes.txt"}));
  // A work folder with a title of its own reads nothing above it.
  put("Lib/作品/01.mp3");
  put("Lib/readme.txt", "the library's own notes");
  EXPECT_EQ(texts_of("Lib/作品/01.mp3"), std::vector<std::string>{});
}

TEST_F(Library, AppleDoubleCompanionsAreNoEvidence) {
  // "._01.mp3" sorts first; its bytes are a Mac's attributes, not the tags.
  put("RJ01234567/._01.mp3", tagged_mp3("Wrong"));
  put("RJ01234567/01.mp3", tagged_mp3("Right"));
  put("RJ01234567/._readme.txt", "CV：wrong");
  put("RJ01234567/readme.txt", "CV：right");
  WorkReading r = read(inputs({primary("RJ01234567/._01.mp3"), primary("RJ01234567/01.mp3")},
                              {"RJ01234567"}));
  EXPECT_EQ(r.artist_tags, (std::vector<ArtistTagRecord>{{"TPE1", "Right", "01.mp3"}}));
  // The companion is listed as a primary file too, so it has to be dropped from the stems as well
  // as from the tags; otherwise "._01" would appear here.
  EXPECT_EQ(r.file_stems, std::vector<std::string>{"01"});
  EXPECT_EQ(r.texts, (std::vector<WorkText>{{"readme.txt", "CV：right"}}));
  EXPECT_FALSE(is_text_file_name("._readme.txt"));
}

}  // namespace
}  // namespace corvale::organize::analyze
