// One work's evidence write, as the analysis makes it: 30 candidates (ten
// persons, two circles, twelve genres, two languages and four more
// persons below the threshold; 26 accepted, 4 suggested) written into a work
// without evidence, on works of 10, 500 and 2,000 media items in a library
// of 20,000 persons, 2,000 organizations and 5,000 other works.
//
// BM_WriteWorkEvidence is write_work_evidence; BM_InsertsOnly runs the same
// row inserts and the signature upsert without the apply and the stale
// check, for comparison in the same run; BM_WriteWithoutPersons is the
// write of the 16 circle, genre and language candidates alone (without the
// person lookups and credits); BM_WriteAgain repeats one
// write on a work that holds its result already (the rows, credits and
// tags are all there), as a changed work analysed again with the same
// findings. Each iteration is one write transaction on the catalogue's
// writer; except in BM_WriteAgain, the work's rows and what they applied
// are taken off again between iterations (untimed), so that every
// iteration inserts and applies afresh. Counters: max_sql_ms, the longest
// write measured inside the transaction, against budget_ms, the 50 ms the
// analysis gives one work's write.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "bench_catalogue.h"
#include "organize/evidence/evidence.h"
#include "organize/store/evidence_write.h"
#include "storage/connection.h"
#include "storage/statement.h"
#include "storage/storage.h"

