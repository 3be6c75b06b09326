/*
 * Checks how media items are tied to the work of a product code. A batch is first validated alone,
 * without the database; linking then finds or creates the work, sets role, number and disc on the
 * media, and records how firmly the code is confirmed. The path_and_ocr level reads code sightings
 * stored beforehand, so the tests that expect it to pass call store_evidence before link. A
 * refused batch must leave no work, circle or code row behind.
 */
#include "catalog/work_identity.h"

#include <gtest/gtest.h>

#include "catalog/product_candidates.h"
#include "catalog_fixture.h"

namespace corvale::catalog {
namespace {

using storage::StorageError;
using testing::CatalogFixture;

std::string rule(std::string_view message) {
  return "invalid storage configuration: " + std::string(message);
}

class WorkIdentityTest : public ::testing::Test {
 protected:
  Result<int64_t, StorageError> link(std::string_view code, std::vector<LinkEntry> entries,
                                     ConfirmationLevel level,
                                     std::optional<CleanedTitle> title = std::nullopt,
                                     std::string_view new_title = {}) {
    // Without a title the code itself names the work, which is the placeholder that a path title
    // may later replace.
    if (new_title.empty()) new_title = code;
    return link_media_to_code_work(db.db(), clock, code, new_title, title, entries, level);
  }
  // For batches that must be refused: a link that succeeds is recorded as a failure and gives an
  // empty text, which matches no rule.
  std::string link_error(std::string_view code, std::vector<LinkEntry> entries,
                         ConfirmationLevel level) {
    auto result = link(code, std::move(entries), level);
    EXPECT_FALSE(result.ok());
    return result.ok() ? std::string() : to_string(result.error());
  }
  // Stores the path (and OCR) sightings of a media item as the probe and
  // the OCR commit would.
  void store_evidence(int64_t media, std::string_view path, std::optional<int64_t> run,
                      std::vector<std::string> ocr_lines = {}) {
    std::vector<OcrLineView> lines;
    for (const std::string& l : ocr_lines) lines.push_back({l, Quad{}, 9000});
    // With no OCR lines only the path is read for codes, which is how the tests make an item with
    // path evidence alone.
    auto rows = collect_candidate_rows(path_code_evidence(path, lines));
    // ASSERT returns from this helper only, so the calling test goes on after a failure here.
    ASSERT_TRUE(rows.ok());
    ASSERT_TRUE(insert_product_candidate(db.db(), media, run, *rows).ok());
  }
  std::string confirmed(std::string_view code) {
    // An absent code row gives an empty string, which is unlike any level the tests expect.
    return db
        .text_value("SELECT confirmed_by FROM work_product_code WHERE code='" + std::string(code) +
                    "'")
        .value_or("");
  }

