// Reading one work's files on disk for the analysis: the folders that hold
// the work, the stems of its file names, up to six readme-like texts found
// in and below its folders and directly in the folders above them that its
// title climbs through, and the artist tags of up to two audio files;
// AppleDouble companions ("._01.mp3") are no evidence.
//
//   auto gathered = co_await analyze::gather_work(storage, work_id);  // the catalogue's part
//   Result<WorkReading, StorageError> reading = read_work_files((*gathered)->inputs);  // blocking
//
// The library's folders and files are outside input, and so are the stored
// paths of the catalogue:
//  - a root path or relative path blob that does not decode, a relative
//    path that is empty, starts at the file system's root or holds an empty,
//    "." or ".." component, and a path holding a NUL byte fail the whole
//    reading before any file is touched;
//  - folders are listed through descriptors opened with O_DIRECTORY and
//    O_NOFOLLOW, entry types are read without following links, and an entry
//    that is a symbolic link is never walked or read;
//  - text files are opened with O_NOFOLLOW and O_NONBLOCK and read only when
//    regular, so a FIFO or device never blocks the thread;
//  - every limit below bounds the disk work of one work whatever the library
//    holds.
// Failures of single folders and files are passed over without a message.
// Blocking; safe on any thread; keeps no state between calls.
#pragma once  // Map: docs/architecture.md#organize

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "organize/analyze/gather.h"
#include "organize/tags/audio_tags.h"
#include "storage/storage_error.h"

namespace corvale::organize::analyze {

inline constexpr size_t kMaxWalkedWorkFolders = 8;
inline constexpr size_t kMaxListedFolders = 48;       // a walk
inline constexpr size_t kMaxFolderEntries = 500;      // looked at a folder
inline constexpr int kMaxWalkDepth = 3;               // levels below the work folder
inline constexpr size_t kMaxExaminedTextFiles = 24;
inline constexpr uint64_t kMaxTextFileBytes = 262144;
inline constexpr size_t kMaxTexts = 6;
inline constexpr size_t kMaxTaggedAudioFiles = 2;

// The text after "invalid scan configuration: " of a stored relative path
// that could name a file outside its root.
inline constexpr std::string_view kUnsafeStoredPath = "relative path BLOB leaves its root";

// One text file read for the work.
struct WorkText {
  std::string file_name;  // lossy UTF-8
  std::string text;       // decoded; plain text for an HTML file
  friend bool operator==(const WorkText&, const WorkText&) = default;
};

struct WorkReading {
  std::string title;
  // Names of the folders inside a work folder, in the order found.
  std::vector<std::string> work_folder_names;
  // Names of the other folders above the work's files, in the order found.
  std::vector<std::string> outer_folder_names;
  // One a primary file (none for an image whose role is not "track"), in
  // input order: the file name without its last extension.
  std::vector<std::string> file_stems;
  std::vector<WorkText> texts;  // at most kMaxTexts, in reading order
  std::vector<std::string> ocr_texts;
  std::vector<ArtistTagRecord> artist_tags;
  // Empty here; the analysis run fills it from read_known_circles.
  std::vector<std::string> known_circles;
  int64_t work_id = 0;
  // "name:size:file time" of each text file read and kept (duplicates are
  // not kept; a text that does not decode is).
  std::vector<std::string> signature_lines;

  friend bool operator==(const WorkReading&, const WorkReading&) = default;
};

// A text file found by collect_text_files.
struct TextFileCandidate {
  std::string file_name;  // lossy UTF-8
  int depth = 0;          // 0 for the walked folder itself
  int rank = 1;           // text_file_rank
  std::string path;       // native
  friend bool operator==(const TextFileCandidate&, const TextFileCandidate&) = default;
};

// The work's product codes as the folder rules compare them: trimmed of
// White_Space, empty ones dropped, ASCII letters lower-cased.
std::vector<std::string> folder_codes(const std::vector<std::string>& product_codes);

// The whole reading, in input order of the files. Fails only with the
// UndecodableValue (Path) of a stored path: "invalid scan configuration:
// invalid UTF-16 path BLOB" or "invalid scan configuration: " followed by
// kUnsafeStoredPath.
Result<WorkReading, storage::StorageError> read_work_files(const AnalysisInputs& inputs);

// The reading of a work that a standing folder layout moved, so that its
// evidence is what its files said before the layout: `before` is the
// reading at the paths the files had before (catalog/layout_origins.h),
// `now` the reading where they are. The names (work folders, outer folders,
// file stems) are `before`'s; the texts are `before`'s (those left where
// the work was) followed by those of `now` that `before` lacks (those that
// moved with it), at most kMaxTexts, and the signature lines likewise; the
// artist tags are read from the files where they are, `now`'s (`before`'s
// when `now` has none).
WorkReading merged_moved_reading(WorkReading before, const WorkReading& now);

// The folder of the work that holds the file at `relative_path` ('/'
// separated, below its root), given folder_codes: the nearest ancestor
// whose name (NFKC, ASCII lower case) holds a code not followed by an ASCII
// digit; without codes or such a folder, the parent climbed out of at most
// two generic folders (catalog::climb_generic_folders). Possibly empty.
std::string find_work_folder(std::string_view relative_path, const std::vector<std::string>& codes);

// The folders above `work_folder` ('/' separated, below its root) that the
// work's title climbs through, nearest first: while the folder's name is a
// container, image or disc folder (catalog::is_untitled_folder_name,
// catalog::disc_folder_number), its parent, never the root itself.
// "作品/本編音声/SE有り" gives "作品/本編音声" and "作品".
std::vector<std::string> title_folders_above(std::string_view work_folder);

// Whether a file of this name is an AppleDouble companion ("._01.mp3"),
// which holds a Mac's file attributes rather than the file's content.
bool is_apple_double_name(std::string_view name);

// A breadth-first walk of `folder` appending its text files to `out`: at
// most kMaxListedFolders folders listed, kMaxFolderEntries entries looked at
// a folder, subfolders entered below depth `max_depth` only; links are
// skipped, and so are subfolders whose name (NFKC, lower case) begins with
// ".", is "__macosx" or "ly", names scripts, lyrics or subtitles, or holds
// a product code other than the work's (any code when the work has none).
void collect_text_files(const std::string& folder, const std::vector<std::string>& codes,
                        std::vector<TextFileCandidate>& out, int max_depth = kMaxWalkDepth);

// A name ending in .txt, .md, .nfo, .html or .htm (any case), without
// "license" or "ライセンス", not ending in .srt.txt, not an announcement, not
// an AppleDouble companion.
bool is_text_file_name(std::string_view name);
// 0 for a readme-like name, 1 for any other text file, nullopt for a name
// that is no text file or names a script, lyrics or subtitles.
std::optional<int> text_file_rank(std::string_view name);

// By the path's extension, ASCII lower-cased: mp3 0; flac, opus, ogg, oga
// 1; wav, wave 2; anything else (or none) 3.
int audio_extension_rank(std::string_view path);

// The last-write time of a signature line: 100-nanosecond intervals since
// 1601-01-01 UTC.
int64_t file_time_count(const struct timespec& mtime);

}  // namespace corvale::organize::analyze
