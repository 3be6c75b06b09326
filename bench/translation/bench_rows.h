// Rows the translation benchmarks share: the one library root their files
// live under; the set-up write that puts rows in is run_sql (bench_storage.h).
#pragma once

#include "bench_storage.h"

namespace corvale::bench {

inline constexpr const char* kBenchRootSql =
    "INSERT INTO library_root(id,native_path,path_key,display_name) VALUES(1,X'2F00',X'2F00',"
    "'lib');";

}  // namespace corvale::bench
