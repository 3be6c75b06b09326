/*
 * Runs one tagging task from a file path to a single response. The checks come first, then a stamp
 * of the file, the tagging, and a second stamp that must agree with the first. A still image goes
 * straight to the engine, while a video goes through temporary frame files whose tags are merged.
 * Expected failures travel as TaskFailed values built in one place, so they all carry the task's
 * id and a cut text.
 */
#include "worker/runner/vision_task.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "base/owned_temp_file.h"
#include "records/failure_text.h"
#include "scan/file_stamp.h"
#include "worker/video/video_tools.h"

namespace corvale::worker {
namespace {

using records::TagScore;
using records::vision::TaskFailed;

// A failed write of all of `bytes` to the frame file: the system error's
// text naming the file.
std::optional<std::string> write_frame(const OwnedTempFile& file, std::string_view bytes) {
  // write may take fewer bytes than it was offered: if 65,536 of 100,000 are taken, the next call
  // starts at offset 65,536 with 34,464 left. Empty `bytes` succeed without a call.
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(file.fd(), bytes.data() + done, bytes.size() - done);
    // A signal arrived before anything was written, so the same range is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A return of 0 sets no errno, so EIO stands in for a stale value; it also ends a loop that
      // would otherwise make no progress.
      const int e = n < 0 ? errno : EIO;
      return "failed to write " + file.path() + ": " + std::strerror(e);
    }
    done += static_cast<size_t>(n);
  }
  return std::nullopt;
}

// Lives inside one run_vision_task call. It keeps references to the path and options, so both must
// outlive it.
class VisionTask {
 public:
  VisionTask(TaggingEngine& engine, int64_t task_id, const std::string& path,
             const VisionTaskOptions& options)
      : engine_(engine), task_id_(task_id), path_(path), options_(options) {}

  // The tags of the file, or the failure to answer with.
  Result<std::vector<TagScore>, TaskFailed> tags() {
    if (!is_video_path(path_)) return tagged(path_);
    std::map<std::string, uint32_t> merged;  // std::string orders by unsigned bytes
    for (float fraction : kVisionFrameFractions) {
      auto frame = extract_video_frame(path_, fraction, kVisionFrameEdge, options_.capture);
      if (!frame) return Err{failed("video_decode", to_string(frame.error()))};
      // `file` owns the frame on disk and must stay in scope until tagged() has read it by its
      // path.
      auto file = create_user_temp_file(".tmp", ".jpg");
      if (!file) return Err{failed("video_io", file.error().message)};
      if (auto write_failed = write_frame(*file, *frame))
        return Err{failed("video_io", *write_failed)};
      // A failure here leaves tags() at once, so the scores of earlier frames are dropped and no
      // partial result is sent.
      auto found = TRY(tagged(file->path()));
      for (auto& [name, score] : found) {
        // try_emplace leaves an existing entry alone, so the next line can compare scores. A name
        // scored 0.4, 0.9 and 0.7 in the three frames ends at 0.9; a name seen in one frame keeps
        // that score, with no averaging.
        auto [at, added] = merged.try_emplace(std::move(name), score);
        if (!added && score > at->second) at->second = score;
      }
    }  // each frame file is closed and deleted as its iteration ends
    return std::vector<TagScore>(merged.begin(), merged.end());
  }

  TaskFailed failed(std::string_view code, std::string_view text) const {
    return TaskFailed{task_id_, std::string(code), records::cut_failure_text(text)};
  }

 private:
  Result<std::vector<TagScore>, TaskFailed> tagged(const std::string& image) {
    auto found = engine_.tag_path(image);
    if (!found)
      return Err{failed(records::inference_error_code(found.error()), to_string(found.error()))};
    return std::move(found).value();
  }

  TaggingEngine& engine_;
  const int64_t task_id_;
  const std::string& path_;
  const VisionTaskOptions& options_;
};

// The cast cuts toward zero, so 1.9 ms counts as 1. Zero or a negative span gives 0, which also
// keeps a negative count from turning into a huge unsigned one.
uint64_t capped_elapsed_ms(Clock::Monotonic start, Clock::Monotonic end) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count();
  if (ms <= 0) return 0;
  constexpr auto kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  return std::min(static_cast<uint64_t>(ms), kMax);
}

}  // namespace

std::optional<records::WorkerResponse> check_vision_task(const TaggingEngine* engine,
                                                         int64_t task_id,
                                                         std::string_view config_digest) {
  // Must precede the digest test, which dereferences the engine.
  if (engine == nullptr)
    return records::vision::TaskFailed{task_id, "not_configured",
                                       "configure model before running a task"};
  if (engine->processor().config_digest != config_digest)
    return records::vision::TaskFailed{task_id, "config_mismatch",
                                       "request/model config digest mismatch"};
  return std::nullopt;
}

records::WorkerResponse run_vision_task(TaggingEngine* engine, int64_t task_id,
                                        const std::string& path, std::string_view config_digest,
                                        const VisionTaskOptions& options) {
  if (auto early = check_vision_task(engine, task_id, config_digest)) return *early;
  const std::shared_ptr<const Clock> clock = options.clock ? options.clock : system_clock();
  // Taken before the first stamp, so the reported time covers both file checks, frame extraction
  // and tagging.
  const Clock::Monotonic start = clock->monotonic();
  VisionTask task(*engine, task_id, path, options);
  // Taken before anything reads the file, as the reference for the comparison after tagging.
  auto stamp = scan::stat_file_stamp(path);
  if (!stamp) return task.failed(records::vision::kTaskFileChanged, scan::to_string(stamp.error()));
  auto tags = task.tags();
  // A tagging failure is answered before the second stamp, so it keeps its own code even if the
  // file also changed meanwhile.
  if (!tags) return std::move(tags).error();
  // Tags computed while the file was being replaced may belong to neither version, so a changed
  // stamp discards them.
  if (auto same = scan::ensure_file_unchanged(path, *stamp); !same)
    return task.failed(records::vision::kTaskFileChanged, scan::to_string(same.error()));
  return records::vision::TaggingSuccess{task_id, std::move(tags).value(),
                                         capped_elapsed_ms(start, clock->monotonic())};
}

}  // namespace corvale::worker
