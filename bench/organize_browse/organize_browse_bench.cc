// The organizer's browse queries over a large library: 100000 live works
// with 300000 credits (two voice actors and one illustrator each), 2000
// circles, 200000 genre tags and 10000 adult works, with the all-ages
// setting off (arg 0) and on (arg 1). Each iteration is one whole
// operation: the blocking task, the read lease and every statement.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "bench_catalogue.h"
#include "organize/browse/browse_lists.h"
#include "organize/browse/library_overview.h"
#include "storage/statement.h"
#include "storage/storage.h"
#include "support/await_task.h"

namespace {

using corvale::Result;
using corvale::storage::StorageError;
using corvale::testing::await_on_runtime;
namespace browse = corvale::organize::browse;

// The catalogue file, filled once by the migration scripts and plain SQL.
std::string build_library() {
  const std::string path =
      corvale::bench::catalogue_folder("corvale-organize-browse") + "/organize-browse.sqlite";
  // An existing file is used as it stands. A change to the statements below therefore shows only
  // once the old file has been removed.
  if (std::filesystem::exists(path)) return path;
  sqlite3* db = corvale::bench::create_script_catalogue(path);
  using corvale::bench::count_to;
  using corvale::bench::must;
  // One transaction around all the inserts spares a commit, with its disk sync, for each
  // statement.
  must(db, "BEGIN");
  // X'2F' is the single byte "/". The file entries below refer to this row as root 1, so it has to
  // be the first root inserted.
  must(db, "INSERT INTO library_root(native_path,path_key,display_name) VALUES(X'2F',X'2F','r')");
  // Every tenth row is a studio, which makes 200 studios and 1,800 circles.
  must(db, count_to(2000) +
               "INSERT INTO organization(id,name,kind) SELECT i,'Circle '||i,"
               "CASE WHEN i%10=0 THEN 'studio' ELSE 'circle' END FROM n");
  // The credits below split these ids: 1 to 15000 are voice actors and 15001 to 20000 are
  // illustrators. Work 1, for example, gets voice actors 2 and 11 and illustrator 15002.
  must(db, count_to(20000) +
               "INSERT INTO contributor(id,name,kind) SELECT i,'Person '||i,'person' FROM n");
  // The remainder spreads the works evenly, 50 to an organization: work 1 belongs to organization
  // 2, and work 2000 to organization 1.
  must(db, count_to(100000) +
               "INSERT INTO work(id,title,organization_id) SELECT i,'Work '||i,i%2000+1 "
               "FROM n");
  // Each work gets one media item with the same id as the work. The file entries and the tags
  // below rely on this when they select from media_item.
  must(db,
       "INSERT INTO media_item(id,work_id,kind,title,normalized_title,created_ms,updated_ms) "
       "SELECT id,id,'audio','t','t',1,1 FROM work");
  must(db,
       "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,byte_size,"
       "mtime_ns) SELECT id,1,CAST('f'||id AS BLOB),CAST('k'||id AS BLOB),'f',1,0 FROM "
       "media_item");
  // Two voice actors (never the same: 6i+3 is odd) and one illustrator a work.
  must(db,
       "INSERT INTO work_credit SELECT id,id%15000+1,'voice_actor' FROM work;"
       "INSERT INTO work_credit SELECT id,(id*7+3)%15000+1,'voice_actor' FROM work;"
       "INSERT INTO work_credit SELECT id,15001+id%5000,'illustrator' FROM work");
  must(db, count_to(50) +
               "INSERT INTO tag(id,namespace,canonical_key,display_name) SELECT i,'genre',"
               "'g'||i,'Genre '||i FROM n");
  // The two tags of an item lie 25 apart in a ring of 50, so they always differ. Item 30 gets tags
  // 31 and 6.
  must(db,
       "INSERT INTO manual_tag SELECT id,id%50+1,1,1 FROM media_item;"
       "INSERT INTO manual_tag SELECT id,(id+25)%50+1,1,1 FROM media_item");
  // Every fifth work has a row here, 20,000 in all, and those with an id divisible by ten get age
  // category 3. Work 10 becomes RJ1000010 with category 3, work 5 becomes RJ1000005 with category
  // 0.
  must(db,
       "INSERT INTO dlsite_work(code,work_id,state,fetched_ms,work_type,age_category) "
       "SELECT 'RJ'||(1000000+id),id,'ok',1,'SOU',CASE WHEN id%10=0 THEN 3 ELSE 0 END FROM "
       "work WHERE id%5=0");
  must(db,
       "INSERT INTO work_evidence(work_id,field,value,value_key,source,confidence_bp,"
       "updated_ms) SELECT id,'genre','v','v','folder',5000,1 FROM work WHERE id%2=0");
  // The row must exist from the start, because set_all_ages_only only updates it, and an UPDATE
  // that matches no row still succeeds.
  must(db, "INSERT INTO app_setting VALUES('library.all_ages_only','false',1)");
  must(db, "COMMIT");
  // Collects the table and index statistics that SQLite's planner uses to choose among plans.
  // Without them the timings could reflect other plans.
  must(db, "ANALYZE");
  sqlite3_close(db);
  return path;
}

// The setting is the one row the benchmarks change between runs.
void set_all_ages_only(const corvale::storage::Storage& s, bool on) {
  // Blocks until the transaction has finished, so the setting is in force before the caller starts
  // its clock. The value is JSON text, in the same form as the row first inserted.
  auto r = corvale::storage::write_transaction(s, [on](sqlite3* db) -> Result<bool, StorageError> {
             auto st = TRY(corvale::storage::Statement::prepare(
                 db, "UPDATE app_setting SET value_json=?1 WHERE key='library.all_ages_only'"));
             st.bind(1, std::string_view(on ? "true" : "false"));
             TRY(st.run());
             return true;
           }).wait();
  if (!r.ok()) std::abort();
}

// The storage is opened once, but the setting is written on every call. All callers share the one
// catalogue, so each benchmark has to call this for itself before its loop; otherwise it would run
// with the setting left by the previous one.
const corvale::storage::Storage& library(bool all_ages_only) {
  static corvale::storage::Storage s = [] {
    auto opened = corvale::storage::open_storage(build_library(), {});
    if (!opened.ok()) std::abort();
    return std::move(opened).value();
  }();
  set_all_ages_only(s, all_ages_only);
  return s;
}

void BM_Stats(benchmark::State& state) {
  const auto& s = library(state.range(0) == 1);
  for (auto _ : state) {
    auto r = await_on_runtime(browse::stats(s));
    // An empty result counts as a failure too, since a query that found nothing would look very
    // fast.
    if (!r.ok() || r->works == 0) state.SkipWithError("stats failed");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_Stats)->Arg(0)->Arg(1)->ArgNames({"all_ages_only"})->Unit(benchmark::kMillisecond);

void BM_Classifications(benchmark::State& state) {
  const auto& s = library(state.range(0) == 1);
  for (auto _ : state) {
    auto r = await_on_runtime(browse::classifications(s));
    if (!r.ok() || r->voice_actor.empty()) state.SkipWithError("classifications failed");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_Classifications)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"all_ages_only"})
    ->Unit(benchmark::kMillisecond);

// The organizer's default page (500 rows, no query) and a name search.
void BM_ListPeople(benchmark::State& state) {
  // The setting is on for both arguments here; the argument chooses only the query.
  const auto& s = library(true);
  // The text begins in the middle of "Person", so it can't match as a prefix. As a substring it
  // fits the voice actors numbered 12, 120 to 129, 1200 to 1299 and 12000 to 12999, which are
  // 1,111 names and more than the 500 rows asked for.
  const std::string query = state.range(0) == 1 ? "son 12" : "";
  for (auto _ : state) {
    auto r = await_on_runtime(browse::list_people(s, "voice_actor", query, 500));
    if (!r.ok() || r->empty()) state.SkipWithError("list_people failed");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ListPeople)->Arg(0)->Arg(1)->ArgNames({"query"})->Unit(benchmark::kMillisecond);

}  // namespace
