// A catalogue for the semantic runner's tests: an engine on a temporary
// folder whose monotonic clock moves only by a step a test sets (0 unless
// told: write budgets never cut a test short on a loaded machine), writers
// of media, files, jobs and settings, a reader of a job's lease columns, a
// semantic service record over it, and a pass environment whose steps are
// stand-ins the test programs.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "jobs/lease/job_catalogue.h"
#include "jobs/lease/job_lease.h"
#include "jobs/lease/lease_guards.h"
#include "runtime/runtime.h"
#include "scan/path_blob.h"
#include "semantic/config/semantic_config.h"
#include "semantic_service/runner/siglip_job.h"
#include "storage/awaited.h"
#include "storage/connection.h"
#include "storage/statement.h"
#include "storage/storage.h"
#include "support/sql_literals.h"
#include "support/temp_dir.h"
#include "support/writer_sql.h"
#include "worker/semantic_client/semantic_service.h"

namespace corvale::semantic_service::testing {

using corvale::testing::sql_blob;
using corvale::testing::sql_text;
using namespace std::chrono_literals;

inline constexpr int64_t kStartMs = 1'700'000'000'000;

// Monotonic time moves by `step` at every read (0 at first); wall time is
// fixed. The catalogue's write budgets read it.
class SteppingClock final : public Clock {
 public:
  int64_t now_ms() const override { return kStartMs; }
  Monotonic monotonic() const override {
    return Monotonic(std::chrono::nanoseconds(ns_.fetch_add(step_.load()) + step_.load()));
  }
  void set_step(std::chrono::nanoseconds step) { step_ = step.count(); }

 private:
  mutable std::atomic<int64_t> ns_{0};
  std::atomic<int64_t> step_{0};
};

// The lease columns of one job row, as the lease tests read them.
using jobs::testing::JobRow;

inline records::semantic::Config pack_config(const std::string& vision_sha = "aa11") {
  records::semantic::Config config;
  config.vision_path = "/pack/vision.onnx";
  config.text_path = "/pack/text.onnx";
  config.tokenizer_path = "/pack/tokenizer.json";
  config.runtime_path = "/pack/libonnxruntime.so.1";
  config.vision_sha256 = vision_sha;
  config.text_sha256 = "bb22";
  config.tokenizer_sha256 = "cc33";
  config.revision = "r1";
  config.license_spdx = "Apache-2.0";
  return config;
}

// What the stand-in steps saw and answer.
struct StepFakes {
  std::mutex mu;
  std::vector<jobs::JobLease> embedded;  // the job of each embed_file call
  std::vector<int64_t> claimed_ms;
  int syncs = 0;
  // The embedding's body; default: success without a commit.
  std::function<asio::awaitable<Result<bool, std::string>>(jobs::JobLease job)> embed;
  Result<void, std::string> sync_answer = {};
};

class RunnerCatalogue : public ::testing::Test {
 protected:
  void SetUp() override {
    storage::StorageConfig config;
    config.clock = writer_clock_;
    auto s = storage::open_storage(dir_ / "catalog.sqlite", config);
    ASSERT_TRUE(s.ok()) << storage::to_string(s.error());
    storage_.emplace(std::move(s).value());
    const std::string blob = sql_blob(scan::encode_path_blob(dir_ / "library"));
    exec("INSERT INTO library_root(native_path,path_key,display_name) VALUES(" + blob + "," + blob +
         ",'lib')");
    root_ = query("SELECT max(id) FROM library_root");
    service_ = std::make_shared<worker::SemanticService>(pack_config(), dir_ / "vectors", *storage_);
    digest_ = semantic::semantic_config_digest(service_->config);
  }

  const storage::Storage& storage() const { return *storage_; }
  void exec(const std::string& sql) { corvale::testing::writer_exec(storage(), sql); }
  int64_t query(const std::string& sql) {
    return corvale::testing::writer_query_int64(storage(), sql);
  }

