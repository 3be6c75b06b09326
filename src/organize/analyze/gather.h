// The catalogue reads that start the analysis of one work: what the
// catalogue already knows about the work (its title, present primary files,
// cover OCR texts and product codes), and the catalogue's circle names that
// match the artists of the work's audio tags. Both run as one task of the
// catalogue's blocking pool on one read lease labelled
// "corvale::organize::analyze::gather"; a failing lease, statement or column
// fails the whole read, never a partial answer. Nothing is written.
//
//   auto read = analyze::gather_work(storage, work_id);
//   auto gathered = co_await std::move(read);   // nullopt: no such work
//   auto circles = co_await analyze::read_known_circles(storage, std::move(keys));
#pragma once  // Map: docs/architecture.md#organize

#include <asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/result.h"
#include "catalog/layout_origins.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

namespace corvale::organize::analyze {

inline constexpr size_t kMaxPrimaryFiles = 2000;
inline constexpr size_t kMaxCoverOcrTexts = 200;

// One present primary file of the work. Both paths are the stored path
// blobs (scan/path_blob.h), undecoded.
struct PrimaryFile {
  std::string root_path;      // library_root.native_path
  std::string relative_path;  // file_entry.relative_path
  std::string role;           // media_item.role: main, cover, track, page or bonus
  std::string kind;           // media_item.kind: image, video or audio

  friend bool operator==(const PrimaryFile&, const PrimaryFile&) = default;
};

struct AnalysisInputs {
  std::string title;
  // At most kMaxPrimaryFiles, in the byte order of the stored relative path
  // blobs (UTF-16LE bytes compared one by one, a prefix first: not the order
  // of the code units).
  std::vector<PrimaryFile> primary_files;
  // At most kMaxCoverOcrTexts OCR span texts of the work's cover images, by
  // run and ordinal: spans of kind ocr of the active run made for the file
  // entry's current revision, whatever the entry's state.
  std::vector<std::string> cover_ocr_texts;
  // The work's product codes and its rj_code, each once, in no defined order.
  std::vector<std::string> product_codes;
  int64_t work_id = 0;

  friend bool operator==(const AnalysisInputs&, const AnalysisInputs&) = default;
};

// The work's inputs and, on the same lease, the moves of the work's files by
// folder layouts that still stand (catalog/layout_origins.h), newest first;
// nullopt when the work has no row (then nothing else is read). The reads run
// one after another in autocommit mode, not in one transaction.
struct GatheredWork {
  AnalysisInputs inputs;
  catalog::StandingMoves moves;
};
asio::awaitable<Result<std::optional<GatheredWork>, storage::StorageError>> gather_work(
    storage::Storage storage, int64_t work_id);

// The names of every organization (any kind) and of every circle evidence
// value that is not rejected (any work, any source), each once, in the order
// the catalogue returns them, kept when fold_name_key of the whole name is
// one of `artist_keys`. The catalogue is read even for an empty key set.
asio::awaitable<Result<std::vector<std::string>, storage::StorageError>> read_known_circles(
    storage::Storage storage, std::set<std::string> artist_keys);

}  // namespace corvale::organize::analyze
