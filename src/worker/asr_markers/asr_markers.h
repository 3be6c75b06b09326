// The speech-recognition device markers: two empty files in the per-user
// temporary folder (base/user_temp_dir.h, mode 0700) whose existence alone
// counts.
//
//   "com.quillory.organizer.asr-on-cpu"     the last configured speech worker
//       runs on the processor; the media supervisor then starts the next
//       worker at below-normal priority;
//   "com.quillory.organizer.asr-gpu-trial"  a GPU attempt is in progress; a
//       worker that died inside one leaves it behind, and the next worker's
//       set-up goes straight to the processor.
//
// Every call is silent: a folder that cannot be made or is not a private
// folder of this user, or a file that cannot be created or removed, makes
// the call do nothing (and asr_on_cpu answer false). Files are created with
// O_NOFOLLOW beneath a descriptor of the checked folder and removed with
// unlinkat, so a link planted at a marker's name is never followed; a
// marker counts only as a regular file.
//
// The processor marker has a per-process cached flag (0 unset, 1 recorded
// off the processor, 2 recorded on it), swapped atomically: once this
// process has recorded an answer, asr_on_cpu gives that answer without
// looking at the file, and set_asr_on_cpu with the recorded value touches
// nothing.
//
//   if (asr_on_cpu()) spawn.below_normal = true;
//   set_asr_on_cpu(!on_gpu);
#pragma once  // Map: docs/architecture.md#worker

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace corvale::worker {

inline constexpr std::string_view kAsrOnCpuMarkerName = "com.quillory.organizer.asr-on-cpu";
inline constexpr std::string_view kAsrGpuTrialMarkerName = "com.quillory.organizer.asr-gpu-trial";

// The marker folder, made and checked on each call; none when unusable.
std::optional<std::string> asr_marker_folder();

// Creates an empty marker file at `path` (folder + "/" + name) unless one
// exists; removes it. Both silent, both refuse to follow links.
void create_marker_file(const std::string& path);
void remove_marker_file(const std::string& path);
// Whether `path` is a regular file (lstat: a link does not count).
bool marker_file_exists(const std::string& path);

// The markers of one process; tests make their own to stand for a fresh
// process or another folder.
class AsrMarkers {
 public:
  using Folder = std::function<std::optional<std::string>()>;
  explicit AsrMarkers(Folder folder = asr_marker_folder) : folder_(std::move(folder)) {}
  AsrMarkers(const AsrMarkers&) = delete;
  AsrMarkers& operator=(const AsrMarkers&) = delete;

  // The full paths; none when the folder is unusable.
  std::optional<std::string> gpu_trial_marker() const;
  std::optional<std::string> on_cpu_marker() const;

  bool asr_on_cpu() const;
  void set_asr_on_cpu(bool on_cpu);

 private:
  Folder folder_;
  std::atomic<uint8_t> cached_{0};
};

// The process-wide markers.
AsrMarkers& process_asr_markers();
std::optional<std::string> asr_gpu_trial_marker();
bool asr_on_cpu();
void set_asr_on_cpu(bool on_cpu);

}  // namespace corvale::worker
