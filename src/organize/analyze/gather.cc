/*
 * Reads from the SQLite catalogue what the analysis of a work needs. Both coroutines hand a
 * callback to read_on_lease, which supplies the connection, and await its result. For a single
 * work, gather_on runs its queries one after another and the standing moves are read on the same
 * connection; a missing work ends the read early with an empty optional, which is distinct from a
 * storage error. The known circles are a separate read over the whole catalogue, narrowed to the
 * keys the caller asks for.
 */
#include "organize/analyze/gather.h"

#include <utility>

#include "organize/evidence/evidence.h"
#include "storage/awaited.h"
#include "storage/statement.h"

namespace corvale::organize::analyze {

using storage::Statement;
using storage::StorageError;

namespace {

// Paths are copied byte for byte with no check of their encoding, so they need not be valid UTF-8.
std::string blob_text(const storage::Blob& blob) { return std::string(blob.begin(), blob.end()); }

Result<std::optional<AnalysisInputs>, StorageError> gather_on(sqlite3* db, int64_t work_id) {
  AnalysisInputs inputs;
  inputs.work_id = work_id;
  {
    // Each query sits in a block of its own, so its Statement is destroyed before the next one is
    // prepared.
    auto st = TRY(Statement::prepare(db, "SELECT title FROM work WHERE id=?1"));
    st.bind(1, work_id);
    // No row means there is no such work. Testing this first spares the other queries, whose empty
    // results would look the same as those of a work without files.
    if (!TRY(st.step())) return std::optional<AnalysisInputs>();
    inputs.title = TRY(st.text(0));
  }
  {
    // CROSS JOIN keeps the work's media items the outer loop: left to
    // itself the planner walks every present primary file of the catalogue
    // through the (is_primary, state) index for each work, so that a run
    // over all works grew with the square of the library.
    auto st = TRY(Statement::prepare(
        db,
        "SELECT r.native_path,f.relative_path,m.role,m.kind FROM media_item m CROSS JOIN "
        "file_entry f ON f.media_id=m.id AND f.is_primary=1 AND f.state='present' JOIN "
        "library_root r ON r.id=f.root_id WHERE m.work_id=?1 ORDER BY f.relative_path LIMIT 2000"));
    st.bind(1, work_id);
    // The limit applies after the sort, so a work with more than 2000 primary files keeps the
    // first ones by relative path. The column numbers here must follow the SELECT list.
    inputs.primary_files = TRY(st.collect_rows([](Statement& s) -> Result<PrimaryFile, StorageError> {
      return PrimaryFile{blob_text(TRY(s.blob(0))), blob_text(TRY(s.blob(1))), TRY(s.text(2)),
                         TRY(s.text(3))};
    }));
  }
  {
    // The joins accept only text from an active run whose file revision still matches the file, so
    // OCR of a cover that has since changed is left out. Ordering by run and ordinal keeps the
    // spans of one run together and in sequence.
    auto st = TRY(Statement::prepare(
        db,
        "SELECT s.text FROM analysis_span s JOIN analysis_run r ON r.id=s.run_id AND r.active=1 "
        "JOIN file_entry f ON f.id=r.file_id AND f.revision=r.file_revision JOIN media_item m ON "
        "m.id=f.media_id WHERE m.work_id=?1 AND m.role='cover' AND s.kind='ocr' ORDER BY "
        "s.run_id,s.ordinal LIMIT 200"));
    st.bind(1, work_id);
    inputs.cover_ocr_texts = TRY(st.collect_rows([](Statement& s) { return s.text(0); }));
  }
  {
    // UNION drops repeats, so a code present both in work_product_code and on the work itself
    // arrives once. The NULL test keeps a work without its own code from adding a NULL row.
    auto st = TRY(Statement::prepare(
        db,
        "SELECT code FROM work_product_code WHERE work_id=?1 UNION SELECT rj_code FROM work "
        "WHERE id=?1 AND rj_code IS NOT NULL"));
    st.bind(1, work_id);
    inputs.product_codes = TRY(st.collect_rows([](Statement& s) { return s.text(0); }));
  }
  return std::optional<AnalysisInputs>(std::move(inputs));
}

}  // namespace

asio::awaitable<Result<std::optional<GatheredWork>, StorageError>> gather_work(storage::Storage storage,
                                                                              int64_t work_id) {
  auto read = storage::read_on_lease(
      std::move(storage), "corvale::organize::analyze::gather",
      [work_id](sqlite3* db) -> Result<std::optional<GatheredWork>, StorageError> {
        // The identifier is captured by value, so the callback does not depend on the coroutine's
        // parameter.
        std::optional<AnalysisInputs> inputs = TRY(gather_on(db, work_id));
        if (!inputs) return std::optional<GatheredWork>();
        catalog::StandingMoves moves = TRY(catalog::standing_moves_of_work(db, work_id));
        return std::optional<GatheredWork>(GatheredWork{std::move(*inputs), std::move(moves)});
      });
  co_return co_await std::move(read);
}

asio::awaitable<Result<std::vector<std::string>, StorageError>> read_known_circles(
    storage::Storage storage, std::set<std::string> artist_keys) {
  auto read = storage::read_on_lease(
      std::move(storage), "corvale::organize::analyze::gather",
      [keys = std::move(artist_keys)](
          sqlite3* db) -> Result<std::vector<std::string>, StorageError> {
        // Rejected circle evidence is left out, but a name that is also an organization still
        // comes through the first half. UNION compares the names as stored, so two spellings with
        // the same folded key can both be returned.
        auto st = TRY(Statement::prepare(
            db,
            "SELECT name FROM organization UNION SELECT value FROM work_evidence WHERE "
            "field='circle' AND status<>'rejected'"));
        std::vector<std::string> names = TRY(st.collect_rows([](Statement& s) { return s.text(0); }));
        std::vector<std::string> kept;
        for (std::string& name : names) {
          // The match is made here and not in SQL because it needs fold_name_key. The caller's
          // keys must have been folded by the same function, or they will not match; an empty set
          // gives an empty result, though the names are still read.
          if (keys.contains(fold_name_key(name))) kept.push_back(std::move(name));
        }
        return kept;
      });
  co_return co_await std::move(read);
}

}  // namespace corvale::organize::analyze
