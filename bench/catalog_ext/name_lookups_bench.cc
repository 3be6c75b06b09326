// find_person runs once per name of an apply page; it compares lower()
// of every person's name and aliases, so it scans the table. This measures
// one page of 256 lookups against 10,000 persons with two aliases each,
// beside 256 primary-key reads in the same run for scale.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_catalogue.h"
#include "catalog_ext/name_lookups.h"
#include "storage/schema/scripts.h"
#include "storage/statement.h"

namespace corvale::catalog_ext {
namespace {

constexpr int kPersons = 10000;
constexpr int kPage = 256;

using bench::count_to;
using bench::must;

// An in-memory catalogue with kPersons persons "Person <i>" whose aliases
// are "Alias <i> A" and "Alias <i> B", and as many characters.
sqlite3* people_catalogue() {
  static sqlite3* db = [] {
    sqlite3* made = nullptr;
    sqlite3_open(":memory:", &made);
    for (int v = 1; v <= storage::kSchemaVersion; ++v)
      must(made, std::string(storage::schema_script(v)));
    must(made,
         count_to(kPersons) +
             "INSERT INTO contributor(name,kind,aliases_json) SELECT 'Person '||i,'person',"
             "json_array('Alias '||i||' A','Alias '||i||' B') FROM n;"
             "INSERT INTO contributor(name,kind) SELECT 'Role '||id,'character' FROM contributor");
    return made;
  }();
  return db;
}

// A page of names: a quarter each by name in other case, by alias, missing,
// and late in the table.
std::vector<std::string> page_names() {
  std::vector<std::string> names;
  for (int i = 0; i < kPage; ++i) {
    const int n = (i * 37) % kPersons + 1;
    switch (i % 4) {
      case 0: names.push_back("PERSON " + std::to_string(n)); break;
      case 1: names.push_back("alias " + std::to_string(n) + " b"); break;
      case 2: names.push_back("Nobody " + std::to_string(n)); break;
      default: names.push_back("Person " + std::to_string(kPersons - i)); break;
    }
  }
  return names;
}

void BM_FindPersonPage(benchmark::State& state) {
  sqlite3* db = people_catalogue();
  const std::vector<std::string> names = page_names();
  for (auto _ : state) {
    int found = 0;
    for (const std::string& name : names) found += find_person(db, name).value().has_value();
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * kPage);
}
BENCHMARK(BM_FindPersonPage)->Unit(benchmark::kMillisecond);

void BM_PrimaryKeyPage(benchmark::State& state) {
  sqlite3* db = people_catalogue();
  for (auto _ : state) {
    int64_t bytes = 0;
    for (int i = 0; i < kPage; ++i) {
      auto st = storage::Statement::cached(db, "SELECT name FROM contributor WHERE id=?1").value();
      st->bind(1, int64_t{(i * 37) % kPersons + 1});
      if (st->step().value()) bytes += static_cast<int64_t>(st->column_text(0).size());
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * kPage);
}
BENCHMARK(BM_PrimaryKeyPage)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvale::catalog_ext
