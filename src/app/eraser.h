// The eraser: the role in which the program deletes its own per-user data
// (`corvale --erase-app-data`).
//
// It reads the plan line from its standard input, waits for the end of that
// input (the desktop process keeps the pipe open until it has ended), stops
// the user's other processes of the same executable, and removes the planned
// folders in two passes. It trusts nothing in the plan: every path is checked
// again against the scope built from the plan's identifier, and removal never
// follows a link.
//
// Exit codes: 0 every planned path passed the check and is gone; 1 a path was
// rejected, or could still not be removed in the second pass; 2 no usable
// plan (none in time, input ended without one, invalid line, identifier
// without a scope) and nothing was stopped or deleted.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/erase_plan.h"
#include "app/erase_scope.h"
#include "base/clock.h"

namespace corvale::app {

using std::chrono::milliseconds;

struct EraserTimes {
  milliseconds plan_wait{120'000};         // longest wait for the plan
  milliseconds stop_others_limit{20'000};  // longest time spent stopping others
  milliseconds stop_round_pause{300};      // pause between two stopping rounds
  milliseconds before_first_pass{1'000};
  milliseconds first_pass_budget{120'000};
  milliseconds between_passes{2'000};
  milliseconds second_pass_budget{10'000};
  milliseconds erase_round_pause{500};  // pause between rounds of a pass
};

struct EraserOptions {
  // Where the plan comes from (standard input in the real role). The eraser
  // reads a duplicate of it, so the caller may close its own at any time.
  int input_fd = 0;
  EraserTimes times;
  // Measures the stopping limit and the pass budgets.
  std::shared_ptr<const Clock> clock = system_clock();
  // Every pause goes through this; real sleeping when empty.
  std::function<void(milliseconds)> sleep;
  // The executable whose other processes are stopped; the running one
  // ("/proc/self/exe") when empty.
  std::string executable;
};

// Runs the whole eraser and returns the exit code for the process.
int run_erase_app_data(const EraserOptions& options = {});

// Reads the plan line from `fd` (up to and including the first line feed,
// or to the end of input), then reads and discards the rest until the end of
// input. Empty when no valid plan arrived.
std::optional<Plan> read_erase_plan(int fd);

struct ErasePassResult {
  std::vector<std::string> rejected;  // failed the safety rule; untouched
  std::vector<std::string> failed;    // still present when the budget ran out
};

// One erase pass over `paths` with time budget `budget`; rounds repeat with
// `round_pause` between them until nothing is left or the budget has passed
// (checked between rounds). A path that is not there counts as removed.
ErasePassResult erase_planned_paths(const EraseScope& scope, const std::vector<std::string>& paths,
                                    milliseconds budget, milliseconds round_pause,
                                    const Clock& clock,
                                    const std::function<void(milliseconds)>& sleep);

}  // namespace corvale::app
