// The urgent media work check on a real catalogue.
#include <gtest/gtest.h>

#include <string>

#include "media_fixture.h"
#include "resources_budget/budget.h"
#include "support/await_task.h"
#include "worker/media_supervisor/urgent_work.h"

namespace corvale::worker {
namespace {

using jobs::testing::JobSpec;
using jobs::testing::MediaSpec;

class UrgentWorkTest : public testing::MediaFixture {
 protected:
  void TearDown() override { resources_budget::set_budget_focus(0); }

  bool urgent(const jobs::JobLease& job, bool skip_all, bool skip_fast) {
    auto r = corvale::testing::await_on_runtime(
        urgent_media_work_waiting(*supervisor_, job, skip_all, skip_fast));
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : to_string(r.error()));
    return r.ok() && *r;
  }
  // A media item with one file.
  std::pair<int64_t, int64_t> media_with_file(const MediaSpec& spec = {}) {
    const int64_t media = add_media(spec);
    return {media, add_file(media)};
  }
};

TEST_F(UrgentWorkTest, NoReadWhenSkipped) {
  const jobs::JobLease job = hold_audio_job();
  const auto [media, file] = media_with_file();
  add_job(file, JobSpec{});
  resources_budget::set_budget_focus(media);
  EXPECT_FALSE(urgent(job, true, false));
  resources_budget::set_budget_focus(0);
  EXPECT_FALSE(urgent(job, false, true));
  EXPECT_EQ(reads_log(), "");
  // A real check reads (every lease is logged here).
  EXPECT_TRUE(urgent(job, false, false));
  EXPECT_NE(reads_log(), "");
}

TEST_F(UrgentWorkTest, OnlyADueJobOfTheFocusMediaAtItsRevisionCounts) {
  const jobs::JobLease job = hold_audio_job(MediaSpec{.wanted = 0});
  const auto [focus, focus_file] = media_with_file(MediaSpec{.wanted = 0});
  resources_budget::set_budget_focus(focus);
  // Not counted: the job's own file, a job due later, an old revision, a
  // missing file, another digest.
  add_job(job.file_id, JobSpec{});
  add_job(focus_file, JobSpec{.next_attempt_ms = wall_ms() + 600'000});
  add_job(focus_file, JobSpec{.revision = 0});
  add_job(focus_file, JobSpec{.digest = jobs::testing::kOtherDigest});
  EXPECT_FALSE(urgent(job, false, true));
  add_job(focus_file, JobSpec{});
  exec("UPDATE file_entry SET state='missing' WHERE id=" + std::to_string(focus_file));
  EXPECT_FALSE(urgent(job, false, true));
  exec("UPDATE file_entry SET state='present' WHERE id=" + std::to_string(focus_file));
  EXPECT_TRUE(urgent(job, false, true));
}

TEST_F(UrgentWorkTest, FastLaneFollowsTheRequestKind) {
  set_setting("subtitles.bulk_ms", "5000");
  const int64_t work = add_work("w");
  const jobs::JobLease job = hold_audio_job(MediaSpec{.wanted = 0});
  // Bulk-requested, in a work without a focus item: not fast-lane.
  const auto [bulk, bulk_file] =
      media_with_file(MediaSpec{.work_id = work, .wanted = 1, .wanted_ms = 5000});
  add_job(bulk_file, JobSpec{});
  const auto [unwanted, unwanted_file] = media_with_file(MediaSpec{.wanted = 0});
  add_job(unwanted_file, JobSpec{});
  EXPECT_FALSE(urgent(job, false, false));
  // Another item of its work marked as focus: now it is.
  add_media(MediaSpec{.work_id = work, .wanted = 2});
  EXPECT_TRUE(urgent(job, false, false));
  EXPECT_FALSE(urgent(job, false, true));  // the fast lane is skipped
}

}  // namespace
}  // namespace corvale::worker
