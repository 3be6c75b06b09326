/*
 * Builds the I/O errors of the worker channel and turns a WorkerError into one line of text. The
 * text prefix names the layer that failed, while job and inference errors keep the wording of
 * their own to_string.
 */
#include "worker/protocol/worker_error.h"

namespace corvale::worker {

IoError io_error(const std::error_code& code) {
  return IoError{IoErrorKind::Other, code, code.message()};
}

// No system error lies behind this or write_zero, so the code stays default and the kind tells
// them apart.
IoError early_eof() { return IoError{IoErrorKind::UnexpectedEof, {}, "early eof"}; }

IoError write_zero() { return IoError{IoErrorKind::WriteZero, {}, "failed to write whole buffer"}; }

namespace {

// One overload for each alternative of WorkerError; std::visit needs a match for every one, so a
// new alternative needs a new overload.
struct Display {
  std::string operator()(const worker_error::Pipe& e) const {
    return "worker pipe: " + e.error.text;
  }
  std::string operator()(const worker_error::Json& e) const {
    return "worker JSON: " + e.error.to_string();
  }
  std::string operator()(const worker_error::Protocol& e) const {
    return "worker protocol: " + e.text;
  }
  std::string operator()(const worker_error::Exited& e) const {
    return "worker process exited: " + e.text;
  }
  std::string operator()(const worker_error::Timeout&) const { return "worker request timed out"; }
  std::string operator()(const worker_error::PlaybackPriority&) const {
    return "playback has priority over background analysis";
  }
  // Code "a" with message "b" gives "worker initialization failed (a): b".
  std::string operator()(const worker_error::Initialization& e) const {
    return "worker initialization failed (" + e.code + "): " + e.message;
  }
  std::string operator()(const worker_error::Job& e) const { return jobs::to_string(e.error); }
  std::string operator()(const worker_error::Inference& e) const {
    return records::to_string(e.error);
  }
};

}  // namespace

std::string to_string(const WorkerError& e) { return std::visit(Display{}, e); }

// Turns an absent processor into a protocol error. The argument is taken by value so that its
// content can be moved out.
Result<records::ProcessorInfo, WorkerError> missing_processor_error(
    std::optional<records::ProcessorInfo> processor) {
  if (!processor) return Err{protocol_error("missing processor")};
  return std::move(*processor);
}

}  // namespace corvale::worker
