// The per-file embedding against the scripted stand-in worker and a real
// catalogue: the requests it sends (Labels once per service, again after a
// failure), the file that changes while it is embedded, the commit time
// from the service's clock, and the sync whose failure leaves the commit.
#include "semantic_service/embedding/embed_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <bit>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "semantic_service/embedding/scene_selection.h"
#include "semantic_service/embedding/siglip_catalogue.h"
#include "support/await_task.h"
#include "support/files.h"
#include "support/scoped_env.h"
#include "worker/fake_worker/fake_worker_script.h"
#include "worker/fake_worker/vector_reply.h"
#include "worker/protocol/pipe_end.h"

namespace corvale::semantic_service {
namespace {

using namespace testing;  // NOLINT: the fixture's names
using corvale::testing::await_on_runtime;
using corvale::testing::FakeWorkerScript;
using corvale::testing::ScopedEnv;
using corvale::testing::vector_reply;

// Label i points along axis i.
std::string labels_reply() {
  // Label i owns the kVectorDimension floats from i * kVectorDimension on, so the 1 at offset i in
  // its row makes its score against an image simply the image's component i.
  std::vector<float> v(kSceneLabelCount * kVectorDimension, 0.0f);
  for (size_t i = 0; i < kSceneLabelCount; ++i) v[i * kVectorDimension + i] = 1.0f;
  return vector_reply(v);
}

// An image scoring 0.6 on "photo" and 0.8 on "people": a photograph with
// the one label "people".
std::string image_reply() {
  std::vector<float> v(kVectorDimension, 0.0f);
  // 0.6 and 0.8 give a vector of length 1. The two scores lie 0.2 apart, well past the 0.02 spread
  // of the label selection, so "photo" is not selected next to "people"; the photo route still
  // holds because illustration and document score 0.
  v[0] = 0.6f;
  v[4] = 0.8f;
  return vector_reply(v);
}

// The little-endian floats of a hex text.
std::vector<float> floats(const std::string& hex) {
  std::vector<float> out;
  // Eight hex digits make one float, and an incomplete group at the end is dropped. The inner loop
  // goes from the last byte to the first, so "0000803F" becomes 0x3F800000, which is 1.0f.
  for (size_t at = 0; at + 8 <= hex.size(); at += 8) {
    uint32_t bits = 0;
    for (int b = 3; b >= 0; --b)
      bits = bits << 8 | static_cast<uint32_t>(std::stoul(hex.substr(at + 2 * b, 2), nullptr, 16));
    out.push_back(std::bit_cast<float>(bits));
  }
  return out;
}

// A sync stand-in that counts its calls and answers `error` (none: success).
struct FakeSync {
  // Shared, so that the copy captured by steps() counts into the same number the test reads. The
  // error is copied instead and has to be set before steps() is called.
  std::shared_ptr<int> calls = std::make_shared<int>(0);
  std::optional<std::string> error;
  EmbedSteps steps() const {
    // The coroutine reads calls and error through the lambda object, so the object has to live
    // until the coroutine has finished.
    return EmbedSteps{[calls = calls, error = error](
                          worker::SemanticService&) -> asio::awaitable<Result<void, std::string>> {
      ++*calls;
      if (error) co_return Err{*error};
      co_return Result<void, std::string>{};
    }};
  }
};

// Runs embed_file against a real file, a real catalogue and a scripted worker process. The manual
// clock decides claim, lease and commit times, and the request log shows what the worker was
// asked.
class EmbedFileTest : public SiglipCatalogue {
 protected:
  // Writing to a pipe whose reader has exited raises SIGPIPE, which by default would end the whole
  // test program instead of failing one request.
  static void SetUpTestSuite() { worker::ignore_broken_pipe_signal(); }

