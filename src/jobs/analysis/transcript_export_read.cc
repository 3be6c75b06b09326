/*
 * Reads the title first, then all speech spans into memory, and only then looks up translations,
 * one query per span and language. Spans keep their database id in a private row type for these
 * lookups, since the exported span has none, and then move into the result. A storage error at any
 * step ends the read, so a caller never gets a partial transcript. The awaitable form runs the
 * same read on a leased connection.
 */
#include "jobs/analysis/transcript_export_read.h"

#include <string_view>
#include <utility>

#include "storage/awaited.h"
#include "storage/statement.h"
#include "transcript/translation_rank.h"

namespace corvale::jobs {

using storage::SqlParam;
using storage::Statement;
using storage::StorageError;

// Every awaited call is made a named object first: GCC 12 mishandles
// temporaries with destructors inside a co_await operand.

namespace {

constexpr std::string_view kTitleSql = "SELECT title FROM media_item WHERE id=?1";

// A run made on an earlier revision of the file is left out even while it is still active. The id
// in the ordering settles spans that start at the same millisecond.
constexpr std::string_view kSpansSql =
    "SELECT s.id,s.start_ms,s.end_ms,s.text FROM analysis_span s "
    "JOIN analysis_run r ON r.id=s.run_id JOIN file_entry f ON f.id=r.file_id "
    "WHERE f.media_id=?1 AND f.is_primary=1 AND r.active=1 AND r.stage LIKE 'asr/chunk-%' "
    "AND r.file_revision=f.revision AND s.kind='speech' ORDER BY s.start_ms,s.id";

struct SpanRow {
  int64_t id = 0;
  ExportSpan span;
};

Result<SpanRow, StorageError> export_transcript_row_step(Statement& row) {
  SpanRow r;
  r.id = TRY(row.integer(0));
  r.span.start_ms = TRY(row.integer(1));
  r.span.end_ms = TRY(row.integer(2));
  r.span.text = TRY(row.text(3));
  return r;
}

}  // namespace

Result<ExportTranscript, StorageError> read_export_transcript(
    sqlite3* db, int64_t media_id, const std::vector<std::string>& languages,
    const std::optional<std::string>& machine_revision) {
  ExportTranscript out;
  {
    auto st = TRY(Statement::prepare(db, kTitleSql));
    st.bind(1, media_id);
    if (!TRY(st.step())) return Err{StorageError(storage::sqlite_no_row())};
    out.title = TRY(st.text(0));
  }
  auto spans = TRY(Statement::prepare(db, kSpansSql));
  spans.bind(1, media_id);
  std::vector<SpanRow> rows = TRY(spans.collect_rows(&export_transcript_row_step));

  if (!languages.empty() && !rows.empty()) {
    auto lookup = TRY(Statement::prepare(db, transcript::preferred_translation_sql()));
    const SqlParam revision = machine_revision ? SqlParam{*machine_revision} : SqlParam{};
    for (SpanRow& row : rows) {
      for (const std::string& lang : languages) {
        // The statement is prepared once and reused, and SQLite refuses new bindings on a stepped
        // statement until it is reset.
        lookup.reset();
        lookup.bind(1, row.id).bind(2, std::string_view(lang)).bind_param(3, revision);
        // Only the first row is used. With languages {"en","ko"} and a translation for "ko" alone,
        // the span gets the single "ko" pair; a language listed twice gives two pairs.
        if (TRY(lookup.step())) row.span.translations.emplace_back(lang, TRY(lookup.text(0)));
      }
    }
  }
  out.spans.reserve(rows.size());
  for (SpanRow& row : rows) out.spans.push_back(std::move(row.span));
  return out;
}

asio::awaitable<Result<ExportTranscript, StorageError>> load_export_transcript(
    storage::Storage storage, int64_t media_id, std::vector<std::string> languages,
    std::optional<std::string> machine_revision) {
  auto read = [media_id, languages = std::move(languages),
               revision = std::move(machine_revision)](
                  const std::shared_ptr<storage::ReadPool>& pool)
      -> Result<ExportTranscript, StorageError> {
    // The lease stays in scope until the read returns, since every statement uses its connection.
    auto lease =
        TRY(storage::lease_read_connection(pool, "corvale::commands::analysis::export_transcript"));
    return read_export_transcript(lease.connection(), media_id, languages, revision);
  };
  auto read_call = storage::catalogue_task(std::move(storage), std::move(read));
  co_return co_await std::move(read_call);
}

}  // namespace corvale::jobs
