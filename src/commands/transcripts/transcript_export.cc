/*
 * Carries one export from the raw request to the written file. Small helpers without side effects
 * vet the format and languages and pick the names and the renderer; export_transcript strings them
 * together as a coroutine. It suspends three times, for the catalogue read, the dialog and the
 * blocking write, and each stage uses what the one before it produced. No file is created until
 * the last stage, so an earlier failure or a cancelled dialog leaves the chosen folder alone.
 */
#include "commands/transcripts/transcript_export.h"

#include <filesystem>
#include <utility>

#include "base/utf8.h"
#include "commands/dialogs.h"
#include "commands/error_text.h"
#include "runtime/blocking.h"

namespace corvale::commands {

// Every awaited call is made a named object first: GCC 12 mishandles
// temporaries with destructors inside a co_await operand.

namespace {

// Looks at length and bytes only, not at the structure of the tag: "ko" and "zh-hant" (7 bytes)
// pass, while "en-US" fails on its capitals and "e" on its length.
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
  // Reached only by a value that is none of the enumerators. With no default label, compilers that
  // check enum switches can report a newly added format.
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
    // Only kept entries count towards the limit. With "EN", "ko", "ja", "en", "de", "fr", the
    // first is dropped for its capitals, the next four are kept, and the loop stops before "fr".
    if (kept.size() == kExportLanguagesMax) break;
    if (is_language_tag(lang)) kept.push_back(lang);
  }
  return kept;
}

std::optional<std::string> render_export(const TranscriptWriters& writers, ExportFormat format,
                                         const std::vector<ExportSpan>& spans, int64_t offset_ms) {
  // Plain text gets its cues from normalize_cue_times, both subtitle formats from
  // build_export_cues. The choice here and the switch below must stay in step when a format is
  // added.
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
  // Both limits are allowed: 30000 and -30000 pass, 30001 is refused.
  if (request.offset_ms < -kExportOffsetLimitMs || request.offset_ms > kExportOffsetLimitMs)
    co_return Err{TranscriptsFault::InvalidOffset};
  std::vector<std::string> languages = kept_export_languages(request.langs);
  // Tested before the read, so an export that cannot be rendered costs no catalogue access, and
  // the dereference of writers further down relies on it.
  if (!services.writers) co_return Err{TranscriptsFault::NotAvailable};

  auto read_call = jobs::load_export_transcript(services.storage, request.media_id,
                                                std::move(languages), services.machine_revision);
  auto transcript = co_await std::move(read_call);
  if (!transcript) co_return Err{std::move(transcript).error()};

  std::optional<std::string> text =
      render_export(*services.writers, *format, transcript->spans, request.offset_ms);
  if (!text) co_return Err{TranscriptsFault::ExportEmpty};

  // Tested only after rendering, so a transcript without cues answers ExportEmpty even when there
  // is no dialog provider.
  if (!services.dialogs)
    co_return Err{CommandError{codes::UNMANAGED_OBJECT,
                               unmanaged_object_text("dialog", "export_transcript")}};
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
  if (!answer) co_return Err{dialog_closed_error()};
  // A dismissed dialog is a success without a value, which the caller can tell apart from an
  // error.
  if (answer->entries.empty()) co_return std::optional<std::string>{};
  const DialogEntry& chosen = answer->entries.front();
  if (!chosen.path) co_return Err{not_local_path_error(chosen.uri)};

  std::filesystem::path target(*chosen.path);
  // The job owns all it uses because it runs on another thread. The target is copied, not moved,
  // since the error and the answer below still need it.
  auto write = [target, text = std::move(*text),
                write_all = std::move(services.write_all)]() -> Result<void, std::string> {
    // Turns an exception into the same error text as an ordinary write failure, so both end as
    // EXPORT_WRITE below.
    try {
      return write_file_replacing(target, text, write_all);
    } catch (...) {
      return Err{runtime::describe_current_exception()};
    }
  };
  auto write_call = runtime::run_blocking(std::move(write));
  auto written = co_await std::move(write_call);
  if (!written) {
    co_return Err{CommandError{codes::EXPORT_WRITE,
                               error_params({{"path", utf8_lossy(target.native())},
                                             {"cause", written.error()}})}};
  }
  co_return std::optional<std::string>{utf8_lossy(target.native())};
}

}  // namespace corvale::commands