  CatalogFixture db;
  // The fixed time lets a test compare updated_ms exactly.
  ManualClock clock{1'750'000'000'000};
};

TEST_F(WorkIdentityTest, ValidateBatchTable) {
  using E = std::vector<LinkEntry>;
  // The fields are number, role, media id, disc and numbering key; the last two may be left out.
  const E one = {{1, "track", 10}};
  struct Case {
    std::string code;
    std::string title;
    E entries;
    std::string_view error;  // empty: valid
  };
  E big;
  // The ids differ so that only the count of 129 can be at fault; max keeps the first 128 and
  // passes.
  for (int64_t i = 0; i < 129; ++i) big.push_back({std::nullopt, "track", i});
  E max(big.begin(), big.begin() + 128);
  // The code must match exactly: a leading space, a letter O among the digits or too few digits
  // refuse the batch. Numbers and discs of 0 are refused, and a cover takes neither. A number may
  // repeat only under another numbering key, so 1 under "W/mp3\nmp3" and 1 under "W/mp3\nwav"
  // pass, while two under "W/mp3\nmp3" fail. Two tracks without numbers do not clash.
  const std::vector<Case> cases = {
      {"RJ01234567", "t", one, ""},
      {"RJ01234567", "t", max, ""},
      {"RJ01234567", "t", big, kInvalidIdentityBatch},
      {"RJ01234567", "t", {}, kInvalidIdentityBatch},
      {"RJ01234567", "", one, kInvalidIdentityBatch},
      {"RJ0123", "t", one, kInvalidIdentityBatch},
      {"RJ01234O67", "t", one, kInvalidIdentityBatch},
      {" RJ01234567", "t", one, kInvalidIdentityBatch},
      {"RJ01234567", "t", {{std::nullopt, "main", 1}}, kInvalidCoverOrTrack},
      {"RJ01234567", "t", {{0, "track", 1}}, kInvalidCoverOrTrack},
      {"RJ01234567", "t", {{1, "cover", 1}}, kInvalidCoverOrTrack},
      {"RJ01234567", "t", {{1, "track", 1}, {2, "track", 1}}, kInvalidCoverOrTrack},
      {"RJ01234567", "t", {{1, "track", 1}, {1, "track", 2}}, kInvalidCoverOrTrack},
      // Copies in other folders, discs or formats share numbers; one folder
      // and format claiming a number twice does not.
      {"RJ01234567",
       "t",
       {{1, "track", 1, std::nullopt, "W/mp3\nmp3"},
        {1, "track", 2, std::nullopt, "W/wav\nwav"},
        {1, "track", 3, 2, "W/Disc 2\nmp3"},
        {1, "track", 4, std::nullopt, "W/mp3\nwav"}},
       ""},
      {"RJ01234567",
       "t",
       {{1, "track", 1, std::nullopt, "W/mp3\nmp3"}, {1, "track", 2, std::nullopt, "W/mp3\nmp3"}},
       kInvalidCoverOrTrack},
      {"RJ01234567", "t", {{1, "track", 1, 0, ""}}, kInvalidCoverOrTrack},
      {"RJ01234567", "t", {{std::nullopt, "cover", 1, 1, ""}}, kInvalidCoverOrTrack},
      {"RJ01234567",
       "t",
       {{std::nullopt, "track", 1},
        {std::nullopt, "track", 2},
        {std::nullopt, "cover", 3},
        {std::nullopt, "cover", 4},
        {std::nullopt, "bonus", 5}},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code + " / " + c.title + " / " + std::to_string(c.entries.size()));
    auto result = validate_link_batch(c.code, c.title, c.entries);
    if (c.error.empty()) {
      EXPECT_TRUE(result.ok()) << to_string(result.error());
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(to_string(result.error()), rule(c.error));
    }
  }
}

TEST_F(WorkIdentityTest, FirstPathLinkCreatesThePlaceholderWork) {
  const int64_t media = db.add_media("audio", "RJ01234567/01.mp3");
  auto work = link("RJ01234567", {{3, "track", media}}, ConfirmationLevel::kPath);
  ASSERT_TRUE(work.ok()) << to_string(work.error());
  const std::string w = std::to_string(*work);
  // No cleaned title was given, so the title is the code and metadata_source is local, not path.
  EXPECT_EQ(db.text_value("SELECT title||'|'||work_type||'|'||rj_code||'|'||catalog_state||'|'||"
                          "metadata_source FROM work WHERE id=" +
                          w),
            "RJ01234567|voice|RJ01234567|local|local");
  EXPECT_EQ(confirmed("RJ01234567"), "path");
  EXPECT_EQ(db.text_value("SELECT work_id||'|'||role||'|'||track_number||'|'||updated_ms "
                          "FROM media_item WHERE id=" +
                          std::to_string(media)),
            w + "|track|3|1750000000000");
  EXPECT_EQ(work_of_code(db.db(), "RJ01234567").value(), *work);
  // An unknown code is a success without a value, not an error.
  EXPECT_EQ(work_of_code(db.db(), "RJ07654321").value(), std::nullopt);
}

TEST_F(WorkIdentityTest, ALinkWritesTheDiscAndNoDiscKeepsTheStoredOne) {
  const int64_t first = db.add_media("audio", "RJ01234567/Disc 2/01.mp3");
  const int64_t second = db.add_media("audio", "RJ01234567/02.mp3");
  // Set before the link so that the test can tell a kept disc from one that an entry without a
  // disc has overwritten.
  db.exec("UPDATE media_item SET disc_number=3 WHERE id=" + std::to_string(second));
  auto work = link("RJ01234567",
                   {{1, "track", first, 2, "RJ01234567/Disc 2\nmp3"},
                    {2, "track", second, std::nullopt, "RJ01234567\nmp3"}},
                   ConfirmationLevel::kPath);
  ASSERT_TRUE(work.ok()) << to_string(work.error());
  auto disc = [&](int64_t media) {
    // -1 stands for a null disc and -2 for a missing row, so neither passes for a disc number.
    return db
        .int_value("SELECT coalesce(disc_number,-1) FROM media_item WHERE id=" +
                   std::to_string(media))
        .value_or(-2);
  };
  EXPECT_EQ(disc(first), 2);
  EXPECT_EQ(disc(second), 3);
}

TEST_F(WorkIdentityTest, NonRjCodesAreFoundThroughTheirCodeRow) {
  const int64_t media = db.add_media("audio", "a.mp3");
  auto work = link("VJ012345", {{std::nullopt, "track", media}}, ConfirmationLevel::kPath);
  ASSERT_TRUE(work.ok()) << to_string(work.error());
  // rj_code stays null for a VJ code, so work_of_code has to reach this work through
  // work_product_code.
  EXPECT_EQ(db.int_value("SELECT rj_code IS NULL FROM work WHERE id=" + std::to_string(*work)), 1);
  EXPECT_EQ(work_of_code(db.db(), "VJ012345").value(), *work);
}

TEST_F(WorkIdentityTest, WorkOfCodePrefersTheLowestId) {
  // The code is on work 5 directly and on work 9 through its code row; the later statements swap
  // the two. 5 wins both times, so the id decides and not the way the code was found.
  db.exec("INSERT INTO work(id,title,rj_code) VALUES(5,'a','RJ01234567'),(9,'b',NULL)");
  db.exec("INSERT INTO work_product_code VALUES('RJ01234567',9,'path')");
  EXPECT_EQ(work_of_code(db.db(), "RJ01234567").value(), 5);
  db.exec(
      "UPDATE work SET rj_code=NULL WHERE id=5; UPDATE work SET rj_code='RJ01234567' WHERE id=9;"
      "UPDATE work_product_code SET work_id=5");
  EXPECT_EQ(work_of_code(db.db(), "RJ01234567").value(), 5);
}

TEST_F(WorkIdentityTest, TitleRules) {
  const int64_t a = db.add_media("audio", "a.mp3");
  const int64_t b = db.add_media("audio", "b.mp3");
  auto work = link("RJ01234567", {{std::nullopt, "track", a}}, ConfirmationLevel::kPath);
  ASSERT_TRUE(work.ok());
  const std::string w = std::to_string(*work);
  // A path title replaces the placeholder.
  ASSERT_TRUE(link("RJ01234567", {{std::nullopt, "track", a}}, ConfirmationLevel::kPath,
                   CleanedTitle{"作品", std::nullopt})
                  .ok());
  EXPECT_EQ(db.text_value("SELECT title||'|'||metadata_source FROM work WHERE id=" + w),
            "作品|path");
  // ...but not a path title.
  ASSERT_TRUE(link("RJ01234567", {{std::nullopt, "track", b}}, ConfirmationLevel::kPath,
                   CleanedTitle{"別作品", std::nullopt})
                  .ok());
  EXPECT_EQ(db.text_value("SELECT title FROM work WHERE id=" + w), "作品");
  // An OCR title is replaced by a path title.
  db.exec("UPDATE work SET title='OCR題', metadata_source='ocr' WHERE id=" + w);
  ASSERT_TRUE(link("RJ01234567", {{std::nullopt, "track", b}}, ConfirmationLevel::kPath,
                   CleanedTitle{"別作品", std::nullopt})
                  .ok());
  EXPECT_EQ(db.text_value("SELECT title||'|'||metadata_source FROM work WHERE id=" + w),
            "別作品|path");
  // Never once the work is no longer local.
  db.exec("UPDATE work SET title='RJ01234567', catalog_state='provider_verified' WHERE id=" + w);
  // The title was set back to the placeholder, which a path title would replace in a local work,
  // so only catalog_state can protect it here.
  ASSERT_TRUE(link("RJ01234567", {{std::nullopt, "track", b}}, ConfirmationLevel::kPath,
                   CleanedTitle{"三作品", std::nullopt})
                  .ok());
  EXPECT_EQ(db.text_value("SELECT title FROM work WHERE id=" + w), "RJ01234567");
}

TEST_F(WorkIdentityTest, NewWorkTakesPathTitleAndCircleOnce) {
  const int64_t a = db.add_media("audio", "a.mp3");
  auto work = link("RJ01234567", {{1, "track", a}}, ConfirmationLevel::kPath,
                   CleanedTitle{"作品", "サークル"}, "作品");
  ASSERT_TRUE(work.ok());
  const std::string w = std::to_string(*work);
  EXPECT_EQ(db.text_value("SELECT w.title||'|'||w.metadata_source||'|'||o.name||'|'||o.kind "
                          "FROM work w JOIN organization o ON o.id=w.organization_id WHERE w.id=" +
                          w),
            "作品|path|サークル|circle");
  // A later batch that names another circle is accepted, but the circle already set stays.
  ASSERT_TRUE(link("RJ01234567", {{1, "track", a}}, ConfirmationLevel::kPath,
                   CleanedTitle{std::nullopt, "Other"})
                  .ok());
  EXPECT_EQ(db.text_value("SELECT o.name FROM work w JOIN organization o ON "
                          "o.id=w.organization_id WHERE w.id=" +
                          w),
            "サークル");
}

TEST_F(WorkIdentityTest, ConfirmationOnlyRises) {
  const int64_t a = db.add_media("audio", "a.mp3");
  const int64_t img = db.add_media("image", "RJ01234567/cover.jpg");
  const int64_t run = db.add_ocr_run(img);
  // The path and the OCR line name the same code, which the path_and_ocr links below depend on.
  store_evidence(img, "RJ01234567/cover.jpg", run, {"RJ01234567"});
  const std::vector<LinkEntry> cover = {{std::nullopt, "cover", img}};
  const std::vector<LinkEntry> track = {{std::nullopt, "track", a}};

  ASSERT_TRUE(link("RJ01234567", cover, ConfirmationLevel::kPath).ok());
  EXPECT_EQ(confirmed("RJ01234567"), "path");
  ASSERT_TRUE(link("RJ01234567", cover, ConfirmationLevel::kPathAndOcr).ok());
  EXPECT_EQ(confirmed("RJ01234567"), "path_and_ocr");
  // A weaker link still succeeds and ties the track to the work; it just leaves the stored level
  // alone. The levels rise from path through path_and_ocr to user.
  ASSERT_TRUE(link("RJ01234567", track, ConfirmationLevel::kPath).ok());
  EXPECT_EQ(confirmed("RJ01234567"), "path_and_ocr");
  ASSERT_TRUE(link("RJ01234567", track, ConfirmationLevel::kUser).ok());
  EXPECT_EQ(confirmed("RJ01234567"), "user");
  ASSERT_TRUE(link("RJ01234567", track, ConfirmationLevel::kPath).ok());
  ASSERT_TRUE(link("RJ01234567", cover, ConfirmationLevel::kPathAndOcr).ok());
  EXPECT_EQ(confirmed("RJ01234567"), "user");
  // The existing work stays local: user level only sets the state of new works.
  EXPECT_EQ(db.text_value("SELECT catalog_state FROM work"), "local");

  const int64_t c = db.add_media("audio", "c.mp3");
  // The second code has no work yet, so user level creates one and sets its state to
  // user_confirmed.
  auto user = link("RJ07654321", {{std::nullopt, "track", c}}, ConfirmationLevel::kUser);
  ASSERT_TRUE(user.ok());
  EXPECT_EQ(db.text_value("SELECT catalog_state FROM work WHERE id=" + std::to_string(*user)),
            "user_confirmed");
  ASSERT_TRUE(link("RJ07654321", {{std::nullopt, "track", c}}, ConfirmationLevel::kPath).ok());
  EXPECT_EQ(confirmed("RJ07654321"), "user");
}

TEST_F(WorkIdentityTest, PathAndOcrNeedsCurrentAgreeingEvidence) {
  const int64_t img = db.add_media("image", "RJ01234567/cover.jpg");
  const std::vector<LinkEntry> cover = {{std::nullopt, "cover", img}};
  // No OCR sighting at all.
  store_evidence(img, "RJ01234567/cover.jpg", std::nullopt);
  // From here the same batch is tried again after each change to the evidence, so the test depends
  // on the order of its steps.
  EXPECT_EQ(link_error("RJ01234567", cover, ConfirmationLevel::kPathAndOcr), rule(kNeedsAgreement));

  // An OCR sighting of an inactive run.
  const int64_t inactive = db.add_ocr_run(img, false);
  store_evidence(img, "RJ01234567/cover.jpg", inactive, {"RJ01234567"});
  EXPECT_EQ(link_error("RJ01234567", cover, ConfirmationLevel::kPathAndOcr), rule(kNeedsAgreement));

  // An active run of an older file revision.
  // (A new revision retires the file's runs; the old run is made active again.)
  db.exec("UPDATE file_entry SET revision=2");
  db.exec("UPDATE analysis_run SET active=1");
  EXPECT_EQ(link_error("RJ01234567", cover, ConfirmationLevel::kPathAndOcr), rule(kNeedsAgreement));
  EXPECT_EQ(db.int_value("SELECT count(*) FROM work"), 0);

  // Current again; a lenient OCR reading whose alternative is the code agrees.
  db.exec("UPDATE analysis_run SET file_revision=2");
  // Removes the exact readings, so that only the lenient one stored next can agree. In RJ0l234567
  // a lower-case L stands where the code has a 1. The run called inactive was made active above,
  // so its sightings count now.
  db.exec("DELETE FROM product_candidate WHERE source='ocr'");
  store_evidence(img, "RJ01234567/cover.jpg", inactive, {"RJ0l234567"});
  auto ok = link("RJ01234567", cover, ConfirmationLevel::kPathAndOcr);
  ASSERT_TRUE(ok.ok()) << to_string(ok.error());
  EXPECT_EQ(confirmed("RJ01234567"), "path_and_ocr");
}

TEST_F(WorkIdentityTest, ConflictingCodesBlockUntilRejected) {
  const int64_t img = db.add_media("image", "RJ01234567/RJ07654321.jpg");
  const int64_t run = db.add_ocr_run(img);
  store_evidence(img, "RJ01234567/RJ07654321.jpg", run, {"RJ01234567"});
  const std::vector<LinkEntry> cover = {{std::nullopt, "cover", img}};
  // The file name carries a second code, and it blocks the link even though the folder and the OCR
  // line agree on the first.
  EXPECT_EQ(link_error("RJ01234567", cover, ConfirmationLevel::kPathAndOcr), rule(kNeedsAgreement));
  db.exec("UPDATE product_candidate SET status='rejected' WHERE normalized_code='RJ07654321'");
  ASSERT_TRUE(link("RJ01234567", cover, ConfirmationLevel::kPathAndOcr).ok());

  // A rejected sighting stays rejected when the probe stores it again.
  store_evidence(img, "RJ01234567/RJ07654321.jpg", std::nullopt);
  // Storing a path again must not bring the block back: were the status reset, the link below
  // would be refused again.
  EXPECT_EQ(
      db.text_value("SELECT status FROM product_candidate WHERE normalized_code='RJ07654321'"),
      "rejected");
  ASSERT_TRUE(link("RJ01234567", cover, ConfirmationLevel::kPathAndOcr).ok());
}

TEST_F(WorkIdentityTest, EveryEntryNeedsItsOwnPathEvidence) {
  const int64_t img = db.add_media("image", "RJ01234567/cover.jpg");
  const int64_t run = db.add_ocr_run(img);
  store_evidence(img, "RJ01234567/cover.jpg", run, {"RJ01234567"});
  // Nothing is stored for this item, so it has no path evidence at all; the next one has evidence
  // for two codes.
  const int64_t bare = db.add_media("audio", "loose/01.mp3");
  const int64_t other = db.add_media("audio", "RJ01234567/RJ07654321 01.mp3");
  store_evidence(other, "RJ01234567/RJ07654321 01.mp3", std::nullopt);

  // The cover on its own would pass, so the refusal comes from the track. One entry that does not
  // fit refuses the whole batch, and the count below shows that no work was made for the cover.
  EXPECT_EQ(link_error("RJ01234567", {{std::nullopt, "cover", img}, {1, "track", bare}},
                       ConfirmationLevel::kPathAndOcr),
            rule(kConflictingEvidence));
  EXPECT_EQ(link_error("RJ01234567", {{std::nullopt, "cover", img}, {1, "track", other}},
                       ConfirmationLevel::kPathAndOcr),
            rule(kConflictingEvidence));
  EXPECT_EQ(db.int_value("SELECT count(*) FROM work"), 0);
}

TEST_F(WorkIdentityTest, MediaKindsAndOwnership) {
  const int64_t audio = db.add_media("audio", "a.mp3");
  const int64_t image = db.add_media("image", "b.jpg");
  // An audio item cannot be a cover, an image cannot be a track, and an unknown id is refused; the
  // three share one error.
  EXPECT_EQ(link_error("RJ01234567", {{std::nullopt, "cover", audio}}, ConfirmationLevel::kPath),
            rule(kMediaNotLinkable));
  EXPECT_EQ(link_error("RJ01234567", {{std::nullopt, "track", image}}, ConfirmationLevel::kPath),
            rule(kMediaNotLinkable));
  EXPECT_EQ(link_error("RJ01234567", {{std::nullopt, "track", 999}}, ConfirmationLevel::kPath),
            rule(kMediaNotLinkable));

  // A media item of another code's work is not taken.
  auto first = link("RJ07654321", {{std::nullopt, "track", audio}}, ConfirmationLevel::kPath);
  ASSERT_TRUE(first.ok());
  // The item now belongs to the work of RJ07654321; a path link does not move it to another code.
  EXPECT_EQ(link_error("RJ01234567", {{std::nullopt, "track", audio}}, ConfirmationLevel::kPath),
            rule(kMediaNotLinkable));

  // A media item of a folder work is taken over.
  db.exec("INSERT INTO work(id,title,work_type) VALUES(50,'フォルダ','voice')");
  // Work 50 has a folder_work row and no product code, so its media may move to a work that has
  // one.
  db.exec("INSERT INTO folder_work(work_id,root_id,relative_path) VALUES(50,1,X'')");
  db.exec("UPDATE media_item SET work_id=50 WHERE id=" + std::to_string(image));
  auto taken = link("RJ01234567", {{std::nullopt, "bonus", image}}, ConfirmationLevel::kPath);
  ASSERT_TRUE(taken.ok()) << to_string(taken.error());
  EXPECT_EQ(db.int_value("SELECT work_id FROM media_item WHERE id=" + std::to_string(image)),
            *taken);
  EXPECT_EQ(db.text_value("SELECT role FROM media_item WHERE id=" + std::to_string(image)),
            "bonus");
}

TEST_F(WorkIdentityTest, FailedLinkLeavesNoWorkCircleOrCodeRow) {
  const int64_t audio = db.add_media("audio", "a.mp3");
  const int64_t image = db.add_media("image", "b.jpg");
  // The first entry is fine and the second is an image given as a track, so the batch has a work
  // and a circle to create and still has to fail.
  auto failed = link("RJ01234567", {{1, "track", audio}, {2, "track", image}},
                     ConfirmationLevel::kPath, CleanedTitle{"作品", "サークル"}, "作品");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(db.int_value("SELECT count(*) FROM work"), 0);
  EXPECT_EQ(db.int_value("SELECT count(*) FROM organization"), 0);
  EXPECT_EQ(db.int_value("SELECT count(*) FROM work_product_code"), 0);
  EXPECT_EQ(db.int_value("SELECT count(*) FROM media_item WHERE work_id IS NOT NULL"), 0);
  // Also inside a caller's open transaction, which stays usable.
  db.exec("BEGIN IMMEDIATE");
  // A failed link may undo only its own changes here. Were it to roll back the whole transaction,
  // the COMMIT at the end would find none open.
  ASSERT_FALSE(
      link("RJ01234567", {{1, "track", audio}, {2, "track", image}}, ConfirmationLevel::kPath)
          .ok());
  EXPECT_EQ(db.int_value("SELECT count(*) FROM work"), 0);
  ASSERT_TRUE(link("RJ01234567", {{1, "track", audio}}, ConfirmationLevel::kPath).ok());
  db.exec("COMMIT");
  EXPECT_EQ(db.int_value("SELECT count(*) FROM work"), 1);
}

TEST_F(WorkIdentityTest, FindOrCreateCircle) {
  db.exec(
      "INSERT INTO organization(id,name,kind) VALUES(1,'Studio A','studio'),"
      "(2,'Circle B','circle'),(3,'circle b','circle'),(4,'ｃｉｒｃｌｅ','circle')");
  // No circle has this name, so the studio is taken, matched without regard to ASCII case.
  EXPECT_EQ(find_or_create_circle(db.db(), "studio a").value(), 1);
  // Circles 2 and 3 differ only in case; the lower id is taken.
  EXPECT_EQ(find_or_create_circle(db.db(), "CIRCLE B").value(), 2);
  db.exec("INSERT INTO organization(id,name,kind) VALUES(5,'STUDIO A','circle')");
  // With a circle of that name present it wins over the studio, although the studio has the lower
  // id.
  EXPECT_EQ(find_or_create_circle(db.db(), "Studio A").value(), 5);
  // Full-width letters differ in case only outside ASCII: a new circle.
  const int64_t created = find_or_create_circle(db.db(), "ＣＩＲＣＬＥ").value();
  EXPECT_GT(created, 5);
  EXPECT_EQ(
      db.text_value("SELECT name||'|'||kind FROM organization WHERE id=" + std::to_string(created)),
      "ＣＩＲＣＬＥ|circle");
}

TEST(CoverNameTest, Table) {
  // Only the file name without its last extension counts, and case and full-width forms are
  // ignored; front.tar.gz leaves front.tar and fails. A number or a separator may follow a cover
  // word, as in Cover_01, but thumb1 and frontcover do not match. The empty path, / and a/.. give
  // false.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"Cover_01.jpg", true},
      {"/x/FOLDER.png", true},
      {"ｃｏｖｅｒ.jpg", true},
      {"表紙2.png", true},
      {"jacket-front.jpg", true},
      {"main.webp", true},
      {"thumbnail.jpg", true},
      {"パッケージ画像.png", true},
      {"x/ジャケット.jpg", true},
      {"frontcover.jpg", false},
      {"thumb1.jpg", false},
      {"01.jpg", false},
      {".cover", false},
      {"cover", true},
      {"", false},
      {"/", false},
      {"a/..", false},
      {"front.tar.gz", false},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(is_cover_name(path), expected) << path;
}

}  // namespace
}  // namespace corvale::catalog
