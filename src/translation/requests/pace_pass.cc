/*
 * Reports and changes the subtitle pace. The report joins the catalogue facts with the live level
 * and energy saver taken from the steps. A change is stored first, then applied to the level, then
 * followed by both wakes, and it ends by running the report, so the caller gets the state after
 * the change.
 */
#include "translation/requests/pace_pass.h"

#include <string_view>
#include <utility>

#include "catalog_ext/settings.h"
#include "json/codec.h"
#include "translation/requests/request_model.h"

namespace corvale::translation::requests {

using records::PaceMode;

PaceMode pace_mode_of_level(uint8_t level) {
  if (level == 0) return PaceMode::Quiet;
  if (level == 2) return PaceMode::Max;
  return PaceMode::Normal;
}

asio::awaitable<Result<SubtitlePace, RequestError>> report_subtitle_pace(storage::Storage storage,
                                                                         RequestSteps steps) {
  auto read = pace_db(storage);
  auto facts = co_await std::move(read);
  if (!facts) co_return Err{RequestError{std::move(facts).error()}};
  SubtitlePace pace;
  // Without a level step the level counts as 1, which maps to normal.
  pace.speed = pace_mode_of_level(steps.pace_level ? steps.pace_level() : 1);
  const bool saver = steps.energy_saver_on && steps.energy_saver_on();
  // The saver overrides only the effective pace; speed still shows the chosen level, so max under
  // the saver reports speed max and effective quiet.
  pace.effective = saver ? PaceMode::Quiet : pace.speed;
  if (saver) pace.reason = "power";
  pace.facts = std::move(facts).value();
  co_return pace;
}

namespace {

// Stores the word of `value` as a JSON string under `key`.
template <class Word>
asio::awaitable<Result<void, RequestError>> store_word(const storage::Storage& storage,
                                                       const RequestSteps& steps,
                                                       std::string_view key, Word value) {
  // The storage and steps references are used across suspensions, so the caller must keep both
  // alive until this finishes; set_subtitle_pace does so by awaiting it within its own frame.
  auto word = json::to_value(value);
  if (!word) co_return Err{RequestError{StepFailed{std::string(word.error().message)}}};
  auto store = catalog_ext::settings::store_setting(storage, steps_clock_handle(steps),
                                                    std::string(key), std::move(word).value());
  auto stored = co_await std::move(store);
  if (!stored) co_return Err{RequestError{std::move(stored).error()}};
  co_return Result<void, RequestError>{};
}

}  // namespace

asio::awaitable<Result<SubtitlePace, RequestError>> set_subtitle_pace(
    storage::Storage storage, std::optional<PaceMode> speed,
    std::optional<records::PaceTarget> target, RequestSteps steps) {
  if (speed) {
    auto store = store_word(storage, steps, kSpeedKey, *speed);
    auto stored = co_await std::move(store);
    if (!stored) co_return Err{std::move(stored).error()};
  }
  if (target) {
    auto store = store_word(storage, steps, kFastTargetKey, *target);
    auto stored = co_await std::move(store);
    // Returning here skips the level and both wakes, but a speed stored just before is not taken
    // back.
    if (!stored) co_return Err{std::move(stored).error()};
  }
  // The level is set only after every store succeeded and before the wakes, so the woken runners
  // find the new level.
  if (speed) run_step(steps.set_pace_level, static_cast<uint8_t>(*speed));
  run_step(steps.wake_media);
  run_step(steps.wake_translation);
  auto report = report_subtitle_pace(std::move(storage), std::move(steps));
  co_return co_await std::move(report);
}

}  // namespace corvale::translation::requests
