#include "jobs/media_queue/media_enqueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "jobs/lease/claim.h"
#include "media_queue_fixture.h"

namespace corvale::jobs::testing {
namespace {

class MediaEnqueueTest : public MediaQueueCatalogue {
 protected:
  MediaEnqueueCounts enqueue(std::string_view stage, int64_t focus = 0,
                             const std::string& digest = kDigest) {
    auto r = enqueue_media_jobs_with(storage(), stage, digest, focus, counting_wakes());
    EXPECT_TRUE(r.ok()) << to_string(r.error());
    return r.ok() ? *r : MediaEnqueueCounts{};
  }
  // The file ids of the jobs in id order.
  std::string job_files() { return texts("SELECT file_id AS v FROM job ORDER BY id"); }
  Result<MediaEnqueueCounts, JobLeaseError> enqueue_in(AudioQueueWindows& windows,
                                                       int64_t focus = 0) {
    return enqueue_media_jobs_with(storage(), "audio", kDigest, focus, counting_wakes(), windows);
  }
  // `n` wanted audio media with one present file each, every third one not
  // wanted.
  void add_media_files(int n) {
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<" +
         std::to_string(n) +
         ") INSERT INTO media_item(kind,title,normalized_title,subtitle_wanted,created_ms,"
         "updated_ms) SELECT 'audio','t','t',i%3<>0,0,0 FROM n");
    exec(
        "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,byte_size,"
        "mtime_ns) SELECT id," +
        std::to_string(root_) +
        ",CAST('f'||id AS BLOB),CAST('f'||id AS BLOB),'f',1,1 FROM media_item m WHERE NOT "
        "EXISTS(SELECT 1 FROM file_entry f WHERE f.media_id=m.id) ORDER BY id");
  }
  // Windows already past the first form.
  static AudioQueueWindows windowed(int64_t window) {
    AudioQueueWindows w;
    w.windowed = true;
    w.window = window;
    return w;
  }
};

TEST_F(MediaEnqueueTest, BadArgumentsAreRefusedBeforeTheWriter) {
  add_file(add_media());
  struct Case {
    std::string stage;
    size_t digest_length;
    std::string error;
  };
  const Case cases[] = {
      {"Audio", 64, "invalid media stage"},   {"OCR", 64, "invalid media stage"},
      {"image", 64, "invalid media stage"},   {"image", 3, "invalid media stage"},
      {"audio", 63, "invalid config digest"}, {"ocr", 65, "invalid config digest"},
  };
  for (const auto& c : cases) {
    auto r = enqueue_media_jobs_with(storage(), c.stage, std::string(c.digest_length, 'a'), 0,
                                     counting_wakes());
    ASSERT_FALSE(r.ok()) << c.stage;
    EXPECT_EQ(to_string(r.error()), "invalid analysis result: " + c.error) << c.stage;
  }
  EXPECT_EQ(job_count(), 0);
  EXPECT_TRUE(woken.empty());

  // The characters of the digest are not checked here.
  const std::string odd(64, '~');
  EXPECT_EQ(enqueue("audio", 0, odd).inserted, 1u);
  EXPECT_EQ(texts("SELECT payload_json AS v FROM job"), "{\"config_digest\":\"" + odd + "\"}");
}

// The audio insert reads only the requested media, through their index, and
// neither form tests every file row: on a large catalogue the file-first
// plan ran past the write budget on every pass.
TEST_F(MediaEnqueueTest, TheInsertsReadMediaFirstAndTheAudioOneOnlyTheRequested) {
  auto plan = [this](bool audio) {
    return corvale::testing::writer_query_plan(storage(), std::string(media_enqueue_insert_sql(audio)));
  };
  const std::string audio = plan(true);
  EXPECT_EQ(audio.rfind("SEARCH m USING INDEX media_subtitle_request (subtitle_wanted>?)", 0), 0u)
      << audio;
  const std::string ocr = plan(false);
  for (const std::string& p : {audio, ocr}) {
    EXPECT_NE(p.find("SEARCH f USING INDEX file_media (media_id=?)"), std::string::npos) << p;
    EXPECT_EQ(p.find("SCAN f"), std::string::npos) << p;
  }
}

// The windowed forms read their window through the ids: the sync never walks
// the stage and state indexes over every queued job, the insert never every
// requested media item, and the focus insert goes by key and work.
TEST_F(MediaEnqueueTest, TheWindowedStatementsReadTheirIdRange) {
  auto plan = [this](std::string_view sql) {
    return corvale::testing::writer_query_plan(storage(), std::string(sql));
  };
  const std::string insert = plan(media_enqueue_window_insert_sql());
  EXPECT_EQ(insert.rfind("SEARCH m USING INTEGER PRIMARY KEY (rowid>? AND rowid<?)", 0), 0u)
      << insert;
  const std::string focus = plan(media_enqueue_focus_insert_sql());
  EXPECT_NE(focus.find("SEARCH m USING INDEX media_work (work_id=?)"), std::string::npos) << focus;
  for (const std::string& p : {insert, focus}) {
    EXPECT_EQ(p.find("SCAN m"), std::string::npos) << p;
    EXPECT_EQ(p.find("SCAN f"), std::string::npos) << p;
  }
  for (bool cancel : {true, false}) {
    const std::string p = plan(audio_sync_window_sql(cancel));
    EXPECT_NE(p.find("SEARCH j USING INTEGER PRIMARY KEY (rowid>? AND rowid<?)"), std::string::npos)
        << p;
    EXPECT_EQ(p.find("SEARCH j USING INDEX"), std::string::npos) << p;
    EXPECT_EQ(p.find("SCAN j"), std::string::npos) << p;
  }
}

// Window after window, wrapping past the largest media id: every wanted
// media item gets its one job, and a window whose batch filled is gone
// through again before the cursor moves on.
TEST_F(MediaEnqueueTest, WindowedPassesQueueEveryWantedMediaOnce) {
  struct Case {
    int media;
    int64_t window;
    std::vector<uint64_t> inserted;  // per pass
  };
  const Case cases[] = {
      // ids 1..10, ids 3, 6 and 9 not wanted: [1,4] [5,8] [9,12], then round again
      {10, 4, {3, 3, 1, 0, 0, 0}},
      // 600 wanted in one window of 1024: full batches keep the window
      {900, 1024, {256, 256, 88, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.media);
    clear_media();
    add_media_files(c.media);
    AudioQueueWindows windows = windowed(c.window);
    std::vector<uint64_t> inserted;
    for (size_t pass = 0; pass < c.inserted.size(); ++pass) {
      auto r = enqueue_in(windows);
      ASSERT_TRUE(r.ok()) << to_string(r.error());
      inserted.push_back(r->inserted);
    }
    EXPECT_EQ(inserted, c.inserted);
    EXPECT_EQ(windows.window, c.window);
    EXPECT_EQ(query("SELECT count(*) FROM job"), query("SELECT count(DISTINCT file_id) FROM job"));
    EXPECT_EQ(query("SELECT count(*) FROM media_item m JOIN file_entry f ON f.media_id=m.id "
                    "WHERE (m.subtitle_wanted>0) <> EXISTS(SELECT 1 FROM job j WHERE "
                    "j.file_id=f.id)"),
              0);
  }
}

// The focus media's whole work is queued in the first windowed pass, however
// far its ids are from the window; other media wait for theirs.
TEST_F(MediaEnqueueTest, TheFocusWorkIsQueuedInTheFirstWindowedPass) {
  add_media_files(40);
  const int64_t work = add_work("W");
  for (int64_t t = 1; t <= 3; ++t) add_file(add_media({.work_id = work, .track = t}));  // 41..43
  AudioQueueWindows windows = windowed(4);
  auto r = enqueue_in(windows, 42);
  ASSERT_TRUE(r.ok()) << to_string(r.error());
  EXPECT_EQ(r->inserted, 3u + 3u);  // the focus work, then the window's ids 1, 2 and 4
  EXPECT_EQ(texts("SELECT f.media_id AS v FROM job j JOIN file_entry f ON f.id=j.file_id "
                  "ORDER BY j.id"),
            "42,43,41,1,2,4");
  EXPECT_EQ(woken, kBothWakes);
}

// A try past its budget (the catalogue's clock moved on inside it) is rolled
// back: the first form gives way to windows, each overrun halves the window
// down to its floor, where three tries in all are made. The bulk extension
// commits apart, so an overrun of the windows keeps its progress.
TEST_F(MediaEnqueueTest, OverrunsSwitchToWindowsAndHalveThem) {
  struct Case {
    int overruns;  // tries in a row past the budget
    bool ok;
    bool windowed;
    int64_t window;
    int tries;
  };
  const Case cases[] = {
      {0, true, false, kAudioWindowStart, 1},
      {1, true, true, kAudioWindowStart, 2},
      {3, true, true, kAudioWindowStart / 4, 4},
      // the first form, 4096 down to 128, then three tries at 64
      {100, false, true, kAudioWindowFloor, 1 + 6 + 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.overruns);
    clear_media();
    set_setting("subtitles.bulk_ms", "500");
    add_file(add_media({.wanted = 1, .wanted_ms = 500}));  // the request is in force
    for (int i = 0; i < 5; ++i) add_file(add_media({.wanted = 0}));
    AudioQueueWindows windows;
    int tries = 0;
    windows.on_try = [&] {
      if (++tries <= c.overruns) clock_->advance(std::chrono::milliseconds(60));
    };
    ::testing::internal::CaptureStderr();
    auto r = enqueue_in(windows);
    (void)::testing::internal::GetCapturedStderr();
    ASSERT_EQ(r.ok(), c.ok);
    EXPECT_EQ(windows.windowed, c.windowed);
    EXPECT_EQ(windows.window, c.window);
    EXPECT_EQ(tries, c.tries);
    EXPECT_EQ(query("SELECT count(*) FROM media_item WHERE subtitle_wanted=1"), 6);
    if (r.ok()) {
      EXPECT_EQ(*r, (MediaEnqueueCounts{5, 0, 6}));
    } else {
      const auto* stored = r.error().get_if<JobLeaseError::Storage>();
      ASSERT_NE(stored, nullptr);
      EXPECT_TRUE(stored->error.is<storage::DeadlineExceeded>());
      EXPECT_EQ(job_count(), 0);
      windows.on_try = {};
      EXPECT_EQ(enqueue_in(windows)->inserted, 6u) << "the next pass goes on";
    }
  }
}

TEST_F(MediaEnqueueTest, RepeatedCallsInsertEachKeyOnceAndWakeOnlyOnChange) {
  const int64_t media = add_media();
  const int64_t file = add_file(media);
  EXPECT_EQ(enqueue("audio"), (MediaEnqueueCounts{0, 0, 1}));
  EXPECT_EQ(woken, kBothWakes);
  EXPECT_EQ(texts("SELECT idempotency_key||' '||input_revision||' '||stage||' '||state||' '||"
                  "payload_json AS v FROM job"),
            "audio:" + std::to_string(file) + ":1:" + kDigest + " 1 audio queued " +
                "{\"config_digest\":\"" + kDigest + "\"}");

  woken.clear();
  EXPECT_EQ(enqueue("audio"), (MediaEnqueueCounts{}));
  EXPECT_TRUE(woken.empty());
  EXPECT_EQ(job_count(), 1);

  // Another digest is another key; a done job's key is not written again.
  EXPECT_EQ(enqueue("audio", 0, kOtherDigest).inserted, 1u);
  exec("UPDATE job SET state='done'");
  EXPECT_EQ(enqueue("audio").inserted, 0u);
  EXPECT_EQ(enqueue("audio", 0, kOtherDigest).inserted, 0u);

  // A new revision gets a job of its own; the old one is left as it was.
  exec("UPDATE file_entry SET revision=2 WHERE id=" + std::to_string(file));
  EXPECT_EQ(enqueue("audio").inserted, 1u);
  EXPECT_EQ(texts("SELECT input_revision||' '||state AS v FROM job WHERE "
                  "json_extract(payload_json,'$.config_digest')='" +
                  kDigest + "' ORDER BY id"),
            "1 done,2 queued");
}

TEST_F(MediaEnqueueTest, AudioJobsOfOneCallFollowTheFocus) {
  const int64_t work = add_work("W");
  std::vector<int64_t> track_files;  // tracks 1..4 of the focus work
  std::vector<int64_t> track_media;
  for (int64_t t = 1; t <= 4; ++t) {
    track_media.push_back(add_media({.work_id = work, .track = t, .wanted = 1, .wanted_ms = 500}));
    track_files.push_back(add_file(track_media.back()));
  }
  set_setting("subtitles.bulk_ms", "500");
  const int64_t bulk = add_file(add_media({.wanted = 1, .wanted_ms = 500}));   // library-wide
  const int64_t asked = add_file(add_media({.wanted = 1, .wanted_ms = 900}));  // explicit
  exec("UPDATE media_item SET subtitle_wanted=2 WHERE id=" + std::to_string(track_media[2]));

  enqueue("audio", track_media[2]);
  auto ids = [](std::initializer_list<int64_t> files) {
    std::string out;
    for (int64_t f : files) out += (out.empty() ? "" : ",") + std::to_string(f);
    return out;
  };
  EXPECT_EQ(job_files(),
            ids({track_files[2], track_files[3], track_files[0], track_files[1], asked, bulk}));

  // Without a focus id the order starts at focus_clause (the focus work's
  // media and the explicit request), explicit requests first, then the
  // focus item (2 before 1), then by track; the library-wide request last.
  exec("DELETE FROM job");
  enqueue("audio", 0);
  EXPECT_EQ(job_files(),
            ids({asked, track_files[2], track_files[0], track_files[1], track_files[3], bulk}));
}

TEST_F(MediaEnqueueTest, OnlyWantedAudioAndVideoGetAudioJobs) {
  const int64_t audio = add_file(add_media({.kind = "audio"}));
  const int64_t video = add_file(add_media({.kind = "video"}));
  add_file(add_media({.kind = "image"}));               // wanted, but an image
  add_file(add_media({.kind = "audio", .wanted = 0}));  // not wanted
  add_file(add_media({.kind = "audio"}), 1, "missing");
  add_file(add_media({.kind = "audio"}), 1, "unreadable");
  EXPECT_EQ(enqueue("audio").inserted, 2u);
  EXPECT_EQ(job_files(), std::to_string(audio) + "," + std::to_string(video));
}

TEST_F(MediaEnqueueTest, CoversWithoutAConfirmedCodeGetOcrJobs) {
  auto cover_of = [&](const std::string& title, const std::string& code,
                      const std::string& confirmed_by) {
    const int64_t work = add_work(title, code);
    exec("INSERT INTO work_product_code(code,work_id,confirmed_by) VALUES(" + sql_text(code) + "," +
         std::to_string(work) + "," + sql_text(confirmed_by) + ")");
    return add_file(add_media({.kind = "image", .work_id = work, .wanted = 0, .role = "cover"}));
  };
  const int64_t legacy = cover_of("Title", "RJ01000001", "legacy");
  const int64_t untitled = cover_of("RJ01000002", "RJ01000002", "user");
  cover_of("Title", "RJ01000003", "path");  // confirmed: no job
  const int64_t no_work = add_file(add_media({.kind = "image", .wanted = 0, .role = "cover"}));
  add_file(add_media({.kind = "image", .wanted = 0, .role = "page"}));  // not a cover

  woken.clear();
  EXPECT_EQ(enqueue("ocr"), (MediaEnqueueCounts{0, 0, 3}));
  EXPECT_TRUE(woken.empty()) << "the ocr stage wakes nothing";
  EXPECT_EQ(
      texts("SELECT file_id AS v FROM job WHERE stage='ocr' ORDER BY file_id"),
      std::to_string(legacy) + "," + std::to_string(untitled) + "," + std::to_string(no_work));
  EXPECT_EQ(texts("SELECT DISTINCT substr(idempotency_key,1,4) AS v FROM job"), "ocr:");
}

// A library of code-named works (the folder names the code, which the path
// confirms; the title is still the code), one cover each, read the way the
// OCR pass reads them: enqueue, claim, finish, until nothing is due. While
// the first jobs run, the scan finds a better cover of the first work (the
// old one becomes a bonus image) and the store gives the second work its
// title: neither of their queued jobs can be claimed any more, and both must
// leave the queue rather than stay queued for ever.
TEST_F(MediaEnqueueTest, OcrJobsTheClaimNoLongerTakesLeaveTheQueue) {
  std::vector<int64_t> works, covers, files;
  for (int i = 0; i < 6; ++i) {
    const std::string code = "RJ0100000" + std::to_string(i);
    works.push_back(add_work(code, code));
    exec("INSERT INTO work_product_code(code,work_id,confirmed_by) VALUES(" + sql_text(code) +
         "," + std::to_string(works.back()) + ",'path')");
    covers.push_back(add_media({.kind = "image", .work_id = works.back(), .wanted = 0,
                                .role = "cover"}));
    files.push_back(add_file(covers.back()));
  }
  const auto claim = [&] {
    auto r = claim_job_with_focus(storage(), ClaimScope::Any{}, 0, "ocr-pass", kDigest, "ocr",
                                  "image", kNow, kLeaseMs);
    EXPECT_TRUE(r.ok()) << to_string(r.error());
    return r.ok() ? *r : std::nullopt;
  };
  const auto drain = [&] {
    for (;;) {
      enqueue("ocr");
      std::optional<JobLease> job = claim();
      if (!job) return;
      exec("UPDATE job SET state='done',lease_owner=NULL WHERE id=" +
           std::to_string(job->job_id));
    }
  };
  EXPECT_EQ(enqueue("ocr").inserted, 6u);
  ASSERT_TRUE(claim().has_value());  // the first job runs while the library changes
  exec("UPDATE media_item SET role='bonus' WHERE id=" + std::to_string(covers[4]));
  const int64_t better = add_media({.kind = "image", .work_id = works[4], .wanted = 0,
                                    .role = "cover"});
  add_file(better);
  exec("UPDATE work SET title='Store title' WHERE id=" + std::to_string(works[5]));
  exec("UPDATE job SET state='done' WHERE state='running'");
  drain();

  EXPECT_EQ(query("SELECT count(*) FROM job WHERE state IN ('queued','running')"), 0);
  EXPECT_EQ(texts("SELECT file_id||' '||state||' '||coalesce(error_code,'') AS v FROM job "
                  "WHERE state<>'done' ORDER BY file_id"),
            std::to_string(files[4]) + " cancelled not_needed," + std::to_string(files[5]) +
                " cancelled not_needed");
  EXPECT_EQ(query("SELECT count(*) FROM job WHERE state='done'"), 5);  // four covers and the better

  // An image that is an unread cover again is read after all.
  exec("UPDATE media_item SET role='cover' WHERE id=" + std::to_string(covers[4]));
  const MediaEnqueueCounts counts = enqueue("ocr");
  EXPECT_EQ(counts.synced, 1u);
  EXPECT_EQ(counts.inserted, 0u);
  std::optional<JobLease> again = claim();
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->file_id, files[4]);
  EXPECT_EQ(row(again->job_id).error_code, std::nullopt);
}

TEST_F(MediaEnqueueTest, LibraryWideRequestReachesNewMediaInSteps) {
  set_setting("subtitles.bulk_ms", "500");
  add_media({.wanted = 1, .wanted_ms = 500});  // the request is in force
  const int64_t withdrawn = add_media({.wanted = 0, .wanted_ms = 500});
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<600) "
      "INSERT INTO media_item(kind,title,normalized_title,subtitle_wanted,created_ms,updated_ms) "
      "SELECT CASE WHEN i%2 THEN 'audio' ELSE 'video' END,'t','t',0,0,0 FROM n");
  add_media({.kind = "image", .wanted = 0});

  EXPECT_EQ(enqueue("audio").bulk_marked, 500u);
  EXPECT_EQ(woken, kBothWakes);
  EXPECT_EQ(enqueue("audio").bulk_marked, 100u);
  EXPECT_EQ(enqueue("audio").bulk_marked, 0u);
  EXPECT_EQ(query("SELECT count(*) FROM media_item WHERE subtitle_wanted=1 AND "
                  "subtitle_wanted_ms=500"),
            601);
  EXPECT_EQ(query("SELECT subtitle_wanted FROM media_item WHERE id=" + std::to_string(withdrawn)),
            0);
  EXPECT_EQ(query("SELECT count(*) FROM media_item WHERE kind='image' AND subtitle_wanted=0"), 1);
}

