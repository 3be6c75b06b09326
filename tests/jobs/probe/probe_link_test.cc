// Linking by the probe commit: roles, covers, OCR titles and the media that
// must stay where they are.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "jobs/probe/probe_catalogue.h"
#include "jobs/probe/probe_run.h"

namespace corvale::jobs::testing {
namespace {

// Also the title a new work gets when nothing better is found. code_work() and the paths below
// spell the code out, so they must change along with it.
constexpr char kCode[] = "RJ01234567";

// Takes files through the whole probe: a row and a file on disk, a queued "scan" job, the claim,
// then the run whose commit does the linking. Tests set up the path, kind and existing works, and
// read the outcome back from the tables.
class ProbeLinkTest : public ProbeCatalogue {
 protected:
  // Probes `relative` (written under the library) as a new media item of
  // `kind`; returns whether it was linked.
  bool probe(const ProbeFile& f) {
    // claim() takes the oldest due probe job, not a given one, so no other "scan" job may be
    // waiting when this is called.
    add_scan_job(f.file);
    auto ran =
        run_probe_job(storage(), claim(), reader_, ProbeRunOptions{std::chrono::milliseconds(1)});
    EXPECT_TRUE(ran.ok()) << storage::to_string(ran.error());
    return ran.ok() && ran->linked;
  }
  std::optional<int64_t> work_of(int64_t media) {
    // NULL is asked for separately because the number read below has no way to express it.
    if (!query("SELECT work_id IS NOT NULL FROM media_item WHERE id=" + std::to_string(media)))
      return std::nullopt;
    return query("SELECT work_id FROM media_item WHERE id=" + std::to_string(media));
  }
  std::string role(int64_t media) {
    return text("SELECT role FROM media_item WHERE id=" + std::to_string(media));
  }
  int64_t code_work() {
    return query("SELECT work_id FROM work_product_code WHERE code='RJ01234567'");
  }
  // An image already in `work` with `role`, its file named `name`.
  int64_t image_in(int64_t work, const std::string& name, const std::string& role) {
    // Puts the image straight into the work, without a probe. The "old/" folder carries no code
    // and keeps its path apart from the files being probed; names must differ within a test.
    MediaSpec m;
    m.work_id = work;
    m.role = role;
    return add_probe_file("old/" + name, "image", std::string("abc"), m).media;
  }

