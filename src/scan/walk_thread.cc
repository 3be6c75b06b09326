#include "scan/walk_thread.h"

#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/ascii.h"
#include "scan/dir_walk.h"
#include "scan/fingerprint.h"
#include "scan/media_kind.h"
#include "scan/paths.h"
#include "scan/reader_pool.h"
#include "scan/walk_rules.h"
#include "scan/zip_unpack.h"

namespace corvale::scan {

namespace {

using namespace std::chrono_literals;

constexpr auto kRetrySlice = 10ms;
constexpr auto kRetryStep = 50ms;
constexpr uint8_t kRetryStepCap = 5;

struct WalkFrame {
  DirWalk walk;
  std::string base;
  uint8_t level = 0;
};

bool is_folder_no_follow(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class Walker {
 public:
  Walker(const ScanContext& ctx, ScanMessageSender& sender, const WalkTuning& tuning)
      : ctx_(ctx), sender_(sender), tuning_(tuning) {}

  Result<void, ScanError> run() {
    auto compiled = compile_exclude_patterns(ctx_.exclude_patterns);
    if (compiled.ok()) {
      rules_ = std::move(compiled).value();
    } else {
      summary_.notice = compiled.error();  // the walk runs with no pattern at all
    }
    commit_request_ = [this]() { return request_commit(); };

    std::vector<WalkFrame> stack;
    stack.push_back(WalkFrame{start_folder_walk(ctx_.root_path), ctx_.root_path, 0});
    while (!stack.empty()) {
      WalkFrame frame = std::move(stack.back());
      stack.pop_back();
      while (auto item = next_dir_entry(frame.walk)) {
        if (is_cancelled(ctx_.cancel)) return Err{ScanError{Cancelled{}}};
        TRY(handle(frame, *item, stack));
      }
    }
    hand_to_readers();
    while (!reads_.empty()) TRY(finish_front());
    return send_scan_message(sender_, std::move(summary_));
  }

 private:
  Result<void, ScanError> handle(WalkFrame& frame, WalkItem& item, std::vector<WalkFrame>& stack) {
    if (auto* error = std::get_if<WalkError>(&item)) {
      ++summary_.walk_errors;
      summary_.last_walk_error = to_string(error->error);
    } else if (auto* folder = std::get_if<WalkFolder>(&item)) {
      folder_rule(frame, folder->path);
    } else if (std::holds_alternative<WalkLink>(item)) {
      ++summary_.links;
    } else if (auto* archive = std::get_if<WalkArchive>(&item)) {
      TRY(archive_rule(frame, archive->path, stack));
    } else if (auto* media = std::get_if<WalkMediaFile>(&item)) {
      TRY(media_rule(media->path, media->kind));
    }
    // Any other file is dropped without counting.
    return {};
  }

  bool inside_excluded_root(std::string_view path) const {
    return std::any_of(ctx_.excluded_roots.begin(), ctx_.excluded_roots.end(),
                       [&](const std::string& ex) { return path_starts_with(path, ex); });
  }

  void folder_rule(WalkFrame& frame, const std::string& path) {
    if (auto over_limit = load_ignore_files(rules_, ctx_.root_path, path)) {
      if (!ignore_limit_noted_) summary_.notice = ignore_file_limit_notice(*over_limit);
      ignore_limit_noted_ = true;
    }
    std::string key = normalize_path(path);
    if (unpacked_.count(key) > 0 && !path_equal(path, frame.base)) {
      frame.walk.skip_current_dir();  // walked by its own frame
      return;
    }
    if (path_equal(path, ctx_.root_path)) return;
    if (is_path_excluded(rules_, path, true) || inside_excluded_root(path)) {
      ++summary_.excluded;
      frame.walk.skip_current_dir();
    }
  }

  // Stages the file's first fingerprint for the reader pool, which gets the
  // staged files a batch at a time (one wake-up a batch, a few files a
  // task); the oldest pending file is finished first when the window is
  // full.
  Result<void, ScanError> media_rule(const std::string& path, MediaKind kind) {
    if (is_path_excluded(rules_, path, false)) {
      ++summary_.excluded;
      return {};
    }
    if (inside_excluded_root(path)) return {};
    staged_.push_back(Staged{path, kind});
    if (staged_.size() >= batch_) hand_to_readers();
    while (reads_.size() >= window_) TRY(finish_front());
    return {};
  }

  // Hands the staged files to the readers as one batch, after the pending
  // ones in the walk's order. Each task fingerprints up to kFilesPerTask
  // consecutive files together (fingerprint_files: one read lease for
  // their lookups), so that waking the readers, waiting for a result and
  // taking a connection from the read pool happen once for several files:
  // on a machine where waking a thread on another core is slow, one
  // wake-up a file cost more than reading the file's samples.
  void hand_to_readers() {
    if (staged_.empty()) return;
    const ScanContext* ctx = &ctx_;
    std::vector<std::function<GroupResults()>> tasks;
    std::vector<std::shared_ptr<ReadGroup>> groups;
    for (size_t first = 0; first < staged_.size(); first += kFilesPerTask) {
      const size_t end = std::min(staged_.size(), first + kFilesPerTask);
      std::vector<FileToFingerprint> files;
      files.reserve(end - first);
      for (size_t k = first; k < end; ++k) files.push_back({staged_[k].path, staged_[k].kind});
      tasks.emplace_back(
          [ctx, files = std::move(files)] { return fingerprint_files(*ctx, files); });
      groups.push_back(std::make_shared<ReadGroup>());
    }
    auto futures = pool_.submit_batch(std::move(tasks));
    for (size_t g = 0; g < groups.size(); ++g) groups[g]->results = std::move(futures[g]);
    for (size_t i = 0; i < staged_.size(); ++i)
      reads_.push_back(PendingRead{std::move(staged_[i].path), staged_[i].kind,
                                   groups[i / kFilesPerTask], i % kFilesPerTask});
    staged_.clear();
  }

  // Finishes the oldest pending file, in the order the walk found it: the
  // lookup again after a commit when its sample digest was sent moments
  // before, the change retries, and the one message for the file.
  Result<void, ScanError> finish_front() {
    if (reads_.empty()) hand_to_readers();
    PendingRead read = std::move(reads_.front());
    reads_.pop_front();
    if (is_cancelled(ctx_.cancel)) return Err{ScanError{Cancelled{}}};
    ReadGroup& group = *read.group;
    if (!group.taken) group.taken = group.results.get();
    auto file = std::move((*group.taken)[read.index]);
    if (file.ok() && !file->same_content &&
        std::find(recent_.begin(), recent_.end(), file->sample_digest) != recent_.end()) {
      // Found by a reader before the earlier file of this content was
      // committed: commit and look again, as fingerprint_file does.
      file = fingerprint_file(ctx_, read.path, read.kind, 0, &commit_request_, &recent_);
    }
    for (uint8_t attempt = 0;;) {
      if (file.ok()) {
        if (recent_.size() >= kRecentSampleDigests) recent_.pop_front();
        recent_.push_back(file.value().sample_digest);
        return send_scan_message(sender_, Observation{std::move(file).value()});
      }
      ScanError error = std::move(file).error();
      if (error.is<FileChanged>() && attempt < ctx_.options.max_change_retries) {
        TRY(send_scan_message(sender_, Retry{}));
        ++attempt;
        TRY(retry_pause(attempt));
        file = fingerprint_file(ctx_, read.path, read.kind, attempt, &commit_request_, &recent_);
        continue;
      }
      if (error.is<StorageFailure>() || error.is<Cancelled>() || error.is<WorkerStopped>()) {
        return Err{std::move(error)};
      }
      return send_scan_message(sender_, FileError{std::move(error)});
    }
  }

  Result<void, ScanError> retry_pause(uint8_t attempt) {
    auto wait = kRetryStep * std::min(attempt, kRetryStepCap);
    for (auto waited = 0ms; waited < wait; waited += kRetrySlice) {
      if (is_cancelled(ctx_.cancel)) return Err{ScanError{Cancelled{}}};
      if (tuning_.sleep) {
        tuning_.sleep(kRetrySlice);
      } else {
        std::this_thread::sleep_for(kRetrySlice);
      }
    }
    if (is_cancelled(ctx_.cancel)) return Err{ScanError{Cancelled{}}};
    return {};
  }

  Result<void, ScanError> archive_rule(const WalkFrame& frame, const std::string& path,
                                       std::vector<WalkFrame>& stack) {
    ++summary_.archives;  // counted in every outcome but cancellation
    std::string_view name = path_file_name(path);
    if (name.empty() || name == "..") return {};
    auto extension = file_name_extension(name);
    if (!extension || !ascii_iequals(*extension, "zip")) return {};
    auto parent = path_parent(path);
    if (!parent) return {};
    std::string target = path_join(*parent, file_name_stem(name));
    if (is_folder_no_follow(target)) return {};
    if (is_path_excluded(rules_, path, false)) return {};
    if (inside_excluded_root(path) || inside_excluded_root(target)) return {};
    // The level the walk counted, or the one the unpacked folders around
    // the archive recorded when an earlier scan unpacked them.
    const uint8_t level = std::max(frame.level, zip_nesting_level(path));
    if (level >= kMaxZipNesting) {
      summary_.notice = zip_failure_notice(kZipUnsupported, path);
      return {};
    }
    hand_to_readers();  // the staged files are read while the archive unpacks
    std::vector<std::string> clashes, shortened;
    auto folder = unpack_zip(
        path, [this] { return is_cancelled(ctx_.cancel); }, {}, level, &clashes, &shortened);
    if (!folder.ok()) {
      if (folder.error() == ZipError::Cancelled) {
        --summary_.archives;
        return Err{ScanError{Cancelled{}}};
      }
      summary_.notice = zip_failure_notice(to_string(folder.error()), path);
      return {};
    }
    if (!shortened.empty())
      summary_.notice = zip_entry_shortened_notice(path, shortened.front(), shortened.size());
    if (!clashes.empty()) summary_.notice = zip_entry_clash_notice(path, clashes.front());
    std::string unpacked = std::move(folder).value();
    unpacked_.insert(normalize_path(unpacked));
    stack.push_back(
        WalkFrame{start_folder_walk(unpacked), unpacked, static_cast<uint8_t>(level + 1)});
    return {};
  }

  // Asks the ingest loop to commit what it holds and waits for the answer.
  Result<void, ScanError> request_commit() {
    std::promise<void> reply;
    std::future<void> answer = reply.get_future();
    TRY(send_scan_message(sender_, CommitNow{std::move(reply)}));
    while (answer.wait_for(kRetrySlice) != std::future_status::ready) {
      if (is_cancelled(ctx_.cancel)) return Err{ScanError{Cancelled{}}};
    }
    try {
      answer.get();
    } catch (const std::future_error&) {
      return Err{ScanError{WorkerStopped{}}};  // the loop dropped the request
    }
    return {};
  }

  const ScanContext& ctx_;
  ScanMessageSender& sender_;
  const WalkTuning& tuning_;
  WalkRules rules_;
  WalkSummary summary_;
  bool ignore_limit_noted_ = false;  // an ignore file past its limits is noted once a walk
  std::set<std::string> unpacked_;
  std::deque<SampleDigest> recent_;
  CommitRequest commit_request_;

  // The first fingerprints of one reader task's files, in the walk's
  // order; taken from the future when its first file is finished.
  using GroupResults = std::vector<Result<FingerprintedFile, ScanError>>;
  struct ReadGroup {
    std::future<GroupResults> results;
    std::optional<GroupResults> taken;
  };
  struct PendingRead {
    std::string path;
    MediaKind kind;
    std::shared_ptr<ReadGroup> group;
    size_t index = 0;  // the file's place in its group
  };
  // Files handed to the readers, oldest first; at most window_ of them, so
  // that memory stays bounded however fast the walk runs ahead.
  std::deque<PendingRead> reads_;
  // Files found but not yet handed to the readers (fewer than batch_),
  // which come after every one in reads_.
  struct Staged {
    std::string path;
    MediaKind kind;
  };
  std::vector<Staged> staged_;
  // Last: its threads end before the rest goes.
  ReaderPool pool_{ctx_.options.reader_threads > 0
                       ? std::min<size_t>(ctx_.options.reader_threads, 64)
                       : reader_threads()};
  // A batch is one task a reader thread; the window holds four batches.
  static constexpr size_t kFilesPerTask = 8;
  const size_t batch_ = kFilesPerTask * pool_.size();
  const size_t window_ = 4 * batch_;
};

}  // namespace

Result<void, ScanError> walk_and_fingerprint(const ScanContext& ctx, ScanMessageSender& sender,
                                             const WalkTuning& tuning) {
  Walker walker(ctx, sender, tuning);
  return walker.run();
}

}  // namespace corvale::scan
