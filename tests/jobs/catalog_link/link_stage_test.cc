#include "jobs/catalog_link/link_stage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "catalog/natural_order.h"
#include "jobs/catalog_link/link_page.h"
#include "jobs/catalog_link/pending_link_reads.h"
#include "jobs/lease/claim.h"
#include "link_catalogue.h"
#include "storage/read_pool.h"
#include "storage/statement.h"

namespace corvale::jobs::testing {
namespace {

using Stage = LinkCatalogue;

std::string stage_error(const Result<LinkStageEnd, JobLeaseError>& r) {
  return r.ok() ? "ok" : to_string(r.error());
}

void expect_idle(const Result<LinkStageEnd, JobLeaseError>& r) {
  ASSERT_TRUE(r.ok()) << stage_error(r);
  EXPECT_EQ(*r, LinkStageEnd::kIdle);
}

TEST_F(Stage, NoDueJobReturnsIdleAndThreeDueJobsRunBeforeIdle) {
  expect_idle(run_stage());
  std::vector<int64_t> jobs;
  for (int i = 0; i < 3; ++i) jobs.push_back(image_job("img" + std::to_string(i) + ".jpg").job);
  expect_idle(run_stage());
  for (int64_t job : jobs) EXPECT_EQ(state(job), "done");
}

TEST_F(Stage, CursorAtTheRootsLastFileCompletesAtTheFirstPage) {
  audio("RJ01234567/01.mp3");
  const auto job = image_job("RJ01234567/cover.jpg", 0);
  exec(
      "UPDATE job SET payload_json=json_set(payload_json,'$.cursor',(SELECT max(id) FROM "
      "file_entry))");
  auto lease = claim_job_async(storage(), kOwner, kDigest, "catalog.link", "image", kNow, 30'000);
  ASSERT_TRUE(lease.ok() && *lease);
  const auto before = storage::catalogue_token(storage());
  auto run = reconcile_pending(storage(), **lease);
  ASSERT_TRUE(run.ok()) << storage::to_string(run.error());
  EXPECT_EQ(*run, LinkRunEnd::kDone);
  // The heartbeat and the completion, nothing else.
  EXPECT_EQ(storage::catalogue_token(storage()).commits - before.commits, 2u);
  EXPECT_EQ((row(job.job)), (JobRow{"done", 1, 1, std::nullopt, std::nullopt, 0, std::nullopt}));
  EXPECT_EQ(code_work(), -1);
}

TEST_F(Stage, ThirtyTwoMatchingFilesTakeOnePageThenAnEmptyOne) {
  const auto early = audio("RJ01234567/00.mp3");
  const auto job = image_job("RJ01234567/cover.jpg", early.file);
  std::vector<AddedMedia> tracks;
  for (int i = 1; i <= 31; ++i) tracks.push_back(audio("RJ01234567/" + std::to_string(i) + ".mp3"));
  expect_idle(run_stage());
  EXPECT_EQ(state(job.job), "done");
  // One cursor write, after the full page; the empty page wrote none.
  EXPECT_EQ(cursor(job.job), tracks.back().file);
  const int64_t work = code_work();
  ASSERT_NE(work, -1);
  EXPECT_EQ(query("SELECT count(*) FROM media_item WHERE work_id=" + std::to_string(work)), 32);
  EXPECT_EQ(
      query("SELECT count(*) FROM work WHERE title='RJ01234567' AND id=" + std::to_string(work)),
      1);
  // The file below the saved cursor was never visited.
  EXPECT_EQ(work_of(early.media), -1);
  EXPECT_EQ(candidates_of(early.media), 0);
}

TEST(LinkScope, TheOutermostFolderNamingTheCodeOrTheWholeRoot) {
  struct Case {
    std::string root, image;
    std::optional<std::string> folder;  // none: the whole root
  };
  const std::vector<Case> cases = {
      {"/lib", "RJ01234567 作品/scans/cover.jpg", "RJ01234567 作品/"},
      {"/lib", "Circle/[RJ01234567] 作品/Disc1/cover.jpg", "Circle/[RJ01234567] 作品/"},
      {"/lib/", "RJ01234567/RJ01234567 sub/cover.jpg", "RJ01234567/"},
      {"/lib", "cover.jpg", std::nullopt},                       // no folder of its own
      {"/lib", "Title/cover.jpg", std::nullopt},                 // the code only read by OCR
      {"/lib", "RJ07654321/cover.jpg", std::nullopt},            // another code's folder
      {"/lib", "RJ01234567 RJ07654321/cover.jpg", std::nullopt}, // two codes
      {"/RJ01234567", "Title/RJ01234567/cover.jpg", std::nullopt},  // the root names it
  };
  for (const Case& c : cases) {
    LinkPayload payload;
    payload.code = kCode;
    payload.root_path = scan::encode_path_blob(c.root);
    payload.relative_path = scan::encode_path_blob(c.image);
    const LinkScope scope = link_scope(payload, 7);
    EXPECT_EQ(scope.code_work, 7);
    if (!c.folder) {
      EXPECT_FALSE(scope.folder_keys) << c.image;
      continue;
    }
    ASSERT_TRUE(scope.folder_keys) << c.image;
    const std::string first = scan::encode_path_blob(*c.folder);
    EXPECT_EQ(scope.folder_keys->first, first) << c.image;
    // Every key below the folder is in the range, the folder's neighbours not.
    const std::string inside = scan::encode_path_blob(*c.folder + "zz/01.mp3");
    const std::string neighbour = scan::encode_path_blob(c.folder->substr(0, c.folder->size() - 1) +
                                                         "0/01.mp3");
    EXPECT_TRUE(inside >= scope.folder_keys->first && inside < scope.folder_keys->second);
    EXPECT_FALSE(neighbour >= scope.folder_keys->first && neighbour < scope.folder_keys->second);
  }
}

// A job reads the files of its work's folder and of the code's work, not the
// rest of the root.
TEST_F(Stage, AJobReadsOnlyTheFilesOfItsWork) {
  exec("INSERT INTO work(title,rj_code,metadata_source) VALUES('作品','RJ01234567','path')");
  const int64_t work = query("SELECT max(id) FROM work");
  const auto first = audio("RJ01234567 作品/01.mp3");
  const auto deeper = audio("RJ01234567 作品/mp3/02.mp3");
  const auto job = image_job("RJ01234567 作品/scans/cover.jpg");
  // Elsewhere in the root: a file the probe put into the code's work, one
  // that names the code but is in no work yet, and another work's files.
  const auto in_work = audio("loose/RJ01234567_bonus.mp3", std::nullopt, work, "track");
  const auto not_yet = audio("elsewhere/RJ01234567_extra.mp3");
  std::vector<AddedMedia> others;
  for (int i = 1; i <= 40; ++i)
    others.push_back(audio("RJ07654321 other/" + std::to_string(i) + ".mp3"));
  expect_idle(run_stage());
  EXPECT_EQ(state(job.job), "done");
  for (const AddedMedia& m : {first, deeper, in_work, job.image}) {
    EXPECT_EQ(work_of(m.media), work);
    EXPECT_GT(candidates_of(m.media), 0);
  }
  // Never read: no sighting stored, no link.
  EXPECT_EQ(work_of(not_yet.media), -1);
  EXPECT_EQ(candidates_of(not_yet.media), 0);
  // One page held the work's four files, the next was empty.
  EXPECT_EQ(cursor(job.job), in_work.file);

  // A cover with no folder of its own: the whole root is read, and the file
  // that names the code elsewhere is linked too.
  const auto top = image_job("cover.jpg");
  expect_idle(run_stage());
  EXPECT_EQ(state(top.job), "done");
  EXPECT_EQ(work_of(not_yet.media), work);
  EXPECT_EQ(cursor(top.job), top.image.file);  // the root's last file
}

// The scoped page reads its rows by id from the work's own file ids: no step
// of its plan walks the root's files.
TEST_F(Stage, TheScopedPageNeverWalksTheRoot) {
  auto plan = storage::read_leased(
      storage(), "plan", [](sqlite3* db) -> Result<std::string, storage::StorageError> {
        auto st = TRY(storage::Statement::prepare(
            db, std::string("EXPLAIN QUERY PLAN ") + scoped_link_page_sql()));
        std::string out;
        while (TRY(st.step())) out += std::string(TRY(st.text(3))) + "\n";
        return out;
      });
  ASSERT_TRUE(plan.ok()) << storage::to_string(plan.error());
  EXPECT_NE(plan->find("SEARCH f USING INTEGER PRIMARY KEY"), std::string::npos) << *plan;
  EXPECT_NE(plan->find("sqlite_autoindex_file_entry_1 (root_id=? AND path_key>? AND path_key<?)"),
            std::string::npos)
      << *plan;
  for (const char* walk : {"file_scan", "file_listed", "SCAN f", "SCAN file_entry", "SCAN fw"})
    EXPECT_EQ(plan->find(walk), std::string::npos) << walk << " in\n" << *plan;
}

TEST_F(Stage, FilesNamingAnotherCodeOrTwoCodesArePassedOver) {
  const auto job = image_job("RJ01234567/cover.jpg");
  const auto other = audio("RJ07654321/01.mp3");
  const auto both = audio("RJ01234567 RJ07654321/01.mp3");
  expect_idle(run_stage());
  for (const auto& m : {other, both}) {
    EXPECT_EQ(candidates_of(m.media), 0);
    EXPECT_EQ(work_of(m.media), -1);
  }
  // Neither lies in the work's folder: the pages never read them.
  EXPECT_EQ(cursor(job.job), job.image.file);
  EXPECT_EQ(work_of(job.image.media), code_work());

  // A cover without a folder of its own reads the whole root: the two are
  // read there and passed over.
  const auto loose = image_job("RJ01234567_back.jpg");
  expect_idle(run_stage());
  for (const auto& m : {other, both}) {
    EXPECT_EQ(candidates_of(m.media), 0);
    EXPECT_EQ(work_of(m.media), -1);
  }
  EXPECT_EQ(cursor(loose.job), loose.image.file);
}

TEST_F(Stage, WorksAlreadyHeldDecideWhetherAFileIsLinked) {
  const int64_t code_work_id = add_work("Own", kCode);
  const int64_t folder_work = add_work("Folder");
  exec("INSERT INTO folder_work(work_id,root_id,relative_path) VALUES(" +
       std::to_string(folder_work) + "," + std::to_string(root_) + ",X'')");
  const int64_t other_work = add_work("Other", "RJ07654321");
  const auto job = image_job("RJ01234567/cover.jpg", 0);
  const auto own = audio("RJ01234567/05 a.mp3", {}, code_work_id, "main");
  const auto taken = audio("RJ01234567/06 b.mp3", {}, folder_work);
  const auto kept = audio("RJ01234567/07 c.mp3", {}, other_work);
  expect_idle(run_stage());
  EXPECT_EQ(state(job.job), "done");
  EXPECT_EQ(code_work(), code_work_id);
  auto role_track = [&](int64_t media) {
    return query(
        "SELECT work_id*1000+coalesce(track_number,0) FROM media_item WHERE role='track' "
        "AND id=" +
        std::to_string(media));
  };
  EXPECT_EQ(role_track(own.media), code_work_id * 1000 + 5);
  EXPECT_EQ(role_track(taken.media), code_work_id * 1000 + 6);
  EXPECT_EQ(work_of(kept.media), other_work);
  EXPECT_GT(candidates_of(kept.media), 0);
  EXPECT_EQ(query("SELECT confirmed_by='path_and_ocr' FROM work_product_code WHERE code='" +
                  std::string(kCode) + "'"),
            1);
}

struct ImageRoleCase {
  bool in_code_work;
  const char* stored_role;
  const char* linked_role;
};

class ImageRole : public LinkCatalogue, public ::testing::WithParamInterface<ImageRoleCase> {};

TEST_P(ImageRole, TheJobsImageKeepsBonusOrBecomesCover) {
  std::optional<int64_t> work;
  if (GetParam().in_code_work) work = add_work("Own", kCode);
  const auto job = image_job("RJ01234567/cover.jpg", "{\"code\":\"RJ01234567\",\"cursor\":0}", work,
                             GetParam().stored_role);
  expect_idle(run_stage());
  EXPECT_EQ(query("SELECT role='" + std::string(GetParam().linked_role) +
                  "' AND track_number IS NULL FROM media_item WHERE id=" +
                  std::to_string(job.image.media)),
            1);
  EXPECT_EQ(work_of(job.image.media), code_work());
}

INSTANTIATE_TEST_SUITE_P(Roles, ImageRole,
                         ::testing::Values(ImageRoleCase{true, "bonus", "bonus"},
                                           ImageRoleCase{true, "cover", "cover"},
                                           ImageRoleCase{true, "main", "cover"},
                                           ImageRoleCase{false, "bonus", "cover"}));

TEST_F(Stage, TrackNumbersComeFromTheStoredNumberThenTheFileName) {
  image_job("RJ01234567/cover.jpg");
  const auto stored = audio("RJ01234567/07 intro.mp3", 3);
  const auto named = audio("RJ01234567/track 12.mp3");
  const auto none = audio("RJ01234567/intro.mp3");
  expect_idle(run_stage());
  auto track = [&](int64_t media) {
    return query("SELECT coalesce(track_number,-1) FROM media_item WHERE id=" +
                 std::to_string(media));
  };
  EXPECT_EQ(track(stored.media), 3);
  EXPECT_EQ(track(named.media), 12);
  EXPECT_EQ(track(none.media), -1);
}

// Copies of a work in variant folders, on discs or in two formats side by
// side share track numbers; the link keeps every number the probe stored
// (or the file name gives) and writes the disc of a disc folder.
struct NumberCase {
  const char* name;
  std::vector<std::string> paths;
  std::vector<int64_t> discs;  // -1: none
};

class Numbers : public LinkCatalogue, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(Numbers, SurviveTheLink) {
  const NumberCase& c = GetParam();
  const auto job = image_job("RJ01234567/cover.jpg");
  std::vector<AddedMedia> tracks;
  for (const std::string& path : c.paths)
    tracks.push_back(audio("RJ01234567/" + path, catalog::stem_track_number(path)));
  expect_idle(run_stage());
  EXPECT_EQ(state(job.job), "done");
  for (size_t i = 0; i < tracks.size(); ++i) {
    SCOPED_TRACE(c.paths[i]);
    const std::string id = std::to_string(tracks[i].media);
    EXPECT_EQ(work_of(tracks[i].media), code_work());
    EXPECT_EQ(query("SELECT coalesce(track_number,-1) FROM media_item WHERE id=" + id),
              catalog::stem_track_number(c.paths[i]).value_or(-1));
    EXPECT_EQ(query("SELECT coalesce(disc_number,-1) FROM media_item WHERE id=" + id), c.discs[i]);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, Numbers,
    ::testing::Values(NumberCase{"VariantFolders",
                                 {"mp3/01.mp3", "mp3/02.mp3", "wav/01.wav", "wav/02.wav",
                                  "ハイレゾ版/01.flac", "FLAC 24bit 96kHz/02.flac"},
                                 {-1, -1, -1, -1, -1, -1}},
                      NumberCase{"Discs",
                                 {"Disc1/01.mp3", "Disc 2/01.mp3", "CD3/01.mp3", "ディスク4/01.mp3",
                                  "DISC_5/01.mp3"},
                                 {1, 2, 3, 4, 5}},
                      NumberCase{"DiscsInsideVariants",
                                 {"mp3/Disc 1/01.mp3", "mp3/Disc 2/01.mp3", "wav/Disc 1/01.wav",
                                  "wav/Disc 2/01.wav"},
                                 {1, 2, 1, 2}},
                      NumberCase{"TwoFormatsInOneFolder",
                                 {"01.mp3", "01.wav", "02.mp3", "02.wav"},
                                 {-1, -1, -1, -1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Stage, TwoFilesOfOneFolderAndFormatClaimingOneNumberBlockTheJob) {
  const auto job = image_job("RJ01234567/cover.jpg");
  const auto first = audio("RJ01234567/01 a.mp3", 1);
  const auto second = audio("RJ01234567/01 b.mp3", 1);
  auto r = run_stage();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(to_string(r.error()),
            "job storage: invalid storage configuration: invalid/duplicate cover or track");
  EXPECT_EQ(state(job.job), "blocked");
  EXPECT_EQ(cursor(job.job), 0);
  // The candidates stay; the numbers are untouched.
  EXPECT_GT(candidates_of(second.media), 0);
  for (const auto& m : {first, second})
    EXPECT_EQ(query("SELECT track_number FROM media_item WHERE id=" + std::to_string(m.media)), 1);
}

TEST_F(Stage, TheFolderNamingTheCodeTitlesANewWork) {
  root_ = add_root("/lib");
  image_job("RJ01234567_cover.jpg");
  audio("RJ01234567_01.mp3");
  const auto titled = audio("[RJ01234567] 作品/02.mp3");
  expect_idle(run_stage());
  EXPECT_EQ(work_of(titled.media), code_work());
  EXPECT_EQ(
      query("SELECT count(*) FROM work WHERE title='作品' AND id=" + std::to_string(code_work())),
      1);
}

TEST_F(Stage, WithoutAFolderNamingTheCodeANewWorkIsTitledWithTheCode) {
  root_ = add_root("/lib");
  image_job("RJ01234567_cover.jpg");
  const auto track = audio("RJ01234567_01.mp3");
  expect_idle(run_stage());
  EXPECT_EQ(work_of(track.media), code_work());
  EXPECT_EQ(query("SELECT count(*) FROM work WHERE title='RJ01234567' AND id=" +
                  std::to_string(code_work())),
            1);
}

std::string repeated_code(int times) {
  std::string name;
  for (int i = 0; i < times; ++i) name += std::string(kCode) + " ";
  return name + ".mp3";
}

TEST_F(Stage, APathOf128SightingsIsLinked) {
  const auto job = image_job("RJ01234567_cover.jpg");  // no folder: the whole root
  const auto many = audio(repeated_code(127));                  // 127 sightings
  const auto most = audio("RJ01234567/" + repeated_code(127));  // 128
  expect_idle(run_stage());
  EXPECT_EQ(state(job.job), "done");
  EXPECT_EQ(candidates_of(many.media), 127);
  EXPECT_EQ(candidates_of(most.media), 128);
  EXPECT_EQ(work_of(most.media), code_work());
}

// Rule violations block the job: its cursor stays and the error is returned.
struct BlockCase {
  const char* name;
  const char* payload;
  std::string relative;    // an audio file's relative path, as text
  const char* odd_blob;    // or its blob, as SQL
  const char* error_text;  // what the stage returns
};

class Blocks : public LinkCatalogue, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(Blocks, TheRunBlocksTheJob) {
  const BlockCase& c = GetParam();
  const auto job = image_job("RJ01234567/cover.jpg", c.payload);
  const auto track = audio(c.relative);
  if (*c.odd_blob)
    exec("UPDATE file_entry SET relative_path=" + std::string(c.odd_blob) +
         " WHERE id=" + std::to_string(track.file));
  auto r = run_stage();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(to_string(r.error()), std::string("job storage: ") + c.error_text);
  const JobRow blocked = row(job.job);
  EXPECT_EQ(blocked.state, "blocked");
  EXPECT_EQ(blocked.error_code, "catalog_link_conflict");
  EXPECT_EQ(blocked.next_attempt_ms, kNow);
  EXPECT_EQ(blocked.lease_owner, std::nullopt);
  EXPECT_EQ(query("SELECT json_type(payload_json,'$.cursor')='integer' AND "
                  "json_extract(payload_json,'$.cursor')=0 FROM job WHERE id=" +
                  std::to_string(job.job)),
            1);
  EXPECT_EQ(code_work(), -1);
  // A blocked job is not claimed again.
  expect_idle(run_stage());
}

INSTANTIATE_TEST_SUITE_P(
    Violations, Blocks,
    ::testing::Values(
        BlockCase{
            "NoCode", "{\"cursor\":0}", "RJ01234567/01.mp3", "",
            "SQLite: column 0 (json_extract(j.payload_json,'$.code')): expected TEXT, found NULL"},
        BlockCase{"TooManySightings", "{\"code\":\"RJ01234567\",\"cursor\":0}",
                  "RJ01234567/RJ01234567/" + repeated_code(127), "",
                  "invalid storage configuration: excessive path evidence"},
        BlockCase{"LeavesItsRoot", "{\"code\":\"RJ01234567\",\"cursor\":0}", "RJ01234567/../../RJ01234567/01.mp3",
                  "",
                  "invalid storage configuration: invalid scan configuration: relative path BLOB "
                  "leaves its root"},
        BlockCase{"OddBlob", "{\"code\":\"RJ01234567\",\"cursor\":0}", "RJ01234567/x.mp3", "X'520000'",
                  "invalid storage configuration: invalid scan configuration: invalid UTF-16 path "
                  "BLOB"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Stage, AJobClaimedAgainAfterItsLeaseExpiredEndsTheOldRun) {
  const auto job = image_job("RJ01234567/cover.jpg");
  audio("RJ01234567/01.mp3");
  auto old_lease =
      claim_job_async(storage(), "old-runner", kDigest, "catalog.link", "image", kNow, 30'000);
  ASSERT_TRUE(old_lease.ok() && *old_lease);
  clock_->advance(std::chrono::milliseconds(30'001));
  auto new_lease = claim_job_async(storage(), "new-runner", kDigest, "catalog.link", "image",
                                   kNow + 30'001, 30'000);
  ASSERT_TRUE(new_lease.ok() && *new_lease);
  auto run = reconcile_pending(storage(), **old_lease);
  ASSERT_TRUE(run.ok()) << storage::to_string(run.error());
  EXPECT_EQ(*run, LinkRunEnd::kLeaseLost);
  const JobRow after = row(job.job);
  EXPECT_EQ(after.state, "running");
  EXPECT_EQ(after.lease_owner, "new-runner");
  EXPECT_EQ(after.fencing_token, (*new_lease)->fencing_token);
  EXPECT_EQ(cursor(job.job), 0);
}

TEST_F(Stage, ALeaseTakenOverMidPageEndsTheRunAtItsNextWrite) {
  const auto job = image_job("RJ01234567/cover.jpg");
  const auto first = audio("RJ01234567/01.mp3");
  const auto second = audio("RJ01234567/02.mp3");
  // Another runner takes the job over as soon as the first sightings are
  // stored (the file of the job's image comes first on the page).
  exec(
      "CREATE TRIGGER take_over AFTER INSERT ON product_candidate WHEN NEW.run_id IS NULL "
      "BEGIN UPDATE job SET lease_owner='new-runner',fencing_token=fencing_token+1,"
      "lease_until_ms=" +
      std::to_string(kNow + 60'000) + " WHERE id=" + std::to_string(job.job) + "; END");
  auto r = run_stage();
  ASSERT_TRUE(r.ok()) << stage_error(r);
  EXPECT_EQ(*r, LinkStageEnd::kLeaseLost);
  const JobRow after = row(job.job);
  EXPECT_EQ(after.state, "running");
  EXPECT_EQ(after.lease_owner, "new-runner");
  EXPECT_EQ(after.fencing_token, 2);
  EXPECT_EQ(cursor(job.job), 0);
  EXPECT_GT(candidates_of(job.image.media), 0);
  EXPECT_EQ(candidates_of(first.media), 0);
  EXPECT_EQ(candidates_of(second.media), 0);
  EXPECT_EQ(code_work(), -1);
}

class PassingCondition : public LinkCatalogue {
 protected:
  void SetUp() override {
    config_.read_connections = 1;
    config_.checkout_timeout = std::chrono::milliseconds(0);
    LinkCatalogue::SetUp();
  }
};

TEST_F(PassingCondition, AReadCheckoutTimeOutRequeuesTheJobWithItsCursor) {
  const auto job = image_job("RJ01234567/cover.jpg", 7);
  {
    auto held = storage::lease_read_connection(storage().read_pool(), "test holds the reader");
    ASSERT_TRUE(held.ok());
    auto r = run_stage();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(to_string(r.error()), "job storage: read connection pool checkout timed out");
  }
  const JobRow queued = row(job.job);
  EXPECT_EQ(queued.state, "queued");
  EXPECT_EQ(queued.error_code, "catalog_link_conflict");
  EXPECT_EQ(queued.next_attempt_ms, kNow + 5'000);
  EXPECT_EQ(cursor(job.job), 7);
  // Due again after the delay, it resumes at its cursor and completes.
  expect_idle(run_stage());
  clock_->advance(std::chrono::milliseconds(5'000));
  expect_idle(run_stage());
  EXPECT_EQ(state(job.job), "done");
}

// The fixture's wall time, with a monotonic time that also moves 1 ms at
// each read: a write that a busy trigger keeps running sees its budget run
// out without any real waiting, while the run's small writes stay well
// inside theirs.
class SteppingClock final : public Clock {
 public:
  explicit SteppingClock(std::shared_ptr<const ManualClock> wall) : wall_(std::move(wall)) {}
  int64_t now_ms() const override { return wall_->now_ms(); }
  Monotonic monotonic() const override {
    return wall_->monotonic() + std::chrono::milliseconds(steps_.fetch_add(1) + 1);
  }

 private:
  std::shared_ptr<const ManualClock> wall_;
  mutable std::atomic<int64_t> steps_{0};
};

struct OverrunCase {
  const char* name;
  const char* trigger;  // the busy trigger's event
  const char* budget;   // the overrun write's budget
  bool linked_before;   // the page was linked before the overrun
};

class Overrun : public LinkCatalogue, public ::testing::WithParamInterface<OverrunCase> {
 protected:
  void SetUp() override {
    storage_clock_ = std::make_shared<SteppingClock>(clock_);
    LinkCatalogue::SetUp();
  }
};

// A write of the run that overruns its budget is a passing condition: the
// call runs the job again at once from the cursor of its last finished
// page. A write that overruns every time: after the call's retries the job
// is recorded "catalog_link_conflict", queued again for 5 s, and the stage
// ends with the overrun. Once the write fits, the job is claimed again and
// links its page.
TEST_P(Overrun, AWriteOfTheRunPastItsBudgetRequeuesTheJobAndALaterPassLinksIt) {
  const OverrunCase& c = GetParam();
  const auto job = image_job("RJ01234567/cover.jpg");
  const auto first = audio("RJ01234567/01.mp3");
  const auto second = audio("RJ01234567/02.mp3");
  exec(std::string("CREATE TRIGGER busy ") + c.trigger +
       " BEGIN SELECT count(*) FROM (WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 "
       "FROM n WHERE i<3000000) SELECT i FROM n); END");

  ::testing::internal::CaptureStderr();
  auto r = run_stage();
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(r.ok());
  const auto* stored = r.error().get_if<JobLeaseError::Storage>();
  ASSERT_NE(stored, nullptr) << to_string(r.error());
  EXPECT_TRUE(stored->error.is<storage::DeadlineExceeded>()) << to_string(r.error());
  EXPECT_NE(log.find(std::string("ran past its ") + c.budget + " budget"), std::string::npos)
      << log;
  const JobRow queued = row(job.job);
  EXPECT_EQ(queued.state, "queued");
  EXPECT_EQ(queued.error_code, "catalog_link_conflict");
  EXPECT_EQ(queued.next_attempt_ms, kNow + 5'000);
  EXPECT_EQ(queued.lease_owner, std::nullopt);
  EXPECT_EQ(cursor(job.job), c.linked_before ? second.file : 0);
  EXPECT_EQ(code_work() != -1, c.linked_before);
  const int64_t sightings = candidates_of(first.media);

  // Not due before its delay; after it, the write fits and the job links.
  exec("DROP TRIGGER busy");
  expect_idle(run_stage());
  EXPECT_EQ(state(job.job), "queued");
  clock_->advance(std::chrono::milliseconds(5'000));
  expect_idle(run_stage());
  const JobRow done = row(job.job);
  EXPECT_EQ(done.state, "done");
  EXPECT_EQ(done.attempts, queued.attempts + 1);
  const int64_t work = code_work();
  ASSERT_NE(work, -1);
  EXPECT_EQ(work_of(first.media), work);
  EXPECT_EQ(work_of(second.media), work);
  EXPECT_EQ(work_of(job.image.media), work);
  // Sightings a finished write stored are kept, not stored twice.
  EXPECT_GT(candidates_of(first.media), 0);
  if (sightings > 0) {
    EXPECT_EQ(candidates_of(first.media), sightings);
  }
}

// An overrun that passes (the busy trigger runs only while the job is on
// its first attempt) leaves no job waiting: the same call claims it again
// at once and links it, with nothing due later.
TEST_P(Overrun, AnOverrunThatPassesIsRunAgainByTheSameCall) {
  const OverrunCase& c = GetParam();
  const auto job = image_job("RJ01234567/cover.jpg");
  const auto first = audio("RJ01234567/01.mp3");
  const auto second = audio("RJ01234567/02.mp3");
  const std::string trigger(c.trigger);
  const std::string first_attempt =
      "(SELECT attempts FROM job WHERE id=" + std::to_string(job.job) + ")<=1";
  exec("CREATE TRIGGER busy " + trigger +
       (trigger.find(" WHEN ") == std::string::npos ? " WHEN " : " AND ") + first_attempt +
       " BEGIN SELECT count(*) FROM (WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 "
       "FROM n WHERE i<3000000) SELECT i FROM n); END");

  ::testing::internal::CaptureStderr();
  auto r = run_stage();
  const std::string log = ::testing::internal::GetCapturedStderr();
  expect_idle(r);
  EXPECT_NE(log.find(std::string("ran past its ") + c.budget + " budget"), std::string::npos)
      << log;
  const JobRow done = row(job.job);
  EXPECT_EQ(done.state, "done");
  EXPECT_EQ(done.attempts, 2);
  const int64_t work = code_work();
  ASSERT_NE(work, -1);
  EXPECT_EQ(work_of(first.media), work);
  EXPECT_EQ(work_of(second.media), work);
  EXPECT_EQ(work_of(job.image.media), work);
}

INSTANTIATE_TEST_SUITE_P(
    Writes, Overrun,
    ::testing::Values(
        OverrunCase{"Sightings", "AFTER INSERT ON product_candidate WHEN NEW.run_id IS NULL",
                    "50ms", false},
        OverrunCase{"Links", "AFTER UPDATE OF work_id ON media_item", "50ms", false},
        OverrunCase{"Completion", "AFTER UPDATE OF state ON job WHEN NEW.state='done'", "500ms",
                    true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvale::jobs::testing
