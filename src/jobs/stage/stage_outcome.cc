/*
 * Renders an outcome as one line of text by visiting the variant: a compile-time type match gives
 * the case name, and the visitor appends the details that the visited struct carries.
 */
#include "jobs/stage/stage_outcome.h"

#include <type_traits>

namespace corvale::jobs {

namespace {

// Each alternative of StageOutcome needs its own branch here, because the chain has no fallback
// name.
template <class T>
constexpr const char* case_name() {
  using namespace stage_outcome;
  if constexpr (std::is_same_v<T, Idle>) return "Idle";
  if constexpr (std::is_same_v<T, Completed>) return "Completed";
  if constexpr (std::is_same_v<T, Yielded>) return "Yielded";
  if constexpr (std::is_same_v<T, Retry>) return "Retry";
  if constexpr (std::is_same_v<T, Failed>) return "Failed";
  if constexpr (std::is_same_v<T, Blocked>) return "Blocked";
  if constexpr (std::is_same_v<T, LeaseLost>) return "LeaseLost";
}

}  // namespace

std::string describe(const StageOutcome& outcome) {
  using namespace stage_outcome;
  return std::visit(
      [](const auto& o) -> std::string {
        using T = std::decay_t<decltype(o)>;
        std::string text = case_name<T>();
        // Idle has no job_id, so the branch must be discarded at compile time, not merely skipped.
        if constexpr (!std::is_same_v<T, Idle>) {
          text += "(" + std::to_string(o.job_id);
          if constexpr (std::is_same_v<T, Completed>) {
            // The run id wins over the count: {7, 3, 12} gives "Completed(7, 12)".
            text += ", " + (o.run_id ? std::to_string(*o.run_id) : std::to_string(o.count));
          } else if constexpr (std::is_same_v<T, Yielded>) {
            // Tests presence, not value, so a count of 0 is still written.
            if (o.count) text += ", " + std::to_string(*o.count);
          } else if constexpr (std::is_same_v<T, Retry>) {
            if (o.code) text += ", " + *o.code;
          } else if constexpr (std::is_same_v<T, Failed> || std::is_same_v<T, Blocked>) {
            text += ", " + o.code;
          }
          text += ")";
        }
        return text;
      },
      outcome);
}

}  // namespace corvale::jobs