  // Answers with empty facts, so links here come from the path, the media kind and the stored
  // rows. The reader shares ownership of its call counter, so it outlives the temporary
  // ScriptedFacts.
  MediaFactsReader reader_ = ScriptedFacts{}.reader(MediaFacts{});
};

TEST_F(ProbeLinkTest, AnAudioFileInItsCodesFolderLinksAsATrack) {
  // The code stands in both folder and file name, yet repeating one code is no conflict. The
  // leading "01" becomes the track number.
  ProbeFile song = add_probe_file("RJ01234567/01 RJ01234567.wav", "audio");
  EXPECT_TRUE(probe(song));
  ASSERT_TRUE(work_of(song.media));
  EXPECT_EQ(*work_of(song.media), code_work());
  EXPECT_EQ(role(song.media), "track");
  EXPECT_EQ(query("SELECT track_number FROM media_item WHERE id=" + std::to_string(song.media)), 1);
  EXPECT_EQ(text("SELECT title FROM work"), kCode);
}

TEST_F(ProbeLinkTest, ATrackInADiscFolderGetsItsDisc) {
  // The disc folder may sit below a format folder, and the Japanese word for disc works as well; a
  // plain "wav" folder sets no disc.
  ProbeFile first = add_probe_file("RJ01234567/mp3/Disc 2/01.mp3", "audio");
  ProbeFile second = add_probe_file("RJ01234567/ディスク1/01.mp3", "audio");
  ProbeFile loose = add_probe_file("RJ01234567/wav/01.wav", "audio");
  for (const ProbeFile& f : {first, second, loose}) EXPECT_TRUE(probe(f));
  auto disc = [&](const ProbeFile& f) {
    // Packs both numbers into one: disc 2, track 1 gives 201. A NULL disc counts as -1, so track 1
    // without a disc gives -100 + 1 = -99.
    return query("SELECT coalesce(disc_number,-1)*100+track_number FROM media_item WHERE id=" +
                 std::to_string(f.media));
  };
  EXPECT_EQ(disc(first), 201);
  EXPECT_EQ(disc(second), 101);
  EXPECT_EQ(disc(loose), -99);
}

TEST_F(ProbeLinkTest, TwoCodesInThePathLinkNothingButKeepTheirCandidates) {
  // The folder and the file name carry different codes. Neither wins, but both are kept as
  // candidates.
  ProbeFile song = add_probe_file("RJ07654321/RJ01234567.wav", "audio");
  EXPECT_FALSE(probe(song));
  EXPECT_EQ(work_of(song.media), std::nullopt);
  EXPECT_EQ(
      query("SELECT count(*) FROM product_candidate WHERE media_id=" + std::to_string(song.media)),
      2);
}

TEST_F(ProbeLinkTest, ACoverLikeNameWinsOverCoversWithoutOne) {
  const int64_t work = add_work(kCode, std::string(kCode));
  // "scan01" does not look like a cover name and "folder" does. The new cover therefore demotes
  // the first to bonus and leaves the second alone.
  const int64_t scan = image_in(work, "scan01.png", "cover");
  const int64_t folder = image_in(work, "folder.jpg", "cover");
  ProbeFile cover = add_probe_file("RJ01234567/cover.jpg", "image");
  EXPECT_TRUE(probe(cover));
  EXPECT_EQ(work_of(cover.media), work);
  EXPECT_EQ(role(cover.media), "cover");
  EXPECT_EQ(role(scan), "bonus");
  EXPECT_EQ(role(folder), "cover");
}

TEST_F(ProbeLinkTest, AnImageWithoutACoverNameIsBonusBesideACoverAndCoverOfANewWork) {
  const int64_t work = add_work(kCode, std::string(kCode));
  image_in(work, "jacket.png", "cover");
  ProbeFile page = add_probe_file("RJ01234567/page2.png", "image");
  EXPECT_TRUE(probe(page));
  EXPECT_EQ(role(page.media), "bonus");

  // The same sort of name becomes the cover here because the new work has no other image yet.
  ProbeFile first = add_probe_file("RJ07777777/page1.png", "image");
  EXPECT_TRUE(probe(first));
  EXPECT_EQ(role(first.media), "cover");
}

// Images probed one after another into a new work: which end as its covers.
TEST_F(ProbeLinkTest, TheFrontCoverInTheWorksOwnFolderWinsWhateverTheOrder) {
  // A later image can take the role from an earlier one. A page holds it until scans/cover.jpg
  // arrives, and that in turn loses to cover.png in the work's own folder. Equal names in the same
  // folder do not displace each other.
  struct Case {
    const char* what;
    std::vector<std::string> images;  // relative to the work's folder, in probe order
    std::vector<std::string> covers;  // the images left with role "cover"
  } cases[] = {
      {"back cover first", {"cover_back.jpg", "cover.jpg"}, {"cover.jpg"}},
      {"back cover last", {"cover.jpg", "表紙裏.png"}, {"cover.jpg"}},
      {"bonus folder's 表紙", {"特典/表紙.png", "jacket.jpg"}, {"jacket.jpg"}},
      {"bonus illustration before the main image",
       {"特典イラスト/illust01.png", "RJ_img_main.jpg"},
       {"RJ_img_main.jpg"}},
      {"bonus illustration before an own-folder image",
       {"特典イラスト/illust01.png", "page1.png"},
       {"page1.png"}},
      {"scans before the own folder's cover", {"scans/cover.jpg", "cover.png"}, {"cover.png"}},
      {"scans cover after a page", {"page1.png", "scans/cover.jpg"}, {"scans/cover.jpg"}},
      {"two equal covers both stay", {"cover.jpg", "folder.jpg"}, {"cover.jpg", "folder.jpg"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A fresh code per case, starting at RJ01000001, gives each one its own new work, so covers of
    // earlier cases cannot compete.
    const std::string code = "RJ0" + std::to_string(1000000 + ++n);
    // Ordered by media id, which rises with insertion, so the expected covers must be listed in
    // probe order.
    std::map<int64_t, std::string> names;
    for (const std::string& image : c.images) {
      ProbeFile f = add_probe_file(code + "/" + image, "image");
      EXPECT_TRUE(probe(f)) << c.what;
      names[f.media] = image;
    }
    std::vector<std::string> covers;
    // Roles are read only after the last probe, since any probe may still change those of earlier
    // images.
    for (const auto& [media, name] : names)
      if (role(media) == "cover") covers.push_back(name);
    EXPECT_EQ(covers, c.covers) << c.what;
  }
}

TEST_F(ProbeLinkTest, VideosAndMediaOfAnotherWorkStayUnlinked) {
  // A video's path still yields candidates for its code; only the link is withheld.
  ProbeFile clip = add_probe_file("RJ01234567/clip.mkv", "video");
  EXPECT_FALSE(probe(clip));
  EXPECT_EQ(work_of(clip.media), std::nullopt);
  EXPECT_GT(
      query("SELECT count(*) FROM product_candidate WHERE media_id=" + std::to_string(clip.media)),
      0);

  // This work has a product code of its own, so the code in the path must not pull the media away
  // from it.
  const int64_t other = add_work("other", std::string("RJ07654321"));
  MediaSpec in_other;
  in_other.work_id = other;
  ProbeFile song = add_probe_file("RJ01234567/a.wav", "audio", std::string("abc"), in_other);
  EXPECT_FALSE(probe(song));
  EXPECT_EQ(work_of(song.media), other);
}

TEST_F(ProbeLinkTest, MediaOfAFolderWorkMovesToItsCodesWork) {
  const int64_t folder_work = add_work("Some folder");
  // The folder_work row sets this case apart from the test before: media of a work that stands for
  // a folder may move to the work of its code.
  exec("INSERT INTO folder_work(work_id,root_id,relative_path) VALUES(" +
       std::to_string(folder_work) + "," + std::to_string(root_) + ",X'6100')");
  MediaSpec in_folder;
  in_folder.work_id = folder_work;
  ProbeFile song = add_probe_file("RJ01234567/track 3.mp3", "audio", std::string("abc"), in_folder);
  EXPECT_TRUE(probe(song));
  EXPECT_EQ(work_of(song.media), code_work());
  EXPECT_NE(code_work(), folder_work);
}

TEST_F(ProbeLinkTest, OcrLinesOfACoverRetitleItsNewWork) {
  ProbeFile cover = add_probe_file("RJ01234567/cover.png", "image");
  // The OCR result must be stored before the probe runs, because the commit reads it while naming
  // the work. The run is for file revision 1, and its processor row comes from SetUp.
  exec(
      "INSERT INTO analysis_run(file_id,file_revision,stage,processor_id,config_digest,provider,"
      "precision,completed_ms,elapsed_ms) VALUES(" +
      std::to_string(cover.file) + ",1,'ocr','ocr-test','d','cpu','fp32',0,0)");
  exec("INSERT INTO analysis_span(run_id,ordinal,kind,text,confidence_bp) VALUES(" +
       std::to_string(query("SELECT max(id) FROM analysis_run")) +
       ",0,'ocr','Moonlit Garden',9000)");
  EXPECT_TRUE(probe(cover));
  // Without the OCR line the title would be the bare code.
  EXPECT_EQ(text("SELECT title FROM work"), "Moonlit Garden");
}

TEST_F(ProbeLinkTest, ARefusedLinkStillStoresTheFactsAndEndsTheJob) {
  ProbeFile song = add_probe_file("RJ01234567/a.wav", "audio");
  // The job is added by hand instead of through probe(), as its id is needed to check how it
  // ended.
  const int64_t job = add_scan_job(song.file);
  // The media turns into an image while the file is read: the linker
  // refuses a track of that kind.
  reader_ = [&](const std::string&, std::string_view) -> Result<MediaFacts, std::string> {
    // Changes the kind between claim and commit, so the commit meets a row that no longer matches
    // the job it was given.
    exec("UPDATE media_item SET kind='image' WHERE id=" + std::to_string(song.media));
    MediaFacts f;
    f.container = "wav";
    return f;
  };
  auto ran = run_probe_job(storage(), claim(), reader_);
  ASSERT_TRUE(ran.ok()) << storage::to_string(ran.error());
  // A refused link is not a failed run: the result is ok, merely unlinked, and the job ends as
  // done.
  EXPECT_FALSE(ran->linked);
  EXPECT_EQ(row(job).state, "done");
  // The type is still audio/wav although the item is an image by now.
  EXPECT_EQ(facts(song.file), (FileFacts{"audio/wav", "wav", std::nullopt}));
  EXPECT_EQ(query("SELECT count(*) FROM product_candidate"), 1);  // the folder's
  // The refusal must leave no half-made work behind for the code.
  EXPECT_EQ(query("SELECT count(*) FROM work"), 0);
}

}  // namespace
}  // namespace corvale::jobs::testing
