// The media worker client with the scripted stand-in worker: starting and
// configuring once, the priority from the processor marker, identities that
// do not match, untrusted OCR replies, the row budget and the crash hook.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <thread>

#include <string>
#include <vector>

#include "client_fixture.h"

namespace corvale::worker {
namespace {

using corvale::testing::FakeWorkerScript;
using testing::kOcrReady;
using testing::ready_reply;

std::string ocr_line(const std::string& text) {
  return "{\"text\":\"" + text +
         "\",\"confidence_bp\":9000,\"quad\":[[0,0],[10,0],[10,5],[0,5]]}";
}

// OcrDone for the request's task with `lines`.
std::string ocr_done(const std::vector<std::string>& lines, const std::string& task = "$task_id") {
  std::string out = "send {\"OcrDone\":{\"task_id\":" + task + ",\"lines\":[";
  for (size_t i = 0; i < lines.size(); ++i) out += (i ? "," : "") + lines[i];
  return out + "],\"elapsed_ms\":7}}";
}

// `count` lines of which `doubled` name two product codes, the others one.
std::vector<std::string> code_lines(size_t count, size_t doubled) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < count; ++i) {
    std::string text = "RJ0" + std::to_string(1000000 + i);
    if (i < doubled) text += " VJ0" + std::to_string(1000000 + i);
    lines.push_back(ocr_line(text));
  }
  return lines;
}

class MediaClientTest : public testing::ClientFixture {
 protected:
  int64_t count(const std::string& table) { return query("SELECT count(*) FROM " + table); }
};

TEST_F(MediaClientTest, TwoOcrJobsStartAndConfigureTheWorkerOnce) {
  FakeWorkerScript script({"expect Configure", kOcrReady, "expect Ocr", ocr_done({}),
                           "expect Ocr", ocr_done({ocr_line("RJ01234567")}), "hang"});
  jobs::JobLease first = hold_job("ocr", "a.png");
  jobs::JobLease second = hold_job("ocr", "b.png");
  EXPECT_EQ(run(first), "ok");
  EXPECT_EQ(run(second), "ok");
  EXPECT_EQ(supervisor_->spawn_count, 1u);
  EXPECT_EQ(row(first.job_id).state, "done");
  EXPECT_EQ(row(second.job_id).state, "done");
  EXPECT_EQ(count("analysis_span WHERE kind='ocr'"), 1);
  EXPECT_EQ(log(), (std::vector<std::string>{"Configure", "Ocr", "Ocr"}));
}

TEST_F(MediaClientTest, TheProcessorMarkerStartsTheWorkerBelowNormal) {
  FakeWorkerScript script({"expect Configure", kOcrReady, "serve"});
  errno = 0;
  const int own = ::getpriority(PRIO_PROCESS, 0);
  jobs::JobLease job = hold_job("ocr", "a.png");
  EXPECT_EQ(run(job), "ok");
  EXPECT_FALSE(supervisor_->started_below_normal);
  EXPECT_EQ(worker_nice(), own);

  corvale::testing::write_file(marker_path_, "");
  AsrMarkers fresh([this] { return std::optional<std::string>(dir_ / "markers"); });
  deps_.markers = &fresh;
  supervisor_->restart_requested = true;
  jobs::JobLease next = hold_job("ocr", "b.png");
  EXPECT_EQ(run(next), "ok");
  EXPECT_EQ(supervisor_->spawn_count, 2u);
  EXPECT_TRUE(supervisor_->started_below_normal);
  if (own <= kBelowNormalNice) {
    EXPECT_EQ(worker_nice(), kBelowNormalNice);
  }
}

TEST_F(MediaClientTest, AWorkerOfAnotherConfigurationIsReplaced) {
  FakeWorkerScript script({"expect Configure", ready_reply("cpu", std::string(64, 'b')), "hang"});
  jobs::JobLease job = hold_job("ocr", "a.png");
  EXPECT_EQ(run(job), "worker protocol: expected matching media worker identity");
  EXPECT_TRUE(supervisor_->worker.has_value());
  EXPECT_FALSE(supervisor_->processor.has_value());
  const pid_t refused = supervisor_->worker->pid();

  script.rewrite({"expect Configure", kOcrReady, "serve"});
  EXPECT_EQ(run(job), "ok");
  EXPECT_EQ(supervisor_->spawn_count, 2u);
  EXPECT_NE(supervisor_->worker->pid(), refused);
}

