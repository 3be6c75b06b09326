// The worker role: a single-threaded asynchronous runtime on the main
// thread that runs the worker loop to its end.
//
// Exit code 0 after the loop's normal end; otherwise the line
// "worker: <error>" on standard error and exit code 1. A runtime that cannot
// be built gives the error "worker pipe: <system text>". A loop that ends
// with an exception writes "worker: panicked: <what>" and exits with 101.
// The program passes the worker runner (worker/runner/worker_process.h); an
// empty WorkerProcess fails with "worker: not available in this build".
#pragma once

#include <asio/io_context.hpp>

#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "entry/role.h"

namespace corvale::entry {

// The worker loop on `io` (the worker runner). Its error is the text of
// the worker channel's error.
using WorkerProcess = std::function<Result<void, std::string>(
    asio::io_context& io, const WorkerFlags& flags, std::span<const std::string_view> args)>;

// The loop of a build without worker loops: fails at once.
Result<void, std::string> unavailable_worker_process(asio::io_context& io, const WorkerFlags& flags,
                                                     std::span<const std::string_view> args);

// Runs the role and returns the exit code; writes the failure line to `err`
// (standard error when null).
int run_worker_role(const WorkerFlags& flags, std::span<const std::string_view> args,
                    const WorkerProcess& process, std::FILE* err = nullptr);

}  // namespace corvale::entry
