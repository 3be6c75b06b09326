// The export: what the collect reads from a catalogue, the folder the
// writer makes of it (against golden files), file naming and numbering,
// and what a failed write leaves.
#include "exchange/exchange_export.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "exchange_fixture.h"

namespace corvale::exchange {
namespace {

namespace fs = std::filesystem;
using testing::Catalogue;
using testing::folder_files;
using testing::names_in;
using testing::read_text;

ExchangeFolder collect(const Catalogue& c) {
  auto r = storage::read_leased(c.storage(), kCollectLabel,
                                [](sqlite3* db) { return collect_exchange(db); });
  if (!r) throw std::runtime_error(storage::to_string(r.error()));
  return std::move(r).value();
}

// The catalogue of the golden folder: a person with aliases and one
// without, a character (not exported), a studio with a parent circle, a
// user tag with an alias and a parent, a machine tag the user accepted and
// one nobody uses, a video with credits, tags, two markers and three
// fingerprints, an image with an oshash, and an audio item.
void fill_golden(Catalogue& c) {
  const int64_t aoi = c.person("Aoi Hana", R"(["あおい","Hana A."])");
  const int64_t ren = c.person("Ren");
  c.person("Narrator", "[]", "character");
  const int64_t circle = c.studio("Parent Circle", std::nullopt, "circle");
  const int64_t studio = c.studio("Studio Child", circle);
  const int64_t asmr = c.tag("ASMR");
  const int64_t whisper = c.tag("Whisper");
  c.tag_alias(whisper, "ささやき");
  c.tag_parent(whisper, asmr);
  const int64_t outdoors = c.tag("outdoors", "wd14");
  c.tag("indoors", "wd14");
  const int64_t root = c.root("/media/lib");

  const int64_t video = c.media(
      "video", "Night \"walk\"/1",
      "organization_id=" + std::to_string(studio) +
          ",url='https://example.com/v/1',release_date='2024-05-06',rating=80,organized=1,"
          "play_count=3,play_duration_ms=125500,resume_ms=1500,details='line one'||char(10)||"
          "'tab'||char(9)||'ctl'||char(1)||' slash/ 声'",
      1715000000000, 1715000123999);
  const int64_t vfile = c.file(video, root, "Videos/Night walk.mp4");
  c.fingerprint(vfile, "oshash-v1", "0123456789ABCDEF");
  c.fingerprint(vfile, "md5", "00112233445566778899AABBCCDDEEFF");
  c.fingerprint(vfile, "phash-video-v1", "FEDCBA9876543210");
  c.fingerprint(vfile, "blake3", "AA");
  c.fingerprint(vfile, "oshash-v1", "1111111111111111", 2);  // an older revision's
  c.credit(video, ren);
  c.credit(video, aoi);
  c.manual_tag(video, whisper);
  c.manual_tag(video, outdoors);
  const int64_t late = c.marker(video, "Chorus", 90000, 95500, whisper);
  c.marker_tag(late, asmr);
  c.marker_tag(late, outdoors);
  c.marker(video, "", 1500, std::nullopt, std::nullopt);

  const int64_t image = c.media("image", "cover", "", 0, -1);
  const int64_t ifile = c.file(image, root, "Art/cover.jpg");
  c.fingerprint(ifile, "oshash-v1", "ABCDEF0123456789");
  c.fingerprint(ifile, "phash-image-v1", "00FF00FF00FF00FF");

  const int64_t audio = c.media("audio", "track");
  c.file(audio, root, "Audio/track.flac");
}

// The golden folder; CORVALE_UPDATE_GOLDEN=1 rewrites it from the run (then
// read every changed file by hand before committing it).
fs::path golden_dir() { return fs::path(CORVALE_SOURCE_DIR) / "tests/exchange/golden"; }

TEST(ExchangeExport, GoldenFolder) {
  Catalogue c;
  fill_golden(c);
  const fs::path out = fs::path(c.dir().path()) / "export";
  auto counts = write_exchange_folder(out.string(), collect(c));
  ASSERT_TRUE(counts.ok()) << counts.error();
  EXPECT_EQ(*counts, (ExchangeCounts{2, 2, 3, 1, 1, 0, out.string(), {}}));

  const auto written = folder_files(out);
  if (std::getenv("CORVALE_UPDATE_GOLDEN") != nullptr) {
    fs::remove_all(golden_dir());
    for (const auto& [rel, text] : written) {
      fs::create_directories((golden_dir() / rel).parent_path());
      std::ofstream(golden_dir() / rel, std::ios::binary) << text;
    }
  }
  const auto golden = folder_files(golden_dir());
  ASSERT_FALSE(golden.empty());
  std::vector<std::string> written_names, golden_names;
  for (const auto& [rel, text] : written) written_names.push_back(rel);
  for (const auto& [rel, text] : golden) golden_names.push_back(rel);
  EXPECT_EQ(written_names, golden_names);
  for (const auto& [rel, text] : golden) {
    auto it = written.find(rel);
    if (it != written.end()) {
      EXPECT_EQ(it->second, text) << rel;
    }
  }
}

TEST(ExchangeExport, CollectChoosesRowsAndValues) {
  Catalogue c;
  c.person("Numbers", "[1,2]");
  c.person("Object", R"({"a":"b"})");
  c.person("Mixed", R"(["ok",3])");
  const int64_t nameless = c.studio("");
  c.studio("Orphanless", nameless);
  c.studio("Publisher", std::nullopt, "publisher");
  const int64_t root = c.root("/r");
  const int64_t marker_tag = c.tag("primary-only", "wd14");
  c.tag("unused", "wd14");
  const int64_t refused = c.tag("refused", "wd14");
  c.tag("plain user tag");
  const int64_t video = c.media("video", "V");
  c.fingerprint(c.file(video, root, "v.mp4"), "phash-image-v1", "0A0B");
  c.manual_tag(video, refused, false);
  c.marker(video, "m", 0, std::nullopt, marker_tag);
  const int64_t no_primary = c.media("video", "Secondary only");
  c.file(no_primary, root, "second.mp4", false);
  const int64_t audio = c.media("audio", "A");
  c.file(audio, root, "a.flac");
  const int64_t bad_root = c.root_blob("X'2F0072'");  // odd length: does not decode
  const int64_t lost = c.media("video", "Lost root");
  c.file(lost, bad_root, "lost.mp4");

  const ExchangeFolder f = collect(c);
  ASSERT_EQ(f.performers.size(), 3u);
  for (const PerformerJson& p : f.performers) EXPECT_TRUE(p.aliases.empty()) << p.name;
  ASSERT_EQ(f.studios.size(), 3u);
  EXPECT_EQ(f.studios[0].name, "");
  EXPECT_EQ(f.studios[1], (StudioJson{"Orphanless", ""}));
  EXPECT_EQ(studio_json_text(f.studios[1]), "{\n  \"name\": \"Orphanless\"\n}");
  EXPECT_EQ(f.studios[2].name, "Publisher");
  std::vector<std::string> tags;
  for (const TagJson& t : f.tags) tags.push_back(t.name);
  EXPECT_EQ(tags, (std::vector<std::string>{"plain user tag", "primary-only"}));
  ASSERT_EQ(f.scenes.size(), 2u);
  EXPECT_EQ(f.scenes[0].files, (std::vector<std::string>{"/r/v.mp4"}));
  EXPECT_EQ(f.scenes[0].markers.at(0).primary_tag, "primary-only");
  EXPECT_EQ(f.scenes[0].fingerprints,
            (std::vector<records::FingerprintJson>{{"phash", "0a0b"}}));
  EXPECT_TRUE(f.scenes[1].files.empty());
  EXPECT_EQ(f.scenes[1].title, "Lost root");
  EXPECT_TRUE(f.images.empty());

  const fs::path out = fs::path(c.dir().path()) / "out";
  ASSERT_TRUE(write_exchange_folder(out.string(), collect(c)).ok());
  EXPECT_EQ(names_in(out / "scenes"),
            (std::vector<std::string>{"Lost root.e3b0c442.json",
                                      "v." + files_digest_suffix(f.scenes[0]) + ".json"}));
}

TEST(ExchangeExport, CollectUnitsAndPaths) {
  Catalogue c;
  const int64_t root = c.root("/r/");  // a root stored with its separator
  const int64_t m = c.media("video", "",
                            "play_duration_ms=1999,resume_ms=1999,rating=0,play_count=0", 0, 1999);
  c.file(m, root, "a\xFF.mp4");
  const int64_t zero = c.media("image", "z", "resume_ms=0", -1, -1);
  c.file(zero, root, "sub/z.png");
  const ExchangeFolder f = collect(c);
  ASSERT_EQ(f.scenes.size(), 1u);
  const SceneJson& s = f.scenes[0];
  EXPECT_EQ(s.play_duration, 1);
  EXPECT_EQ(s.resume_time, 1.999);
  EXPECT_EQ(s.rating, 0);
  EXPECT_EQ(s.play_count, 0);
  EXPECT_EQ(s.created_at, "1970-01-01T00:00:00Z");
  EXPECT_EQ(s.updated_at, "1970-01-01T00:00:01Z");
  EXPECT_EQ(s.files, (std::vector<std::string>{"/r/a\xEF\xBF\xBD.mp4"}));
  ASSERT_EQ(f.images.size(), 1u);
  EXPECT_EQ(f.images[0].resume_time, 0.0);
  EXPECT_EQ(f.images[0].created_at, "1969-12-31T23:59:59Z");
  EXPECT_EQ(scene_json_text(f.images[0]).find("\"resume_time\": 0.0,") != std::string::npos, true);
}

TEST(ExchangeExport, SameStemsAreNumberedInExportOrder) {
  Catalogue c;
  c.person("a/b:c");
  c.person("a:b/c");
  c.person("a_b_c");
  c.person("a?b?c", "[]", "group");  // not a person: not exported
  const int64_t root = c.root("/lib");
  for (const char* folder : {"x", "y"}) {
    const int64_t v = c.media("video", "same");
    c.fingerprint(c.file(v, root, std::string(folder) + "/same.mp4"), "oshash-v1",
                  "00000000000000AB");
  }
  const fs::path out = fs::path(c.dir().path()) / "out";
  auto counts = write_exchange_folder(out.string(), collect(c));
  ASSERT_TRUE(counts.ok()) << counts.error();
  EXPECT_EQ(names_in(out / "performers"),
            (std::vector<std::string>{"a_b_c.2.json", "a_b_c.3.json", "a_b_c.json"}));
  // People by name: "a/b:c" < "a:b/c" < "a_b_c" in byte order.
  EXPECT_NE(read_text(out / "performers/a_b_c.json").find("a/b:c"), std::string::npos);
  EXPECT_NE(read_text(out / "performers/a_b_c.3.json").find("a_b_c"), std::string::npos);
  EXPECT_EQ(names_in(out / "scenes"), (std::vector<std::string>{"same.00000000000000ab.2.json",
                                                                "same.00000000000000ab.json"}));
  // Media by id: the first item takes the bare name.
  EXPECT_NE(read_text(out / "scenes/same.00000000000000ab.json").find("/lib/x/same.mp4"),
            std::string::npos);
  EXPECT_NE(read_text(out / "scenes/same.00000000000000ab.2.json").find("/lib/y/same.mp4"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(out / "studios"));
  EXPECT_FALSE(fs::exists(out / "tags"));
  EXPECT_FALSE(fs::exists(out / "images"));
}

TEST(ExchangeExport, SecondExportAddsNumberedCopiesAndKeepsTheFirst) {
  Catalogue c;
  fill_golden(c);
  const fs::path out = fs::path(c.dir().path()) / "out";
  ASSERT_TRUE(write_exchange_folder(out.string(), collect(c)).ok());
  const auto first = folder_files(out);
  auto again = write_exchange_folder(out.string(), collect(c));
  ASSERT_TRUE(again.ok()) << again.error();
  const auto both = folder_files(out);
  EXPECT_EQ(both.size(), first.size() * 2);
  for (const auto& [rel, text] : first) {
    EXPECT_EQ(both.at(rel), text) << rel;
    const std::string numbered = rel.substr(0, rel.size() - 5) + ".2.json";
    ASSERT_TRUE(both.count(numbered)) << numbered;
    EXPECT_EQ(both.at(numbered), text);
  }
}

TEST(ExchangeExport, EmptyCatalogueMakesNoFolder) {
  Catalogue c;
  c.media("audio", "only audio");
  const fs::path out = fs::path(c.dir().path()) / "not" / "made";
  auto counts = write_exchange_folder(out.string(), collect(c));
  ASSERT_TRUE(counts.ok()) << counts.error();
  EXPECT_EQ(*counts, (ExchangeCounts{0, 0, 0, 0, 0, 0, out.string(), {}}));
  EXPECT_FALSE(fs::exists(fs::path(c.dir().path()) / "not"));
  // The folder text of bytes that are not UTF-8.
  auto odd = write_exchange_folder("/tmp/a\xFF", ExchangeFolder{});
  ASSERT_TRUE(odd.ok());
  EXPECT_EQ(odd->directory, "/tmp/a\xEF\xBF\xBD");
}

TEST(ExchangeExport, LongCjkTitlesStillMakeAFile) {
  corvale::testing::TempDir dir;
  std::string title;
  for (int i = 0; i < 100; ++i) title += "\xE5\xA3\xB0";  // 声
  ExchangeFolder f;
  for (int i = 0; i < 2; ++i) {
    SceneJson s;
    s.title = title;
    s.fingerprints = {{"oshash", "0123456789abcdef"}};
    f.scenes.push_back(s);
  }
  f.performers = {{title, {}}};
  auto r = write_exchange_folder(dir.path(), std::move(f));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->scenes, 2u);
  const auto names = names_in(fs::path(dir.path()) / "scenes");
  ASSERT_EQ(names.size(), 2u);
  for (const std::string& name : names) EXPECT_LE(name.size(), 255u) << name;
}

ExchangeFolder three_people() {
  ExchangeFolder f;
  f.performers = {{"one", {}}, {"two", {"2"}}, {"three", {}}};
  return f;
}

TEST(ExchangeExport, FailedWriteLeavesNoPartialRecord) {
  corvale::testing::TempDir dir;
  int calls = 0;
  // The second record: half of it reaches the file, then the disk is full.
  WriteBytes failing = [&calls](int fd, std::string_view bytes) {
    if (++calls != 2) return ::write(fd, bytes.data(), bytes.size()) < 0 ? errno : 0;
    (void)!::write(fd, bytes.data(), bytes.size() / 2);
    return ENOSPC;
  };
  auto r = write_exchange_folder(dir.path(), three_people(), failing);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "No space left on device");
  EXPECT_EQ(names_in(fs::path(dir.path()) / "performers"), (std::vector<std::string>{"one.json"}));
  EXPECT_EQ(read_text(fs::path(dir.path()) / "performers/one.json"), "{\n  \"name\": \"one\"\n}");
}

TEST(ExchangeExport, ExistingEntriesAreNeverOpened) {
  corvale::testing::TempDir dir;
  const fs::path performers = fs::path(dir.path()) / "performers";
  fs::create_directories(performers);
  const fs::path outside = fs::path(dir.path()) / "outside.txt";
  std::ofstream(outside) << "keep";
  // A link by the first name, a file by the second, a folder by the third.
  fs::create_symlink(outside, performers / "one.json");
  fs::create_symlink(performers / "missing-target", performers / "one.2.json");
  std::ofstream(performers / "two.json") << "earlier";
  fs::create_directory(performers / "three.json");
  auto r = write_exchange_folder(dir.path(), three_people());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->performers, 3u);
  EXPECT_EQ(read_text(outside), "keep");
  EXPECT_FALSE(fs::exists(performers / "missing-target"));
  EXPECT_EQ(read_text(performers / "two.json"), "earlier");
  EXPECT_EQ(read_text(performers / "one.3.json"), "{\n  \"name\": \"one\"\n}");
  EXPECT_NE(read_text(performers / "two.2.json").find("\"2\""), std::string::npos);
  EXPECT_TRUE(fs::is_regular_file(performers / "three.2.json"));
}

TEST(ExchangeExport, FolderFailuresAnswerTheSystemTextAlone) {
  corvale::testing::TempDir dir;
  const fs::path file = fs::path(dir.path()) / "a-file";
  std::ofstream(file) << "x";
  auto into_file = write_exchange_folder(file.string(), three_people());
  ASSERT_FALSE(into_file.ok());
  EXPECT_EQ(into_file.error(), "Not a directory");

  // Files written before a failure stay: tags cannot get their folder.
  ExchangeFolder f = three_people();
  f.tags = {{"t", {}, {}}};
  std::ofstream(fs::path(dir.path()) / "tags") << "in the way";
  auto blocked = write_exchange_folder(dir.path(), std::move(f));
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error(), "Not a directory");
  EXPECT_EQ(names_in(fs::path(dir.path()) / "performers").size(), 3u);
}

}  // namespace
}  // namespace corvale::exchange
