// Helpers of the command-layer tests: a temporary catalogue, a recording
// event sink, a scheduler that runs delayed work only when told, and a way
// to await a coroutine from a test thread.
#pragma once

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "commands/command_registry.h"
#include "commands/desktop_state.h"
#include "commands/dispatcher.h"
#include "commands/interface_events.h"
#include "runtime/runtime.h"
#include "storage/storage.h"
#include "support/await_task.h"
#include "support/temp_dir.h"

namespace corvale::commands::testing {

// The support library's temporary folder, its path as a filesystem path.
class TempDir : private corvale::testing::TempDir {
 public:
  std::filesystem::path path() const { return corvale::testing::TempDir::path(); }
};

// A catalogue in `dir` with two read connections; `clock`, when given,
// is the clock of its write budgets.
inline storage::Storage open_test_storage(const TempDir& dir,
                                          std::shared_ptr<const Clock> clock = nullptr) {
  storage::StorageConfig config;
  config.read_connections = 2;
  if (clock) config.clock = std::move(clock);
  auto s = storage::open_storage((dir.path() / "catalog.sqlite").string(), config);
  if (!s.ok()) throw std::runtime_error("open_storage: " + storage::to_string(s.error()));
  return std::move(s).value();
}

struct RecordedEvent {
  std::string name;
  std::string payload;
};

class RecordingSink final : public EventSink {
 public:
  void emit(std::string_view name, std::string_view payload) override {
    std::lock_guard lock(mu_);
    events_.push_back({std::string(name), std::string(payload)});
  }
  std::vector<RecordedEvent> events() const {
    std::lock_guard lock(mu_);
    return events_;
  }
  std::vector<RecordedEvent> named(std::string_view name) const {
    std::vector<RecordedEvent> out;
    for (auto& e : events())
      if (e.name == name) out.push_back(e);
    return out;
  }

 private:
  mutable std::mutex mu_;
  std::vector<RecordedEvent> events_;
};

// Keeps delayed work until the test runs it.
class ManualScheduler {
 public:
  Scheduler scheduler() {
    return [this](std::chrono::nanoseconds delay, std::function<void()> fn) {
      std::lock_guard lock(mu_);
      due_.push_back({delay, std::move(fn)});
    };
  }
  size_t pending() const {
    std::lock_guard lock(mu_);
    return due_.size();
  }
  std::chrono::nanoseconds last_delay() const {
    std::lock_guard lock(mu_);
    return due_.empty() ? std::chrono::nanoseconds(-1) : due_.back().first;
  }
  // Runs everything scheduled so far.
  void run_all() {
    std::vector<std::pair<std::chrono::nanoseconds, std::function<void()>>> due;
    {
      std::lock_guard lock(mu_);
      due.swap(due_);
    }
    for (auto& d : due) d.second();
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::pair<std::chrono::nanoseconds, std::function<void()>>> due_;
};

// A registry holding the handlers of the given families' registration
// functions, built once per test program.
template <auto... Register>
const CommandRegistry& family_registry() {
  static const CommandRegistry* registry = [] {
    auto* r = new CommandRegistry();
    (Register(*r), ...);
    return r;
  }();
  return *registry;
}

using corvale::testing::await_on_runtime;

// The command `name` through `registry`, with `objects` managed: "ok
// <answer>", "err <text>" or "timeout" (after 60 s).
inline std::string call_command(const CommandRegistry& registry,
                                std::shared_ptr<ManagedObjects> objects, const std::string& name,
                                json::Value args) {
  // Shared with the responder, which may still answer after a timeout.
  auto answered = std::make_shared<std::promise<CommandResult>>();
  CommandRequest r;
  r.name = name;
  r.args = std::move(args);
  r.responder =
      Responder([answered](CommandResult result) { answered->set_value(std::move(result)); });
  r.context.objects = std::move(objects);
  EXPECT_TRUE(dispatch_command(registry, std::move(r)));
  auto future = answered->get_future();
  if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return "timeout";
  CommandResult result = future.get();
  return result ? "ok " + result->text : "err " + result.error().text();
}

}  // namespace corvale::commands::testing
