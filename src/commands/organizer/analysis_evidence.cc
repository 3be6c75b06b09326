#include "commands/organizer/analysis_evidence.h"

#include <utility>

#include "commands/command_args.h"
#include "commands/desktop_state.h"
#include "commands/organizer/organizer_frame.h"
#include "json/writer.h"

namespace corvale::commands {
namespace {

namespace analyze = organize::analyze;

struct AnalyzeArgs {
  std::optional<std::vector<int64_t>> work_ids;
  std::optional<bool> force;
};
CORVALE_JSON_RECORD(AnalyzeArgs, "AnalyzeArgs", CORVALE_FIELD(work_ids).rename("workIds"),
                    CORVALE_FIELD(force));

struct EvidenceArgs {
  int64_t work_id = 0;
};
CORVALE_JSON_RECORD(EvidenceArgs, "EvidenceArgs", CORVALE_FIELD(work_id).rename("workId"));

struct SuggestionsArgs {
  std::optional<uint32_t> limit;
};
CORVALE_JSON_RECORD(SuggestionsArgs, "SuggestionsArgs", CORVALE_FIELD(limit));

void write_evidence_members(json::Writer& w, const analyze::EvidenceRow& row) {
  w.key("id");
  w.write_i64(row.id);
  w.key("field");
  w.write_string(row.field);
  w.key("value");
  w.write_string(row.value);
  w.key("source");
  w.write_string(row.source);
  w.key("confidence_bp");
  w.write_i64(row.confidence_bp);
  w.key("status");
  w.write_string(row.status);
  w.key("detail");
  w.write_string(row.detail);
}

// Each operation is built as a named local before it is awaited: g++ 12
// mishandles non-trivial temporaries inside a co_await expression.

asio::awaitable<CommandResult> organize_analyze_command(CommandRequest& request) {
  CO_TRY(AnalyzeArgs args, decode_args<AnalyzeArgs>(request));
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  CO_TRY(auto progress, managed<LibraryProgressPublisher>(request, "progress"));
  auto run = analyze::analyze(*catalogue, std::move(args.work_ids), args.force.value_or(false));
  auto summary = co_await std::move(run);
  if (!summary) co_return organizer_failure(std::move(summary).error());
  if (summary->works > 0) publish_library_progress(*progress);
  co_return raw_json_answer(analysis_summary_json(*summary));
}

asio::awaitable<CommandResult> organize_evidence_command(CommandRequest& request) {
  CO_TRY(const EvidenceArgs args, decode_args<EvidenceArgs>(request));
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  auto read = analyze::list_evidence(*catalogue, args.work_id);
  auto rows = co_await std::move(read);
  if (!rows) co_return organizer_failure(std::move(rows).error());
  co_return raw_json_answer(evidence_rows_json(*rows));
}

asio::awaitable<CommandResult> organize_suggestions_command(CommandRequest& request) {
  CO_TRY(const SuggestionsArgs args, decode_args<SuggestionsArgs>(request));
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  auto read = analyze::suggestions(*catalogue, suggestion_limit(args.limit));
  auto rows = co_await std::move(read);
  if (!rows) co_return organizer_failure(std::move(rows).error());
  co_return raw_json_answer(suggestion_rows_json(*rows));
}

asio::awaitable<CommandResult> organize_work_ids_command(CommandRequest& request) {
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  auto read = analyze::live_work_ids(*catalogue);
  auto ids = co_await std::move(read);
  if (!ids) co_return organizer_failure(std::move(ids).error());
  co_return raw_json_answer(write_id_list(*ids));
}

}  // namespace

int64_t suggestion_limit(std::optional<uint32_t> limit) {
  const uint32_t n = limit.value_or(kDefaultSuggestions);
  if (n == 0) return 1;
  return n > kMaxSuggestions ? kMaxSuggestions : n;
}

std::string analysis_summary_json(const analyze::AnalysisSummary& summary) {
  json::Writer w;
  w.begin_object();
  w.key("works");
  w.write_u64(summary.works);
  w.key("skipped");
  w.write_u64(summary.skipped);
  w.key("applied");
  w.write_u64(summary.applied);
  w.key("suggested");
  w.write_u64(summary.suggested);
  w.end_object();
  return w.take();
}

std::string evidence_rows_json(const std::vector<analyze::EvidenceRow>& rows) {
  json::Writer w;
  w.begin_array();
  for (const analyze::EvidenceRow& row : rows) {
    w.begin_object();
    write_evidence_members(w, row);
    w.end_object();
  }
  w.end_array();
  return w.take();
}

std::string suggestion_rows_json(const std::vector<analyze::SuggestionRow>& rows) {
  json::Writer w;
  w.begin_array();
  for (const analyze::SuggestionRow& row : rows) {
    w.begin_object();
    write_evidence_members(w, row.evidence);
    w.key("work_id");
    w.write_i64(row.work_id);
    w.key("work_title");
    w.write_string(row.work_title);
    w.end_object();
  }
  w.end_array();
  return w.take();
}

void register_organizer_analysis_commands(CommandRegistry& registry) {
  registry.add_task("organize_analyze", &organize_analyze_command);
  registry.add_task("organize_evidence", &organize_evidence_command);
  registry.add_task("organize_suggestions", &organize_suggestions_command);
  registry.add_task("organize_work_ids", &organize_work_ids_command);
}

}  // namespace corvale::commands
