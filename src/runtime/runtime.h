// The shared task runtime of the desktop process: one asio::io_context run
// by a small pool of threads, for command tasks, detached background tasks
// and timers. It starts on first use and lives until the process ends.
// Blocking work (file reads, catalogue reads) never runs here: it goes to a
// blocking pool (run_blocking in runtime/blocking.h, or the catalogue's own
// pool) and the awaiting task resumes on the runtime when it is done.
//
// Every task boundary catches everything: an exception that escapes a task
// is written to standard error and ends only that task.
//
//   runtime::spawn_detached([]() -> asio::awaitable<void> {
//     co_await runtime::sleep_for(std::chrono::milliseconds(200));
//     ...
//   }(), "delayed_progress_emit");
//   runtime::post_after(std::chrono::milliseconds(200), [] { ... });
#pragma once  // Map: docs/architecture.md#runtime

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>

#include <chrono>
#include <functional>
#include <string_view>

namespace corvale::runtime {

// A new strand of the runtime's context at each call: what runs on one
// strand runs one handler at a time, so a task started on it and the
// operations it starts (awaitable operators, timers) never race each other.
asio::any_io_executor task_executor();

// Starts `task` on the runtime without waiting for it. `label` names the
// task in the line written when it fails with an exception.
void spawn_detached(asio::awaitable<void> task, std::string_view label);

// Runs `fn` on the runtime as a detached task; exceptions are caught.
void post_task(std::function<void()> fn, std::string_view label);

// Runs `fn` on the runtime once `delay` has passed (a zero or negative delay
// runs it as soon as possible); exceptions are caught.
void post_after(std::chrono::nanoseconds delay, std::function<void()> fn, std::string_view label);

// Suspends the awaiting task for `delay` (a steady timer of the runtime).
asio::awaitable<void> sleep_for(std::chrono::nanoseconds delay);

// Text for the exception being handled: its what() text, or "unknown
// exception". Call only inside a catch block.
std::string describe_current_exception();

// Writes "corvale: task <label> failed: <text>" to standard error.
void report_task_failure(std::string_view label, std::string_view text);

}  // namespace corvale::runtime
