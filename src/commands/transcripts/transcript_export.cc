#include "commands/transcripts/transcript_export.h"

#include <filesystem>
#include <utility>

#include "base/utf8.h"
#include "commands/catalogue_task.h"
#include "runtime/blocking.h"
#include "storage/statement.h"
#include "transcript/translation_rank.h"

namespace corvale::commands {

using storage::SqlParam;
using storage::Statement;
using storage::StorageError;

// Every awaited call is made a named object first: GCC 12 mishandles
// temporaries with destructors inside a co_await operand.

namespace {

constexpr std::string_view kTitleSql = "SELECT title FROM media_item WHERE id=?1";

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

bool is_language_tag(std::string_view tag) {
  if (tag.size() < 2 || tag.size() > 8) return false;
  for (char c : tag)
    if (!((c >= 'a' && c <= 'z') || c == '-')) return false;
  return true;
}

}  // namespace

std::optional<ExportFormat> parse_export_format(std::string_view text) {
  if (text == "srt") return ExportFormat::Srt;
  if (text == "vtt") return ExportFormat::Vtt;
  if (text == "txt") return ExportFormat::Txt;
  return std::nullopt;
}

std::string_view export_extension(ExportFormat format) {
  switch (format) {
    case ExportFormat::Srt: return "srt";
    case ExportFormat::Vtt: return "vtt";
    case ExportFormat::Txt: return "txt";
  }
  return "txt";
}

std::string_view export_filter_name(ExportFormat format) {
  switch (format) {
    case ExportFormat::Srt: return "SubRip";
    case ExportFormat::Vtt: return "WebVTT";
    case ExportFormat::Txt: return "Text";
  }
  return "Text";
}

std::vector<std::string> kept_export_languages(const std::vector<std::string>& langs) {
  std::vector<std::string> kept;
  for (const std::string& lang : langs) {
    if (kept.size() == kExportLanguagesMax) break;
    if (is_language_tag(lang)) kept.push_back(lang);
  }
  return kept;
}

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
        lookup.reset();
        lookup.bind(1, row.id).bind(2, std::string_view(lang)).bind_param(3, revision);
        if (TRY(lookup.step())) row.span.translations.emplace_back(lang, TRY(lookup.text(0)));
      }
    }
  }
  out.spans.reserve(rows.size());
  for (SpanRow& row : rows) out.spans.push_back(std::move(row.span));
  return out;
}

std::optional<std::string> render_export(const TranscriptWriters& writers, ExportFormat format,
                                         const std::vector<ExportSpan>& spans, int64_t offset_ms) {
  const std::vector<ExportCue> cues = format == ExportFormat::Txt
                                          ? writers.normalize_cue_times(spans, offset_ms)
                                          : writers.build_export_cues(spans, offset_ms);
  if (cues.empty()) return std::nullopt;
  switch (format) {
    case ExportFormat::Srt: return writers.write_srt(cues);
    case ExportFormat::Vtt: return writers.write_webvtt(cues);
    case ExportFormat::Txt: return writers.write_text_transcript(cues);
  }
  return std::nullopt;
}

asio::awaitable<Result<std::optional<std::string>, TranscriptsError>> export_transcript(
    ExportRequest request, ExportServices services) {
  const std::optional<ExportFormat> format = parse_export_format(request.format);
  if (!format) co_return Err{TranscriptsFault::ExportFormat};
  if (request.offset_ms < -kExportOffsetLimitMs || request.offset_ms > kExportOffsetLimitMs)
    co_return Err{TranscriptsFault::InvalidOffset};
  std::vector<std::string> languages = kept_export_languages(request.langs);
  if (!services.writers) co_return Err{TranscriptsFault::NotAvailable};

  auto read = [media_id = request.media_id, languages = std::move(languages),
               revision = services.machine_revision](const std::shared_ptr<storage::ReadPool>& pool)
      -> Result<ExportTranscript, StorageError> {
    auto lease =
        TRY(storage::lease_read_connection(pool, "corvale::commands::analysis::export_transcript"));
    return read_export_transcript(lease.connection(), media_id, languages, revision);
  };
  auto read_call = catalogue_task(services.storage, std::move(read));
  auto transcript = co_await std::move(read_call);
  if (!transcript) co_return Err{std::move(transcript).error()};

  std::optional<std::string> text =
      render_export(*services.writers, *format, transcript->spans, request.offset_ms);
  if (!text) co_return Err{TranscriptsFault::ExportEmpty};

  if (!services.dialogs)
    co_return Err{TranscriptsMessage{unmanaged_object_text("dialog", "export_transcript")}};
  DialogRequest dialog;
  dialog.kind = DialogKind::Save;
  dialog.multiple = false;
  dialog.proposed_name =
      services.writers->safe_file_name(transcript->title, export_extension(*format));
  dialog.filters.push_back(DialogFilter{std::string(export_filter_name(*format)),
                                        {std::string(export_extension(*format))}});
  dialog.owner = services.owner;
  auto answer_call = ask_dialog(services.dialogs, std::move(dialog));
  auto answer = co_await std::move(answer_call);
  if (!answer) co_return Err{TranscriptsMessage{"channel closed"}};
  if (answer->entries.empty()) co_return std::optional<std::string>{};
  const DialogEntry& chosen = answer->entries.front();
  if (!chosen.path) co_return Err{TranscriptsMessage{"not a local path: " + chosen.uri}};

  std::filesystem::path target(*chosen.path);
  auto write = [target, text = std::move(*text),
                write_all = std::move(services.write_all)]() -> Result<void, std::string> {
    try {
      return write_file_replacing(target, text, write_all);
    } catch (...) {
      return Err{runtime::describe_current_exception()};
    }
  };
  auto write_call = runtime::run_blocking(std::move(write));
  auto written = co_await std::move(write_call);
  if (!written) co_return Err{TranscriptsMessage{std::move(written).error()}};
  co_return std::optional<std::string>{utf8_lossy(target.native())};
}

}  // namespace corvale::commands
