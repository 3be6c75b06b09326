// The subtitle pace: how hard the machine works on subtitles (quiet, normal
// or max) and what the queue still holds. report_subtitle_pace reports it;
// set_subtitle_pace stores a chosen speed ("subtitles.speed") and fast
// target ("subtitles.fast_target", read by nothing), applies the speed to
// the budget level, wakes the runners and reports.
//
// The report: the level in force as `speed`; `target` always "all";
// `effective` "quiet" with `reason` "power" while the energy saver is on,
// else the speed and null; whether a library-wide request is active, whether
// only it remains (nothing served ahead of it is unfinished); and the names
// of the first three roots of "subtitles.intake" that still exist
// (pace_facts.h).
//
//   auto pace = co_await report_subtitle_pace(storage, steps);
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"
#include "records/pace_records.h"
#include "storage/storage.h"
#include "translation/requests/pace_facts.h"
#include "translation/requests/request_steps.h"

namespace corvale::translation::requests {

struct SubtitlePace {
  records::PaceMode speed = records::PaceMode::Normal;
  records::PaceTarget target = records::PaceTarget::All;
  records::PaceMode effective = records::PaceMode::Normal;
  std::optional<std::string> reason;
  PaceFacts facts;
  friend bool operator==(const SubtitlePace&, const SubtitlePace&) = default;
};

// The budget level as a speed: 0 quiet, 2 max, anything else normal.
records::PaceMode pace_mode_of_level(uint8_t level);

// The report, with the level and energy saver read from `steps`; a failed
// read is its storage error.
asio::awaitable<Result<SubtitlePace, RequestError>> report_subtitle_pace(storage::Storage storage,
                                                                         RequestSteps steps);

// Stores each given value (speed first; a failed store ends the pass), sets
// the level for a speed, wakes the media and translation runners in every
// case, then reports.
asio::awaitable<Result<SubtitlePace, RequestError>> set_subtitle_pace(
    storage::Storage storage, std::optional<records::PaceMode> speed,
    std::optional<records::PaceTarget> target, RequestSteps steps);

}  // namespace corvale::translation::requests
