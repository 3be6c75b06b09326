// enqueue_generate, cancel_generate, prepare_similar and similar_progress
// through the dispatcher: argument refusals before any write, the stored
// options, the answers and the runner's wake-up.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "catalog_ext_test_support.h"
#include "jobs/generate/generate_options.h"
#include "jobs/generate/generate_queue.h"

namespace corvale::commands {
namespace {

using testing::CatalogExtFixture;

struct GenerateFixture : CatalogExtFixture {
  // The wake-up is reached through a function and not owned by the fixture, so a signal left by an
  // earlier test could still be pending. Taking it here lets each test start without one.
  GenerateFixture() { taken_wake(); }

  int64_t root = testing::insert_root(storage, (dir.path() / "lib").string());

  std::string id(int64_t v) { return std::to_string(v); }
  // A present primary file of a new medium of `kind`.
  int64_t add_file(const std::string& kind) {
    // The medium is inserted first because its id names the file, as in "f3.bin", which keeps the
    // paths under the one root distinct.
    const int64_t media = testing::insert_media(storage, std::nullopt);
    testing::exec_write(storage, "UPDATE media_item SET kind='" + kind + "' WHERE id=" + id(media));
    testing::insert_file(storage, root, media, "f" + id(media) + ".bin");
    return media;
  }
  int64_t jobs() { return value("SELECT count(*) FROM job"); }
  // Whether the runner's wake-up was given since the last look.
  static bool taken_wake() {
    // A wait of zero returns at once. Looking also takes the signal, so a second look without a
    // new wake-up in between reads false; tests must look once per step and in order.
    return jobs::generate_wake().wait_for(std::chrono::nanoseconds(0));
  }
};

TEST(EnqueueGenerate, RefusalsComeBeforeAnyWriteOrWake) {
  GenerateFixture f;
  // With a video present there is work that could be queued, so a job count of zero below comes
  // from the refusal and not from an empty catalogue.
  f.add_file("video");
  std::string many = "[";
  for (int i = 1; i <= 10'001; ++i) many += (i > 1 ? "," : "") + std::to_string(i);
  const std::string too_many = many + "]";
  // `many` is still without its closing bracket and ends in ",10001". Cutting at the last comma
  // leaves the ids 1 to 10,000, the longest list accepted, while `too_many` holds 10,001.
  const std::string limit = many.substr(0, many.rfind(',')) + "]";
  struct Case {
    std::string args;
    std::string answer_prefix;
  };
  // The last two cases are not refusals: they read well but ask for no hash, so they answer 0 and,
  // like the refused ones, must neither write a job nor wake the runner. The list form of the
  // options is refused with seven values and read with four.
  const Case cases[] = {
      {R"({"mediaIds":[0]})", "err INVALID_IDS"},
      {R"({"mediaIds":[3,-1]})", "err INVALID_IDS"},
      {"{\"mediaIds\":" + too_many + "}", "err INVALID_IDS"},
      // An invalid list is refused even when no hash is asked for.
      {R"({"options":{"phash":false,"oshash":false},"mediaIds":[0]})", "err INVALID_IDS"},
      {R"({"options":[true,true,true,true,true,true,true]})", "err invalid args"},
      {R"({"options":{"phash":"yes"}})", "err invalid args"},
      {R"({"options":7})", "err invalid args"},
      {R"({"mediaIds":"1"})", "err invalid args"},
      {R"({"options":{"phash":false,"oshash":false}})", "ok 0"},
      {R"({"options":[true,true,false,false],"mediaIds":[1]})", "ok 0"},
  };
  for (const auto& c : cases) {
    const std::string answer = f.call("enqueue_generate", c.args);
    EXPECT_EQ(answer.rfind(c.answer_prefix, 0), 0u) << c.args.substr(0, 80) << " -> " << answer;
    // Jobs and wake-up are checked after every case on the same fixture, so the first case that
    // writes or signals is the one reported.
    EXPECT_EQ(f.jobs(), 0) << c.args.substr(0, 80);
    EXPECT_FALSE(GenerateFixture::taken_wake()) << c.args.substr(0, 80);
  }
  // Exactly the limit is accepted.
  EXPECT_EQ(f.call("enqueue_generate", "{\"mediaIds\":" + limit + "}"), "ok 1");
  // Only one of the 10,000 ids belongs to a medium, hence the single job; ids without a medium are
  // passed over and are no error.
  EXPECT_TRUE(GenerateFixture::taken_wake());
}

TEST(EnqueueGenerate, StoresHashWorkOnlyAndAnswersNewJobs) {
  GenerateFixture f;
  const int64_t video = f.add_file("video");
  f.add_file("image");
  f.add_file("audio");
  EXPECT_EQ(f.call("enqueue_generate", R"({"options":{"cover":true,"sprites":true}})"), "ok 2");
  EXPECT_TRUE(GenerateFixture::taken_wake());
  // Cover and sprites were sent as true, yet the jobs must hold this record, where only hash work
  // is asked for. The answer of 2 covers the video and the image; the audio item gets no job.
  const jobs::GenerateOptions stored{false, false, true, true, false, true};
  // The whole payload is compared as text, so the order of its members counts too: first the
  // digest, then the options it was computed from.
  EXPECT_EQ(f.value("SELECT count(*) FROM job WHERE payload_json=" +
                    corvale::testing::sql_text("{\"config_digest\":\"" +
                                               jobs::generate_config_digest(stored) +
                                               "\",\"options\":" +
                                               jobs::write_generate_options(stored) + "}")),
            2);
  // The same again: no new key; the wake follows every committed write.
  EXPECT_EQ(f.call("enqueue_generate", "{}"), "ok 0");
  EXPECT_TRUE(GenerateFixture::taken_wake());
  EXPECT_EQ(f.call("enqueue_generate", R"({"mediaIds":[]})"), "ok 0");

  // Absent options read retry as false: a failed job stays failed.
  testing::exec_write(f.storage, "UPDATE job SET state='failed',error_code='e' WHERE file_id=(" 
                      "SELECT id FROM file_entry WHERE media_id=" + f.id(video) + ")");
  EXPECT_EQ(f.call("enqueue_generate", R"({"mediaIds":null})"), "ok 0");
  EXPECT_EQ(f.value("SELECT count(*) FROM job WHERE state='failed'"), 1);
  // An empty object reads retry as true.
  EXPECT_EQ(f.call("enqueue_generate", "{\"options\":{},\"mediaIds\":[" + f.id(video) + "]}"),
            "ok 0");
  // The job left the failed state although the answer was 0: the answer counts new jobs, and a
  // revived one already had its row.
  EXPECT_EQ(f.value("SELECT count(*) FROM job WHERE state='failed'"), 0);
}

TEST(CancelGenerate, CancelsQueuedJobsOnceAndKeepsTheirCodes) {
  GenerateFixture f;
  f.add_file("video");
  f.add_file("image");
  ASSERT_EQ(f.call("enqueue_generate", "{}"), "ok 2");
  // Gives one queued job an error code, so that the check at the end can tell keeping the code
  // from clearing it.
  testing::exec_write(f.storage, "UPDATE job SET error_code='busy' WHERE id=1");
  EXPECT_EQ(f.call("cancel_generate"), "ok 2");
  EXPECT_EQ(f.call("cancel_generate"), "ok 0");
  // The coalesce is needed because || with NULL gives NULL, and group_concat would then skip the
  // job without a code.
  EXPECT_EQ(f.text("SELECT group_concat(state||':'||coalesce(error_code,'-'),',') FROM job"),
            "cancelled:busy,cancelled:-");
}

TEST(PrepareSimilar, QueuesThePhashRunWakesOnChangeAndReportsProgress) {
  GenerateFixture f;
  // An empty catalogue gives nothing to queue, so there is no change and no wake-up.
  EXPECT_EQ(f.call("prepare_similar"), R"(ok {"done":0,"total":0})");
  EXPECT_FALSE(GenerateFixture::taken_wake());

  f.add_file("video");
  f.add_file("image");
  f.add_file("audio");
  EXPECT_EQ(f.call("prepare_similar"), R"(ok {"done":0,"total":2})");
  EXPECT_TRUE(GenerateFixture::taken_wake());
  // Both jobs exist already, so nothing changes and the runner is not woken. enqueue_generate
  // differs here: it wakes after a committed write even when no job is new.
  EXPECT_EQ(f.call("prepare_similar"), R"(ok {"done":0,"total":2})");
  EXPECT_FALSE(GenerateFixture::taken_wake());

  // A failed job counts as done, so progress can reach its total even when a file cannot be
  // hashed.
  testing::exec_write(f.storage, "UPDATE job SET state='failed' WHERE id=1");
  EXPECT_EQ(f.call("similar_progress"), R"(ok {"done":1,"total":2})");
  // Cancelled jobs count as done until a preparation revives them.
  EXPECT_EQ(f.call("cancel_generate"), "ok 1");
  EXPECT_EQ(f.call("similar_progress"), R"(ok {"done":2,"total":2})");
  // Job 1 is failed and job 2 cancelled, which read as 2 of 2. Preparing again queues only the
  // cancelled one, so done falls back to 1, and that change wakes the runner.
  EXPECT_EQ(f.call("prepare_similar"), R"(ok {"done":1,"total":2})");
  EXPECT_TRUE(GenerateFixture::taken_wake());
}

TEST(GenerateStatus, AnswersTheCountsInOrderAtTheStatesClock) {
  GenerateFixture f;
  EXPECT_EQ(f.call("generate_status"),
            R"(ok {"queued":0,"running":0,"pending":0,"done":0,"failed":0,"uncovered":0,)"
            R"("last_error":null})");
  const int64_t video = f.add_file("video");
  f.add_file("image");
  ASSERT_EQ(f.call("enqueue_generate", "{}"), "ok 2");
  // The video's job is due one millisecond after the state's clock.
  testing::exec_write(f.storage, "UPDATE job SET next_attempt_ms=" +
                                     f.id(f.clock->now_ms() + 1) + " WHERE file_id=(SELECT id "
                                     "FROM file_entry WHERE media_id=" + f.id(video) + ")");
  EXPECT_EQ(f.call("generate_status"),
            R"(ok {"queued":2,"running":0,"pending":0,"done":0,"failed":0,"uncovered":1,)"
            R"("last_error":null})");
  // Nothing about the video's job changes here except that its due time is reached, and pending
  // goes from 0 before this step to 1 after it.
  f.clock->advance(std::chrono::milliseconds(1));
  testing::exec_write(f.storage, "UPDATE job SET state='failed',error_code='probe \"x\"' "
                                 "WHERE id=(SELECT max(id) FROM job)");
  // The stored code contains double quotes, so the answer also shows that last_error is escaped as
  // JSON.
  EXPECT_EQ(f.call("generate_status"),
            R"(ok {"queued":1,"running":0,"pending":1,"done":0,"failed":1,"uncovered":1,)"
            R"("last_error":"probe \"x\""})");
}

TEST(SweepGenerated, RemovesStrayFilesOfTheGeneratedFolderByTheStatesClock) {
  GenerateFixture f;
  const std::filesystem::path folder = f.state.preview_cache_dir / "generated";
  // Files dated by the state's clock: an hour old, or just written.
  auto put = [&](const std::filesystem::path& path, std::chrono::minutes age) {
    testing::make_file(path);
    // File times use their own clock, so the state's time is carried over as an offset from the
    // system clock. If the state's clock is five hours behind, a file of age 60 minutes is dated
    // six hours before the real present.
    const auto at = std::filesystem::file_time_type::clock::now() +
                    (std::chrono::milliseconds(f.clock->now_ms()) -
                     std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())) -
                    age;
    std::filesystem::last_write_time(path, at);
  };
  put(folder / "stray.jpg", std::chrono::minutes(60));
  put(folder / "young.jpg", std::chrono::minutes(1));
  // Just as old as the stray file but outside the generated folder, so the sweep must leave it
  // alone.
  put(f.state.preview_cache_dir / "thumb-1-1-v1.jpg", std::chrono::minutes(60));
  EXPECT_EQ(f.call("sweep_generated"), "ok 1");
  EXPECT_FALSE(std::filesystem::exists(folder / "stray.jpg"));
  EXPECT_TRUE(std::filesystem::exists(folder / "young.jpg"));
  EXPECT_TRUE(std::filesystem::exists(f.state.preview_cache_dir / "thumb-1-1-v1.jpg"));
  // young.jpg is now 11 minutes old by the state's clock and gets swept, whereas at one minute it
  // was kept. The last call finds nothing more to remove.
  f.clock->advance(std::chrono::minutes(10));
  EXPECT_EQ(f.call("sweep_generated"), "ok 1");
  EXPECT_EQ(f.call("sweep_generated"), "ok 0");
}

}  // namespace
}  // namespace corvale::commands
