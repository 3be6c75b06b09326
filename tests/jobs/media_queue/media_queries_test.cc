/*
 * Fills an SQLite catalogue with media, files, jobs and settings, then checks what the media
 * queue's lookups report about them. The two table tests start from a job that matches and vary
 * one condition at a time, so a failing label names the rule that broke. Settings rows and media
 * marks decide pause and focus, so tests change them between calls to the same lookup. The helpers
 * turn a failed read into a test failure plus an empty answer.
 */
#include "jobs/media_queue/media_queries.h"

#include <gtest/gtest.h>

#include "media_queue_fixture.h"

namespace corvale::jobs::testing {
namespace {

class MediaQueriesTest : public MediaQueueCatalogue {
 protected:
  // An empty request is also the right answer for an unwanted file, so the ok() check is what
  // tells a failed read from a real "no".
  SubtitleRequest request(int64_t file) {
    auto r = request_of(storage(), file);
    EXPECT_TRUE(r.ok()) << to_string(r.error());
    return r.ok() ? *r : SubtitleRequest{};
  }
  // Here too false stands for both "no" and "failed"; only the recorded failure separates them.
  template <class R>
  bool flag(const R& r) {
    EXPECT_TRUE(r.ok()) << to_string(r.error());
    return r.ok() && *r;
  }
};

TEST_F(MediaQueriesTest, RequestOfFollowsWantedPausedAndFocus) {
  EXPECT_EQ(request(999), SubtitleRequest{}) << "no row";
  const int64_t unwanted = add_file(add_media({.wanted = 0}));
  const int64_t wanted = add_file(add_media({.wanted = 1, .wanted_ms = 500}));
  EXPECT_EQ(request(unwanted), SubtitleRequest{});
  // Without "subtitles.bulk_ms" every wanted item is in focus.
  EXPECT_EQ(request(wanted), (SubtitleRequest{true, false, true, true}));

  // The item's mark equals the limit, and that is not enough for focus: 500 against 500 clears the
  // last flag and leaves the others.
  set_setting("subtitles.bulk_ms", "500");
  EXPECT_EQ(request(wanted), (SubtitleRequest{true, false, true, false}));

  // Both JSON true and 1 pause. Pausing turns off the first flag and sets the second, but keeps
  // the last two; an unwanted file stays at the empty request.
  for (const char* paused : {"true", "1"}) {
    set_setting("subtitles.paused", paused);
    EXPECT_EQ(request(wanted), (SubtitleRequest{false, true, true, false})) << paused;
    EXPECT_EQ(request(unwanted), SubtitleRequest{}) << paused;
  }
  // A stored false counts as not paused, so the row need not be deleted to resume.
  set_setting("subtitles.paused", "false");
  EXPECT_TRUE(request(wanted).active);
}

TEST_F(MediaQueriesTest, MediaOfIgnoresTheFileState) {
  const int64_t media = add_media();
  const int64_t missing = add_file(media, 1, "missing");
  auto r = media_of(storage(), missing);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, media);
  // An unknown file id is a successful read without a value, not an error.
  r = media_of(storage(), 999);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, std::nullopt);
}

TEST_F(MediaQueriesTest, WaitingCountsOnlyDueQueuedJobsOfOtherCurrentFiles) {
  set_setting("subtitles.bulk_ms", "500");
  // With wanted = 2 the item is in focus although its mark only equals the limit; the same mark
  // with wanted = 1 is not.
  const int64_t focus = add_media({.wanted = 2, .wanted_ms = 500});
  const int64_t own_file = add_file(focus);
  // Each case adds one job on a second file of the focus media; only the
  // first counts.
  struct Case {
    const char* what;
    bool expected;
    JobSpec job;
    const char* file_state = "present";
    bool own = false;
  };
  // The due time is inclusive: a job set for kNow counts, one set for kNow + 1 does not. A running
  // job never counts here, even when its lease has run out.
  const Case cases[] = {
      {"due queued job", true, {.next_attempt_ms = kNow}},
      {"the caller's own file", false, {}, "present", true},
      {"due a millisecond later", false, {.next_attempt_ms = kNow + 1}},
      {"running with an expired lease",
       false,
       {.state = "running", .owner = "w", .lease_until_ms = kNow - 1}},
      {"older revision", false, {.revision = 0}},
      {"file not present", false, {}, "missing"},
      {"another stage", false, {.stage = "ocr"}},
      {"another digest", false, {.digest = kOtherDigest}},
  };
  for (const auto& c : cases) {
    // File rows from earlier cases stay behind; with their jobs gone they cannot affect the
    // result.
    exec("DELETE FROM job");
    const int64_t file = c.own ? own_file : add_other_file(focus, 1, c.file_state);
    JobSpec spec = c.job;
    // Revision 0 is a marker, not a stored value: the file moves to revision 2 and the job is
    // added for revision 1, so the job is out of date.
    if (spec.revision == 0) {
      exec("UPDATE file_entry SET revision=2 WHERE id=" + std::to_string(file));
      spec.revision = 1;
    }
    add_job(file, spec);
    EXPECT_EQ(flag(focus_waiting(storage(), "audio", kDigest, focus, own_file, kNow)), c.expected)
        << "focus_waiting: " << c.what;
    EXPECT_EQ(flag(fast_waiting(storage(), "audio", kDigest, own_file, kNow)), c.expected)
        << "fast_waiting: " << c.what;
  }
}

