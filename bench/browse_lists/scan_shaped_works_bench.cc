// The library grid's command body (the cover-album pass, the page, its
// JSON) on two catalogues. "scan" is shaped like a scanned library: 2,500
// works of 17.7 media items on average (a cover, a few more images, tracks
// in two formats), one file each, 37,865 product candidate rows taken from
// the files' paths by the code scanner and stored by its writer, and each
// work's circle and voice actors stored (and applied) as folder and readme
// evidence by the organizer's evidence writer, with store records for most
// works and finished audio jobs for a third of the tracks. "gen" is the
// works lists' generated catalogue of 10,000 works
// (generated_works_catalogue.h).
//
// Cases, each 40 single calls reported by their p95: the first page of 128
// and of 50, a deep page (offset 2,000 and 5,000), the page of 50 after a
// favourite mark turned over on one of its works, after one of its works'
// circle was taken away or given back, after a voice actor was credited to
// one of its works or taken from it, and after one of its works was put on
// a shelf or taken off it. The list is kept before the
// first timed call, as the grid has it open. The "floor" cases run the same
// statements (the count, the page, then each work's transcript state) on a
// plain SQLite connection of the file, prepared once, stepped to the end,
// nothing mapped. The summary beside the p95s prints the works the list
// tested against its condition per call (ids) and the works whose cards it
// read (rows): a write to one work should read that work again, not the
// library.
//
//   bench_scan_shaped_works [--benchmark_filter=...]
//   CORVALE_BENCH_DIR=/some/dir keeps the generated catalogues for reuse.
//   CORVALE_BENCH_EXPLAIN=1 prints the floor's statements and their plans.
//   CORVALE_BENCH_REPEATS=n runs n calls a case instead of 40.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/clock.h"
#include "bench_catalogue.h"
#include "single_call_timing.h"
#include "generated_works_catalogue.h"
#include "catalog/cover_albums.h"
#include "catalog/product_candidates.h"
#include "catalog/product_code.h"
#include "catalog/text_fold.h"
#include "catalog/works_list.h"
#include "organize/evidence/evidence.h"
#include "organize/store/evidence_write.h"
#include "scan/path_blob.h"
#include "storage/connection.h"
#include "storage/statement.h"
#include "storage/storage.h"

