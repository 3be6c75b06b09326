/*
 * Checks the queue's status reads: job counts by state, the last error, the settings at start, and
 * the awaited forms of reads that also exist as blocking calls. Each test writes rows straight
 * into the catalogue and reads them back through a storage task or the runtime. Two tests also
 * look up the label of the lease a read took, so those names are part of what is kept stable. The
 * target list travels as JSON text, and its writer is tested at the end.
 */
#include "translation/stage/queue_reads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/await_task.h"
#include "translation/stage/lanes.h"
#include "translation/stage/targets_json.h"
#include "translation_catalogue.h"

namespace corvale::translation::stage {
namespace {

using corvale::testing::await_on_runtime;
using corvale::testing::sql_text;
using testing::kNow;

const std::string kRev = "r+prompt2";

class QueueReads : public testing::TranslationCatalogue {
 protected:
  // Set in the constructor, before a test takes its first lease, because two tests search the
  // lease labels.
  QueueReads() { log_every_lease_ = true; }

  // Writes a translate job directly in the wanted state, without passing through the queue's own
  // transitions. A running row gets a lease owner and an expiry just after kNow; other states
  // leave both NULL. An empty error is stored as NULL, so it does not count as a code.
  int64_t add_tj(int64_t file, const std::string& state, const std::string& target = "ko",
                 const std::string& rev = kRev, const std::string& error = "") {
    const std::string n = std::to_string(++jobs_);
    const bool running = state == "running";
    exec(
        "INSERT INTO job(idempotency_key,file_id,input_revision,stage,state,lease_owner,"
        "lease_until_ms,error_code,payload_json) VALUES(" +
        sql_text("translate:" + n) + "," + std::to_string(file) + ",1,'translate'," +
        sql_text(state) + "," + (running ? "'o'" : "NULL") + "," +
        (running ? std::to_string(kNow + 1) : "NULL") + "," +
        (error.empty() ? "NULL" : sql_text(error)) + "," +
        sql_text(R"({"target":")" + target + R"(","model_revision":")" + rev + R"("})") + ")");
    return query("SELECT max(id) FROM job");
  }

  TranslationJobCounts read(const std::string& targets = R"(["ko","en"])") {
    // get() waits for the task, so the captured references outlive their use.
    auto r = storage::run_storage_task(storage(), [&](const auto& pool) {
               return counts(pool, kRev, targets);
             }).get();
    EXPECT_TRUE(r.ok()) << storage::to_string(r.error());
    return r.ok() ? *r : TranslationJobCounts{};
  }

