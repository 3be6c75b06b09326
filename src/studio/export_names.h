// The names of exported files and how a file is written under the first
// free one, never opening, truncating or replacing an existing file.
//
//   std::string name = track_file_stem(0, "Track A") + ".ja.srt";   // 01_Track A.ja.srt
//   auto written = unique_export_path(folder + "/" + name, text);  // ".../01_Track A.ja.2.srt"
//
// Candidates are the path itself, then the stem with ".2", ".3", ... before
// the extension, at most kExportNameAttempts in all. The bytes go to a part
// file in the path's folder (part_file.h), are flushed to the disk, and the
// finished file is moved onto the first free name with a rename that never
// replaces (a link at a name, even a dangling one, counts as taken); a
// write or flush failure deletes it, so no short file ever has a final
// name.
// Failures are the catalogue's I/O error ("filesystem: ..."); running out
// of names is the I/O error "EXPORT_NAME_LIMIT".
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "storage/storage_error.h"

namespace corvale::studio {

inline constexpr int kExportNameAttempts = 10'000;
inline constexpr std::string_view kExportNameLimit = "EXPORT_NAME_LIMIT";

// The position plus one, zero-padded to two digits, "_", and the title made
// safe as a file name ("transcript" when nothing of it is left): 01_Track A.
// Here and in tsv_export_name the safe title is cut to 200 bytes (at a
// character boundary), so that a long title in a script of 3-byte
// characters still makes a name within the file system's 255 bytes.
std::string track_file_stem(size_t position, std::string_view title);

// The title made safe as a file name with the language before ".tsv":
// "My Work.flac" and "en" give "My Work.en.tsv".
std::string tsv_export_name(std::string_view work_title, std::string_view language);

// The name of a subtitle pack: the work's code (else its title) made safe
// as a file name, then "_", the language and "_subtitles.zip":
// "RJ01234567" and "en" give "RJ01234567_en_subtitles.zip".
std::string pack_file_name(std::string_view code_or_title, std::string_view language);

// Attempt 0 is the path; attempt k is the stem, "." k + 1, then "." and the
// extension when the name has one (split at the last dot; a name whose only
// dot is its first character has none): a.ja.srt, a.ja.2.srt, a.ja.3.srt.
std::string numbered_path(std::string_view path, int attempt);

// Writes the bytes of a new file and flushes them; each call answers 0 or
// the errno of its failure. Tests swap in failing ones.
struct FileWriter {
  std::function<int(int fd, std::string_view bytes)> write;
  std::function<int(int fd)> flush;
};
// Writes all the bytes, resuming after short writes and interruptions.
int write_all_to_fd(int fd, std::string_view bytes);
// write_all_to_fd and fsync.
FileWriter disk_writer();

// Moves `from` to `to` unless anything is at `to`: 0 or an errno (EEXIST
// when taken). Where the file system has no no-replace rename, a hard link
// and the removal of `from` do the same.
int rename_no_replace(const std::string& from, const std::string& to);

// The path written. Errors name the wanted path.
Result<std::string, storage::StorageError> unique_export_path(
    std::string_view path, std::string_view bytes, const FileWriter& writer = disk_writer());

// Moves the finished file `temporary` to the first free name of `wanted`;
// the final path. The temporary file is removed on every failure.
Result<std::string, storage::StorageError> persist_unique_path(std::string_view temporary,
                                                               std::string_view wanted);

}  // namespace corvale::studio
