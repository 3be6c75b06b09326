// A catalogue for the studio tests, opened by the storage engine in a
// temporary folder on a clock that never moves (so write budgets never cut
// a test's transaction short), with writers for works, tracks, recognition
// runs, spans, translations, projects and edits.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "storage/storage.h"
#include "support/await_task.h"
#include "support/sql_literals.h"
#include "support/temp_dir.h"
#include "support/writer_sql.h"

namespace corvale::studio::testing {

using corvale::testing::sql_text;

// await_on_runtime for values without a default constructor (Result<...>).
template <class T>
T await_value(asio::awaitable<T> task) {
  // The task is passed as a parameter rather than captured, so the wrapper's coroutine frame owns
  // it for as long as it runs.
  auto wrapped = [](asio::awaitable<T> t) -> asio::awaitable<std::optional<T>> {
    co_return std::optional<T>(co_await std::move(t));
  };
  // The optional holds a value whenever this dereference runs: the wrapper returns no empty one,
  // and an exception from the task leaves await_on_runtime through future.get() first.
  return *corvale::testing::await_on_runtime(wrapped(std::move(task)));
}

// The code (and detail) of a catalogue refusal, the words of a refused
// input, else the error's text.
inline std::string code_of(const storage::StorageError& e) {
  // Each get_if yields null unless the error holds that alternative, so the checks fall through in
  // turn and to_string takes whatever none of them matched.
  if (const auto* refusal = e.get_if<storage::Refusal>()) return storage::refusal_text(*refusal);
  if (const auto* undecodable = e.get_if<storage::UndecodableValue>()) return undecodable->detail;
  const auto* coded = e.get_if<storage::InvalidConfiguration>();
  return coded ? coded->message : storage::to_string(e);
}

// Produces a bare SQL token to splice into a statement: 7 gives 7, and an empty optional gives the
// keyword NULL without quotes.
inline std::string opt_sql(std::optional<int64_t> v) {
  return v ? std::to_string(*v) : std::string("NULL");
}

// Row ids of a media_item and its file_entry. Recognition runs hang off the file, so run() takes
// `file`, not `media`.
struct Track {
  int64_t media = 0;
  int64_t file = 0;
};

// The writers return row ids that feed the next one: work() to track(), its file to run(), the run
// to span(), and the span to translation() or edit(). They all go through exec(), so each inserted
// row is committed on its own before the next writer starts.
class StudioCatalogue {
 public:
  StudioCatalogue() : storage(open(dir)) {
    // track() writes root 1 and run() writes processor 'p' as literals, so these keys can only
    // change together with those two statements.
    exec(
        "INSERT INTO library_root(id,native_path,path_key,display_name) VALUES(1,X'2F72',"
        "X'2F72','r');"
        "INSERT INTO processor VALUES('p','native','m','r',NULL,'MIT','{}')");
  }

  // Runs `sql` (several statements) in one write transaction; the rowid of
  // the last row inserted.
  int64_t exec(const std::string& sql) { return corvale::testing::writer_insert(storage, sql); }

  // The single integer `sql` selects.
  int64_t value(const std::string& sql) {
    return corvale::testing::writer_query_int64(storage, sql);
  }

  int64_t organization(const std::string& name) {
    return exec("INSERT INTO organization(name,kind) VALUES(" + sql_text(name) + ",'circle')");
  }

  // A contributor credited on the work in each of `roles`.
  int64_t credit(int64_t work_id, const std::string& name,
                 const std::vector<std::string>& roles = {"voice_actor"}) {
    // The id has to be kept from this insert, because the exec() calls below return rowids of
    // work_credit rows. With empty `roles` the contributor exists but is credited nowhere.
    const int64_t id =
        exec("INSERT INTO contributor(name,kind) VALUES(" + sql_text(name) + ",'person')");
    for (const std::string& role : roles)
      exec("INSERT INTO work_credit VALUES(" + std::to_string(work_id) + "," + std::to_string(id) +
           "," + sql_text(role) + ")");
    return id;
  }

  int64_t term(const std::string& scope, int64_t scope_id, const std::string& lang,
               const std::string& source, const std::string& target = "t",
               const std::string& note = "") {
    return exec("INSERT INTO glossary_term(scope,scope_id,target_lang,source,target,note) VALUES(" +
                sql_text(scope) + "," + std::to_string(scope_id) + "," + sql_text(lang) + "," +
                sql_text(source) + "," + sql_text(target) + "," + sql_text(note) + ")");
  }

  // A missing code or organization is stored as NULL, not as an empty string or 0.
  int64_t work(const std::string& title, std::optional<std::string> code = std::nullopt,
               std::optional<int64_t> org = std::nullopt) {
    return exec("INSERT INTO work(title,rj_code,organization_id) VALUES(" + sql_text(title) + "," +
                (code ? sql_text(*code) : "NULL") + "," + opt_sql(org) + ")");
  }

  // A media item of the work with one file; the file is primary and present
  // unless told otherwise.
  Track track(int64_t work_id, const std::string& title, std::optional<int64_t> disc = std::nullopt,
              std::optional<int64_t> number = std::nullopt, const std::string& kind = "audio",
              const std::string& state = "present", bool primary = true) {
    Track t;
    // The media row goes in first because the file row needs its id, both as media_id and for its
    // path.
    t.media = exec(
        "INSERT INTO media_item(work_id,kind,title,normalized_title,disc_number,track_number,"
        "created_ms,updated_ms) VALUES(" +
        std::to_string(work_id) + "," + sql_text(kind) + "," + sql_text(title) + "," +
        sql_text(title) + "," + opt_sql(disc) + "," + opt_sql(number) + ",1,1)");
    // Deriving the name from the media id keeps paths distinct although every track shares root 1.
    // Media 7 gives "f7", stored as X'66003700' in both path columns. Only rows are written; no
    // such file is created on disk.
    const std::string rel = "f" + std::to_string(t.media);
    t.file = exec(
        "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,byte_size,"
        "mtime_ns,is_primary,state) VALUES(" +
        std::to_string(t.media) + ",1,X'" + hex(rel) + "',X'" + hex(rel) + "'," + sql_text(rel) +
        ",1,1," + (primary ? "1" : "0") + "," + sql_text(state) + ")");
    return t;
  }