TEST_F(MediaClientTest, ConfigureFailuresAndCrashRequests) {
  {
    FakeWorkerScript script(
        {"expect Configure", "send {\"Failed\":{\"code\":\"model_missing\",\"message\":\"no\"}}",
         "hang"});
    jobs::JobLease job = hold_job("ocr", "a.png");
    EXPECT_EQ(run(job), "worker initialization failed (model_missing): no");
  }
  {
    // The crash hook: the worker's end is the channel's error, and the hook
    // is used once.
    FakeWorkerScript script({"expect Configure", kOcrReady, "expect CrashForTest", "exit 101"});
    supervisor_->crash_hook = true;
    jobs::JobLease job = hold_job("ocr", "b.png");
    EXPECT_EQ(run(job), "worker process exited: media worker pipe closed");
    EXPECT_FALSE(supervisor_->crash_hook);
  }
  {
    FakeWorkerScript script({"expect Configure", kOcrReady, "expect CrashForTest",
                             "send {\"Failed\":{\"code\":\"test_disabled\",\"message\":\"x\"}}",
                             "hang"});
    supervisor_->crash_hook = true;
    jobs::JobLease job = hold_job("ocr", "c.png");
    EXPECT_EQ(run(job), "worker protocol: crash request unexpectedly returned");
  }
}

TEST_F(MediaClientTest, UntrustedOcrRepliesAreRefusedAndNothingIsWritten) {
  struct Case {
    std::string reply;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {ocr_done({ocr_line("RJ01234567")}, "999999"),
       "worker protocol: unexpected OCR response"},
      {"send {\"AudioOpened\":{\"task_id\":$task_id}}", "worker protocol: unexpected OCR response"},
      {"send {\"Failed\":{\"code\":\"decode_failed\",\"message\":\"bad\"}}",
       "worker initialization failed (decode_failed): bad"},
      {ocr_done(code_lines(129, 0)),
       "invalid analysis result: invalid model configuration: OCR line budget exceeded"},
      {ocr_done(code_lines(100, 21)),
       "invalid analysis result: OCR evidence batch exceeds row budget"},
      {ocr_done({"{\"text\":\"x\",\"confidence_bp\":10001,\"quad\":[[0,0],[1,0],[1,1],[0,1]]}"}),
       "invalid analysis result: invalid model configuration: invalid OCR "
       "text/confidence/geometry"},
  };
  int n = 0;
  for (const Case& c : cases) {
    FakeWorkerScript script({"expect Configure", kOcrReady, "expect Ocr", c.reply, "hang"});
    supervisor_->processor.reset();  // a fresh worker for each case
    jobs::JobLease job = hold_job("ocr", "cover" + std::to_string(n++) + ".png");
    EXPECT_EQ(run(job), c.expected);
    EXPECT_EQ(row(job.job_id).state, "running");
  }
  EXPECT_EQ(count("analysis_run"), 0);
  EXPECT_EQ(count("product_candidate"), 0);
}

TEST_F(MediaClientTest, TheRowBudgetAdmits220Rows) {
  FakeWorkerScript script(
      {"expect Configure", kOcrReady, "expect Ocr", ocr_done(code_lines(100, 20)), "hang"});
  jobs::JobLease job = hold_job("ocr", "cover.png");
  EXPECT_EQ(run(job), "ok");
  EXPECT_EQ(row(job.job_id).state, "done");
  EXPECT_EQ(count("product_candidate"), 120);
  EXPECT_EQ(count("analysis_span WHERE kind='ocr'"), 100);
}

TEST_F(MediaClientTest, AFileChangedAfterTheReplyIsNotCommitted) {
  jobs::JobLease job = hold_job("ocr", "cover.png");
  FakeWorkerScript script({"expect Configure", kOcrReady, "expect Ocr", "sleep 300",
                           ocr_done({ocr_line("RJ01234567")}), "hang"});
  std::thread touch([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    corvale::testing::write_file(job.path, "changed and longer");
  });
  EXPECT_EQ(run(job), "worker protocol: file_changed: scanned stamp no longer current");
  touch.join();
  EXPECT_EQ(row(job.job_id).state, "running");
}

TEST_F(MediaClientTest, StoppingWithoutAWorkerOrAfterItEnded) {
  EXPECT_TRUE(corvale::testing::await_on_runtime(stop_media_worker(*supervisor_)).ok());
  FakeWorkerScript script({"exit 0"});
  start_worker();
  supervisor_->processor = records::ProcessorInfo{};
  for (int i = 0; i < 200 && !supervisor_->worker->has_exited(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(corvale::testing::await_on_runtime(stop_media_worker(*supervisor_)).ok());
  EXPECT_FALSE(supervisor_->worker.has_value());
  EXPECT_FALSE(supervisor_->processor.has_value());
}

}  // namespace
}  // namespace corvale::worker
