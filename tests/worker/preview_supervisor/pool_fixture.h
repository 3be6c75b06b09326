// The preview pool against the scripted stand-in worker: every worker the
// pool starts runs the same script (FakeWorkerScript), records its start in
// a starts file and each request body in a log. A worker held by the
// "wait-token" step goes on once the test drops one token file into the
// token folder, so tests let requests finish one at a time. The idle timer
// is a manual one with its own clock.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "worker/fake_worker/fake_worker_script.h"
#include "json/value.h"
#include "runtime/runtime.h"
#include "support/await_task.h"
#include "support/files.h"
#include "support/process_end.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "worker/preview_supervisor/idle_stop.h"
#include "worker/preview_supervisor/preview_pool.h"
#include "worker/preview_supervisor/preview_request.h"
#include "worker/protocol/pipe_end.h"

namespace corvale::worker::testing_support {

using namespace std::chrono_literals;
using PreviewResult = Result<PreviewResponse, PreviewFailure>;

inline const std::string kWaveformReply = R"({"Waveform":{"peaks":[0.5,1.0],"duration_ms":1200}})";

// The idle timer: callbacks run when the test moves its clock past them.
class ManualTimers {
 public:
  IdleScheduler scheduler() {
    return [this](std::chrono::nanoseconds delay, std::function<void()> fn) {
      std::lock_guard lock(mu_);
      due_.emplace(now_ + delay, std::move(fn));
      delays_.push_back(delay);
    };
  }
  // Moves the clock to `t` and runs every callback due by then.
  void advance_to(std::chrono::nanoseconds t) {
    std::vector<std::function<void()>> run;
    {
      std::lock_guard lock(mu_);
      now_ = t;
      while (!due_.empty() && due_.begin()->first <= now_) {
        run.push_back(std::move(due_.begin()->second));
        due_.erase(due_.begin());
      }
    }
    for (auto& fn : run) fn();
  }
  std::vector<std::chrono::nanoseconds> delays() const {
    std::lock_guard lock(mu_);
    return delays_;
  }

 private:
  mutable std::mutex mu_;
  std::chrono::nanoseconds now_{0};
  std::multimap<std::chrono::nanoseconds, std::function<void()>> due_;
  std::vector<std::chrono::nanoseconds> delays_;
};

// Polls `done` for up to about ten seconds.
inline bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 2000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return done();
}

inline PreviewRequest waveform(std::string_view name) {
  std::vector<uint8_t> path;
  for (char c : name) {  // the path blob of an ASCII name
    path.push_back(static_cast<uint8_t>(c));
    path.push_back(0);
  }
  return preview_request::Waveform{std::move(path)};
}

class PreviewPoolTest : public ::testing::Test {
 protected:
  PreviewPoolTest() { ignore_broken_pipe_signal(); }

  void make_pool(PreviewLimits limits = {}) {
    PreviewPoolOptions options;
    options.executable = FAKE_WORKER_PATH;
    options.limits = limits;
    options.schedule = timers_.scheduler();
    pool_ = new_preview_pool(std::move(options));
  }

  // A script whose workers answer each request once a token is dropped.
  std::vector<std::string> gated() const {
    return {"read", "wait-token " + tokens_.path(), "send " + kWaveformReply, "repeat"};
  }
  std::vector<std::string> serving() const { return {"read", "send " + kWaveformReply, "repeat"}; }

  void drop_tokens(int n) {
    for (int i = 0; i < n; ++i) testing::write_file(tokens_ / std::to_string(token_count_++), "");
  }

  PreviewResult run(PreviewRequest request) {
    return testing::await_on_runtime(request_preview(pool_, std::move(request)));
  }

  // Starts a request on the runtime without waiting for it.
  std::future<PreviewResult> start(asio::awaitable<PreviewResult> request) {
    auto promise = std::make_shared<std::promise<PreviewResult>>();
    auto future = promise->get_future();
    auto body = [](asio::awaitable<PreviewResult> r,
                   std::shared_ptr<std::promise<PreviewResult>> p) -> asio::awaitable<void> {
      p->set_value(co_await std::move(r));
    };
    asio::co_spawn(runtime::task_executor(), body(std::move(request), promise), asio::detached);
    return future;
  }
  std::future<PreviewResult> start_plain(std::string_view name) {
    return start(request_preview(pool_, waveform(name)));
  }
  std::future<PreviewResult> start_interactive(std::string_view name, int64_t media_id) {
    return start(request_interactive_preview(pool_, waveform(name), media_id));
  }

  // The recorded starts: pid and niceness.
  struct Start {
    int64_t pid = 0;
    int64_t nice = 0;
    std::vector<std::string> args;
  };
  std::vector<Start> starts() const {
    std::vector<Start> out;
    for (const std::string& line : testing::lines_of(testing::read_file(starts_path_))) {
      auto v = json::parse(line);
      if (!v.ok()) continue;
      Start s;
      v->find("pid")->get_i64(s.pid);
      v->find("nice")->get_i64(s.nice);
      for (const json::Value& a : *v->find("args")->as_array()) s.args.push_back(*a.as_string());
      out.push_back(std::move(s));
    }
    return out;
  }
  // The request bodies the workers read, in order.
  std::vector<std::string> logged() const {
    return testing::lines_of(testing::read_file(log_path_));
  }

  // The slots' workers when no request holds a slot: pid and busy flag.
  struct Held {
    pid_t pid = 0;
    bool busy = false;
  };
  std::vector<std::optional<Held>> slots() {
    std::vector<std::optional<Held>> out;
    for (PreviewSlot& slot : pool_->slots) {
      auto lock = try_lock_slot(slot);
      EXPECT_TRUE(lock.has_value()) << "a slot is still locked";
      if (lock && lock->worker())
        out.push_back(Held{lock->worker()->child.pid(), lock->worker()->busy});
      else
        out.push_back(std::nullopt);
    }
    return out;
  }

  testing::TempDir dir_;
  testing::TempDir tokens_;
  std::string starts_path_ = dir_ / "starts";
  std::string log_path_ = dir_ / "log";
  testing::ScopedEnv starts_env_{"CORVALE_FAKE_WORKER_STARTS", starts_path_};
  testing::ScopedEnv log_env_{"CORVALE_FAKE_WORKER_LOG", log_path_};
  testing::FakeWorkerScript script_{{"read", "send " + kWaveformReply, "repeat"}};
  ManualTimers timers_;
  std::shared_ptr<PreviewPool> pool_;
  int token_count_ = 0;
};

}  // namespace corvale::worker::testing_support
