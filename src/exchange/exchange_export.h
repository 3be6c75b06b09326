// The export of the exchange folder, in two blocking steps:
//
//   1. collect_exchange(db) reads everything to export on one read-only
//      connection, leased under kCollectLabel;
//   2. write_exchange_folder(folder, lists) writes one file a record and
//      counts them; it touches files only, never the catalogue.
//
//   auto lists = TRY(collect_exchange(lease.connection()));
//   Result<ExchangeCounts, std::string> counts = write_exchange_folder("/backup", std::move(lists));
//
// What is read (each list in SQLite's byte-wise or numeric order): people
// by name, every organization by name, tags of namespace "user" or used as
// an accepted manual tag or a marker's primary tag by display name (200,000
// each at most), and video and image items with a primary file by id
// (500,000 together at most); audio items never. Stored texts are taken as
// they are. A person's aliases_json that is not an array of strings gives no
// aliases; a stored path that does not decode gives a record without files.
// The first failing statement ends the read and is its result.
//
// Writing: performers, studios, tags, scenes, images, each record in list
// order. A sub-folder (and every missing folder above it, the chosen one
// included) is made when its first file is written, so nothing to export
// creates no folder at all. A file is named <stem>.json, or <stem>.<n>.json
// with n counting from 2 when that name is taken; scene stems end in
// ".<scene_suffix>", image stems in ".<files_digest_suffix>"
// (exchange_format.h). Each file is created exclusively (O_CREAT | O_EXCL |
// O_NOFOLLOW): an entry already there, from an earlier export, another
// program or a link, is never opened, and the next number is taken. A file
// whose write fails is removed, so a failed run leaves whole records only.
// The first failure ends the run with the system's error text alone
// ("Not a directory"), without the path; the files written before it stay.
#pragma once  // Map: docs/architecture.md#exchange

#include <sqlite3.h>

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "exchange/exchange_format.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

namespace corvale::exchange {

// The label of the collect's read lease.
inline constexpr char kCollectLabel[] = "catalog_ext::exchange::collect";

// The limits of one export.
inline constexpr int64_t kNamedRowLimit = 200000;  // people, studios, tags each
inline constexpr int64_t kMediaRowLimit = 500000;  // scenes and images together

Result<ExchangeFolder, storage::StorageError> collect_exchange(sqlite3* db);

// The first column of every row, as text, of `sql` with ?1 = id.
Result<std::vector<std::string>, storage::StorageError> collect_texts_for_id(sqlite3* db,
                                                                             std::string_view sql,
                                                                             int64_t id);

// How a record's bytes reach its open file: 0, or the errno of the failed
// write. The default is write_all; tests put in one that fails.
using WriteBytes = std::function<int(int fd, std::string_view bytes)>;

// Where the files of one sub-folder go: the folder, and the numbers the run
// has taken for each stem so far (a stem's next file starts after them).
class RecordFolder {
 public:
  RecordFolder(std::string path, WriteBytes write);
  // Writes `text` as a new file named after `stem` (see above): nothing, or
  // the system's error text.
  Result<void, std::string> write_record(const std::string& stem, std::string_view text);

 private:
  std::string path_;
  WriteBytes write_;
  bool made_ = false;
  // The last number this run took for a stem (1: the bare name).
  std::unordered_map<std::string, uint64_t> taken_;
};

// Writes one scene record under `stem` into `folder`.
Result<void, std::string> write_scene_file(RecordFolder& folder, const std::string& stem,
                                           const SceneJson& record);

// Writes the whole folder (see above): the counts, with `directory` the
// folder as text (U+FFFD for bytes that are not UTF-8) and unmatched 0.
Result<ExchangeCounts, std::string> write_exchange_folder(const std::string& folder,
                                                          ExchangeFolder lists,
                                                          WriteBytes write = {});

}  // namespace corvale::exchange
