#include "scan/root_registration.h"

#include <sqlite3.h>

#include "base/utf8.h"
#include "scan/media_kind.h"
#include "scan/path_blob.h"
#include "scan/paths.h"
#include "storage/statement.h"
#include "storage/write_again.h"

namespace corvale::scan {

using storage::Statement;

bool paths_overlap(std::string_view a, std::string_view b) {
  return path_starts_with(a, b) || path_starts_with(b, a);
}

std::string root_display_name(std::string_view path) {
  const auto parts = path_components(path);
  if (!parts.empty() && parts.back() != "/" && parts.back() != "..")
    return utf8_lossy(parts.back());
  return utf8_lossy(path);
}

Result<RootRegistration, storage::StorageError> register_scan_root_in(sqlite3* db,
                                                                      std::string_view scan_path) {
  RootRegistration reg;
  {
    auto stmt =
        TRY(Statement::prepare(db, "SELECT id,native_path,last_scan_epoch FROM library_root"));
    for (;;) {
      const bool row = TRY(stmt.step());
      if (!row) break;
      auto path = decode_path_blob(stmt.column_bytes(1));
      if (!path.ok()) return err(to_storage_error(path.error()));
      reg.roots.push_back(ScanRoot{std::move(*path), stmt.column_int64(0), stmt.column_int64(2)});
    }
  }
  const ScanRoot* best = nullptr;
  size_t best_depth = 0;
  for (const ScanRoot& root : reg.roots) {
    if (!path_starts_with(scan_path, root.path)) continue;
    const size_t depth = path_components(root.path).size();
    if (!best || depth >= best_depth) {
      best = &root;
      best_depth = depth;
    }
  }
  if (best) {
    reg.root_id = best->id;
  } else {
    auto insert = TRY(Statement::prepare(
        db, "INSERT INTO library_root(native_path,path_key,display_name) VALUES(?1,?1,?2)"));
    insert.bind_blob(1, encode_path_blob(scan_path)).bind(2, root_display_name(scan_path));
    TRY(insert.run());
    reg.root_id = sqlite3_last_insert_rowid(db);
    reg.roots.push_back(ScanRoot{std::string(scan_path), reg.root_id, 0});
  }
  auto advance = TRY(
      Statement::prepare(db,
                         "UPDATE library_root SET "
                         "last_scan_epoch=last_scan_epoch+1,access_state='available' WHERE id=?1"));
  for (ScanRoot& root : reg.roots) {
    if (!paths_overlap(scan_path, root.path)) continue;
    advance.reset().bind(1, root.id);
    TRY(advance.run());
    ++root.epoch;
  }
  return reg;
}

Result<RootRegistration, storage::StorageError> register_scan_root(const storage::Storage& storage,
                                                                   std::string_view scan_path) {
  std::string path(scan_path);
  // Sent again when it runs past its budget: a busy writer must not fail
  // the scan before it starts.
  return storage::write_again(storage,
                              [path](sqlite3* db) { return register_scan_root_in(db, path); });
}

}  // namespace corvale::scan
