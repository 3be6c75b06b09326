// A catalogue file that a benchmark generates once and then reads: its
// folder, its creation by the migration scripts, and statements that must
// not fail while it is filled.
//
//   const std::string path = bench::catalogue_folder("corvale-bench") + "/catalog.sqlite";
//   if (!std::filesystem::exists(path)) {
//     sqlite3* db = bench::create_script_catalogue(path);
//     bench::must(db, "BEGIN");  ...  bench::must(db, "COMMIT");
//     sqlite3_close(db);
//   }
#pragma once

#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "scratch_dir.h"
#include "storage/schema/scripts.h"

namespace corvale::bench {

// Runs `sql` (one or more statements); a failure stops the program with
// SQLite's message.
inline void must(sqlite3* db, const std::string& sql) {
  char* msg = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
    std::fprintf(stderr, "generation failed: %s\n", msg ? msg : "?");
    std::abort();
  }
}

// The recursive count 1..n as the common table `n(i)`, to be followed by the
// statement that reads it: count_to(100) + "INSERT INTO work(id) SELECT i FROM n".
inline std::string count_to(int n) {
  return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<" +
         std::to_string(n) + ") ";
}

// $CORVALE_BENCH_DIR when set, so that the generated catalogue is kept for
// the next run; else a scratch folder "<stem>-XXXXXX" removed at exit. The
// first call's stem names the folder for the whole program.
inline std::string catalogue_folder(const char* stem) {
  if (const char* dir = getenv("CORVALE_BENCH_DIR")) return dir;
  static const ScratchDir made(stem);
  return made.path();
}

// A new catalogue file at `path` with every migration script run and
// synchronous writes off for the fill; the caller closes it.
inline sqlite3* create_script_catalogue(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    std::fprintf(stderr, "cannot create %s\n", path.c_str());
    std::abort();
  }
  for (int v = 1; v <= storage::kSchemaVersion; ++v)
    must(db, std::string(storage::schema_script(v)));
  must(db, "PRAGMA synchronous=OFF");
  return db;
}

}  // namespace corvale::bench
