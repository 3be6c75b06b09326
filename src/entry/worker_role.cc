#include "entry/worker_role.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>

namespace corvale::entry {

Result<void, std::string> unavailable_worker_process(asio::io_context&, const WorkerFlags&,
                                                     std::span<const std::string_view>) {
  return Err{std::string("not available in this build")};
}

int run_worker_role(const WorkerFlags& flags, std::span<const std::string_view> args,
                    const WorkerProcess& process, std::FILE* err) {
  if (err == nullptr) err = stderr;
  Result<void, std::string> outcome;
  std::unique_ptr<asio::io_context> io;
  try {
    io = std::make_unique<asio::io_context>(1);
  } catch (const std::exception& e) {
    outcome = Err{std::string("worker pipe: ") + e.what()};
  }
  if (io) {
    try {
      outcome = process ? process(*io, flags, args) : unavailable_worker_process(*io, flags, args);
    } catch (const std::exception& e) {
      std::fprintf(err, "worker: panicked: %s\n", e.what());
      std::fflush(err);
      return 101;
    } catch (...) {
      std::fprintf(err, "worker: panicked\n");
      std::fflush(err);
      return 101;
    }
  }
  if (outcome.ok()) return 0;
  std::fprintf(err, "worker: %s\n", outcome.error().c_str());
  std::fflush(err);
  return 1;
}

}  // namespace corvale::entry
