// ZIP unpacking beside the archive.
//
//   auto folder = unpack_zip("/lib/RJ01.zip", [] { return false; });
//   // "/lib/RJ01", staged in "/lib/.RJ01.unpacking"; or a ZipError
//
// The archive is extracted into the staging folder ("." + stem + ".unpacking",
// the stem shown with U+FFFD for bytes that are not UTF-8; see zip_folders
// for stems too long for that), which takes the target's name (the
// archive's path without its extension) only when every entry has been
// written, so a folder of the target's name is always complete and is
// returned at once, without reading the archive, on later calls. The archive
// itself is never changed.
//
// Nesting: every unpacked folder holds a marker file (kUnpackedMarker) with
// its nesting level as decimal text: one more than the level of the archive
// it came from. An archive's level is the highest level recorded by the
// markers of the folders that hold it, so a limit on nesting holds across
// scans and restarts. Archive entries under the marker's name are left out,
// so an archive cannot lower the level it is given.
//
// Failures (ZipError; to_string gives the code): ZIP_UNREADABLE, ZIP_UNSUPPORTED (an encrypted entry, or
// a method other than stored and deflated), ZIP_TOO_LARGE (more than 200000
// entries, or more than 64 GiB written), ZIP_TARGET_EXISTS (something that is
// not a plain folder, a link included, has the target's name),
// ZIP_WRITE_FAILED (a folder or file cannot be created, the rename fails, the
// lock cannot be taken, or the free space would fall under the margin),
// CANCELLED (the cancellation check fired before an entry or while waiting
// for the lock).
//
// Entry names are decoded (UTF-8; after a byte-order mark UTF-8, UTF-16LE or
// UTF-16BE; else Shift_JIS/CP932; on a malformed sequence the reader's own
// reading: UTF-8 with the UTF-8 flag, else code page 437), split at '/' and
// '\', and cleaned: empty and "." parts are dropped, a name with a ".." part
// or a ':' anywhere is left out, an absolute name becomes relative. Parts
// desktop.ini, .DS_Store, Thumbs.db, __MACOSX and the marker's name leave the
// entry out. Every write goes through descriptors opened under the staging
// folder with O_NOFOLLOW, so nothing is ever written outside it; link entries
// are written as plain files holding the link text, and no mode bits are
// taken from the archive.
//
// Long names: a part of an entry's path longer than the file system takes
// (kMaxFileNameBytes) is written under a shortened name (fit_file_name:
// cut at a character boundary, the extension kept, a mark of the whole
// name so that names of one folder stay apart); the file entries written so
// are handed back, as their cleaned paths, in directory order, and the scan
// names the first and their number in its notice
// (zip_entry_shortened_notice).
//
// Clashing entries: an entry whose path needs a folder where an earlier
// entry wrote a file (the file "a", then "a/x"), or a file or folder where
// an earlier entry made a folder or wrote a file ("a/x", then the file "a";
// the file "a", then the folder "a/"), or a file of a path an earlier entry
// wrote ("x/a.txt", then "x\\a.txt"), is skipped and the rest unpacked; the
// skipped entries' cleaned paths are handed back in directory order. The
// scan names the first in its notice (zip_entry_clash_notice).
//
// Runs on the calling thread. Two unpackings of one archive (a scan's walk
// and an import, say) are kept apart by an flock on a lock file beside the
// staging folder: the second waits, checking its cancellation about every
// 50 ms, then finds the target folder and returns it. The lock file is
// removed by its holder when done.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_name_fit.h"
#include "base/result.h"