namespace {

using corvale::Result;
using corvale::SystemClock;
using corvale::organize::EvidenceCandidate;
using corvale::organize::EvidenceField;
using corvale::organize::EvidenceSource;
using corvale::storage::Statement;
using corvale::storage::StorageError;

constexpr std::chrono::seconds kBenchBudget{60};
// The works under test: ids 1, 2 and 3 with this many media items each.
constexpr int kMedia[] = {10, 500, 2000};

std::string build_library() {
  const std::string path =
      corvale::bench::catalogue_folder("corvale-organize-store") + "/organize-store.sqlite";
  if (std::filesystem::exists(path)) return path;
  sqlite3* db = corvale::bench::create_script_catalogue(path);
  using corvale::bench::count_to;
  using corvale::bench::must;
  must(db, "BEGIN");
  must(db, count_to(2000) +
               "INSERT INTO organization(id,name,kind) SELECT i,'Circle '||i,"
               "CASE WHEN i%10=0 THEN 'studio' ELSE 'circle' END FROM n");
  must(db, count_to(20000) +
               "INSERT INTO contributor(id,name,kind,aliases_json) SELECT i,'Person '||i,"
               "'person',CASE WHEN i%4=0 THEN json_array('Alias '||i) ELSE '[]' END FROM n");
  must(db, count_to(5003) +
               "INSERT INTO work(id,title,organization_id) SELECT i,'Work '||i,"
               "CASE WHEN i>3 THEN i%2000+1 END FROM n");
  must(db, std::string("INSERT INTO media_item(work_id,kind,title,normalized_title,created_ms,"
                       "updated_ms) SELECT id,'audio','t','t',1,1 FROM work WHERE id>3;") +
               count_to(kMedia[0]) +
               "INSERT INTO media_item(work_id,kind,title,normalized_title,created_ms,"
               "updated_ms) SELECT 1,'audio','t','t',1,1 FROM n;" +
               count_to(kMedia[1]) +
               "INSERT INTO media_item(work_id,kind,title,normalized_title,created_ms,"
               "updated_ms) SELECT 2,'audio','t','t',1,1 FROM n;" +
               count_to(kMedia[2]) +
               "INSERT INTO media_item(work_id,kind,title,normalized_title,created_ms,"
               "updated_ms) SELECT 3,'audio','t','t',1,1 FROM n;");
  must(db, count_to(50) +
               "INSERT INTO tag(namespace,canonical_key,display_name) SELECT 'genre','g'||i,"
               "'G'||i FROM n");
  must(db, "INSERT INTO work_credit SELECT id,id%20000+1,'voice_actor' FROM work WHERE id>3");
  must(db, "COMMIT");
  must(db, "ANALYZE");
  sqlite3_close(db);
  return path;
}

const corvale::storage::Storage& library() {
  static corvale::storage::Storage s = [] {
    auto opened = corvale::storage::open_storage(build_library(), {});
    if (!opened.ok()) std::abort();
    return std::move(opened).value();
  }();
  return s;
}

EvidenceCandidate make(EvidenceField field, std::string value, uint32_t bp,
                       EvidenceSource source = EvidenceSource::readme) {
  std::string key = corvale::organize::fold_name_key(value);
  return EvidenceCandidate{std::move(value), std::move(key), "CV: an excerpt of the line", bp,
                           source,           field};
}

// Half of the persons and one circle are already in the library.
std::vector<EvidenceCandidate> candidates() {
  std::vector<EvidenceCandidate> out;
  for (int i = 0; i < 5; ++i)
    out.push_back(make(EvidenceField::voice_actor, "Person " + std::to_string(100 + i), 9000));
  for (int i = 0; i < 2; ++i)
    out.push_back(make(EvidenceField::voice_actor, "New Voice " + std::to_string(i), 8500));
  out.push_back(make(EvidenceField::illustrator, "Alias 400", 9000));
  out.push_back(make(EvidenceField::writer, "New Writer", 8800));
  out.push_back(make(EvidenceField::composer, "New Composer", 8800));
  out.push_back(make(EvidenceField::circle, "Circle 7", 9500, EvidenceSource::folder));
  out.push_back(make(EvidenceField::circle, "Another Circle", 8200, EvidenceSource::file));
  for (int i = 0; i < 12; ++i)
    out.push_back(make(EvidenceField::genre,
                       i < 6 ? "G" + std::to_string(i + 1) : "Genre " + std::to_string(i), 9000,
                       EvidenceSource::file));
  out.push_back(make(EvidenceField::language, "ja", 9000, EvidenceSource::folder));
  out.push_back(make(EvidenceField::language, "en", 8000, EvidenceSource::folder));
  for (int i = 0; i < 4; ++i)
    out.push_back(
        make(EvidenceField::voice_actor, "Maybe " + std::to_string(i), 6000, EvidenceSource::ocr));
  return out;
}

// The write's own inserts and signature, without the apply.
Result<bool, StorageError> inserts_only(sqlite3* db, int64_t work_id,
                                        const std::vector<EvidenceCandidate>& candidates) {
  auto insert = TRY(Statement::prepare(
      db,
      "INSERT INTO work_evidence(work_id,field,value,value_key,source,confidence_bp,status,"
      "detail,updated_ms) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9)"));
  auto lookup = TRY(Statement::prepare(
      db,
      "SELECT id,status,source,confidence_bp FROM work_evidence WHERE work_id=?1 AND field=?2 "
      "AND value_key=?3"));
  for (const EvidenceCandidate& c : candidates) {
    const std::string_view field = corvale::organize::evidence_field_text(c.field);
    lookup.reset().bind(1, work_id).bind(2, field).bind(3, std::string_view(c.value_key));
    TRY(lookup.step());
    lookup.reset();
    insert.reset()
        .bind(1, work_id)
        .bind(2, field)
        .bind(3, std::string_view(c.value))
        .bind(4, std::string_view(c.value_key))
        .bind(5, corvale::organize::evidence_source_text(c.source))
        .bind(6, int64_t{c.confidence_bp})
        .bind(7, std::string_view(c.confidence_bp >= 8000 ? "accepted" : "suggested"))
        .bind(8, std::string_view(c.detail))
        .bind(9, int64_t{1});
    TRY(insert.run());
  }
  auto record = TRY(Statement::prepare(
      db,
      "INSERT INTO work_organized(work_id,signature,analyzed_ms) VALUES(?1,?2,?3) ON "
      "CONFLICT(work_id) DO UPDATE SET signature=excluded.signature,analyzed_ms=excluded."
      "analyzed_ms"));
  record.bind(1, work_id)
      .bind(2, std::string_view("0123456789abcdef0123456789abcdef"))
      .bind(3, int64_t{1});
  TRY(record.run());
  return true;
}

// Takes the work's evidence and what it applied off again.
void reset_work(int64_t work_id) {
  const std::string id = std::to_string(work_id);
  auto r = corvale::storage::write_transaction(
               library(),
               [id](sqlite3* db) -> Result<bool, StorageError> {
                 TRY(corvale::storage::exec_batch(
                     db, "DELETE FROM work_evidence WHERE work_id=" + id +
                             ";DELETE FROM work_organized WHERE work_id=" + id +
                             ";DELETE FROM work_credit WHERE work_id=" + id +
                             ";UPDATE work SET organization_id=NULL WHERE id=" + id +
                             ";DELETE FROM manual_tag WHERE media_id IN (SELECT id FROM "
                             "media_item WHERE work_id=" +
                             id + ")"));
                 return true;
               },
               kBenchBudget)
               .wait();
  if (!r.ok()) std::abort();
}

// The candidates without the person fields: what the write costs without
// the person lookups of catalog_ext.
std::vector<EvidenceCandidate> without_persons() {
  std::vector<EvidenceCandidate> out;
  for (EvidenceCandidate& c : candidates())
    if (c.field == EvidenceField::circle || c.field == EvidenceField::genre ||
        c.field == EvidenceField::language)
      out.push_back(std::move(c));
  return out;
}

template <bool kApply, bool kPersons = true, bool kAfresh = true>
void run(benchmark::State& state) {
  const int64_t work_id = state.range(0);
  const auto cands = kPersons ? candidates() : without_persons();
  const SystemClock clock;
  double max_ms = 0;
  reset_work(work_id);
  if (!kAfresh) {
    // The first write is not measured: every later one meets its own rows.
    auto first = corvale::storage::write_transaction(
                     library(),
                     [&](sqlite3* db) {
                       return corvale::organize::write_work_evidence(
                           db, work_id, cands, "0123456789abcdef0123456789abcdef", clock);
                     },
                     kBenchBudget)
                     .wait();
    if (!first.ok()) std::abort();
  }
  for (auto _ : state) {
    double sql_ms = 0;
    auto r = corvale::storage::write_transaction(
                 library(),
                 [&](sqlite3* db) -> Result<bool, StorageError> {
                   const auto start = std::chrono::steady_clock::now();
                   if constexpr (kApply) {
                     TRY(corvale::organize::write_work_evidence(
                         db, work_id, cands, "0123456789abcdef0123456789abcdef", clock));
                   } else {
                     TRY(inserts_only(db, work_id, cands));
                   }
                   sql_ms = std::chrono::duration<double, std::milli>(
                                std::chrono::steady_clock::now() - start)
                                .count();
                   return true;
                 },
                 kBenchBudget)
                 .wait();
    if (!r.ok()) {
      state.SkipWithError(corvale::storage::to_string(r.error()).c_str());
      break;
    }
    max_ms = std::max(max_ms, sql_ms);
    if (!kAfresh) continue;
    state.PauseTiming();
    reset_work(work_id);
    state.ResumeTiming();
  }
  state.counters["media"] = kMedia[work_id - 1];
  state.counters["candidates"] = static_cast<double>(cands.size());
  state.counters["max_sql_ms"] = max_ms;
  state.counters["budget_ms"] =
      std::chrono::duration<double, std::milli>(corvale::organize::kEvidenceWriteBudget).count();
}

void BM_WriteWorkEvidence(benchmark::State& state) { run<true>(state); }
void BM_InsertsOnly(benchmark::State& state) { run<false>(state); }
void BM_WriteWithoutPersons(benchmark::State& state) { run<true, false>(state); }
void BM_WriteAgain(benchmark::State& state) { run<true, true, false>(state); }

// Arg: the work (1, 2, 3: 10, 500, 2,000 media items).
BENCHMARK(BM_WriteWorkEvidence)->DenseRange(1, 3)->ArgName("work")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertsOnly)->DenseRange(1, 3)->ArgName("work")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteAgain)->DenseRange(1, 3)->ArgName("work")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteWithoutPersons)->DenseRange(1, 3)->ArgName("work")->Unit(benchmark::kMillisecond);

}  // namespace
