// The temporary file every studio output is written through: a
// ".quillory-subtitle-XXXXXX.part" in the output's own folder, written,
// flushed to the disk, then moved onto its final name with a rename that
// never replaces. A process killed while writing leaves at most such a
// part file, never a short file under a final name; the next run of the
// step removes the part files it finds in that folder.
//
//   remove_stale_part_files(folder);
//   PartFile part = TRY(PartFile::create(folder));
//   if (int e = part.write_and_flush(text, writer)) ... the errno
//   std::string final = TRY(part.persist_unique(folder + "/a.srt"));   // a.srt, a.2.srt, ...
//
// A part file holds an exclusive flock(2) lock from its creation until it
// is moved or removed, so that the clean-up of a concurrent run passes
// over it; a killed process's lock ends with it. Names are created
// exclusively and never follow a link.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "storage/storage_error.h"
#include "studio/export_names.h"

namespace corvale::studio {

inline constexpr std::string_view kPartPrefix = ".quillory-subtitle-";
inline constexpr std::string_view kPartSuffix = ".part";
inline constexpr int kPartNameAttempts = 65'536;

// Six characters drawn from A-Z, a-z and 0-9 by the system's random source.
std::string random_temp_letters();

// True for kPartPrefix, six ASCII letters or digits and kPartSuffix.
bool is_part_file_name(std::string_view name);

// Removes, in `folder` only, the regular files with a part-file name that
// no live writer holds. Best effort: what cannot be removed stays.
void remove_stale_part_files(const std::string& folder);

class PartFile {
 public:
  // A new, locked, empty part file in `folder`. `letters` draws the six
  // characters of a name (random_temp_letters by default); a taken name is
  // drawn again, and after kPartNameAttempts the I/O error is "too many
  // temporary files exist".
  static Result<PartFile, storage::StorageError> create(
      const std::string& folder, const std::function<std::string()>& letters = {});

  PartFile(PartFile&& other) noexcept;
  PartFile& operator=(PartFile&& other) noexcept;
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;
  // Closes the file and, unless it was moved into place, removes it.
  ~PartFile();

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

  // Writes all of `bytes`, then flushes: 0 or the errno of the failure.
  int write_and_flush(std::string_view bytes, const FileWriter& writer);

  // Moves the file to the first free name of `wanted` (persist_unique_path):
  // the final path. On failure the part file is removed.
  Result<std::string, storage::StorageError> persist_unique(std::string_view wanted);

  // Moves the file onto `wanted` unless anything is there (a link
  // included): true when moved, false when the name is taken (the part
  // file is then removed).
  Result<bool, storage::StorageError> persist_new(std::string_view wanted);

 private:
  PartFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  void release();

  int fd_ = -1;
  std::string path_;
};

}  // namespace corvale::studio