namespace corvale::scan {

inline constexpr std::string_view kZipUnreadable = "ZIP_UNREADABLE";
inline constexpr std::string_view kZipUnsupported = "ZIP_UNSUPPORTED";
inline constexpr std::string_view kZipTooLarge = "ZIP_TOO_LARGE";
inline constexpr std::string_view kZipTargetExists = "ZIP_TARGET_EXISTS";
inline constexpr std::string_view kZipWriteFailed = "ZIP_WRITE_FAILED";
inline constexpr std::string_view kZipCancelled = "CANCELLED";
// Why unpacking failed, case by case the codes above.
enum class ZipError : uint8_t { Unreadable, Unsupported, TooLarge, TargetExists, WriteFailed, Cancelled };
// The failure's code: kZipUnreadable, ..., kZipCancelled.
std::string_view to_string(ZipError error);

// The code of the scan's notice for skipped clashing entries.
inline constexpr std::string_view kZipEntryClash = "zip_entry_clash";

// The code of the scan's notice for entries written under shortened names.
inline constexpr std::string_view kZipEntryShortened = "zip_entry_shortened";

// The marker file of an unpacked folder; it holds the folder's nesting level.
inline constexpr std::string_view kUnpackedMarker = ".qyunpacked";
// The staging and lock names and the entries' names take at most
// kMaxFileNameBytes (base/file_name_fit.h) bytes.

struct ZipLimits {
  uint64_t max_entries = 200000;
  uint64_t max_total_bytes = 68719476736ULL;  // 64 GiB written per archive
  // Unpacking stops with ZIP_WRITE_FAILED rather than let the free space of
  // the target's file system fall below this margin.
  uint64_t min_free_bytes = 256ULL << 20;
};

// Answers true when the work must stop; asked before each entry.
using CancelCheck = std::function<bool()>;

// The unpacked folder of `archive`, or why not. After a failure no
// target folder exists and the staging folder is gone (except when the final
// rename fails: the next call removes it). The unpacked folder's marker
// records `archive_level` + 1; without `archive_level`, the archive's level
// is read from the markers above it (zip_nesting_level). `clashes`, when
// given, receives the clashing entries skipped by this call's unpacking
// (none when the folder was there already); `shortened`, likewise, the
// file entries written under shortened names.
Result<std::string, ZipError> unpack_zip(std::string_view archive, const CancelCheck& cancel,
                                         const ZipLimits& limits = {},
                                         std::optional<uint8_t> archive_level = std::nullopt,
                                         std::vector<std::string>* clashes = nullptr,
                                         std::vector<std::string>* shortened = nullptr);

// The notice of a clashing entry skipped while unpacking `archive`:
//   zip_entry_clash {"archive":"<the archive's path as display text>","entry":"a/x"}
std::string zip_entry_clash_notice(std::string_view archive, std::string_view entry);

// The notice of `count` entries written under shortened names while
// unpacking `archive`, naming the first by its path in the archive:
//   zip_entry_shortened {"archive":"<display text>","entry":"a/<long name>","count":"2"}
std::string zip_entry_shortened_notice(std::string_view archive, std::string_view entry,
                                       size_t count);

// The notice of an archive the scan could not unpack, naming it:
//   ZIP_UNSUPPORTED {"archive":"<the archive's path as display text>"}
// `code` is the failure's code (to_string of its ZipError).
std::string zip_failure_notice(std::string_view code, std::string_view archive);

// The nesting level of an archive: the highest level that the markers of
// its folder and of every folder above it record; 0 when none does. A
// marker that cannot be read as a level counts as 1.
uint8_t zip_nesting_level(std::string_view archive);

// Extracts every entry of `archive` into `staging` (created here); writes
// nothing outside it. Clashing entries are skipped and, when `clashes` is
// given, appended to it; file entries written under shortened names are
// appended to `shortened` when given.
Result<void, ZipError> extract_zip_entries(std::string_view archive, std::string_view staging,
                                           const CancelCheck& cancel,
                                           const ZipLimits& limits = {},
                                           std::vector<std::string>* clashes = nullptr,
                                           std::vector<std::string>* shortened = nullptr);

// The cleaned relative path (parts joined by '/') of an entry from its raw
// name bytes and the reader's decoding; none when it must be left out.
std::optional<std::string> zip_entry_path(std::string_view raw_name, std::string_view reader_name);

// The target folder, staging folder and lock file of an archive; none when
// it has no parent folder or no file stem, or when the stem is "." or ".."
// (which would name the archive's own folder or its parent).
//
// The staging name is "." + S + ".unpacking" and the lock name "." + S +
// ".unpacking.lock", S being the stem with U+FFFD for bytes that are not
// UTF-8. When the lock name would pass kMaxFileNameBytes, S becomes the
// longest start of that text (whole characters) that fits with "~", 16 hex
// digits of the XXH3-64 of the stem's bytes, and the suffix. `staging_forms`
// holds both staging names (long and short), for clearing leftovers.
struct ZipFolders {
  std::string target;
  std::string staging;
  std::string lock;
  std::vector<std::string> staging_forms;
};
std::optional<ZipFolders> zip_folders(std::string_view archive);

}  // namespace corvale::scan
