// Media list paging on a generated catalogue of 100000 media items (with
// works, credits, tags and transcript documents): list_media's first page,
// its next page and seek_media to position 50000, for the empty filter, a
// kind filter, a tag filter, 2- and 5-character text queries and the
// favourites. Each case runs 40 single calls and reports their p95 (and
// mean). The "floor" cases run the same statements (snapshot, count, page)
// on a plain SQLite connection of the same file with nothing of ours around
// them; the seek's floor runs the seek statement alike. The "after a write"
// case commits one small write (a favourite mark turned over on one item)
// before each timed call, so every call is the first list call after a
// commit: the favourites count their list again, the lists whose watched
// columns the write did not change (storage/column_watch.h) keep theirs;
// the next page and the seek are timed after a write alike. The "after an
// item write" case adds or removes one item that every list shows before
// each call, so every list counts again. The catalogue is built before the first case; a
// summary at the end prints every case's p95 beside its floor's.
//
//   bench_media_list [--benchmark_filter=...]
//   CORVALE_BENCH_DIR=/some/dir keeps the generated catalogue for reuse.
//   CORVALE_BENCH_EXPLAIN=1 prints the query plans of the floor's statements.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench_catalogue.h"
#include "single_call_timing.h"
#include "catalog/media_filter_sql.h"
#include "catalog/media_row.h"
#include "catalog/text_fold.h"
#include "catalog/media_list.h"
#include "storage/connection.h"
#include "storage/schema/scripts.h"
#include "storage/statement.h"
#include "storage/storage.h"

