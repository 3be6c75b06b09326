// Root registration and scan epochs: the first catalogue write of a scan.
//
//   RootRegistration reg = TRY(register_scan_root(storage, "/lib/RJ01"));
//
// In one write transaction: reads every library root, chooses the deepest
// root holding the scan path (a later root wins a tie) or inserts the scan
// path as a new root, then raises last_scan_epoch by one and sets
// access_state 'available' for every root that overlaps the scan path
// (ancestors, the scan root, roots nested inside it). A stored root path
// that does not decode rolls everything back with
// "invalid storage configuration: invalid scan configuration: invalid UTF-16 path BLOB".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "scan/scan_context.h"
#include "storage/storage.h"

struct sqlite3;

namespace corvale::scan {

Result<RootRegistration, storage::StorageError> register_scan_root(const storage::Storage& storage,
                                                                   std::string_view scan_path);

// The registration itself, on the writer's connection inside its transaction.
Result<RootRegistration, storage::StorageError> register_scan_root_in(sqlite3* db,
                                                                      std::string_view scan_path);

// True when one of the paths lies under the other (component by component).
bool paths_overlap(std::string_view a, std::string_view b);

// The display name of a root: its final component, or the whole path when it
// has none, with U+FFFD for bytes that are not UTF-8.
std::string root_display_name(std::string_view path);

}  // namespace corvale::scan
