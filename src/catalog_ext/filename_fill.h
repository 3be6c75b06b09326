// Filling media items from their file names: the scan of the primary files'
// display names against one compiled filename pattern (catalog/
// filename_pattern.h), and the write of what the names gave.
//
//   auto pattern = compile_filename_pattern("{performer} - {title}{ext}", options);
//   FilenameScan scan{.pattern = *pattern, .options = options, .root_id = 3,
//                     .apply = FilenameApplyFlags{}};
//   auto totals = co_await run_filename_scan(storage, clock, std::move(scan));
//
// The scan reads the media items whose primary file is present in pages of
// at most 256 by ascending id (tasks::media_paths, each page on its own read
// lease) until a page comes back empty, and matches each display name. When
// `apply` is set, each page that has matches is written by
// apply_parsed_filenames as one write transaction of 50 ms, committed
// before the next page is read. A failure ends the scan with its error;
// pages written before it stay written. A scan holds nothing between
// pages, so two scans may run at once; their writes queue at the writer.
#pragma once

#include <asio/awaitable.hpp>
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "catalog/filename_pattern.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

namespace corvale::catalog_ext {

inline constexpr uint32_t kFilenamePageRows = 256;
// The most matched rows a scan hands back; later matches are only counted.
inline constexpr size_t kMaxFilenameRows = 500;

// One matched file: its media item, the display name that was matched and
// the fields read from it.
struct FilenameParseRow {
  int64_t media_id = 0;
  std::string file_name;
  catalog::ParsedFilename fields;
  friend bool operator==(const FilenameParseRow&, const FilenameParseRow&) = default;
};

// Which of the read fields the apply writes.
struct FilenameApplyFlags {
  bool title = true;
  bool date = true;
  bool rating = true;
  bool performers = true;
  bool studio = true;
  bool tags = true;
};

struct FilenameApplyCounts {
  uint64_t rows = 0;  // rows handled: every row of the page
  // A manual tag was set (and maybe a tag row inserted): once the
  // transaction has committed the caller raises the tag generation.
  bool tags_changed = false;
};

// The catalogue's 0-100 rating of a digit read from a name: min(digit, 5) x 20.
int64_t stored_rating(uint8_t digit);

// Whether the catalogue accepts the text as a release date: "YYYY-MM-DD"
// of ASCII digits. Month and day are not range-checked (neither does the
// catalogue). A name's date fields match any Unicode decimal digit, so a
// parsed date may fail this ("２０２４-０１-０２").
bool is_catalogue_date(std::string_view text);

// In the caller's write transaction, every row in order, each step only
// when its flag is on and the row has the value:
//   title      trimmed of White_Space; not written when empty; the
//              normalized title is SQLite lower() of it;
//   date       written unchanged when is_catalogue_date, else left out
//              (the row is still written);
//   rating     stored_rating of the digit;
//   performers each name not empty after trimming credited through
//              ensure_person (an existing credit stays, no second one);
//   studio     not empty after trimming: ensure_studio's organization;
//   tags       each name not empty after trimming: ensure_user_tag's tag
//              set accepted with `now_ms`, also when it was rejected;
// and always the item's revision raised by one and updated_ms = now_ms.
// Nothing is removed or cleared. An item that no longer exists changes no
// row; a credit or tag for it fails on the catalogue's foreign keys. Any
// failing statement ends the apply with its error (the caller's
// transaction rolls back).
Result<FilenameApplyCounts, storage::StorageError> apply_parsed_filenames(
    sqlite3* db, std::span<const FilenameParseRow> rows, const FilenameApplyFlags& flags,
    int64_t now_ms);

// What one scan covers and does. `media_ids` and `root_id` both narrow when
// given; an empty id list selects nothing, more than 10,000 ids or one
// below 1 fails the first page read with INVALID_IDS.
struct FilenameScan {
  catalog::FilenamePattern pattern;  // from compile_filename_pattern (never the empty one)
  catalog::FilenameParseOptions options;
  std::optional<std::vector<int64_t>> media_ids = std::nullopt;
  std::optional<int64_t> root_id = std::nullopt;
  std::optional<FilenameApplyFlags> apply = std::nullopt;  // none: read only
};

struct FilenameScanTotals {
  uint64_t scanned = 0;                // media items whose name was tried
  uint64_t matched = 0;                // of those, the ones that matched
  uint64_t applied = 0;                // rows the applies wrote
  std::vector<FilenameParseRow> rows;  // the first kMaxFilenameRows matches, by id
};

// The page sizes read, in order (the last one 0), for tests.
struct FilenameScanTrace {
  std::vector<size_t> pages;
};

// The scan. Each apply's time stamp is read from `clock` once, on the
// writer; after a page whose apply created a tag, the tag generation is
// raised.
asio::awaitable<Result<FilenameScanTotals, storage::StorageError>> run_filename_scan(
    storage::Storage storage, std::shared_ptr<const Clock> clock, FilenameScan scan,
    FilenameScanTrace* trace = nullptr);

}  // namespace corvale::catalog_ext