  int64_t jobs_ = 0;
};

TEST_F(QueueReads, CountsTakeTheConfigurationOnPresentFilesByState) {
  const int64_t media = add_media();
  const int64_t file = add_file(media);
  const int64_t gone = add_file(media, 1, "missing");
  // Queued gives 2 here and the "en" job below makes it 3. Blocked is added to failed, which makes
  // 2, while cancelled and paused appear in none of the counts.
  for (const char* state : {"queued", "queued", "running", "done", "failed", "blocked",
                            "cancelled", "paused"}) {
    add_tj(file, state);
  }
  add_tj(file, "queued", "en");
  add_tj(file, "done", "zh");                        // not a target
  add_tj(file, "queued", "ko", "old+prompt2");       // another revision
  add_tj(gone, "queued");                            // its file is missing
  add_audio_job(file, 1, "queued");                  // not a translate job

  // Lines count the configuration's translations, wherever they belong.
  const int64_t run = add_run(gone, 1, true);
  add_span(1, run, 0, "a");
  add_span(2, run, 10, "b");
  add_translation(1, "ko", kRev);
  add_translation(2, "en", kRev);
  add_translation(1, "zh", kRev);
  add_translation(2, "ko", "old+prompt2");
  add_translation(2, "ko", "sidecar");

  const TranslationJobCounts c = read();
  EXPECT_EQ(c.queued, 3);
  EXPECT_EQ(c.running, 1);
  EXPECT_EQ(c.done, 1);
  EXPECT_EQ(c.failed, 2);
  EXPECT_EQ(c.lines, 2);
  EXPECT_EQ(c.last_error, std::nullopt);  // failed and blocked have no code
  // With no targets the line count is zero too, not just the job counts.
  EXPECT_EQ(read("[]"), TranslationJobCounts{});

  const auto labels = lease_labels();
  EXPECT_NE(std::find(labels.begin(), labels.end(),
                      "corvale::translation::stage::counts::{{closure}}::{{closure}}"),
            labels.end());
}

TEST_F(QueueReads, LastErrorIsTheNewestFailureOfAnyConfiguration) {
  const int64_t file = add_file(add_media());
  // A code on a queued job is not a failure and must not be shown.
  add_tj(file, "queued", "ko", kRev, "queued_code");
  EXPECT_EQ(read().last_error, std::nullopt);
  add_tj(file, "failed", "ko", kRev, "worker_crash");
  EXPECT_EQ(read().last_error, "worker_crash");
  // Newer than the crash, so it wins although both its target and its revision lie outside the
  // configuration. The cancelled job after it is newer still, but cancelling is not a failure.
  add_tj(file, "blocked", "zh", "old+prompt2", "model_missing");
  add_tj(file, "cancelled", "ko", kRev, "not_wanted");
  EXPECT_EQ(read().last_error, "model_missing");
}

TEST_F(QueueReads, StartReadsTheSettingsOnItsOwnLease) {
  auto read_settings = [&] {
    auto r = storage::run_storage_task(storage(), [](const auto& pool) { return start(pool); }).get();
    EXPECT_TRUE(r.ok()) << storage::to_string(r.error());
    return r.ok() ? *r : TranslationSettings{};
  };
  // Without stored settings, translation is enabled with "ko" as its target.
  EXPECT_EQ(read_settings(), (TranslationSettings{true, {"ko"}}));
  set_setting("translation.enabled", "false");
  // The unknown "xx" and the second "en" are dropped, and the rest keep their order.
  set_setting("translation.targets", R"(["en","xx","zh","en"])");
  EXPECT_EQ(read_settings(), (TranslationSettings{false, {"en", "zh"}}));
  const auto labels = lease_labels();
  EXPECT_NE(std::find(labels.begin(), labels.end(),
                      "corvale::translation::stage::start::{{closure}}::{{closure}}"),
            labels.end());
}

TEST_F(QueueReads, EntriesAnswerAsTheBlockingReads) {
  const int64_t media = add_media();
  const int64_t file = add_file(media);
  const int64_t run = add_run(file, 1, true);
  add_span(1, run, 0, "一行目");
  add_span(2, run, 10, "二行目");
  add_translation(1, "ko", kRev);
  add_tj(file, "queued");

  auto lines = await_on_runtime(awaited::pending_after(storage(), file, 1, "ko", kRev, 48, {}));
  ASSERT_TRUE(lines.ok()) << storage::to_string(lines.error());
  ASSERT_EQ(lines->size(), 1u);
  EXPECT_EQ((*lines)[0].id, 2);

  // One target matches the queued job and one does not, so the awaited and the blocking call have
  // to agree on a yes and on a no.
  for (const auto& targets : {std::vector<std::string>{"ko"}, std::vector<std::string>{"zh"}}) {
    auto entry = await_on_runtime(awaited::held(storage(), kRev, targets));
    auto direct = held(storage(), kRev, targets_json(targets));
    ASSERT_TRUE(entry.ok() && direct.ok());
    EXPECT_EQ(*entry, *direct);
    EXPECT_EQ(*entry, targets[0] == "ko");
  }
}

TEST(TargetsJson, OneArrayTextOrEmptyWhenNotWritable) {
  EXPECT_EQ(targets_json({}), "[]");
  EXPECT_EQ(targets_json({"ko", "zh-hant"}), R"(["ko","zh-hant"])");
  EXPECT_EQ(targets_json({"a\"b"}), R"(["a\"b"])");
  // The byte 0xff is not valid UTF-8. One such target empties the whole list, including the good
  // "ko", so the result is still valid JSON that selects no jobs.
  EXPECT_EQ(targets_json({"ko", std::string("\xff")}), "[]");
}

}  // namespace
}  // namespace corvale::translation::stage
