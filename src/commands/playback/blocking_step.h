// blocking_step<T>(fn): `fn()` (returning Result<T, PlaybackError>) as one
// task of the runtime's blocking pool, awaited; a task that threw gives
// TASK_FAILED with its failure's text. For the playback commands' short file work, so that no
// runtime thread waits on the disk.
//
//   auto write = blocking_step<void>([path] { return write_file(path); });
//   CO_TRY(co_await std::move(write));
#pragma once  // Map: docs/architecture.md#commands

#include <asio/awaitable.hpp>

#include <string>
#include <utility>

#include "base/result.h"
#include "commands/playback/playback_errors.h"
#include "runtime/blocking.h"

namespace corvale::commands::playback {

template <class T, class F>
asio::awaitable<Result<T, PlaybackError>> blocking_step(F fn) {
  try {
    auto call = runtime::run_blocking(std::move(fn));
    co_return co_await std::move(call);
  } catch (const runtime::BlockingTaskFailed& e) {
    co_return Err{PlaybackError{CommandError{codes::TASK_FAILED, std::string(e.what())}}};
  }
}

}  // namespace corvale::commands::playback