namespace {

using namespace corvale;
using namespace corvale::catalog;
using corvale::bench::must;
using corvale::storage::push_sql_param;
using corvale::storage::SqlParams;
using corvale::storage::Statement;

constexpr int kMedia = 100'000;
constexpr uint32_t kPage = 50;

// Builds the catalogue with the migration scripts and fills it in one
// transaction, unless the file is there already.
std::string generate() {
  const std::string path = bench::catalogue_folder("corvale-bench") + "/catalog.sqlite";
  if (std::filesystem::exists(path)) return path;
  sqlite3* db = bench::create_script_catalogue(path);
  must(db, "BEGIN");
  must(db,
       "INSERT INTO library_root(id,native_path,path_key,display_name) "
       "VALUES(1,X'2F006C00',X'2F006C00','lib')");
  must(db,
       "INSERT INTO processor(id,engine,model_name,model_revision,license_spdx,manifest_json) "
       "VALUES('tagger','onnx','t','1','MIT','{}')");
  const char* words[] = {"night",   "rain",       "sleep", "whisper", "ASMR",
                         "ear",     "ｒｅｌａｘ", "癒し",  "ボイス",  "ささやき",
                         "morning", "cafe",       "ocean", "train",   "story"};
  std::mt19937 rng(7);
  auto word = [&] { return std::string(words[rng() % std::size(words)]); };
  for (int w = 1; w <= 10'000; ++w)
    must(db, "INSERT INTO work(id,title,rj_code) VALUES(" + std::to_string(w) + ",'" + word() +
                 " " + word() + " " + std::to_string(w) + "','RJ0" + std::to_string(1000000 + w) +
                 "')");
  for (int c = 1; c <= 500; ++c)
    must(db, "INSERT INTO contributor(id,name,kind) VALUES(" + std::to_string(c) + ",'voice " +
                 std::to_string(c) + "','person')");
  must(db,
       "INSERT INTO work_credit(work_id,contributor_id,role) SELECT id,1+id%500,'voice_actor' FROM "
       "work");
  for (int t = 1; t <= 200; ++t)
    must(db, "INSERT INTO tag(id,namespace,canonical_key,display_name) VALUES(" +
                 std::to_string(t) + ",'" + (t % 2 ? "wd14" : "user") + "','tag_" +
                 std::to_string(t) + "','Tag " + std::to_string(t) + "')");
  sqlite3_stmt* media = nullptr;
  sqlite3_prepare_v2(
      db,
      "INSERT INTO media_item(id,kind,title,normalized_title,created_ms,updated_ms,work_id,"
      "favorite) VALUES(?1,?2,?3,?3,?4,?4,?5,?6)",
      -1, &media, nullptr);
  sqlite3_stmt* file = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,"
                     "byte_size,mtime_ns,state,duration_ms) VALUES(?1,1,?2,?2,?3,1000,0,?4,60000)",
                     -1, &file, nullptr);
  sqlite3_stmt* doc = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO search_document(media_id,source_key,text) VALUES(?1,'t',?2)",
                     -1, &doc, nullptr);
  sqlite3_stmt* tag = nullptr;
  sqlite3_prepare_v2(
      db, "INSERT OR IGNORE INTO manual_tag(media_id,tag_id,accepted,updated_ms) VALUES(?1,?2,1,1)",
      -1, &tag, nullptr);
  const char* kinds[] = {"audio", "audio", "audio", "image", "video"};
  for (int i = 1; i <= kMedia; ++i) {
    const std::string title = word() + " " + word() + " " + std::to_string(i);
    sqlite3_bind_int(media, 1, i);
    sqlite3_bind_text(media, 2, kinds[rng() % 5], -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(media, 3, title.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(media, 4, 1'600'000'000'000 + int64_t{i} * 1000 - (rng() % 3) * 1000);
    sqlite3_bind_int(media, 5, 1 + i % 10'000);
    sqlite3_bind_int(media, 6, rng() % 20 == 0);
    sqlite3_step(media);
    sqlite3_reset(media);
    const std::string p = "f/" + std::to_string(i) + ".mp3";
    sqlite3_bind_int(file, 1, i);
    sqlite3_bind_blob(file, 2, p.data(), static_cast<int>(p.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(file, 3, p.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(file, 4, rng() % 50 == 0 ? "missing" : "present", -1, SQLITE_STATIC);
    sqlite3_step(file);
    sqlite3_reset(file);
    if (i % 3 == 0) {
      std::string text;
      for (int k = 0; k < 12; ++k) text += word() + " ";
      sqlite3_bind_int(doc, 1, i);
      sqlite3_bind_text(doc, 2, text.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(doc);
      sqlite3_reset(doc);
    }
    for (int k = 0; k < 3; ++k) {
      sqlite3_bind_int(tag, 1, i);
      sqlite3_bind_int(tag, 2, 1 + static_cast<int>(rng() % 200));
      sqlite3_step(tag);
      sqlite3_reset(tag);
    }
  }
  for (auto* s : {media, file, doc, tag}) sqlite3_finalize(s);
  // A finished audio job on every tenth primary file (those items are
  // ready for subtitles: no translation rule is set), and a full-content
  // digest that every hundredth file shares with the next one.
  must(db,
       "INSERT INTO job(idempotency_key,file_id,input_revision,stage,state) SELECT "
       "'audio:'||id||':1',id,1,'audio','done' FROM file_entry WHERE id%10=1");
  must(db,
       "INSERT INTO fingerprint(file_id,file_revision,algorithm,digest,is_full_file) SELECT "
       "id,1,'blake3',CAST('d'||(id-id%100) AS BLOB),1 FROM file_entry WHERE id%100 IN (1,2)");
  must(db, "COMMIT");
  sqlite3_close(db);
  return path;
}

storage::Storage& store() {
  static storage::Storage s = [] {
    auto opened = storage::open_storage(generate(), storage::StorageConfig{});
    if (!opened.ok()) {
      std::fprintf(stderr, "open: %s\n", storage::to_string(opened.error()).c_str());
      std::abort();
    }
    return std::move(opened).value();
  }();
  return s;
}

// Cases 0-5, and 6-11 the same filters as the interface sends them: with no
// all-ages value, so that the app setting's all-ages condition is part of
// the list; 12 and 13 the library's root (every item) alone and with the
// 5-character text, as the interface sends them; 14 and 15 conditions on the
// items' works; 16-18 the items that need review (no user tag: about an
// eighth), those ready for subtitles (a tenth) and the duplicates (one in
// fifty), as the interface sends them; 19 and 20 two conditions together;
// 21 and 22 two of the conditions that read sources besides the items.
records::MediaFilter filter_for(int which) {
  records::MediaFilter f;
  if (which >= 21) {
    // A tag's search, and the items that need review ready for subtitles.
    if (which == 21) {
      f.tag_id = 42;
      f.query = "whisp";
    } else {
      f.needs_review = true;
      f.subtitle_ready = true;
    }
    return f;
  }
  if (which >= 19) {
    // Two conditions as the interface sends them: the items that need review
    // of a kind, and a tag's favourites.
    if (which == 19) {
      f.needs_review = true;
      f.kind = "audio";
    } else {
      f.tag_id = 42;
      f.favorite = true;
    }
    return f;
  }
  if (which >= 16) {
    if (which == 16) f.needs_review = true;
    if (which == 17) f.subtitle_ready = true;
    if (which == 18) f.duplicates = true;
    return f;
  }
  if (which >= 14) {
    // Conditions on the items' works, as the interface sends them: one
    // voice actor (twenty works, about 200 items) and the works without a
    // circle (every item).
    if (which == 14) f.person_id = 7;
    if (which == 15) f.missing = "circle";
    return f;
  }
  if (which >= 12) {
    f.root_id = 1;
    if (which == 13) f.query = "whisp";
    return f;
  }
  if (which < 6) f.all_ages_only = false;
  switch (which % 6) {
    case 1: f.kind = "audio"; break;
    case 2: f.tag_id = 42; break;
    case 3: f.query = "ra"; break;
    case 4: f.query = "whisp"; break;
    case 5: f.favorite = true; break;
    default: break;
  }
  return f;
}

const char* filter_name(int which) {
  static const char* names[] = {"empty",
                                "kind",
                                "tag",
                                "query2",
                                "query5",
                                "favorite",
                                "empty/a",
                                "kind/a",
                                "tag/a",
                                "query2/a",
                                "query5/a",
                                "favorite/a",
                                "root/a",
                                "root5/a",
                                "person/a",
                                "nocircle/a",
                                "review/a",
                                "subtitle/a",
                                "dup/a",
                                "review+kind/a",
                                "tag+favorite/a",
                                "tag+query5/a",
                                "review+subtitle/a"};
  return names[which];
}

void check(bool ok, benchmark::State& state, const char* what) {
  if (!ok) state.SkipWithError(what);
}

void BM_ListFirstPage(benchmark::State& state) {
  const auto f = filter_for(static_cast<int>(state.range(0)));
  state.SetLabel(filter_name(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    auto page = list_media_db(store(), f, std::nullopt, kPage);
    check(page.ok(), state, "list failed");
    benchmark::DoNotOptimize(page);
  }
}

// One small committed write between calls: the favourite mark of an old item
// turned over (alternately on and off, the item's list rows stay where they
// are).
bool small_write() {
  auto done =
      storage::write_transaction(store(), [](sqlite3* db) {
        return storage::exec_batch(db, "UPDATE media_item SET favorite=1-favorite WHERE id=777");
      }).wait();
  return done.ok();
}

// The first page, each call after `write` (not timed).
void first_page_after(benchmark::State& state, bool (*write)()) {
  const auto f = filter_for(static_cast<int>(state.range(0)));
  state.SetLabel(filter_name(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    state.PauseTiming();
    const bool written = write();
    state.ResumeTiming();
    if (!written) {
      state.SkipWithError("write failed");
      break;
    }
    auto page = list_media_db(store(), f, std::nullopt, kPage);
    check(page.ok(), state, "list failed");
    benchmark::DoNotOptimize(page);
  }
}

void BM_ListAfterWrite(benchmark::State& state) { first_page_after(state, small_write); }

void BM_ListNextPage(benchmark::State& state) {
  const auto f = filter_for(static_cast<int>(state.range(0)));
  state.SetLabel(filter_name(static_cast<int>(state.range(0))));
  auto first = list_media_db(store(), f, std::nullopt, kPage);
  if (!first.ok() || !first->next_cursor) {
    state.SkipWithError("no second page");
    return;
  }
  for (auto _ : state) {
    auto page = list_media_db(store(), f, first->next_cursor, kPage);
    check(page.ok(), state, "list failed");
    benchmark::DoNotOptimize(page);
  }
}

void BM_SeekTo50000(benchmark::State& state) {
  const auto f = filter_for(static_cast<int>(state.range(0)));
  state.SetLabel(filter_name(static_cast<int>(state.range(0))));
  auto first = list_media_db(store(), f, std::nullopt, kPage);
  if (!first.ok() || first->total == 0) {
    state.SkipWithError("empty list");
    return;
  }
  const uint64_t index = std::min<uint64_t>(50'000, first->total);
  for (auto _ : state) {
    auto c = seek_media(store(), f, first->snapshot, index);
    check(c.ok(), state, "seek failed");
    benchmark::DoNotOptimize(c);
  }
}

// A write every list reads: one new item that every filter lists (an audio
// favourite with tag 42, "whisper rain" in its title and a present primary
// file) is added, and taken away again by the next write, so every list
// counts again after it.
bool item_write() {
  static bool present = false;
  present = !present;
  auto done = storage::write_transaction(store(), [](sqlite3* db) {
                return storage::exec_batch(
                    db, present ? "DELETE FROM media_item WHERE id=200000;"
                                  "INSERT INTO media_item(id,kind,title,normalized_title,"
                                  "created_ms,updated_ms,work_id,favorite) VALUES(200000,'audio',"
                                  "'whisper rain new','whisper rain new',1700000000000,"
                                  "1700000000000,1,1);"
                                  "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,"
                                  "display_name,byte_size,mtime_ns,state,duration_ms) VALUES("
                                  "200000,1,X'6E6577',X'6E6577','new.mp3',1000,0,'present',60000);"
                                  "INSERT INTO manual_tag(media_id,tag_id,accepted,updated_ms) "
                                  "VALUES(200000,42,1,1)"
                                : "DELETE FROM media_item WHERE id=200000");
              }).wait();
  return done.ok();
}

void BM_ListAfterItemWrite(benchmark::State& state) { first_page_after(state, item_write); }

// The next page and seek_media to position 50000, each the first call after
// a small write: the list's count and the seek's marks are kept under the
// catalogue token and outlast commits that changed none of the list's
// watched columns; the others count the list again within the first page's
// bound and walk it from its top.
void BM_NextPageAfterWrite(benchmark::State& state) {
  const auto f = filter_for(static_cast<int>(state.range(0)));
  state.SetLabel(filter_name(static_cast<int>(state.range(0))));
  auto first = list_media_db(store(), f, std::nullopt, kPage);
  if (!first.ok() || !first->next_cursor) {
    state.SkipWithError("no second page");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    const bool written = small_write();
    state.ResumeTiming();
    if (!written) {
      state.SkipWithError("write failed");
      break;
    }
    auto page = list_media_db(store(), f, first->next_cursor, kPage);
    check(page.ok(), state, "list failed");
    benchmark::DoNotOptimize(page);
  }
}

void BM_SeekAfterWrite(benchmark::State& state) {
  const auto f = filter_for(static_cast<int>(state.range(0)));
  state.SetLabel(filter_name(static_cast<int>(state.range(0))));
  auto first = list_media_db(store(), f, std::nullopt, kPage);
  if (!first.ok() || first->total < 2) {
    state.SkipWithError("empty list");
    return;
  }
  // The write turns over a favourite mark, and so may take one item off the
  // favourites: the seek stays inside the shorter list.
  const uint64_t index = std::min<uint64_t>(50'000, first->total - 1);
  for (auto _ : state) {
    state.PauseTiming();
    const bool written = small_write();
    state.ResumeTiming();
    if (!written) {
      state.SkipWithError("write failed");
      break;
    }
    auto c = seek_media(store(), f, first->snapshot, index);
    check(c.ok(), state, "seek failed");
    benchmark::DoNotOptimize(c);
  }
}

// The floor: snapshot, count and page statements of the first page on a
// plain connection, stepped to the end, nothing mapped.
void BM_FloorFirstPage(benchmark::State& state) {
  const auto f = filter_for(static_cast<int>(state.range(0)));
  state.SetLabel(filter_name(static_cast<int>(state.range(0))));
  sqlite3* db = nullptr;
  sqlite3_open_v2(generate().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  (void)register_text_fold(db);
  auto sql = build_media_filter_sql(f, {});
  SqlParams bounded = sql->params;
  const std::string b1 = push_sql_param(bounded, int64_t{0});
  const std::string b2 = push_sql_param(bounded, int64_t{0});
  const std::string where = sql->where_sql + " AND (m.created_ms,m.id)<=(" + b1 + "," + b2 + ")";
  // The list's count statement of a first page: the present primary files
  // alone for the whole list and a tag, else the primary files joined to
  // their items within the bound.
  const bool files_only = sql->rest_sql.empty() || !sql->file_ids_sql.empty();
  const std::string count_sql =
      files_only ? "SELECT count(*) FROM file_entry pf INDEXED BY file_listed WHERE "
                   "pf.is_primary=1 AND pf.state='present'" +
                       (sql->file_ids_sql.empty() ? "" : " AND " + sql->file_ids_sql)
                 : "SELECT count(*) FROM " + std::string(kPrimaryFileJoin) +
                       (sql->rest_sql.empty() ? "" : " AND " + sql->rest_sql) +
                       " AND (m.created_ms,m.id)<=(" + b1 + "," + b2 + ")";
  SqlParams paged = bounded;
  const std::string lim = push_sql_param(paged, int64_t{kPage + 1});
  static std::vector<bool> explained(6, false);
  if (getenv("CORVALE_BENCH_EXPLAIN") && !explained[static_cast<size_t>(state.range(0))]) {
    explained[static_cast<size_t>(state.range(0))] = true;
    // The plans of the three statements, once per filter.
    for (const std::string& stmt :
         {"SELECT m.created_ms,m.id FROM media_item m WHERE " + sql->where_sql +
              " ORDER BY m.created_ms DESC,m.id DESC LIMIT 1",
          count_sql,
          "SELECT m.id FROM media_item m WHERE " + where +
              " ORDER BY m.created_ms DESC,m.id DESC LIMIT " + lim}) {
      auto plan = Statement::prepare(db, "EXPLAIN QUERY PLAN " + stmt);
      if (!plan.ok()) continue;
      std::fprintf(stderr, "-- %s: %s\n", filter_name(static_cast<int>(state.range(0))),
                   stmt.c_str());
      while (sqlite3_step(plan->get()) == SQLITE_ROW)
        std::fprintf(stderr, "   %d %d %s\n", sqlite3_column_int(plan->get(), 0),
                     sqlite3_column_int(plan->get(), 1),
                     reinterpret_cast<const char*>(sqlite3_column_text(plan->get(), 3)));
    }
  }
  for (auto _ : state) {
    auto snap = Statement::prepare_bound(db,
                                         "SELECT m.created_ms,m.id FROM media_item m WHERE " +
                                             sql->where_sql +
                                             " ORDER BY m.created_ms DESC,m.id DESC LIMIT 1",
                                         sql->params);
    int64_t uc = 0, ui = 0;
    if (sqlite3_step(snap->get()) == SQLITE_ROW) {
      uc = sqlite3_column_int64(snap->get(), 0);
      ui = sqlite3_column_int64(snap->get(), 1);
    }
    bounded[bounded.size() - 2] = uc;
    bounded[bounded.size() - 1] = ui;
    paged[paged.size() - 3] = uc;
    paged[paged.size() - 2] = ui;
    auto count = Statement::prepare_bound(db, count_sql, files_only ? sql->params : bounded);
    sqlite3_step(count->get());
    auto page = Statement::prepare_bound(db,
                                         "SELECT " + std::string(MEDIA_ROW_COLUMNS) +
                                             " FROM media_item m WHERE " + where +
                                             " ORDER BY m.created_ms DESC,m.id DESC LIMIT " + lim,
                                         paged);
    while (sqlite3_step(page->get()) == SQLITE_ROW) {
    }
  }
  sqlite3_close(db);
}

// The floor of a seek: the seek statement on a plain connection, stepped to
// position 50000 (or the end of a shorter list).
void BM_FloorSeek(benchmark::State& state) {
  const auto f = filter_for(static_cast<int>(state.range(0)));
  state.SetLabel(filter_name(static_cast<int>(state.range(0))));
  auto first = list_media_db(store(), f, std::nullopt, kPage);
  if (!first.ok() || first->total == 0) {
    state.SkipWithError("empty list");
    return;
  }
  const uint64_t index = std::min<uint64_t>(50'000, first->total);
  sqlite3* db = nullptr;
  sqlite3_open_v2(generate().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  (void)register_text_fold(db);
  auto sql = build_media_filter_sql(f, {});
  SqlParams params = sql->params;
  const std::string b1 = push_sql_param(params, first->snapshot.upper_created_ms);
  const std::string b2 = push_sql_param(params, first->snapshot.upper_id);
  for (auto _ : state) {
    auto seek =
        Statement::prepare_bound(db,
                                 "SELECT m.created_ms,m.id FROM media_item m WHERE " +
                                     whole_list_where(*sql) + " AND (m.created_ms,m.id)<=(" + b1 +
                                     "," + b2 + ") ORDER BY m.created_ms DESC,m.id DESC",
                                 params);
    uint64_t counted = 0;
    while (sqlite3_step(seek->get()) == SQLITE_ROW && ++counted < index) {
    }
  }
  sqlite3_close(db);
}

// read_media_page itself on a plain connection: the list's own statements
// and mapping without the read pool and the blocking task around them.
void BM_ReadPagePlain(benchmark::State& state) {
  const auto f = filter_for(static_cast<int>(state.range(0)));
  state.SetLabel(filter_name(static_cast<int>(state.range(0))));
  sqlite3* db = nullptr;
  sqlite3_open_v2(generate().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  auto sql = build_media_filter_sql(f, {});
  for (auto _ : state) {
    auto page = read_media_page(db, f, *sql, DuplicateSets{}, std::nullopt, kPage);
    check(page.ok(), state, "read failed");
    benchmark::DoNotOptimize(page);
  }
  sqlite3_close(db);
}

void cases(benchmark::internal::Benchmark* b) {
  for (int i = 0; i < 23; ++i) b->Arg(i);
  bench::single_calls(b, 40);
}

BENCHMARK(BM_ListFirstPage)->Apply(cases);
BENCHMARK(BM_ListAfterWrite)->Apply(cases);
BENCHMARK(BM_ListNextPage)->Apply(cases);
BENCHMARK(BM_SeekTo50000)->Apply(cases);
BENCHMARK(BM_NextPageAfterWrite)->Apply(cases);
BENCHMARK(BM_SeekAfterWrite)->Apply(cases);
BENCHMARK(BM_ListAfterItemWrite)->Apply(cases);
BENCHMARK(BM_FloorFirstPage)->Apply(cases);
BENCHMARK(BM_FloorSeek)->Apply(cases);
BENCHMARK(BM_ReadPagePlain)->Apply(cases);

// The console report, and the p95 of every case kept for the summary.
class Summary : public bench::P95Reporter {
 public:
  // Every case's p95 beside its floor's: the pages beside BM_FloorFirstPage,
  // the seek beside BM_FloorSeek.
  void print_summary() const {
    std::printf("\n%-21s %-10s %10s %10s %7s\n", "case", "filter", "p95 ms", "floor ms", "x floor");
    for (const auto& [key, p95] : p95_) {
      const auto& [name, label] = key;
      if (name.rfind("BM_Floor", 0) == 0 || name == "BM_ReadPagePlain") continue;
      const char* floor = name == "BM_SeekTo50000" || name == "BM_SeekAfterWrite"
                              ? "BM_FloorSeek"
                              : "BM_FloorFirstPage";
      auto it = p95_.find({floor, label});
      const double f = it == p95_.end() ? 0 : it->second;
      std::printf("%-21s %-10s %10.2f %10.2f %7.2f\n", name.c_str(), label.c_str(), p95, f,
                  f > 0 ? p95 / f : 0.0);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  store();  // the catalogue is built (or found) before any case is timed
  Summary reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_summary();
  benchmark::Shutdown();
  return 0;
}
