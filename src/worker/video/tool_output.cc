/*
 * Runs video tools to their end and translates run and lookup results into worker errors. The
 * fault set on unreadable output is what is_unreadable_output later tests, so the two must change
 * together.
 */
#include "worker/video/tool_output.h"

#include <utility>
#include <variant>

namespace corvale::worker {

Result<std::string, WorkerError> video_tool_output(std::string program,
                                                   const std::vector<std::string>& args,
                                                   const tools::RunTimes& times) {
  tools::RunSpec spec;
  spec.program = std::move(program);
  spec.args = args;
  spec.err = tools::Output::Discard;
  // Below normal priority; the tool's own children inherit it.
  spec.nice = kToolNice;
  spec.max_capture_bytes = kCaptureCap;
  spec.close_at_cap = true;
  spec.times = times;
  auto ran = tools::run_to_end(spec);
  if (!ran.ok()) return Err{pipe_error(IoError{IoErrorKind::Other, {}, ran.error().message})};
  // Tested before the exit status, because a tool killed at the deadline also ends without success
  // and would otherwise be reported as unreadable input.
  if (ran->timed_out) return Err{protocol_error(std::string(kToolTimeout))};
  if (ran->read_error) return Err{pipe_error(io_error(ran->read_error))};
  // Exactly 1,048,576 bytes still pass; one more sets out_truncated, which fails the run even if
  // the tool exits with 0.
  if (!ran->status.success() || ran->out_truncated) {
    return Err{unreadable_input_error(std::string(kToolUnreadable))};
  }
  return std::move(ran->out);
}

bool is_unreadable_output(const WorkerError& error) {
  // get_if gives null for the other error kinds, so a pipe failure answers false.
  const auto* protocol = std::get_if<worker_error::Protocol>(&error);
  return protocol != nullptr && protocol->fault == worker_error::ProtocolFault::UnreadableInput;
}

WorkerError native_tool_error(const tools::NativeToolError& error, std::string_view missing) {
  // An error_code means the lookup itself failed; whatever else the variant holds is reported with
  // the text in `missing`.
  if (const auto* code = std::get_if<std::error_code>(&error)) return pipe_error(io_error(*code));
  return protocol_error(std::string(missing));
}

Result<std::string, WorkerError> resolve_video_tool(std::string_view name,
                                                    std::string_view missing) {
  auto found = tools::resolve_native_tool(name);
  if (!found.ok()) return Err{native_tool_error(found.error(), missing)};
  return std::move(found).value();
}

}  // namespace corvale::worker
