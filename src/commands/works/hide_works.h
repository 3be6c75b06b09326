// Hiding works: the body of the command `hide_works`.
//
// Takes works out of the library for good: each work is planned
// (work_removal_plan.h), the request is refused as a whole while the running
// scan works on a root that holds a planned file, the works' subtitle
// requests are withdrawn, and then plan by plan the folder or files are
// excluded and the rows purged (hidden_work_purge.h), or the whole root is
// removed (remove_root_marked). One work's failure is listed and the next
// goes on. Library progress is published once at the end.
//
//   HideWorksResult r = TRY(co_await hide_works(state, {12, 12, 40}));
//   json::to_json(r);   // {"done":2,"files":31,"failed":[]}
//
// Errors that fail the whole request (nothing is changed by any of them
// except the last), as a WorksError: InvalidWorks (empty, more than 500
// ids, an id below 1); the catalogue failure of a plan;
// ScanInProgressRemove (a planned file's root and the scan's folder lie one
// inside the other, or the scan lock is broken); the withdrawal's error text. Per work, in
// `failed`: "WORK_UNSAFE" for a refused plan, else the failing step's text.
// A work whose row is missing is skipped and not reported.
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "catalog/hidden_work_purge.h"
#include "commands/desktop_state.h"
#include "commands/works/subtitle_withdrawal.h"
#include "commands/works/works_errors.h"
#include "json/json.h"
#include "roots/work_removal_plan.h"

namespace corvale::commands {
using catalog::exclude_paths_db;
using catalog::FilePair;
using catalog::PurgeOptions;
using catalog::purge_works_db;
using roots::ExcludeFiles;
using roots::ExcludeFolder;
using roots::load_root_paths;
using roots::PlannedFile;
using roots::plan_db;
using roots::Refused;
using roots::RemoveRoot;
using roots::WorkRemovalPlan;

struct HiddenWorkFailure {
  int64_t work_id = 0;
  std::string title;
  std::string code;
  friend bool operator==(const HiddenWorkFailure&, const HiddenWorkFailure&) = default;
};
CORVALE_JSON_RECORD(HiddenWorkFailure, "HiddenWorkFailure", CORVALE_FIELD(work_id),
                    CORVALE_FIELD(title), CORVALE_FIELD(code));

struct HideWorksResult {
  uint64_t done = 0;                      // works hidden without error
  uint64_t files = 0;                     // file rows removed (a removed root: its planned files)
  std::vector<HiddenWorkFailure> failed;  // in plan order
  friend bool operator==(const HideWorksResult&, const HideWorksResult&) = default;
};
CORVALE_JSON_RECORD(HideWorksResult, "HideWorksResult", CORVALE_FIELD(done), CORVALE_FIELD(files),
                    CORVALE_FIELD(failed));

// Services of other subsystems that hiding calls, handed to the command as
// one managed object; an empty member takes the default named.
struct WorksServices {
  // Empty: subtitle_withdrawal with the standard subtitle steps.
  CancelSubtitleRequests cancel_subtitle_requests;
  // The subtitle focus (0 = none) and its setter; empty: the process-wide
  // focus of the resource budget.
  std::function<int64_t()> subtitle_focus;
  std::function<void(int64_t)> set_subtitle_focus;
  // Clock and pair slice of the exclusions and purges.
  PurgeOptions purge;
};

// True when the running scan's folder and the root of some planned file lie
// one inside the other (equal included), or when the scan lock is broken.
// Refused plans have no files and never match.
bool plan_touches_busy_path(const DesktopState& state, const std::vector<WorkRemovalPlan>& plans);

asio::awaitable<Result<HideWorksResult, WorksError>> hide_works(DesktopState state,
                                                                std::vector<int64_t> work_ids,
                                                                WorksServices services = {});

}  // namespace corvale::commands
