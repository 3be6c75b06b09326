/*
 * Checks and plans a whole request before changing anything, then carries out the plans one after
 * another. Up to the subtitle withdrawal an error ends the request; from the plan loop on, errors
 * are collected per work and the answer is a result. Subtitle requests and focus are released
 * before any row is removed. Excluding and purging are separate storage calls, so a failure
 * between them leaves the exclusion in place.
 */
#include "commands/works/hide_works.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "commands/command_errors.h"
#include "commands/roots_errors.h"
#include "resources_budget/budget.h"
#include "roots/root_operations.h"
#include "scan/path_blob.h"
#include "scan/paths.h"
#include "storage/id_list.h"

namespace corvale::commands {

// Every awaited call is made a named object first: GCC 12 mishandles
// temporaries with destructors inside a co_await operand.

namespace {

bool is_refused(const WorkRemovalPlan& plan) {
  return std::holds_alternative<Refused>(plan.action);
}

// The exclusion list of an ExcludeFolder or ExcludeFiles plan.
std::vector<std::string> exclusion_blobs(const WorkRemovalPlan& plan) {
  // An ExcludeFolder plan gives one blob for the folder, however many files it holds: root "/lib"
  // and folder "A" give "/lib/A". Otherwise each planned file gets its own blob. The caller deals
  // with Refused and RemoveRoot plans before coming here.
  std::vector<std::string> blobs;
  if (const auto* folder = std::get_if<ExcludeFolder>(&plan.action)) {
    blobs.push_back(scan::encode_path_blob(scan::path_join(folder->root_path, folder->folder)));
    return blobs;
  }
  blobs.reserve(plan.files.size());
  for (const PlannedFile& file : plan.files)
    blobs.push_back(scan::encode_path_blob(scan::path_join(file.root_path, file.relative_path)));
  return blobs;
}

// Excludes and purges one ExcludeFolder or ExcludeFiles plan; the number
// of file rows removed, or the failing step's error.
asio::awaitable<Result<int64_t, CommandError>> exclude_and_purge(const storage::Storage& storage,
                                                                 const WorkRemovalPlan& plan,
                                                                 const PurgeOptions& options) {
  // The exclusion must succeed before the purge starts. In the other order a failed exclusion
  // would leave the rows gone and their paths not excluded.
  auto excluded_call = exclude_paths_db(storage, exclusion_blobs(plan), options);
  auto excluded = co_await std::move(excluded_call);
  if (!excluded) co_return Err{storage_error_code(std::move(excluded).error())};
  std::vector<FilePair> pairs;
  pairs.reserve(plan.files.size());
  for (const PlannedFile& file : plan.files) pairs.push_back(FilePair{file.file_id, file.media_id});
  // Runs also with no pairs, since the work id is handed over beside them.
  auto purged_call = purge_works_db(storage, std::move(pairs), {plan.work_id}, options);
  auto purged = co_await std::move(purged_call);
  if (!purged) co_return Err{storage_error_code(std::move(purged).error())};
  co_return *purged;
}

}  // namespace

bool plan_touches_busy_path(const DesktopState& state, const std::vector<WorkRemovalPlan>& plans) {
  std::optional<std::filesystem::path> busy;
  {
    // The lock is held only for copying the path, so the comparisons below do not hold up the
    // scan. A poisoned lock counts as busy because its contents cannot be relied on.
    auto guard = state.scan_activity->lock();
    if (guard.poisoned()) return true;
    busy = guard->busy_path;
  }
  if (!busy) return false;
  const std::string scan_path = busy->native();
  // Compares with the root of each file, not the file's own path: a scan of "/lib/A" also blocks a
  // planned "/lib/B/x.mp3" under root "/lib". Both directions are tested, as the scan may run
  // above the root or below it.
  for (const WorkRemovalPlan& plan : plans)
    for (const PlannedFile& file : plan.files)
      if (scan::path_starts_with(scan_path, file.root_path) ||
          scan::path_starts_with(file.root_path, scan_path))
        return true;
  return false;
}

asio::awaitable<Result<HideWorksResult, WorksError>> hide_works(DesktopState state,
                                                                std::vector<int64_t> work_ids,
                                                                WorksServices services) {
  // 1. The ids.
  auto checked = storage::check_id_list(work_ids);
  if (!checked) co_return Err{WorksError{WorksFault::InvalidWorks}};
  const std::vector<int64_t> ids = std::move(checked).value();

  // 2. One plan per work, one read at a time; nothing changes before all
  // are made.
  std::vector<WorkRemovalPlan> plans;
  // All plans are complete before the busy check, so one conflicting work refuses the request
  // while the others are still untouched.
  for (int64_t id : ids) {
    auto plan_call = plan_db(state.storage, id);
    auto plan = co_await std::move(plan_call);
    if (!plan) co_return Err{WorksError{std::move(plan).error()}};
    if (*plan) plans.push_back(std::move(**plan));
  }

  // 3. The running scan.
  if (plan_touches_busy_path(state, plans))
    co_return Err{WorksError{WorksFault::ScanInProgressRemove}};

  // 4. Subtitle requests and the focus of the works to hide.
  std::vector<int64_t> hiding;
  // Refused works stay in the library, so their subtitle requests are left alone.
  for (const WorkRemovalPlan& plan : plans)
    if (!is_refused(plan)) hiding.push_back(plan.work_id);
  // When every plan is refused, neither the withdrawal nor the focus is touched, and the loop
  // below only lists the failures.
  if (!hiding.empty()) {
    CancelSubtitleRequests cancel =
        services.cancel_subtitle_requests
            ? services.cancel_subtitle_requests
            : subtitle_withdrawal(translation::standard_subtitle_steps());
    // A failed withdrawal returns here, before any exclusion, purge or root removal.
    auto cancelled_call = cancel(state, hiding);
    auto cancelled = co_await std::move(cancelled_call);
    if (!cancelled) co_return Err{WorksError{std::move(cancelled).error()}};

    const int64_t focus =
        services.subtitle_focus ? services.subtitle_focus() : resources_budget::budget_focus();
    // The focus is a media id, so it is looked up among the planned files' media and not among the
    // work ids. Zero means no focus and must not match a file.
    const bool focus_planned =
        focus > 0 && std::any_of(plans.begin(), plans.end(), [focus](const WorkRemovalPlan& p) {
          return std::any_of(p.files.begin(), p.files.end(),
                             [focus](const PlannedFile& f) { return f.media_id == focus; });
        });
    if (focus_planned) {
      // Clearing the focus now keeps it from naming an item whose rows are about to be purged. A
      // focus on media outside the plans is kept.
      if (services.set_subtitle_focus)
        services.set_subtitle_focus(0);
      else
        resources_budget::set_budget_focus(0);
    }
  }

  // 5. Plan by plan; a failure is listed and the next plan goes on.
  HideWorksResult result;
  for (const WorkRemovalPlan& plan : plans) {
    // Created anew for each plan, so the captured reference names the work being handled. The
    // title comes from the plan because the work's row may already be gone.
    auto fail = [&](std::string code) {
      result.failed.push_back(HiddenWorkFailure{plan.work_id, plan.title, std::move(code)});
    };
    if (const auto* refused = std::get_if<Refused>(&plan.action)) {
      fail(refused->code);
      continue;
    }
    // Removing a root writes no exclusion here and skips the purge. The call reports no row count
    // to this code, so the planned files are counted instead.
    if (const auto* root = std::get_if<RemoveRoot>(&plan.action)) {
      auto removed_call = roots::remove_root_marked(roots_context(state), root->root_id);
      auto removed = co_await std::move(removed_call);
      if (!removed) {
        fail(to_string(removed.error()));
        continue;
      }
      ++result.done;
      result.files += plan.files.size();
      continue;
    }
    // Only ExcludeFolder and ExcludeFiles plans get this far. The call takes the plan and options
    // by reference, so it has to be awaited while both are alive in this frame.
    auto purged_call = exclude_and_purge(state.storage, plan, services.purge);
    auto purged = co_await std::move(purged_call);
    if (!purged) {
      fail(purged.error().text());
      continue;
    }
    // Counts the rows the purge reports, which need not equal the number of planned files.
    ++result.done;
    result.files += static_cast<uint64_t>(*purged);
  }

  // 6-7. Lists must refetch, also when nothing was done.
  publish_library_progress(state);
  // Partial success is still a result: three plans with one refused give done = 2 and one entry in
  // failed.
  co_return result;
}

}  // namespace corvale::commands