  void SetUp() override {
    SiglipCatalogue::SetUp();
    path_ = std::string(dir_ / "library") + "/m1.bin";
    std::filesystem::create_directories(std::string(dir_ / "library"));
    corvale::testing::write_file(path_, "picture bytes");
    // Fixed memory, processor and energy figures keep the budget's answers the same on every
    // machine. The sleep returns at once, and scheduled callbacks are dropped, never run.
    resources_budget::BudgetDeps deps;
    deps.clock = system_clock();
    deps.machine_facts = [] { return probes::MachineFacts{32768, 8}; };
    deps.energy_saver_on = [] { return false; };
    deps.memory_env = []() -> std::optional<std::string> { return std::string("16384"); };
    deps.logical_processors = [] { return uint64_t{8}; };
    deps.sleep = [](std::chrono::milliseconds) {};
    deps.schedule = [](std::chrono::milliseconds, std::function<void()>) {};
    budget_ = std::make_unique<resources_budget::ResourceBudget>(std::move(deps));
    service_ = std::make_unique<worker::SemanticService>(pack(), dir_ / "vectors", storage());
    service_->model_executable = corvale::testing::fake_worker_path();
    service_->budget = budget_.get();
    // The service shares this clock with the fixture, so a later set_ms in a test moves the
    // service's time too.
    service_->clock = clock_;
    service_->limits.configure = std::chrono::seconds(20);
    service_->limits.request = std::chrono::seconds(20);
  }

  void TearDown() override {
    // TearDown also runs after a SetUp that failed early, when service_ may still be null. Scripts
    // end in "hang", so the process is stopped here rather than left to finish.
    if (service_) await_on_runtime(worker::stop_model_process(*service_));
  }

  jobs::JobLease job(int64_t until = kNow + 30'000) {
    jobs::JobLease lease = held(until);
    lease.path = path_;
    return lease;
  }

  // Blocks until the coroutine is done. With the clock at kNow, the default claim time gives an
  // elapsed time of 2000 ms.
  Result<bool, std::string> embed(const jobs::JobLease& lease, const FakeSync& sync,
                                  int64_t claimed_ms = kNow - 2'000) {
    return await_on_runtime(embed_file(kDigest, lease, *service_, claimed_ms, sync.steps()));
  }

  // The variants of the requests the stand-ins read, in order.
  std::vector<std::string> requests() const {
    std::vector<std::string> out;
    std::istringstream lines(corvale::testing::read_file(log_path_));
    for (std::string line; std::getline(lines, line);) {
      // The first quoted text of a line is the variant name, so a line starting {"Image": yields
      // Image. A line without quotes is kept whole; open + 1 then wraps to 0, which is harmless
      // because close goes unused.
      const size_t open = line.find('"');
      const size_t close = line.find('"', open + 1);
      out.push_back(open == std::string::npos ? line : line.substr(open + 1, close - open - 1));
    }
    return out;
  }