  void set_setting(const std::string& key, const std::string& json) {
    exec("INSERT OR REPLACE INTO app_setting(key,value_json,updated_ms) VALUES(" + sql_text(key) +
         "," + sql_text(json) + ",0)");
  }
  void auto_tag(bool on) { set_setting("vision.auto_tag", on ? "true" : "false"); }

  // A media item of `kind` with one file; the file's id.
  int64_t add_file(const std::string& kind = "image", const std::string& state = "present",
                   int64_t revision = 1) {
    exec(
        "INSERT INTO media_item(kind,title,normalized_title,role,created_ms,updated_ms) VALUES(" +
        sql_text(kind) + ",'t','t','track',0,0)");
    const int64_t media = query("SELECT max(id) FROM media_item");
    const std::string rel = "m" + std::to_string(media) + "." + kind;
    const std::string blob = sql_blob(scan::encode_path_blob(rel));
    exec(
        "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,byte_size,"
        "mtime_ns,revision,state) VALUES(" +
        std::to_string(media) + "," + std::to_string(root_) + "," + blob + "," + blob + "," +
        sql_text(rel) + ",123,456," + std::to_string(revision) + "," + sql_text(state) + ")");
    return query("SELECT max(id) FROM file_entry");
  }

  int64_t siglip_jobs() { return query("SELECT count(*) FROM job WHERE stage='vision.siglip'"); }

  JobRow row(int64_t job) { return jobs::testing::read_job_row(storage(), job); }

  // The stand-in's commit: the job done under its lease.
  static asio::awaitable<Result<void, storage::StorageError>> commit(storage::Storage storage,
                                                                     jobs::JobLease job,
                                                                     int64_t now_ms) {
    auto write = storage::catalogue_write(
        storage, [job, now_ms](sqlite3* db) { return jobs::complete_held_job(db, job, now_ms); },
        corvale::testing::kFixtureWriteBudget);
    co_return co_await std::move(write);
  }

  // A pass environment over `clock` with the stand-in steps of `fakes_`, no
  // foreground hold unless `hold_` is set, the clock's ticker polling every
  // millisecond, and the coin `embedding_first_`.
  PassEnv pass_env() {
    PassEnv env;
    env.clock = clock_;
    env.foreground_active = [this] { return hold_.load(); };
    env.heartbeat_ticker = [clock = clock_](std::chrono::nanoseconds period) {
      return clock_ticker(clock, period, [](std::chrono::nanoseconds) {
        return runtime::sleep_for(std::chrono::milliseconds(1));
      });
    };
    env.embedding_first = [this] { return embedding_first_.load(); };
    env.steps.embed_file = [this](std::string, jobs::JobLease job, worker::SemanticService&,
                                  int64_t claimed_ms) -> asio::awaitable<Result<bool, std::string>> {
      std::function<asio::awaitable<Result<bool, std::string>>(jobs::JobLease)> body;
      {
        std::lock_guard lock(fakes_.mu);
        fakes_.embedded.push_back(job);
        fakes_.claimed_ms.push_back(claimed_ms);
        body = fakes_.embed;
      }
      if (!body) co_return true;
      auto run = body(std::move(job));
      co_return co_await std::move(run);
    };
    env.steps.sync = [this](worker::SemanticService&) -> asio::awaitable<Result<void, std::string>> {
      std::lock_guard lock(fakes_.mu);
      ++fakes_.syncs;
      co_return fakes_.sync_answer;
    };
    env.owner = "siglip-4242";
    return env;
  }

  corvale::testing::TempDir dir_;
  std::shared_ptr<SteppingClock> writer_clock_ = std::make_shared<SteppingClock>();
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(kStartMs);
  std::optional<storage::Storage> storage_;
  std::shared_ptr<worker::SemanticService> service_;
  std::string digest_;
  int64_t root_ = 0;
  StepFakes fakes_;
  std::atomic<bool> hold_{false};
  std::atomic<bool> embedding_first_{true};
};

}  // namespace corvale::semantic_service::testing