namespace {

using namespace corvale;
using namespace corvale::catalog;
using corvale::bench::count_to;
using corvale::bench::must;
using corvale::storage::Statement;

constexpr int kWorks = 2'500;
constexpr int kCandidateRows = 37'865;

// Items of work w: 18 for seven works in ten, 17 for the rest (17.7).
int items_of(int w) { return w % 10 < 7 ? 18 : 17; }

std::string code_of(int w) { return "RJ0" + std::to_string(1'100'000 + w); }

template <class T>
T must_ok(Result<T, storage::StorageError> r, const char* what) {
  if (!r.ok()) {
    std::fprintf(stderr, "%s: %s\n", what, storage::to_string(r.error()).c_str());
    std::abort();
  }
  return std::move(r).value();
}

void must_ok(Result<void, storage::StorageError> r, const char* what) {
  if (!r.ok()) {
    std::fprintf(stderr, "%s: %s\n", what, storage::to_string(r.error()).c_str());
    std::abort();
  }
}

// Steps an insert; a failure stops the program with SQLite's message.
void step_done(sqlite3* db, sqlite3_stmt* st) {
  if (sqlite3_step(st) != SQLITE_DONE) {
    std::fprintf(stderr, "generation failed: %s\n", sqlite3_errmsg(db));
    std::abort();
  }
}

std::string generate_scan() {
  const std::string path = bench::catalogue_folder("corvale-bench-scan-works") + "/scan.sqlite";
  if (std::filesystem::exists(path)) return path;
  // Filled under another name, so that a fill cut short is not taken for
  // a catalogue by the next run.
  const std::string filling = path + ".filling";
  std::filesystem::remove(filling);
  sqlite3* db = bench::create_script_catalogue(filling);
  must(db, "BEGIN");
  must(db,
       "INSERT INTO library_root(id,native_path,path_key,display_name) "
       "VALUES(1,X'2F006C00',X'2F006C00','lib')");
  // Works as the scanner leaves them: titled by their folder, coded by it.
  must(db, count_to(kWorks) +
               "INSERT INTO work(id,title,rj_code,release_date) SELECT i,'作品 '||i,"
               "'RJ0'||(1100000+i),NULL FROM n");
  sqlite3_stmt* item = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO media_item(id,work_id,kind,title,normalized_title,role,"
                     "track_number,created_ms,updated_ms,favorite) VALUES(?1,?2,?3,?4,?4,?5,?6,"
                     "?7,?7,?8)",
                     -1, &item, nullptr);
  sqlite3_stmt* file = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,"
                     "byte_size,mtime_ns,state,duration_ms) VALUES(?1,1,?2,?2,?3,1000,0,'present',"
                     "?4)",
                     -1, &file, nullptr);
  std::vector<std::pair<int64_t, std::string>> paths;  // item, path
  int64_t id = 0;
  for (int w = 1; w <= kWorks; ++w) {
    const std::string folder = code_of(w) + " [サークル" + std::to_string(w % 400) + "] 作品 " +
                               std::to_string(w);
    const int n = items_of(w);
    for (int j = 0; j < n; ++j) {
      ++id;
      // A cover, two more images, then the tracks as mp3 and as wav.
      std::string name;
      const char* kind = "audio";
      const char* role = "track";
      std::optional<int> track;
      if (j == 0) {
        name = "cover.jpg", kind = "image", role = "cover";
      } else if (j < 3) {
        name = "page" + std::to_string(j) + ".png", kind = "image", role = "page";
      } else {
        const int t = (j - 3) / 2 + 1;
        track = t;
        name = (j % 2 ? "mp3/" : "wav/") + std::to_string(t) + " トラック" +
               (j % 2 ? ".mp3" : ".wav");
      }
      const std::string rel = folder + "/" + name;
      sqlite3_bind_int64(item, 1, id);
      sqlite3_bind_int(item, 2, w);
      sqlite3_bind_text(item, 3, kind, -1, SQLITE_STATIC);
      sqlite3_bind_text(item, 4, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(item, 5, role, -1, SQLITE_STATIC);
      if (track)
        sqlite3_bind_int(item, 6, *track);
      else
        sqlite3_bind_null(item, 6);
      sqlite3_bind_int64(item, 7, 1'600'000'000'000 + id * 1000);
      sqlite3_bind_int(item, 8, id % 23 == 0);
      step_done(db, item);
      sqlite3_reset(item);
      const std::string blob = scan::encode_path_blob(rel);
      sqlite3_bind_int64(file, 1, id);
      sqlite3_bind_blob(file, 2, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(file, 3, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(file, 4, *kind == 'a' ? 600'000 : 0);
      step_done(db, file);
      sqlite3_reset(file);
      paths.emplace_back(id, rel);
    }
  }
  sqlite3_finalize(item);
  sqlite3_finalize(file);
  // The codes the paths show, through the scanner's reading and its writer,
  // until the real scan's count of rows.
  int rows = 0;
  for (const auto& [media, rel] : paths) {
    if (rows >= kCandidateRows) break;
    std::vector<CodeCandidate> found = path_code_evidence(std::string_view(rel), {});
    if (found.size() > static_cast<size_t>(kCandidateRows - rows))
      found.resize(static_cast<size_t>(kCandidateRows - rows));
    rows += static_cast<int>(found.size());
    auto stored = collect_candidate_rows(std::move(found));
    must_ok(insert_product_candidate(db, media, std::nullopt, must_ok(std::move(stored), "rows")),
            "candidates");
  }
  // The circle from the folder, two voice actors from a readme; accepted
  // ones are applied (the work's circle and credits).
  const auto clock = system_clock();
  for (int w = 1; w <= kWorks; ++w) {
    std::vector<organize::EvidenceCandidate> evidence;
    auto add = [&](std::string value, organize::EvidenceField field,
                   organize::EvidenceSource source, uint32_t bp) {
      organize::EvidenceCandidate c;
      c.value_key = organize::fold_name_key(value);
      c.value = std::move(value);
      c.detail = "bench";
      c.confidence_bp = bp;
      c.source = source;
      c.field = field;
      evidence.push_back(std::move(c));
    };
    add("サークル" + std::to_string(w % 400), organize::EvidenceField::circle,
        organize::EvidenceSource::folder, 9000);
    add("声優" + std::to_string(w % 300), organize::EvidenceField::voice_actor,
        organize::EvidenceSource::readme, 8500);
    add("声優" + std::to_string((w * 7) % 300 + 300), organize::EvidenceField::voice_actor,
        organize::EvidenceSource::readme, w % 3 ? 8500 : 6000);
    must_ok(organize::write_work_evidence(db, w, evidence, "bench", *clock), "evidence");
  }
  // Store records for nine works in ten, a third of them all-ages.
  must(db,
       "INSERT INTO dlsite_work(code,work_id,state,fetched_ms,title,release_date,work_type,"
       "work_type_label,age_category) SELECT rj_code,id,'ok',1000+id,'ストア '||id,"
       "printf('20%02d-%02d-15',10+id%15,1+id%12),'SOU','Voice',CASE WHEN id%3=0 THEN 1 ELSE 3 "
       "END FROM work WHERE id%10<>0");
  must(db,
       "INSERT INTO job(idempotency_key,file_id,input_revision,stage,state) SELECT "
       "'audio:'||f.id||':1',f.id,1,'audio','done' FROM file_entry f JOIN media_item m ON "
       "m.id=f.media_id WHERE m.role='track' AND f.id%3=0");
  must(db, "COMMIT");
  // The writers above borrowed cached statements: they are finalized
  // first, so that the close folds the log into the file.
  storage::drop_statement_cache(db);
  if (sqlite3_close(db) != SQLITE_OK) {
    std::fprintf(stderr, "generation failed: the catalogue did not close\n");
    std::abort();
  }
  std::filesystem::rename(filling, path);
  return path;
}

std::string generate_gen() {
  const std::string path = bench::catalogue_folder("corvale-bench-scan-works") + "/gen.sqlite";
  if (std::filesystem::exists(path)) return path;
  const std::string filling = path + ".filling";
  std::filesystem::remove(filling);
  sqlite3* db = bench::create_script_catalogue(filling);
  bench::fill_generated_works(db);
  if (sqlite3_close(db) != SQLITE_OK) {
    std::fprintf(stderr, "generation failed: the catalogue did not close\n");
    std::abort();
  }
  std::filesystem::rename(filling, path);
  return path;
}

enum class Shape { Scan, Gen };

std::string catalogue(Shape shape) { return shape == Shape::Scan ? generate_scan() : generate_gen(); }

storage::Storage open_catalogue(Shape shape) {
  return must_ok(storage::open_storage(catalogue(shape), storage::StorageConfig{}), "open");
}

storage::Storage& store(Shape shape) {
  static storage::Storage scan = open_catalogue(Shape::Scan);
  static storage::Storage gen = open_catalogue(Shape::Gen);
  return shape == Shape::Scan ? scan : gen;
}

const MediaFilterSqlBuilder& builder() {
  static const MediaFilterSqlBuilder b = media_filter_sql_builder({});
  return b;
}

bool commit_sql(Shape shape, const std::string& sql) {
  auto done = storage::write_transaction(store(shape), [sql](sqlite3* db) {
                return storage::exec_batch(db, sql);
              }).wait();
  return done.ok();
}

// The first page's third work.
int64_t written_work(Shape shape) { return shape == Shape::Scan ? kWorks - 2 : 9'998; }

enum class Write { None, Favorite, Circle, Credit, Shelf };

// A favourite mark turned over on an item of the written work, its circle
// taken away or given back, the first person credited to it as a voice
// actor or that credit taken away, or the work put on a shelf or taken off
// it.
bool write(Shape shape, Write what) {
  const std::string work = std::to_string(written_work(shape));
  if (what == Write::Favorite)
    return commit_sql(shape, "UPDATE media_item SET favorite=1-favorite WHERE id=(SELECT max(id) "
                             "FROM media_item WHERE work_id=" + work + ")");
  if (what == Write::Circle)
    return commit_sql(shape, "UPDATE work SET organization_id=CASE WHEN organization_id IS NULL "
                             "THEN (SELECT min(id) FROM organization) END WHERE id=" + work);
  if (what == Write::Credit)
    return commit_sql(shape, "DELETE FROM work_credit WHERE work_id=" + work +
                                 " AND contributor_id=(SELECT min(id) FROM contributor) AND "
                                 "role='voice_actor';INSERT INTO work_credit(work_id,"
                                 "contributor_id,role) SELECT " + work +
                                 ",(SELECT min(id) FROM contributor),'voice_actor' WHERE "
                                 "changes()=0");
  if (what == Write::Shelf)
    return commit_sql(shape, "INSERT OR IGNORE INTO shelf(id,name,created_ms) VALUES(1,'bench',"
                             "1);DELETE FROM shelf_work WHERE work_id=" + work +
                                 ";INSERT INTO shelf_work(work_id,shelf_id,added_ms) SELECT " +
                                 work + ",1,1 WHERE changes()=0");
  return true;
}

struct Case {
  const char* name;
  Shape shape;
  uint32_t limit;
  int64_t offset;
  Write write;
};

const Case kCases[] = {
    {"scan/page128", Shape::Scan, 128, 0, Write::None},
    {"scan/page50", Shape::Scan, 50, 0, Write::None},
    {"scan/deep50", Shape::Scan, 50, 2'000, Write::None},
    {"scan/favorite50", Shape::Scan, 50, 0, Write::Favorite},
    {"scan/circle50", Shape::Scan, 50, 0, Write::Circle},
    {"scan/credit50", Shape::Scan, 50, 0, Write::Credit},
    {"scan/shelf50", Shape::Scan, 50, 0, Write::Shelf},
    {"gen/page128", Shape::Gen, 128, 0, Write::None},
    {"gen/page50", Shape::Gen, 50, 0, Write::None},
    {"gen/deep50", Shape::Gen, 50, 5'000, Write::None},
    {"gen/favorite50", Shape::Gen, 50, 0, Write::Favorite},
    {"gen/circle50", Shape::Gen, 50, 0, Write::Circle},
    {"gen/credit50", Shape::Gen, 50, 0, Write::Credit},
    {"gen/shelf50", Shape::Gen, 50, 0, Write::Shelf},
};

struct Reads {
  uint64_t ids = 0;
  uint64_t rows = 0;
  uint64_t calls = 0;
};
std::map<std::string, Reads>& reads() {
  static std::map<std::string, Reads> r;
  return r;
}

void BM_Command(benchmark::State& state) {
  const Case& c = kCases[state.range(0)];
  state.SetLabel(c.name);
  const AlbumGrouper group = [](const storage::Storage& s) -> Result<void, StorageError> {
    TRY(catalog::group_cover_albums(s));
    return {};
  };
  const records::MediaFilter filter;
  storage::Storage& storage = store(c.shape);
  // The list is kept before the first timed call, as the grid has it open.
  (void)list_works(storage, group, builder(), filter, c.offset, c.limit);
  Reads& r = reads()[c.name];
  for (auto _ : state) {
    if (c.write != Write::None) {
      state.PauseTiming();
      const bool written = write(c.shape, c.write);
      state.ResumeTiming();
      if (!written) {
        state.SkipWithError("write failed");
        break;
      }
    }
    const WorksReadCounts before = works_read_counts();
    auto page = list_works(storage, group, builder(), filter, c.offset, c.limit);
    if (!page.ok() || page->items.size() != c.limit) {
      state.SkipWithError("list failed");
      break;
    }
    std::string json = write_works_page(*page);
    benchmark::DoNotOptimize(json);
    const WorksReadCounts after = works_read_counts();
    r.ids += after.listed_ids - before.listed_ids;
    r.rows += after.work_rows - before.work_rows;
    ++r.calls;
  }
}

// The statements of the page on a plain connection, prepared once.
void BM_Floor(benchmark::State& state) {
  const Case& c = kCases[state.range(0)];
  state.SetLabel(c.name);
  sqlite3* db = nullptr;
  sqlite3_open_v2(catalogue(c.shape).c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  (void)catalog::register_text_fold(db);
  const records::MediaFilter filter;
  auto condition = builder()(store(c.shape), filter);
  if (!condition.ok()) {
    state.SkipWithError("no condition");
    sqlite3_close(db);
    return;
  }
  const WorksStatements sql = works_statements(filter, *condition);
  const int n = static_cast<int>(sql.params.size());
  if (getenv("CORVALE_BENCH_EXPLAIN") && c.offset == 0 && c.limit == 128) {
    for (const std::string& stmt : {sql.count, sql.page, sql.ai_status}) {
      auto plan = Statement::prepare(db, "EXPLAIN QUERY PLAN " + stmt);
      if (!plan.ok()) continue;
      std::fprintf(stderr, "-- %s\n", stmt.c_str());
      while (sqlite3_step(plan->get()) == SQLITE_ROW)
        std::fprintf(stderr, "   %d %d %s\n", sqlite3_column_int(plan->get(), 0),
                     sqlite3_column_int(plan->get(), 1),
                     reinterpret_cast<const char*>(sqlite3_column_text(plan->get(), 3)));
    }
  }
  {
    auto count = Statement::prepare_bound(db, sql.count, sql.params);
    auto page = Statement::prepare(db, sql.page);
    auto ai = Statement::prepare(db, sql.ai_status);
    if (!count.ok() || !page.ok() || !ai.ok()) {
      state.SkipWithError("prepare failed");
    } else {
      for (auto _ : state) {
        if (c.write != Write::None) {
          state.PauseTiming();
          write(c.shape, c.write);
          state.ResumeTiming();
        }
        count->reset().bind_all(sql.params);
        sqlite3_step(count->get());
        page->reset().bind_all(sql.params);
        page->bind(n + 1, int64_t{c.limit});
        page->bind(n + 2, c.offset);
        std::vector<int64_t> ids;
        while (sqlite3_step(page->get()) == SQLITE_ROW)
          ids.push_back(sqlite3_column_int64(page->get(), 0));
        for (int64_t id : ids) {
          ai->reset().bind(1, id);
          sqlite3_step(ai->get());
        }
        count->reset();
        page->reset();
        ai->reset();
      }
    }
  }
  sqlite3_close(db);
}

void cases(benchmark::internal::Benchmark* b) {
  for (int i = 0; i < static_cast<int>(std::size(kCases)); ++i) b->Arg(i);
  bench::single_calls(b, bench::repeats_from_env(40));
}

BENCHMARK(BM_Command)->Apply(cases);
BENCHMARK(BM_Floor)->Apply(cases);

class Summary : public bench::P95Reporter {
 public:
  void print_summary() const {
    std::printf("\n%-16s %10s %10s %7s %12s %12s\n", "case", "p95 ms", "floor ms", "x floor",
                "ids/call", "rows/call");
    for (const Case& c : kCases) {
      auto it = p95_.find({"BM_Command", c.name});
      if (it == p95_.end()) continue;
      auto fl = p95_.find({"BM_Floor", c.name});
      const double f = fl == p95_.end() ? 0 : fl->second;
      const Reads& r = reads()[c.name];
      const double calls = r.calls ? static_cast<double>(r.calls) : 1.0;
      std::printf("%-16s %10.2f %10.2f %7.2f %12.1f %12.1f\n", c.name, it->second, f,
                  f > 0 ? it->second / f : 0.0, static_cast<double>(r.ids) / calls,
                  static_cast<double>(r.rows) / calls);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  store(Shape::Scan);  // the catalogues are built (or found) before any case is timed
  Summary reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_summary();
  benchmark::Shutdown();
  return 0;
}
