// Rows the translation benchmarks share: the one library root their files
// live under, and the set-up write that puts rows in.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "storage/connection.h"
#include "storage/storage.h"

namespace corvale::bench {

inline constexpr const char* kBenchRootSql =
    "INSERT INTO library_root(id,native_path,path_key,display_name) VALUES(1,X'2F00',X'2F00',"
    "'lib');";

// Runs `sql` (one or more statements) in one write transaction; a failure
// stops the benchmark with the storage error.
inline void run_sql(const storage::Storage& s, const std::string& sql) {
  auto r =
      storage::write_transaction(
          s, [sql](sqlite3* db) { return storage::exec_batch(db, sql); }, std::chrono::seconds(60))
          .wait();
  if (!r.ok()) {
    std::fprintf(stderr, "bench setup failed: %s\n", storage::to_string(r.error()).c_str());
    std::abort();
  }
}

}  // namespace corvale::bench