  // A recognition run of the file at `revision` (the file's first).
  int64_t run(int64_t file, const std::string& stage = "asr/chunk-000000", bool active = true,
              int64_t revision = 1) {
    // The counter gives every run its own config_digest ('d1', 'd2', ...), so two runs of the same
    // file and stage still differ there. completed_ms is 1 for all of them and cannot tell which
    // run is newer.
    return exec(
        "INSERT INTO analysis_run(file_id,file_revision,stage,processor_id,config_digest,provider,"
        "precision,active,completed_ms,elapsed_ms) VALUES(" +
        std::to_string(file) + "," + std::to_string(revision) + "," + sql_text(stage) + ",'p','d" +
        std::to_string(++digests_) + "','cpu','f32'," + (active ? "1" : "0") + ",1,0)");
  }

  int64_t span(int64_t run_id, std::optional<int64_t> start_ms, const std::string& text = "s",
               const std::string& kind = "speech") {
    // A timed span lasts one second, so a start of 2000 ends at 3000; a span without a start has
    // no end either.
    const std::optional<int64_t> end =
        start_ms ? std::optional<int64_t>(*start_ms + 1000) : std::nullopt;
    // Ordinals count across the whole catalogue, not per run: they follow insertion order, but a
    // second run's spans continue where the first run's stopped.
    return exec("INSERT INTO analysis_span(run_id,ordinal,kind,start_ms,end_ms,text) VALUES(" +
                std::to_string(run_id) + "," + std::to_string(++ordinals_) + "," + sql_text(kind) +
                "," + opt_sql(start_ms) + "," + opt_sql(end) + "," + sql_text(text) + ")");
  }

  // A transcribed track: one active chunk run with `spans` speech spans
  // starting at 0, 1000, 2000, ...
  Track transcribed(int64_t work_id, const std::string& title, int spans) {
    // The spans abut without gaps: three of them cover 0 to 3000 ms. With `spans` at 0 the track
    // still gets its active run.
    Track t = track(work_id, title);
    const int64_t r = run(t.file);
    for (int i = 0; i < spans; ++i) span(r, i * 1000);
    return t;
  }

  void translation(int64_t span_id, const std::string& lang, const std::string& revision,
                   const std::string& text = "t", int64_t created_ms = 1) {
    // There is no column list, so the values must stay in the table's column order.
    exec("INSERT INTO transcript_translation VALUES(" + std::to_string(span_id) + "," +
         sql_text(lang) + "," + sql_text(revision) + "," + sql_text(text) + "," +
         std::to_string(created_ms) + ")");
  }

  // `updated_ms` can be chosen so that a test can see whether an operation touched the project:
  // the import tests start it at 77 and expect 5000, the time of `clock`, after a write.
  int64_t project(int64_t work_id, const std::string& lang, int64_t updated_ms = 1) {
    return exec(
        "INSERT INTO subtitle_project(work_id,target_lang,rights,created_ms,updated_ms) VALUES(" +
        std::to_string(work_id) + "," + sql_text(lang) + ",'personal',1," +
        std::to_string(updated_ms) + ")");
  }

  void edit(int64_t project_id, int64_t span_id, const std::string& text = "e",
            bool locked = false) {
    // `note` is left out and takes the column's default.
    exec("INSERT INTO subtitle_edit(project_id,span_id,text,locked,updated_ms) VALUES(" +
         std::to_string(project_id) + "," + std::to_string(span_id) + "," + sql_text(text) + "," +
         (locked ? "1" : "0") + ",1)");
  }

  // Declaration order matters: `dir` must exist before `storage` opens a file in it, and, as
  // members are destroyed in reverse, the storage goes before the folder does.
  corvale::testing::TempDir dir;
  // For handing to the code under test. The storage engine has a separate ManualClock made in
  // open(), so moving this one does not move the engine's time.
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(5000);
  storage::Storage storage;

 private:
  // Static because it runs in the constructor's initializer list, before `storage` exists.
  static storage::Storage open(const corvale::testing::TempDir& dir) {
    storage::StorageConfig config;
    config.read_connections = 2;
    config.clock = std::make_shared<ManualClock>();
    auto s = storage::open_storage(dir.path() + "/catalog.sqlite", config);
    // A constructor has no result to return, so a failed open becomes an exception carrying the
    // storage error's text.
    if (!s) throw std::runtime_error(storage::to_string(s.error()));
    return std::move(s).value();
  }

  static std::string hex(const std::string& text) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (char ch : text) {  // UTF-16LE of ASCII: each byte, then 00
      // Without the cast, a byte above 7F would be negative where char is signed, and the shift
      // would index before the digit table.
      const auto b = static_cast<unsigned char>(ch);
      // High digit first, then the zero byte: 'f' (0x66) becomes 6600.
      out += {digits[b >> 4], digits[b & 15], '0', '0'};
    }
    return out;
  }

  // Both counters are incremented before use, so the first values are 1, and each catalogue starts
  // afresh.
  int digests_ = 0;
  int ordinals_ = 0;
};

}  // namespace corvale::studio::testing
