// Where the catalogue lives: the configured location turned into one
// canonical file path, so that the lock file, the reads log and the backup
// folder always sit beside the same name.
#pragma once

#include <string>

#include "base/result.h"
#include "storage/storage_error.h"

namespace corvale::storage {

// Refuses "" and ":memory:"; canonicalises an existing file; otherwise
// creates the parent folder with its ancestors and returns the canonical
// parent joined with the file name (SQLite creates the file later).
Result<std::string, StorageError> resolve_database_path(const std::string& path);

// Removes a Windows extended-length drive prefix; paths here have no such
// prefix, so the input comes back unchanged.
std::string strip_verbatim_prefix(const std::string& path);

}  // namespace corvale::storage