TEST_F(MediaEnqueueTest, WithdrawnRequestCancelsAndReturningRequeuesTheSameJob) {
  const int64_t media = add_media();
  add_file(media);
  enqueue("audio");
  const int64_t job = query("SELECT id FROM job");
  const int64_t running =
      add_audio_job({.wanted = 0}, {.state = "running", .owner = "w", .lease_until_ms = kNow});
  const int64_t other_code = add_audio_job({.wanted = 0}, {.state = "cancelled"});
  exec("UPDATE job SET error_code='user' WHERE id=" + std::to_string(other_code));

  exec("UPDATE media_item SET subtitle_wanted=0,subtitle_wanted_ms=1 WHERE id=" +
       std::to_string(media));
  woken.clear();
  EXPECT_EQ(enqueue("audio"), (MediaEnqueueCounts{0, 1, 0}));
  EXPECT_EQ(woken, kBothWakes);
  EXPECT_EQ(row(job).state, "cancelled");
  EXPECT_EQ(row(job).error_code, "not_wanted");
  EXPECT_EQ(row(running).state, "running");

  exec("UPDATE media_item SET subtitle_wanted=1 WHERE id=" + std::to_string(media));
  EXPECT_EQ(enqueue("audio"), (MediaEnqueueCounts{0, 1, 0}));
  EXPECT_EQ(row(job).state, "queued");
  EXPECT_EQ(row(job).error_code, std::nullopt);
  EXPECT_EQ(row(other_code).error_code, "user");
  EXPECT_EQ(job_count(), 3);
}

TEST_F(MediaEnqueueTest, SyncLeavesJobsWithoutAFileRowAlone) {
  const int64_t orphan = add_job(std::nullopt);
  auto r = storage::write_transaction(storage(), [](sqlite3* db) {
             return sync_audio_wanted(db);
           }).wait();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, 0u);
  EXPECT_EQ(row(orphan).state, "queued");
}

}  // namespace
}  // namespace corvale::jobs::testing
