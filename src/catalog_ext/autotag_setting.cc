/*
 * Reads one boolean setting on its own read lease and answers true when the read yields no value;
 * only a failed lease is returned as an error.
 */
#include "catalog_ext/autotag_setting.h"

#include "storage/query_helpers.h"

namespace corvale::catalog_ext {

Result<bool, storage::StorageError> read_autotag_on_scan(
    const std::shared_ptr<storage::ReadPool>& pool) {
  auto lease = TRY(storage::lease_read_connection(pool, kAfterScanLabel));
  return storage::read_json_setting<bool>(lease.connection(), "autotag.on_scan").value_or(true);
}

}  // namespace corvale::catalog_ext
