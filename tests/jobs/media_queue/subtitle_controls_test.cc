/*
 * Drives the subtitle controls against a catalogue: bringing audio jobs in line with what is
 * wanted, storing the pause switch, and reading the speed setting into the process's budget level.
 * A sync works in passes of limited size and reports the number of jobs changed by each through a
 * callback, which the tests collect. The wake callbacks append to `woken`, so comparing it with
 * kBothWakes proves both the order and that each signal fired once. That list is only emptied by
 * hand, so wakes add up within a test.
 */
#include "jobs/media_queue/subtitle_controls.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "media_queue_fixture.h"
#include "resources_budget/budget.h"

namespace corvale::jobs::testing {
namespace {

class SubtitleControlsTest : public MediaQueueCatalogue {
 protected:
  // The values of the passes of one sync_audio_jobs call.
  std::vector<uint64_t> sync_passes() {
    std::vector<uint64_t> passes;
    auto r = sync_audio_jobs(storage(), counting_wakes(),
                             [&](uint64_t value) { passes.push_back(value); });
    EXPECT_TRUE(r.ok()) << to_string(r.error());
    return passes;
  }
  // `n` queued audio jobs on files of one unwanted media item.
  void add_unwanted_jobs(int n) {
    // Unwanted media is what makes a sync cancel these jobs.
    const int64_t media = add_media({.wanted = 0});
    // The recursion emits 1 before it tests the limit, so n must be at least 1; n = 0 would still
    // insert one file.
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<" +
         std::to_string(n) +
         ") INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,"
         "byte_size,mtime_ns,revision,state,is_primary) SELECT " +
         std::to_string(media) + "," + std::to_string(root_) +
         ",CAST('f'||i AS BLOB),CAST('f'||i AS BLOB),'f'||i,1,1,1,'present',0 FROM n");
    exec(
        "INSERT INTO job(idempotency_key,file_id,input_revision,stage,payload_json) SELECT "
        "'k'||id,id,1,'audio','{}' FROM file_entry WHERE media_id=" +
        std::to_string(media));
  }
  // Returns whether the stored state changed; `now_ms` ends up as the row's updated_ms.
  bool pause(bool paused, int64_t now_ms) {
    auto r = store_subtitles_paused(storage(), paused, now_ms, counting_wakes());
    EXPECT_TRUE(r.ok()) << to_string(r.error());
    return r.ok() && *r;
  }
  // Joins value and time so that one comparison covers both; without a row the result is "".
  std::string paused_row() {
    return texts(
        "SELECT value_json||' '||updated_ms AS v FROM app_setting WHERE "
        "key='subtitles.paused'");
  }
};

TEST_F(SubtitleControlsTest, SyncRunsPassesUntilOneIsNotFull) {
  add_unwanted_jobs(600);
  // 600 jobs split as 256 + 256 + 88. The last pass is below the limit of 256, which shows nothing
  // is left.
  EXPECT_EQ(sync_passes(), (std::vector<uint64_t>{256, 256, 88}));
  EXPECT_EQ(woken, kBothWakes);
  EXPECT_EQ(query("SELECT count(*) FROM job WHERE state='cancelled' AND error_code='not_wanted'"),
            600);
}

TEST_F(SubtitleControlsTest, AFullPassIsFollowedByOneMore) {
  add_unwanted_jobs(256);
  // After exactly 256 changes the sync cannot know whether more jobs wait, so it takes another
  // pass, which finds 0.
  EXPECT_EQ(sync_passes(), (std::vector<uint64_t>{256, 0}));
  EXPECT_EQ(woken, kBothWakes);
}

// Windowed passes reach the jobs of every window, from wherever the cursor
// stands, and end once a whole round of windows found nothing to change;
// the first form past its budget switches to them.
TEST_F(SubtitleControlsTest, WindowedSyncReachesEveryWindowAndEnds) {
  struct Case {
    int64_t window;
    int64_t cursor;
    bool overrun_first;  // the first form runs past its budget
    std::vector<uint64_t> passes;
  };
  // Windows of 4 ids over 600 jobs give 150 passes of 4, then 150 passes of 0 before the sync may
  // stop. Starting at 301 gives the same list, because the cursor wraps round to the first jobs.
  const std::vector<uint64_t> fours_then_quiet = [] {
    std::vector<uint64_t> v(150, 4);  // 600 jobs, 4 a window
    v.resize(300, 0);                 // then one quiet round
    return v;
  }();
  // A window of 1024 holds all 600 jobs, so the pass limit of 256 shapes the list instead, and the
  // quiet round is a single 0.
  const Case cases[] = {
      {4, 1, false, fours_then_quiet},
      {4, 301, false, fours_then_quiet},
      {1024, 1, false, {256, 256, 88, 0}},
      {kAudioWindowStart, 1, true, {256, 256, 88, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.window);
    SCOPED_TRACE(c.cursor);
    // Job ids must restart at 1, or the cursors and the expected window counts would not fit the
    // later cases.
    clear_media();
    add_unwanted_jobs(600);
    AudioQueueWindows windows;
    windows.windowed = !c.overrun_first;
    windows.window = c.window;
    windows.job_cursor = c.cursor;
    bool overran = false;
    // Moves the test clock 60 ms during the first try only, which makes that try look too slow
    // without any real waiting.
    windows.on_try = [&] {
      if (c.overrun_first && !overran) {
        overran = true;
        clock_->advance(std::chrono::milliseconds(60));
      }
    };
    std::vector<uint64_t> passes;
    woken.clear();
    ::testing::internal::CaptureStderr();
    auto r = sync_audio_jobs(storage(), counting_wakes(), windows,
                             [&](uint64_t value) { passes.push_back(value); });
    (void)::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r.ok()) << to_string(r.error());
    EXPECT_TRUE(windows.windowed);
    EXPECT_EQ(passes, c.passes);
    EXPECT_EQ(woken, kBothWakes);
    EXPECT_EQ(query("SELECT count(*) FROM job WHERE state='cancelled' AND error_code='not_wanted'"),
              600);

    // Wanted again: every job comes back to the queue the same way.
    exec("UPDATE media_item SET subtitle_wanted=1");
    // `windows` is reused as the first sync left it, so this one starts from that cursor and stays
    // windowed. The clock does not jump again, since `overran` is already set.
    passes.clear();
    ASSERT_TRUE(sync_audio_jobs(storage(), counting_wakes(), windows,
                                [&](uint64_t value) { passes.push_back(value); })
                    .ok());
    EXPECT_EQ(query("SELECT count(*) FROM job WHERE state='queued' AND error_code IS NULL"), 600);
  }
}

TEST_F(SubtitleControlsTest, NothingToChangeStillWakesBothSignals) {
  add_audio_job();
  // The wakes follow a successful sync, not a change: a single pass of 0 is enough.
  EXPECT_EQ(sync_passes(), (std::vector<uint64_t>{0}));
  EXPECT_EQ(woken, kBothWakes);
}

TEST_F(SubtitleControlsTest, AFailedPassWakesNothing) {
  close_storage(storage());
  auto r = sync_audio_jobs(storage(), counting_wakes());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(to_string(r.error()), "job storage: storage has shut down");
  EXPECT_TRUE(woken.empty());
}

TEST_F(SubtitleControlsTest, PauseWritesOnceAndResumeDeletes) {
  EXPECT_FALSE(pause(false, 100)) << "resuming with no row";
  EXPECT_TRUE(woken.empty());

  EXPECT_TRUE(pause(true, 111));
  EXPECT_EQ(woken, kBothWakes);
  // A repeated pause must not touch the row, so the time stays 111 rather than becoming 222.
  EXPECT_FALSE(pause(true, 222));
  EXPECT_EQ(woken, kBothWakes) << "no change, no wake";
  EXPECT_EQ(paused_row(), "true 111");

  EXPECT_TRUE(pause(false, 333));
  EXPECT_EQ(paused_row(), "");

  // A row holding false counts as not paused, so pausing over it is a change and replaces both
  // value and time.
  set_setting("subtitles.paused", "false");
  EXPECT_TRUE(pause(true, 444));
  EXPECT_EQ(paused_row(), "true 444");
}

TEST_F(SubtitleControlsTest, PaceReadsTheThreeNamesAndFallsBackToNormal) {
  EXPECT_EQ(stored_pace_level(storage()), 1) << "no row";
  // Names must match in case, while blanks around the JSON string are accepted. An object with the
  // name as its key counts only with a null value: {"quiet":null} gives 0, but {"max":1} falls
  // back to 1.
  const std::pair<const char*, int> cases[] = {
      {"\"quiet\"", 0},   {"\"max\"", 2}, {" \"max\" ", 2}, {"{\"quiet\":null}", 0},
      {"\"normal\"", 1},  {"\"Max\"", 1}, {"\"fast\"", 1},  {"3", 1},
      {"{\"max\":1}", 1}, {"null", 1},
  };
  for (const auto& [json, level] : cases) {
    set_setting("subtitles.speed", json);
    EXPECT_EQ(stored_pace_level(storage()), level) << json;
  }
}

TEST_F(SubtitleControlsTest, LoadPaceSetsTheBudgetLevelEvenWhenShutDown) {
  set_setting("subtitles.speed", "\"quiet\"");
  load_pace(storage());
  EXPECT_EQ(resources_budget::budget_level(), 0);
  // The level was 0 before the shutdown, so reading 1 afterwards shows that a failed read resets
  // it to normal instead of keeping the last one.
  close_storage(storage());
  load_pace(storage());
  EXPECT_EQ(resources_budget::budget_level(), 1);
}

}  // namespace
}  // namespace corvale::jobs::testing
