// The folder layout's plan, preset and batch reading commands, and the scan
// test that the batch commands share.
//
//   organize_presets  -> ["{circle}/{code} {title}", ...]  (immediate, no catalogue)
//   organize_plan     {workIds, template} -> the new batch's view
//   organize_batches  -> the 30 most recent batches, highest id first
//   organize_batch    {batchId} -> the batch's view, or "BATCH_MISSING"
//   organize_apply    {batchId} -> the view after applying the batch
//                     ("BATCH_MISSING", "BATCH_NOT_PLANNED")
//   organize_undo     {batchId} -> the view after undoing the batch
//
// organize_plan, organize_apply and organize_undo refuse with
// "SCAN_RUNNING" while a library scan or an intake is under way (or the
// progress cannot be read), before they read or write anything. Apply and
// undo then hold the desktop state's layout gate for their whole run (see
// organize/layout_run/layout_run.h) and publish library progress once after
// a run that answers the view; the other commands publish nothing: they
// change only the layout journal, never the library.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_registry.h"
#include "commands/desktop_state.h"
#include "json/writer.h"
#include "organize/layout/layout_batch.h"

namespace corvale::commands {

inline constexpr std::string_view kScanRunning = "SCAN_RUNNING";

// The templates the interface offers for a plan, in the order shown.
inline constexpr std::array<std::string_view, 5> kLayoutPresets = {
    "{circle}/{code} {title}", "{cv}/{circle} - {title}", "{genre}/{circle} - {title}",
    "{year}/{circle}/{code} {title}", "{code} {title}"};

// True while the library progress shows a scan ("running"), pending roots or
// an intake, and when the progress cannot be read (a broken lock).
bool scan_state_is_running(const LibraryProgressPublisher& publisher);

// The batch view as one compact JSON object: batch_id, template, state,
// moves (seq, kind, work_id, title, from, to, state, error), skipped.
void write_batch_view(json::Writer& w, const organize::layout::BatchView& view);
std::string batch_view_json(const organize::layout::BatchView& view);
// The batch list as a JSON array of objects: batch_id, created_ms,
// template, state, moves, done.
std::string batch_history_json(const std::vector<organize::layout::BatchSummary>& rows);

void register_layout_commands(CommandRegistry& registry);

// The set-up step before any scan starts: recovers the layout runs a crash
// cut short (organize::layout::recover_layout_runs over `marker_folder`),
// waiting for it on the calling thread. Never fails: an error, a marker that
// does not parse and a marker kept for later (an unreachable root) are
// reported through runtime::report_task_failure; a later apply or undo
// tries again.
void recover_layout_runs_at_setup(const storage::Storage& storage,
                                  const std::filesystem::path& marker_folder);

}  // namespace corvale::commands
