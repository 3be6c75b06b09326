// Set-up writes of the benchmarks that run over an open storage engine.
//
//   corvale::bench::run_sql(storage, "UPDATE job SET state='queued'");
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "storage/connection.h"
#include "storage/storage.h"

namespace corvale::bench {

// Runs `sql` (one or more statements) in one write transaction under
// `budget`; a failure stops the benchmark with the storage error.
inline void run_sql(const storage::Storage& s, const std::string& sql,
                    std::chrono::milliseconds budget = std::chrono::minutes(1)) {
  auto r = storage::write_transaction(
               s, [sql](sqlite3* db) { return storage::exec_batch(db, sql); }, budget)
               .wait();
  if (!r.ok()) {
    std::fprintf(stderr, "bench setup failed: %s\n", storage::to_string(r.error()).c_str());
    std::abort();
  }
}

}  // namespace corvale::bench
