// Why a request of the preview pool failed: the one error of
// request_preview, run_on_slot and spawn_preview_worker. Cases, with the
// display text each shows (to_string):
//
//   Busy        no admission permit was free           "PREVIEW_BUSY"
//   Superseded  a newer interactive request was made   "PREVIEW_SUPERSEDED"
//   Start       the worker could not be started        the system's reason ("preview
//                                                      stdin" when a pipe is missing)
//   Lost        the exchange broke or ran out of time  "PREVIEW_FAILED: " + the
//                                                      description (preview_worker.h)
//   Refused     the worker answered Failed             its message, unchanged
//
// The caller maps the cases to its own error codes; `text` is the reason,
// the description or the message.
#pragma once  // Map: docs/architecture.md#worker

#include <string>
#include <string_view>

namespace corvale::worker {

inline constexpr std::string_view kPreviewBusy = "PREVIEW_BUSY";
inline constexpr std::string_view kPreviewSuperseded = "PREVIEW_SUPERSEDED";
inline constexpr std::string_view kPreviewFailedPrefix = "PREVIEW_FAILED: ";

struct PreviewFailure {
  enum class Kind { Busy, Superseded, Start, Lost, Refused };
  Kind kind;
  std::string text;  // empty for Busy and Superseded
  friend bool operator==(const PreviewFailure&, const PreviewFailure&) = default;
};

std::string to_string(const PreviewFailure& failure);

}  // namespace corvale::worker
