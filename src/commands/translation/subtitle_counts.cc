/*
 * Runs the subtitle panel's two counting reads and turns track rows into compact JSON. Storage
 * failures leave either read as command errors built by storage_error_code, so callers can pass
 * them on unchanged.
 */
#include "commands/translation/subtitle_counts.h"

#include <utility>

#include "commands/command_errors.h"

namespace corvale::commands::translation {

namespace requests = ::corvale::translation::requests;

// Entries follow the order of the rows, and no rows give an empty array.
std::string track_states_json(const std::vector<requests::TrackStateRow>& rows) {
  json::Value list = json::Value::array();
  // A missing count becomes JSON null instead of being left out, so an entry keeps its four slots:
  // id 7 with no counts ends in null,null.
  auto count = [](const std::optional<int64_t>& value) {
    return value ? json::Value(*value) : json::Value();
  };
  for (const requests::TrackStateRow& row : rows) {
    json::Value entry = json::Value::array();
    entry.push(json::Value(row.id));
    entry.push(json::Value(row.state));
    entry.push(count(row.done));
    entry.push(count(row.total));
    list.push(std::move(entry));
  }
  return json::to_json(list);
}

asio::awaitable<Result<requests::SubtitleSummary, CommandError>> subtitle_summary(
    storage::Storage storage, requests::PrepareScope scope) {
  auto filtered = requests::scope_media_filter(scope);
  if (!filtered) co_return Err{storage_error_code(std::move(filtered).error())};
  auto read = requests::subtitle_summary_db(storage, std::move(filtered).value());
  auto summary = co_await std::move(read);
  if (!summary) co_return Err{storage_error_code(std::move(summary).error())};
  co_return *summary;
}

asio::awaitable<Result<std::vector<requests::TrackStateRow>, CommandError>> track_subtitle_states(
    storage::Storage storage, int64_t work_id) {
  auto read = requests::track_subtitle_states_db(storage, work_id);
  auto rows = co_await std::move(read);
  if (!rows) co_return Err{storage_error_code(std::move(rows).error())};
  co_return std::move(rows).value();
}

}  // namespace corvale::commands::translation
