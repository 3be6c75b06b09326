// The media client tests' world: the media fixture's catalogue and
// supervisor, real files behind the jobs (the stamp checks read them), a
// budget and markers of the test's own, a manual monotonic clock that the
// pacing sleeps move, a scripted hint and a log of the requests the stand-in
// worker read (CORVALE_FAKE_WORKER_LOG), into which the sleeps write too.
#pragma once

#include <sys/resource.h>
#include <sys/stat.h>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "jobs/audio/audio_catalogue.h"
#include "jobs/audio/standard_transcript_rules.h"
#include "records/media_response.h"
#include "media_fixture.h"
#include "resources_budget/budget_fixture.h"
#include "support/await_task.h"
#include "worker/media_supervisor/media_client.h"

namespace corvale::worker::testing {

using corvale::testing::FakeWorkerScript;

// The identity a scripted speech worker reports (the audio tests' processor
// on `provider`).
inline records::ProcessorInfo speech_processor(const std::string& digest,
                                               const std::string& provider) {
  records::ProcessorInfo p = jobs::testing::worker_processor(digest, "asr:" + digest);
  p.provider = provider;
  return p;
}

// The Ready reply of a worker whose engine runs on `provider`; `digest`
// empty: the configuration's own digest.
inline std::string ready_reply(const std::string& provider, const std::string& digest = "") {
  const std::string d = digest.empty() ? "$config_digest" : digest;
  return "send " + MUST(records::write_media_response(
                       records::media::Ready{speech_processor(d, provider)}));
}

// The Ready reply of an OCR worker on the processor.
inline const std::string kOcrReady =
    "send {\"Ready\":{\"processor\":{\"id\":\"ocr:$config_digest\","
    "\"engine\":\"onnx\",\"model_name\":\"m\",\"model_revision\":\"r1\","
    "\"artifact_sha256\":null,\"license_spdx\":\"MIT\",\"config_digest\":"
    "\"$config_digest\",\"provider\":\"cpu\",\"precision\":\"f32\","
    "\"manifest_json\":\"{}\"}}}";

class ClientFixture : public MediaFixture {
 protected:
  void SetUp() override {
    MediaFixture::SetUp();
    supervisor_->limits.worker_exe = corvale::testing::fake_worker_path();
    budget_ = std::make_unique<resources_budget::ResourceBudget>(world_.deps());
    const std::string markers = dir_ / "markers";
    ::mkdir(markers.c_str(), 0700);
    markers_ = std::make_unique<AsrMarkers>([markers] { return markers; });
    marker_path_ = *markers_->on_cpu_marker();
    deps_.budget = budget_.get();
    deps_.markers = markers_.get();
    deps_.clock = world_.clock;
    deps_.read_hint = [this](const storage::Storage&, int64_t)
        -> asio::awaitable<Result<std::optional<std::string>, std::string>> {
      if (on_hint) on_hint();
      co_return hint_;
    };
    deps_.rules = std::shared_ptr<const jobs::TranscriptRules>(
        &jobs::standard_transcript_rules(), [](const jobs::TranscriptRules*) {});
    deps_.sleep = [this](std::chrono::nanoseconds pause) -> asio::awaitable<void> {
      sleeps_.push_back(pause);
      log_line("sleep");
      if (on_sleep) on_sleep();
      world_.clock->advance(pause);
      asio::steady_timer timer(co_await asio::this_coro::executor, sleep_wall);
      co_await timer.async_wait(asio::use_awaitable);
    };
  }

