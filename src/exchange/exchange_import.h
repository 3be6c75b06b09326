// Reading an exchange folder back: every record file of the five
// sub-folders into memory, before anything touches the catalogue.
//
// Forgiving about what is absent, strict about what is present:
//   - a sub-folder that cannot be listed holds no records;
//   - only entries whose extension is exactly "json" are read ("a.b.json"
//     yes; ".json", "X.JSON", "notes.txt" no), in the byte order of their
//     names, at most the first `max_files` of a sub-folder;
//   - a file over kMaxExchangeFileBytes is skipped and named in the
//     folder's `skipped` list, and so is a record file that is a symbolic
//     link (wherever it points: it is never followed);
//   - a sub-folder that is a symbolic link to a place outside the chosen
//     folder is not followed (named in `skipped`); a link inside it is;
//   - a record is one JSON value read by the record rules: keys matched
//     exactly, unknown keys skipped with their values, a repeated key an
//     error, every key optional, null only for optional fields, integers
//     only without fraction or exponent, the positional array form
//     accepted;
//   - the first failure ends the whole read: a parse error reads
//     "<path>: <description> at line L column C", a read error
//     "<path>: <the system's text>".
// Every entry is opened without following links and without blocking, and
// read only when it is a regular file: a FIFO or a device named x.json stops
// the read with its path instead of hanging it. A folder named x.json stops
// it with its path and the system's text ("<path>: Is a directory").
//
//   auto folder = read_exchange_folder("/home/me/backup");
//   if (!folder) show(folder.error());
//   for (const PerformerJson& p : folder->performers) ...
#pragma once  // Map: docs/architecture.md#exchange

#include <cstddef>
#include <dirent.h>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "exchange/exchange_format.h"
#include "json/error.h"

namespace corvale::exchange {

// Longest record file that is read, in bytes; a longer one is skipped.
inline constexpr size_t kMaxExchangeFileBytes = 4194304;
// Most files read of one sub-folder.
inline constexpr size_t kMaxExchangeFilesPerKind = 500000;

// Why a file or sub-folder was passed over, after its path and ": ".
inline constexpr std::string_view kTooLargeNotice = "larger than 4 MiB, skipped";
inline constexpr std::string_view kLinkedFileNotice = "a link, not followed";
inline constexpr std::string_view kOutsideLinkNotice =
    "a link to a place outside the chosen folder, not followed";

struct ExchangeReadLimits {
  size_t max_files = kMaxExchangeFilesPerKind;  // tests lower it
};

// True when `name` has the extension "json": the text after its last dot,
// where a name whose only dot is its first character has none.
bool is_exchange_json_name(std::string_view name);

// The next entry of `listing` whose name has the extension "json", as the
// listed folder joined with the name; none at the end of the listing or
// when the listing fails.
std::optional<std::string> next_json_file(DIR* listing, const std::string& folder);

// The record files of one sub-folder: entries named like record files, in
// the byte order of their names, the first `max_files`; none when the
// folder cannot be listed.
std::vector<std::string> exchange_record_files(const std::string& folder, size_t max_files);

// Whether sub-folder `sub` of `root` may be read: anything but a symbolic
// link to a place outside `root`.
bool exchange_sub_folder_inside(const std::filesystem::path& root, const std::filesystem::path& sub);

// The records of `paths` from place `from` on, read by the record rules
// until the files read hold `max_bytes` or `max_records` records were read:
// each record with its file, each file passed over with why, the place to
// go on from, and the text of a failure, which ends the chunk (and the
// read).
template <class Record>
struct RecordChunk {
  std::vector<Record> records;
  std::vector<std::string> files;
  std::vector<std::string> skipped;
  size_t next = 0;
  std::optional<std::string> failure;
};
template <class Record>
RecordChunk<Record> read_exchange_chunk(const std::vector<std::string>& paths, size_t from,
                                        size_t max_bytes, size_t max_records);

// One record from the text of one file, by the record rules.
template <class Record>
Result<Record, json::JsonError> parse_exchange_record(std::string_view text);

// The records of one sub-folder in the order of their file names, or the
// text of the first failure; with `files`, the path of each record is
// appended to it, and with `skipped`, each file passed over. Defined for
// PerformerJson, StudioJson, TagJson and SceneJson.
template <class Record>
Result<std::vector<Record>, std::string> read_exchange_kind(const std::string& folder,
                                                            ExchangeReadLimits limits = {},
                                                            std::vector<std::string>* files = nullptr,
                                                            std::vector<std::string>* skipped = nullptr);

// The five sub-folders of `folder` in the order performers, studios, tags,
// scenes, images; the first failure ends the read and is its result.
Result<ExchangeFolder, std::string> read_exchange_folder(const std::string& folder,
                                                          ExchangeReadLimits limits = {});

}  // namespace corvale::exchange
