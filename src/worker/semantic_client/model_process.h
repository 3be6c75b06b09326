// The semantic model process as its client holds it: one running
// `--semantic-worker` child with its two channel pipes, the mark that says
// whether the channel is in a known state, and the slot that holds at most
// one such process behind a first-come, first-served lock.
//
//   ModelProcess: the child (its own process group; SIGKILL when its spawner
//       thread ends; killed with the group and reaped when dropped), the
//       writer on its standard input and the reader on its standard output
//       (both inside the WorkerChild), and `in_flight`: true from the moment
//       the process is stored and from the start of every request until that
//       exchange has ended well. A process whose mark is still set is in an
//       unknown protocol state (a reply may still be on its way, a frame may
//       be cut) and is never used again.
//   ModelProcessSlot: the lock and the optional process. Holding the lock
//       is the only way to touch the process; the lock is a one-permit
//       semaphore, so waiters are served in the order they came.
//
// end_model_process(process): kills the process group unless the child has
// already exited, closes its standard input, waits for the exit without
// blocking a thread, and drops the handle (which reaps the child).
//
// drain_model_stderr(pipe): the body of the detached task that empties a
// model process's standard error. It reads through an 8 KiB buffer and
// drops everything, line by line; it ends at the end of the stream, at the
// first read error, or at the first line that is not UTF-8 (the text is
// checked as it streams, so a line without an end never grows a buffer),
// and closes the pipe. After an early end the worker's own writes to its
// standard error fail instead of blocking it.
#pragma once  // Map: docs/architecture.md#worker

#include <asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "runtime/async_semaphore.h"
#include "worker/protocol/frame.h"
#include "worker/supervisor/worker_child.h"

namespace corvale::worker {

inline constexpr size_t kModelStderrBuffer = 8192;

struct ModelProcess {
  WorkerChild child;
  bool in_flight = true;
};

struct ModelProcessSlot {
  runtime::AsyncSemaphore lock{1};
  std::optional<ModelProcess> process;
};

asio::awaitable<void> end_model_process(ModelProcess process);

asio::awaitable<void> drain_model_stderr(PipeStream pipe);

// The UTF-8 check of the drain, fed one piece of the stream at a time: a
// line is valid exactly when the bytes from its start to its '\n' are
// well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF;
// a sequence cut by the '\n' is invalid).
class Utf8LineCheck {
 public:
  // False at the first byte that makes the current line invalid; once
  // false, stays false.
  bool feed(const uint8_t* bytes, size_t size);

 private:
  uint8_t needed_ = 0;  // continuation bytes still due
  uint8_t low_ = 0x80;  // the range of the next continuation byte
  uint8_t high_ = 0xBF;
  bool broken_ = false;
};

}  // namespace corvale::worker
