// ZIP unpacking beside the archive.
//
//   auto folder = unpack_zip("/lib/RJ01.zip", [] { return false; });
//   // "/lib/RJ01", staged in "/lib/.RJ01.unpacking"; or an error code
//
// The archive is extracted into the staging folder ("." + stem + ".unpacking",
// the stem shown with U+FFFD for bytes that are not UTF-8), which takes the
// target's name (the archive's path without its extension) only when every
// entry has been written, so a folder of the target's name is always complete
// and is returned at once, without reading the archive, on later calls. The
// archive itself is never changed.
//
// Codes (plain text): ZIP_UNREADABLE, ZIP_UNSUPPORTED (an encrypted entry, or
// a method other than stored and deflated), ZIP_TOO_LARGE (more than 200000
// entries, or more than 64 GiB written), ZIP_TARGET_EXISTS (something that is
// not a plain folder, a link included, has the target's name),
// ZIP_WRITE_FAILED (a folder or file cannot be created, the rename fails, or
// the free space would fall under the margin), CANCELLED (the cancellation
// check fired before an entry).
//
// Entry names are decoded (UTF-8; after a byte-order mark UTF-8, UTF-16LE or
// UTF-16BE; else Shift_JIS/CP932; on a malformed sequence the reader's own
// reading: UTF-8 with the UTF-8 flag, else code page 437), split at '/' and
// '\', and cleaned: empty and "." parts are dropped, a name with a ".." part
// or a ':' anywhere is left out, an absolute name becomes relative. Parts
// desktop.ini, .DS_Store, Thumbs.db and __MACOSX leave the entry out. Every
// write goes through descriptors opened under the staging folder with
// O_NOFOLLOW, so nothing is ever written outside it; link entries are written
// as plain files holding the link text, and no mode bits are taken from the
// archive.
//
// Runs on the calling thread; two unpackings of one archive at the same time
// are the caller's to avoid (they would share the staging folder).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace corvale::scan {

inline constexpr std::string_view kZipUnreadable = "ZIP_UNREADABLE";
inline constexpr std::string_view kZipUnsupported = "ZIP_UNSUPPORTED";
inline constexpr std::string_view kZipTooLarge = "ZIP_TOO_LARGE";
inline constexpr std::string_view kZipTargetExists = "ZIP_TARGET_EXISTS";
inline constexpr std::string_view kZipWriteFailed = "ZIP_WRITE_FAILED";
inline constexpr std::string_view kZipCancelled = "CANCELLED";

struct ZipLimits {
  uint64_t max_entries = 200000;
  uint64_t max_total_bytes = 68719476736ULL;  // 64 GiB written per archive
  // Unpacking stops with ZIP_WRITE_FAILED rather than let the free space of
  // the target's file system fall below this margin.
  uint64_t min_free_bytes = 256ULL << 20;
};

// Answers true when the work must stop; asked before each entry.
using CancelCheck = std::function<bool()>;

// The unpacked folder of `archive`, or an error code. After a failure no
// target folder exists and the staging folder is gone (except when the final
// rename fails: the next call removes it).
Result<std::string, std::string> unpack_zip(std::string_view archive, const CancelCheck& cancel,
                                            const ZipLimits& limits = {});

// Extracts every entry of `archive` into `staging` (created here); writes
// nothing outside it.
Result<void, std::string> extract_zip_entries(std::string_view archive, std::string_view staging,
                                              const CancelCheck& cancel,
                                              const ZipLimits& limits = {});

// The cleaned relative path (parts joined by '/') of an entry from its raw
// name bytes and the reader's decoding; none when it must be left out.
std::optional<std::string> zip_entry_path(std::string_view raw_name, std::string_view reader_name);

// The staging and target folders of an archive; none when it has no parent
// folder or no file stem, or when the stem is "." or ".." (which would name
// the archive's own folder or its parent).
struct ZipFolders {
  std::string target;
  std::string staging;
};
std::optional<ZipFolders> zip_folders(std::string_view archive);

}  // namespace corvale::scan