  // A media item of `kind` with a real file `name` under the library and a
  // running job of `stage` held by the supervisor under its digest.
  jobs::JobLease hold_job(const std::string& stage, const std::string& name,
                          jobs::testing::MediaSpec media = {}) {
    const std::string folder = dir_ / "library";
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/" + name;
    corvale::testing::write_file(path, "bytes of " + name);
    struct stat st;
    ::stat(path.c_str(), &st);
    const int64_t mtime = int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
    media.kind = stage == "ocr" ? "image" : "audio";
    const int64_t media_id = add_media(media);
    exec("INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,byte_size,"
         "mtime_ns,revision,state) VALUES(" +
         std::to_string(media_id) + "," + std::to_string(root_) + "," +
         jobs::testing::sql_blob(scan::encode_path_blob(name)) + "," +
         jobs::testing::sql_blob(scan::encode_path_blob(name)) + "," +
         jobs::testing::sql_text(name) + "," + std::to_string(st.st_size) + "," +
         std::to_string(mtime) + ",1,'present')");
    const int64_t file = query("SELECT max(id) FROM file_entry");
    const int64_t until = wall_ms() + 60'000;
    jobs::JobLease lease;
    lease.job_id = add_job(file, {.stage = stage,
                                  .digest = supervisor_->config_digest,
                                  .state = "running",
                                  .owner = supervisor_->owner,
                                  .lease_until_ms = until,
                                  .attempts = 1,
                                  .fencing_token = 3});
    lease.file_id = file;
    lease.input_revision = 1;
    lease.stage = stage;
    lease.config_digest = supervisor_->config_digest;
    lease.path = path;
    lease.byte_size = st.st_size;
    lease.mtime_ns = mtime;
    lease.lease_owner = supervisor_->owner;
    lease.lease_until_ms = until;
    lease.fencing_token = 3;
    lease.attempts = 1;
    return lease;
  }

  int64_t media_of_file(int64_t file) {
    return query("SELECT media_id FROM file_entry WHERE id=" + std::to_string(file));
  }

  std::string run(jobs::JobLease& job, MediaTaskOutcome* outcome = nullptr) {
    auto r = corvale::testing::await_on_runtime(run_media_task(*supervisor_, job, deps_));
    if (!r.ok()) return to_string(r.error());
    if (outcome) *outcome = *r;
    return "ok";
  }

  // The child's niceness.
  int worker_nice() {
    errno = 0;
    return ::getpriority(PRIO_PROCESS, supervisor_->worker->pid());
  }

  void log_line(const std::string& line) {
    std::ofstream(log_path_, std::ios::app) << line << "\n";
  }
  // The log: each request's variant name (with its index for NextChunk and
  // "skip" when skip_committed is set) or "sleep".
  std::vector<std::string> log() {
    std::vector<std::string> out;
    std::ifstream in(log_path_);
    for (std::string line; std::getline(in, line);) {
      if (line == "sleep" || line.front() == '"') {
        out.push_back(line);
        continue;
      }
      const size_t name_end = line.find('"', 2);
      std::string entry = line.substr(2, name_end - 2);
      if (entry == "NextChunk") {
        const size_t at = line.find("\"index\":") + 8;
        entry += " " + line.substr(at, line.find(',', at) - at);
        if (line.find("\"skip_committed\":true") != std::string::npos) entry += " skip";
      }
      out.push_back(entry);
    }
    return out;
  }

  resources_budget::testing::BudgetWorld world_;
  std::unique_ptr<resources_budget::ResourceBudget> budget_;
  std::unique_ptr<AsrMarkers> markers_;
  std::string marker_path_;
  MediaClientDeps deps_;
  Result<std::optional<std::string>, std::string> hint_ = std::optional<std::string>{};
  std::function<void()> on_hint;
  std::function<void()> on_sleep;
  // How long a paced sleep takes on the wall clock (the manual clock moves
  // by the whole pause at once).
  std::chrono::milliseconds sleep_wall{1};
  std::vector<std::chrono::nanoseconds> sleeps_;
  int job_count_ = 0;
  std::string log_path_ = dir_ / "requests.log";
  corvale::testing::ScopedEnv log_env_{"CORVALE_FAKE_WORKER_LOG", log_path_};
};

}  // namespace corvale::worker::testing
