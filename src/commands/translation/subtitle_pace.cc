#include "commands/translation/subtitle_pace.h"

#include <utility>

#include "catalog_ext/settings.h"
#include "commands/command_errors.h"
#include "commands/request_model.h"

namespace corvale::commands::translation {

namespace requests = ::corvale::translation::requests;

using records::PaceMode;

PaceMode pace_mode_of_level(uint8_t level) {
  if (level == 0) return PaceMode::Quiet;
  if (level == 2) return PaceMode::Max;
  return PaceMode::Normal;
}

std::string serialize_pace(const SubtitlePace& pace) {
  json::Writer w;
  w.begin_object();
  records::write_speed_mode(w, "speed", pace.speed);
  w.key("target");
  json::write(w, pace.target);
  records::write_speed_mode(w, "effective", pace.effective);
  w.key("reason");
  write_optional_text(w, pace.reason);
  w.key("library_wide");
  w.write_bool(pace.facts.library_wide);
  w.key("background_only");
  w.write_bool(pace.facts.background_only);
  w.key("recent");
  w.begin_array();
  for (const std::string& name : pace.facts.recent) w.write_string(name);
  w.end_array();
  w.end_object();
  return w.take();
}

asio::awaitable<Result<SubtitlePace, CommandError>> report_subtitle_pace(DesktopState state,
                                                                         SubtitleSteps steps) {
  auto read = requests::pace_db(state.storage);
  auto facts = co_await std::move(read);
  if (!facts) co_return Err{storage_error_code(std::move(facts).error())};
  SubtitlePace pace;
  pace.speed = pace_mode_of_level(steps.pace_level ? steps.pace_level() : 1);
  const bool saver = steps.energy_saver_on && steps.energy_saver_on();
  pace.effective = saver ? PaceMode::Quiet : pace.speed;
  if (saver) pace.reason = "power";
  pace.facts = std::move(facts).value();
  co_return pace;
}

namespace {

// Stores the word of `value` as a JSON string under `key`.
template <class Word>
asio::awaitable<Result<void, CommandError>> store_word(const DesktopState& state,
                                                       const SubtitleSteps& steps,
                                                       std::string_view key, Word value) {
  auto word = json::to_value(value);
  if (!word) co_return Err{CommandError{codes::MESSAGE, std::string(word.error().message)}};
  auto store = catalog_ext::settings::store_setting(
      state.storage, steps.clock ? steps.clock : system_clock(), std::string(key),
      std::move(word).value());
  auto stored = co_await std::move(store);
  if (!stored) co_return Err{storage_error_code(std::move(stored).error())};
  co_return Result<void, CommandError>{};
}

}  // namespace

asio::awaitable<Result<SubtitlePace, CommandError>> set_subtitle_pace(
    DesktopState state, std::optional<PaceMode> speed, std::optional<records::PaceTarget> target,
    SubtitleSteps steps) {
  if (speed) {
    auto store = store_word(state, steps, requests::kSpeedKey, *speed);
    auto stored = co_await std::move(store);
    if (!stored) co_return Err{std::move(stored).error()};
  }
  if (target) {
    auto store = store_word(state, steps, requests::kFastTargetKey, *target);
    auto stored = co_await std::move(store);
    if (!stored) co_return Err{std::move(stored).error()};
  }
  if (speed) run_step(steps.set_pace_level, static_cast<uint8_t>(*speed));
  run_step(steps.wake_media);
  run_step(steps.wake_translation);
  auto report = report_subtitle_pace(std::move(state), std::move(steps));
  co_return co_await std::move(report);
}

}  // namespace corvale::commands::translation
