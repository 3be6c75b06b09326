// The media worker: a strict request and reply loop over the worker's
// standard streams. It reads one MediaRequest frame, acts on it and writes
// exactly one MediaResponse frame, then reads the next; Shutdown and the end
// of input end it with success and no reply.
//
//   Configure   no engine yet: configure_media_engine; Ready, or the
//               set-up's Failed (a later Configure is taken). An engine
//               already there ends the loop: "immutable media worker config".
//   Ocr         the OCR engine with the request's digest, else
//               "config_mismatch" / "OCR engine not configured"; "path",
//               "file_changed" (stamp before, checked after), the
//               InferenceError's code; OcrDone with elapsed_ms.
//   OpenAudio   the speech engine with the request's digest, else
//               "config_mismatch" / "ASR engine not configured" (an open
//               session stays open); otherwise the open session is closed,
//               then "path", "file_changed", "decode" (the decoder and its
//               ffmpeg fallback), and a new session: AudioOpened.
//   NextChunk   "not_open" / "open audio first" without a speech engine or
//               an open session; an index other than the next one is
//               "sequence" / "unexpected chunk index" and closes the
//               session; otherwise take_chunk_result on the blocking pool.
//               Chunk and Skipped move the index on; Eof and Failed close
//               the session.
//   CrashForTest  in test mode the process exits with status 1 and no
//               reply; else "test_disabled" / "crash injection disabled".
// Every Failed message is cut to 2048 characters. A broken frame or pipe
// ends the loop with its WorkerError (worker/protocol/frame.h); a failed
// take_chunk_result task with Protocol and the task's text.
//
// At its start the loop makes std::terminate end the process with status
// 101 after reporting the exception, so that an exception escaping any
// thread of the worker (the decode and recognition threads included) ends
// it as a crash. At its end the speech pool is stopped, then the session
// closed.
#pragma once  // Map: docs/architecture.md#worker

#include <asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "records/inference_error.h"
#include "records/media_response.h"
#include "records/ocr_line.h"
#include "worker/media_engine/media_engine.h"
#include "worker/media_runner/audio_block_source.h"
#include "worker/media_runner/audio_session.h"
#include "worker/protocol/media_request.h"
#include "worker/protocol/pipe_end.h"
#include "worker/protocol/worker_error.h"

namespace corvale::worker {

struct MediaWorkerDeps {
  MediaEngineDeps engines;
  // Opens an audio file for decoding (open_audio_source).
  std::function<Result<std::unique_ptr<AudioBlockSource>, audio::AudioError>(const std::string&)>
      open_audio;
  // One OCR run over an image file.
  std::function<Result<std::vector<records::OcrLine>, records::InferenceError>(
      const OcrEngine& engine, const std::string& path)>
      run_ocr;
  // Times OCR runs.
  std::shared_ptr<const Clock> clock = system_clock();
};

// The program's: the process's engine set-up, the real decoder and the OCR
// engine's own run (OcrEngine::run).
MediaWorkerDeps process_media_worker_deps();

namespace media_step {
struct Stop {};
struct Fail {
  WorkerError error;
};
// A NextChunk to answer with take_chunk_result, off the loop's thread.
struct Take {
  std::function<records::MediaResponse()> run;
};
}  // namespace media_step

// The loop's state: the engine (set by the first successful Configure) and
// the open audio session. Not thread-safe; the loop's one thread uses it.
class MediaWorker {
 public:
  using Step = std::variant<records::MediaResponse, media_step::Stop, media_step::Fail,
                            media_step::Take>;

  MediaWorker(MediaWorkerDeps deps, bool test_mode);
  ~MediaWorker();
  MediaWorker(const MediaWorker&) = delete;
  MediaWorker& operator=(const MediaWorker&) = delete;

  Step handle(const MediaRequest& request);
  // The reply of a Take, after which the session moves on or is closed.
  records::MediaResponse finish_take(records::MediaResponse reply);

  bool audio_open() const { return session_.has_value(); }

 private:
  Step on(const media_request::Configure& r);
  Step on(const media_request::Ocr& r);
  Step on(const media_request::OpenAudio& r);
  Step on(const media_request::NextChunk& r);
  Step on(const media_request::Shutdown& r);
  Step on(const media_request::CrashForTest& r);
  void close_session();

  MediaWorkerDeps deps_;
  bool test_mode_;
  std::optional<MediaEngine> engine_;
  std::optional<AudioSession> session_;
};

// Makes std::terminate report the exception on standard error and end the
// process with status 101.
void install_media_worker_panic_exit();

// The whole conversation on `channel`.
asio::awaitable<Result<void, WorkerError>> run_media_worker(StandardStreams& channel,
                                                            bool test_mode, MediaWorkerDeps deps);

}  // namespace corvale::worker
