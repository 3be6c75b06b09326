// The organizer's analysis and evidence reading commands:
//
//   organize_analyze     {workIds?, force?} -> {"works","skipped","applied","suggested"}
//   organize_evidence    {workId}  -> the work's evidence rows
//   organize_suggestions {limit?}  -> the open suggestions, most confident first
//   organize_work_ids    -> the ids of every live work, ascending
//
// organize_analyze hands its list to the analysis run exactly as decoded
// (absent or null: every live work) and waits for the whole run; it
// publishes the library progress once, before the answer, when the run
// analysed at least one work. A failed run answers its error and publishes
// nothing, although the works finished before the failure keep what they
// wrote. The three reads write nothing and publish nothing.
//
// Evidence rows are objects with the keys id, field, value, source,
// confidence_bp, status, detail (always a string); a suggestion adds
// work_id and work_title.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_registry.h"
#include "organize/analyze/run.h"
#include "organize/store/evidence_lists.h"

namespace corvale::commands {

// Suggestions listed when the request names no limit, and the most listed.
inline constexpr uint32_t kDefaultSuggestions = 200;
inline constexpr uint32_t kMaxSuggestions = 1000;

// The limit handed to the suggestions read: absent 200, 0 one, at most 1000.
int64_t suggestion_limit(std::optional<uint32_t> limit);

std::string analysis_summary_json(const organize::analyze::AnalysisSummary& summary);
std::string evidence_rows_json(const std::vector<organize::analyze::EvidenceRow>& rows);
std::string suggestion_rows_json(const std::vector<organize::analyze::SuggestionRow>& rows);

void register_organizer_analysis_commands(CommandRegistry& registry);

}  // namespace corvale::commands
