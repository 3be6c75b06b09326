// The temporary file a conversion writes into: "pending-" + six random
// letters or digits + ".mp4" in the conversion folder, created with
// O_CREAT | O_EXCL | O_NOFOLLOW, so an existing file or a planted link is
// never opened. The object owns the file: it is deleted when the object
// goes (also when the command that made it is abandoned) unless it was
// moved into place first.
//
//   auto pending = TRY(create_pending_output(folder));
//   ... ffmpeg writes pending.path() ...
//   TRY(pending.move_to(out));   // rename, replacing `out`; nothing left to delete
#pragma once  // Map: docs/architecture.md#commands

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "commands/playback/playback_errors.h"

namespace corvale::commands::playback {

inline constexpr std::string_view kPendingPrefix = "pending-";
inline constexpr std::string_view kPendingSuffix = ".mp4";

class PendingOutput {
 public:
  PendingOutput() = default;
  explicit PendingOutput(std::filesystem::path path) : path_(std::move(path)) {}
  PendingOutput(PendingOutput&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  PendingOutput& operator=(PendingOutput&& other) noexcept;
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;
  ~PendingOutput() { discard(); }

  // Empty once moved into place or discarded.
  const std::filesystem::path& path() const { return path_; }

  // Renames the file onto `target`, replacing a file of that name. On
  // failure the I/O error's text; the file stays owned (and is deleted).
  Result<void, PlaybackError> move_to(const std::filesystem::path& target);
  // Deletes the file now.
  void discard() noexcept;

 private:
  std::filesystem::path path_;
};

// A new empty file in `folder` (mode 0600). The I/O error's text when none
// can be made (a name that exists is drawn again, up to 100 times).
Result<PendingOutput, PlaybackError> create_pending_output(const std::filesystem::path& folder);

}  // namespace corvale::commands::playback