TEST_F(MediaQueriesTest, FastWaitingNeedsMediaInFocus) {
  set_setting("subtitles.bulk_ms", "500");
  const int64_t own = add_file(add_media());
  const int64_t bulk = add_media({.wanted = 1, .wanted_ms = 500});
  add_job(add_file(bulk));
  EXPECT_FALSE(flag(fast_waiting(storage(), "audio", kDigest, own, kNow)));
  EXPECT_FALSE(flag(focus_waiting(storage(), "audio", kDigest, 999, own, kNow)));
  // Moving the mark from 500 to 700 puts the item above the limit, and the same untouched job now
  // counts.
  exec("UPDATE media_item SET subtitle_wanted_ms=700 WHERE id=" + std::to_string(bulk));
  EXPECT_TRUE(flag(fast_waiting(storage(), "audio", kDigest, own, kNow)));
}

TEST_F(MediaQueriesTest, AudioPendingNeedsAnUnpausedCurrentJobOfWantedMedia) {
  auto pending = [&] { return flag(subtitle_audio_pending(storage(), kDigest)); };
  EXPECT_FALSE(pending());
  struct Case {
    const char* what;
    bool expected;
    MediaSpec media;
    JobSpec job;
    const char* file_state = "present";
    bool old_revision = false;
  };
  // Unlike the waiting lookups, this one ignores timing: a job queued for far later and a running
  // one both count as pending.
  const Case cases[] = {
      {"queued, due later", true, {}, {.next_attempt_ms = kNow * 2}},
      {"running", true, {}, {.state = "running", .owner = "w", .lease_until_ms = kNow}},
      {"done", false, {}, {.state = "done"}},
      {"unwanted media", false, {.wanted = 0}, {}},
      {"another digest", false, {}, {.digest = kOtherDigest}},
      {"another stage", false, {}, {.stage = "ocr"}},
      {"older revision", false, {}, {}, "present", true},
      {"file not present", false, {}, {}, "missing"},
  };
  for (const auto& c : cases) {
    exec("DELETE FROM job");
    const int64_t file = add_file(add_media(c.media), 1, c.file_state);
    if (c.old_revision) exec("UPDATE file_entry SET revision=2 WHERE id=" + std::to_string(file));
    add_job(file, c.job);
    EXPECT_EQ(pending(), c.expected) << c.what;
  }
  exec("DELETE FROM job");
  // The same job is checked before and after the pause, so the setting alone explains the change.
  add_audio_job();
  EXPECT_TRUE(pending());
  set_setting("subtitles.paused", "true");
  EXPECT_FALSE(pending()) << "paused";
}

TEST_F(MediaQueriesTest, StorageFailuresAreStorageErrors) {
  // The lookups must hand back the storage error; an empty request or false would read as "nothing
  // wanted".
  close_storage(storage());
  auto r = request_of(storage(), 1);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(to_string(r.error()), "job storage: storage has shut down");
  EXPECT_FALSE(subtitle_audio_pending(storage(), kDigest).ok());
  EXPECT_FALSE(media_of(storage(), 1).ok());
}

}  // namespace
}  // namespace corvale::jobs::testing
