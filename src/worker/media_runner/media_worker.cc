/*
 * Turns media requests into replies, one at a time. run_media_worker reads a frame and hands it to
 * MediaWorker::handle, whose Step tells the loop to stop, fail, reply, or run a chunk on the
 * blocking pool. The engine and the open session live in MediaWorker and carry over between
 * requests, so Configure must come before Ocr or OpenAudio, and OpenAudio before NextChunk. A
 * chunk's reply has to pass through finish_take before it is written, since that call moves the
 * session on.
 */
#include "worker/media_runner/media_worker.h"

#include <chrono>
#include <cstdlib>
#include <exception>
#include <string_view>
#include <utility>

#include "base/diagnostic_line.h"
#include "records/failure_text.h"
#include "records/media_fault.h"
#include "runtime/blocking.h"
#include "runtime/runtime.h"
#include "scan/file_stamp.h"
#include "scan/path_blob.h"
#include "worker/asr_pool/asr_pool.h"
#include "worker/protocol/channel.h"
#include "worker/protocol/frame.h"

namespace corvale::worker {

using records::MediaResponse;
namespace media = records::media;

namespace {

MediaResponse failed(std::string_view code, std::string_view text) {
  return media_failure(code, text);
}

MediaResponse not_open() { return failed("not_open", "open audio first"); }

std::string_view blob_text(const std::vector<uint8_t>& blob) {
  return {reinterpret_cast<const char*>(blob.data()), blob.size()};
}

}  // namespace

MediaWorkerDeps process_media_worker_deps() {
  MediaWorkerDeps deps;
  deps.engines.audio = process_audio_setup_deps();
  deps.engines.ocr = process_ocr_setup_deps();
  deps.open_audio = open_audio_source;
  deps.run_ocr = [](const OcrEngine& engine, const std::string& path) { return engine.run(path); };
  return deps;
}

MediaWorker::MediaWorker(MediaWorkerDeps deps, bool test_mode)
    : deps_(std::move(deps)), test_mode_(test_mode) {
  // A caller may have overwritten the default clock with null; Ocr dereferences it unchecked.
  if (!deps_.clock) deps_.clock = system_clock();
}

MediaWorker::~MediaWorker() {
  if (engine_) {
    if (auto* audio = std::get_if<AudioEngine>(&*engine_)) stop_asr_pool(*audio->pool);
  }
  close_session();
}

void MediaWorker::close_session() {
  // Having no session is normal here: OpenAudio and the destructor call this without looking
  // first.
  if (!session_) return;
  close_audio_session(*session_);
  session_.reset();
}

MediaWorker::Step MediaWorker::handle(const MediaRequest& request) {
  // Overload resolution picks the handler, so a new request type does not compile until it has an
  // on().
  return std::visit([this](const auto& r) { return on(r); }, request);
}

MediaWorker::Step MediaWorker::on(const media_request::Configure& r) {
  if (engine_) return media_step::Fail{protocol_error("immutable media worker config")};
  auto made = configure_media_engine(r.config, deps_.engines);
  if (!made.ok()) return failed(made.error().code, made.error().message);
  engine_ = std::move(*made);
  // The engine was moved out of `made`, so the reply has to be built from engine_.
  return media::Ready{media_engine_processor(*engine_)};
}

MediaWorker::Step MediaWorker::on(const media_request::Ocr& r) {
  // A missing engine and a speech engine both end up as null, and so get the same config_mismatch
  // reply.
  const auto* ocr = engine_ ? std::get_if<OcrEngine>(&*engine_) : nullptr;
  if (!ocr || ocr->processor().config_digest != r.config_digest) {
    return failed("config_mismatch", "OCR engine not configured");
  }
  const Clock::Monotonic began = deps_.clock->monotonic();
  auto path = scan::decode_path_blob(blob_text(r.path));
  if (!path.ok()) return failed("path", scan::to_string(path.error()));
  // Taken before the run and compared after it, so that lines read from a file that changed
  // meanwhile are dropped, even if the run itself succeeded.
  auto stamp = scan::stat_file_stamp(*path);
  if (!stamp.ok()) return failed("file_changed", scan::to_string(stamp.error()));
  auto lines = deps_.run_ocr(*ocr, *path);
  if (!lines.ok()) {
    return failed(records::inference_error_code(lines.error().kind),
                  records::to_string(lines.error()));
  }
  if (auto same = scan::ensure_file_unchanged(*path, *stamp); !same.ok()) {
    return failed("file_changed", scan::to_string(same.error()));
  }
  const auto elapsed = deps_.clock->monotonic() - began;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  // Milliseconds are truncated: 1.9 ms is reported as 1 and 0.4 ms as 0. A negative difference
  // also becomes 0 instead of wrapping to a huge unsigned value.
  return media::OcrDone{r.task_id, std::move(*lines), ms > 0 ? static_cast<uint64_t>(ms) : 0};
}

MediaWorker::Step MediaWorker::on(const media_request::OpenAudio& r) {
  auto* audio = engine_ ? std::get_if<AudioEngine>(&*engine_) : nullptr;
  if (!audio || audio->processor.config_digest != r.config_digest) {
    return failed("config_mismatch", "ASR engine not configured");
  }
  // From here on a failure leaves no session at all, so a NextChunk after a failed OpenAudio gets
  // not_open rather than chunks of the previous file.
  close_session();
  auto path = scan::decode_path_blob(blob_text(r.path));
  if (!path.ok()) return failed("path", scan::to_string(path.error()));
  auto stamp = scan::stat_file_stamp(*path);
  if (!stamp.ok()) return failed("file_changed", scan::to_string(stamp.error()));
  auto source = deps_.open_audio(*path);
  if (!source.ok()) return failed(records::media::kDecode, audio::to_string(source.error()));
  // Path and stamp are moved only now, after open_audio has used the path. The context is const
  // because a running Take shares it with the session.
  auto context = std::make_shared<const StreamContext>(
      StreamContext{r.task_id, std::move(*path), std::move(*stamp), r.hint});
  session_ = open_audio_session(audio->pool, std::move(context), std::move(*source));
  return media::AudioOpened{r.task_id};
}

MediaWorker::Step MediaWorker::on(const media_request::NextChunk& r) {
  const auto* audio = engine_ ? std::get_if<AudioEngine>(&*engine_) : nullptr;
  if (!audio || !session_) return not_open();
  if (r.index != session_->next_index) {
    close_session();
    return failed("sequence", "unexpected chunk index");
  }
  // The closure runs off the loop's thread, so it captures copies of the pool and context handles
  // and of the request, and not `this`.
  return media_step::Take{[pool = session_->pool, context = session_->context, r] {
    return take_chunk_result(*pool, context, r.index, r.skip_committed, r.threads, r.parallel);
  }};
}

MediaResponse MediaWorker::finish_take(MediaResponse reply) {
  if (std::holds_alternative<media::Chunk>(reply) || std::holds_alternative<media::Skipped>(reply)) {
    // The index moves only once a result is there: after index 4 is answered with Chunk or
    // Skipped, 5 is the one index accepted next.
    if (session_) ++session_->next_index;
  } else {
    close_session();
  }
  return reply;
}

MediaWorker::Step MediaWorker::on(const media_request::Shutdown&) { return media_step::Stop{}; }

MediaWorker::Step MediaWorker::on(const media_request::CrashForTest&) {
  // Ends the process at once, without running destructors or flushing anything.
  if (test_mode_) std::_Exit(1);
  return failed("test_disabled", "crash injection disabled");
}

namespace {

[[noreturn]] void exit_after_panic() {
  std::string what = "terminate called";
  // std::terminate called without an active exception keeps the default text.
  if (std::current_exception()) what = runtime::describe_current_exception();
  write_diagnostic_line("worker: panic: " + what);
  // _Exit skips static destructors and exit handlers, which could otherwise run while other
  // threads still use the same objects.
  std::_Exit(101);
}

}  // namespace

void install_media_worker_panic_exit() { std::set_terminate(exit_after_panic); }

asio::awaitable<Result<void, WorkerError>> run_media_worker(StandardStreams& channel,
                                                            bool test_mode, MediaWorkerDeps deps) {
  install_media_worker_panic_exit();
  MediaWorker worker(std::move(deps), test_mode);
  for (;;) {
    auto request = co_await read_media_request(channel.in);
    if (!request) co_return Err{std::move(request).error()};
    // Two layers: the outer result holds read errors, and an empty optional inside it is the end
    // of input.
    if (!*request) co_return Result<void, WorkerError>{};

    MediaWorker::Step step = worker.handle(**request);
    if (std::holds_alternative<media_step::Stop>(step)) co_return Result<void, WorkerError>{};
    if (auto* fail = std::get_if<media_step::Fail>(&step)) co_return Err{std::move(fail->error)};

    MediaResponse reply;
    if (auto* take = std::get_if<media_step::Take>(&step)) {
      // Stays empty if the task failed. The error is returned after the handler, and other
      // exception types pass through to the caller.
      std::optional<MediaResponse> taken;
      std::string failure;
      try {
        taken = co_await runtime::run_blocking(std::move(take->run));
      } catch (const runtime::BlockingTaskFailed& e) {
        failure = e.what();
      }
      if (!taken) co_return Err{protocol_error(failure)};
      reply = worker.finish_take(std::move(*taken));
    } else {
      // Stop, Fail and Take are ruled out by now, so this get cannot throw. A Failed reply also
      // comes this way and keeps the loop running.
      reply = std::move(std::get<MediaResponse>(step));
    }

    auto body = records::write_media_response(reply);
    if (!body.ok()) co_return Err{json_error(json::JsonError{body.error().message})};
    auto written = co_await write_frame_body(channel.out, std::move(*body));
    if (!written) co_return Err{std::move(written).error()};
  }
}

}  // namespace corvale::worker
