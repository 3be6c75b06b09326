// verified.json: the pack folder's record of files whose digest was checked,
// with the size and modification time each had then, so that an unchanged
// model file is not read again at the next engine start.
//
// The file is a compact JSON array of objects {"name","sha256","bytes",
// "mtime_ns"} (keys in that order when written). Reading is strict: a file
// above kVerifiedCacheMaxBytes, unreadable, not JSON, not an array, an entry
// with a missing, repeated or mistyped key, or text after the array makes
// the whole cache empty. Other keys in an entry are skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"

namespace corvale::translation {

inline constexpr size_t kVerifiedCacheMaxBytes = 65'536;
inline constexpr std::string_view kVerifiedCacheName = "verified.json";

struct Verified {
  std::string name;
  std::string sha256;  // the expected digest, ASCII lower case
  uint64_t bytes = 0;
  uint64_t mtime_ns = 0;  // last write, nanoseconds since 1970-01-01 UTC
  friend bool operator==(const Verified&, const Verified&) = default;
};
CORVALE_JSON_RECORD(Verified, "Verified", CORVALE_FIELD(name), CORVALE_FIELD(sha256),
                    CORVALE_FIELD(bytes), CORVALE_FIELD(mtime_ns));

// The size and last-write time of the file at `path` (symbolic links
// followed); none when its metadata cannot be read or the time lies before
// 1970 or beyond 64 bits of nanoseconds.
struct FileStamp {
  uint64_t bytes = 0;
  uint64_t mtime_ns = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};
std::optional<FileStamp> file_stamp(const std::string& path);

// The entries of the cache file at `path`; empty on any problem.
std::vector<Verified> read_verified_cache(const std::string& path);

// Writes `entries` compactly to `path` + ".partial" and renames it over
// `path`. Any failure removes the temporary file and is otherwise ignored.
void write_verified_cache(const std::string& path, const std::vector<Verified>& entries);

}  // namespace corvale::translation