  std::string path_;
  // Members are initialised in the order of declaration, so the path has to stand before log_env_,
  // which puts it into the environment.
  std::string log_path_ = std::string(dir_ / "requests.txt");
  ScopedEnv log_env_{"CORVALE_FAKE_WORKER_LOG", log_path_};
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(kNow);
  // Declared before service_ and so destroyed after it, because the service holds only a raw
  // pointer to the budget.
  std::unique_ptr<resources_budget::ResourceBudget> budget_;
  std::unique_ptr<worker::SemanticService> service_;
};

const std::vector<std::string> kReady{"expect Configure", "send \"Ready\""};

// Puts the Configure exchange in front of the steps, so each test lists only the requests that
// follow it.
std::vector<std::string> script(std::vector<std::string> steps) {
  std::vector<std::string> all = kReady;
  all.insert(all.end(), steps.begin(), steps.end());
  all.push_back("hang");
  return all;
}

TEST_F(EmbedFileTest, TheFirstJobAsksForTheLabelsAndLaterJobsOnlyForTheImage) {
  FakeWorkerScript stand_in(script({"expect Image", image_reply(), "expect Labels", labels_reply(),
                                    "expect Image", image_reply()}));
  FakeSync sync;
  const jobs::JobLease first = job();
  auto one = embed(first, sync);
  ASSERT_TRUE(one.ok()) << one.error();
  EXPECT_TRUE(*one);
  const jobs::JobLease second = job();
  auto two = embed(second, sync);
  ASSERT_TRUE(two.ok()) << two.error();

  // A single Configure shows that one process served both jobs.
  EXPECT_EQ(requests(), (std::vector<std::string>{"Configure", "Image", "Labels", "Image"}));
  EXPECT_EQ(*sync.calls, 2);
  EXPECT_EQ(row(first.job_id).state, "done");
  EXPECT_EQ(row(second.job_id).state, "done");
  // The image's vector, its photograph decision and its one label.
  const int64_t run = query("SELECT id FROM analysis_run WHERE active=1");
  // The score 0.8 is stored as 8000 basis points; the 1 after the slash is the photo route.
  EXPECT_EQ(evidence(run), "people=8000/1");
  // Both jobs are for the same file revision, so the second commit replaced the first one's
  // embedding and a single row is left to read.
  const std::vector<float> stored = floats(text("SELECT hex(vector) FROM embedding"));
  ASSERT_EQ(stored.size(), kVectorDimension);
  for (size_t k = 0; k < kVectorDimension; ++k)
    EXPECT_NEAR(stored[k], k == 0 ? 0.6f : k == 4 ? 0.8f : 0.0f, 1e-6) << k;
  EXPECT_EQ(query("SELECT elapsed_ms FROM analysis_run"), 2'000);
}

TEST_F(EmbedFileTest, AFailedLabelsRequestIsMadeAgainByTheNextJob) {
  FakeWorkerScript stand_in(script(
      {"expect Image", image_reply(), "expect Labels", "send {\"Error\":\"text model missing\"}"}));
  FakeSync sync;
  const jobs::JobLease first = job();
  const std::string before = written();
  auto failed = embed(first, sync);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "text model missing");
  EXPECT_EQ(row(first.job_id).state, "running");
  // Image was answered before Labels failed, yet nothing of it is stored: the vector and the
  // labels are committed together or not at all.
  EXPECT_EQ(written(), before);
  EXPECT_EQ(*sync.calls, 0);

  // The failed exchange retires that process; the next one answers.
  stand_in.rewrite(script({"expect Image", image_reply(), "expect Labels", labels_reply()}));
  const jobs::JobLease second = job();
  auto done = embed(second, sync);
  ASSERT_TRUE(done.ok()) << done.error();
  // The second Configure belongs to the new process. Image is asked again as well, since the
  // vector from the failed call was not kept.
  EXPECT_EQ(requests(), (std::vector<std::string>{"Configure", "Image", "Labels", "Configure",
                                                  "Image", "Labels"}));
  EXPECT_EQ(row(second.job_id).state, "done");
}

TEST_F(EmbedFileTest, AFileTouchedWhileItIsEmbeddedWritesNothing) {
  const std::string tokens = std::string(dir_ / "tokens");
  std::filesystem::create_directories(tokens);
  FakeWorkerScript stand_in(script({"expect Image", "wait-token " + tokens, image_reply()}));
  FakeSync sync;
  const jobs::JobLease lease = job();
  const std::string before = written();
  // embed blocks its caller, so it runs on another thread while this one changes the file. lease
  // and sync are captured by reference and outlive the call, which running.get() waits for.
  auto running = std::async(std::launch::async, [&] { return embed(lease, sync); });
  // Once the image request has been read, the file grows, then the
  // stand-in answers.
  while (requests().size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Growing from 13 to 23 bytes changes the size too, so the test does not hang on the resolution
  // of modification times.
  corvale::testing::write_file(path_, "picture bytes, and more");
  // The token must come after the write; the other way round the answer could arrive and be
  // committed before the file changed.
  corvale::testing::write_file(tokens + "/go", "");
  auto got = running.get();
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "file changed while fingerprinting or waiting for commit: " + path_);
  EXPECT_EQ(row(lease.job_id).state, "running");
  EXPECT_EQ(written(), before);
  EXPECT_EQ(*sync.calls, 0);
}

TEST_F(EmbedFileTest, TheCommitTimeComesFromTheServiceClock) {
  // Only one Labels reply is scripted, so the labels fetched by the call that loses its lease have
  // to serve the later calls.
  std::vector<std::string> steps{"expect Image", image_reply(), "expect Labels", labels_reply()};
  for (int more = 0; more < 3; ++more) {
    steps.push_back("expect Image");
    steps.push_back(image_reply());
  }
  FakeWorkerScript stand_in(script(steps));
  FakeSync sync;

  // A lease that ends exactly at the commit time is lost.
  clock_->set_ms(kNow + 30'000);
  const jobs::JobLease expired = job(kNow + 30'000);
  const std::string before = written();
  auto lost = embed(expired, sync);
  ASSERT_FALSE(lost.ok());
  EXPECT_EQ(lost.error(), kLostLease);
  EXPECT_EQ(row(expired.job_id).state, "running");
  EXPECT_EQ(written(), before);

  // A clock before the epoch commits nothing.
  clock_->set_ms(-5);
  // This lease ends far after the clock's -5, so expiry cannot be the reason for the refusal.
  const jobs::JobLease early = job();
  auto negative = embed(early, sync);
  ASSERT_FALSE(negative.ok());
  EXPECT_EQ(negative.error(), "nonnegative clock required");
  EXPECT_EQ(written(), before);

  // A wall clock set back since the claim still commits, with no elapsed
  // time.
  clock_->set_ms(kNow);
  const jobs::JobLease set_back = job();
  // The claim lies 45 seconds after the commit; the difference of -45000 ms is stored as 0.
  auto done = embed(set_back, sync, kNow + 45'000);
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(row(set_back.job_id).state, "done");
  EXPECT_EQ(query("SELECT elapsed_ms FROM analysis_run"), 0);
  EXPECT_EQ(query("SELECT completed_ms FROM analysis_run"), kNow);
  // Of the three calls only the one that committed reached the sync.
  EXPECT_EQ(*sync.calls, 1);
}

TEST_F(EmbedFileTest, ASyncFailureEndsTheCallAndTheJobStaysDone) {
  FakeWorkerScript stand_in(
      script({"expect Image", image_reply(), "expect Labels", labels_reply()}));
  FakeSync sync;
  sync.error = "vector table busy";
  const jobs::JobLease lease = job();
  auto got = embed(lease, sync);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "vector table busy");
  EXPECT_EQ(*sync.calls, 1);
  // The sync runs after the transaction has been committed, so its error cannot take the rows
  // back. A caller that sees an error here must not conclude that the job is still open.
  EXPECT_EQ(row(lease.job_id).state, "done");
  EXPECT_EQ(written(), "1 processor, 1 run, 1 embedding, 1 outbox, 1 tag, 1 evidence");
}

TEST_F(EmbedFileTest, AFileThatCannotBeStampedIsNeverSent) {
  FakeWorkerScript stand_in(script({}));
  FakeSync sync;
  jobs::JobLease lease = job();
  // A directory exists but is not a regular file, so the call ends at the stamp, ahead of any
  // request.
  lease.path = std::string(dir_ / "library");
  auto got = embed(lease, sync);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "not a regular file, or a symbolic link: " + lease.path);
  EXPECT_TRUE(requests().empty());
  // The process is started only when a request needs it, so a refused file does not cost a model
  // start.
  EXPECT_FALSE(service_->model_slot.process.has_value());
}

}  // namespace
}  // namespace corvale::semantic_service
