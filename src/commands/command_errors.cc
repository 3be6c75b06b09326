#include "commands/command_errors.h"

#include "commands/error_text.h"

namespace corvale::commands {

CommandError storage_command_error(storage::StorageError error, std::optional<ErrorCode> no_row) {
  if (auto* refusal = std::get_if<storage::Refusal>(&error.value))
    return CommandError{ErrorCode{refusal->code}, std::move(refusal->detail)};
  if (auto* words = std::get_if<storage::InvalidConfiguration>(&error.value))
    return CommandError{codes::MESSAGE, std::move(words->message)};
  if (const auto* undecodable = std::get_if<storage::UndecodableValue>(&error.value)) {
    const bool path = undecodable->kind == storage::UndecodableValue::Kind::Path;
    return CommandError{path ? codes::UNDECODABLE_PATH : codes::UNDECODABLE_VALUE,
                        error_params({{"cause", undecodable->detail}})};
  }
  if (no_row && storage::is_no_row(error)) return CommandError{*no_row, {}};
  return CommandError{codes::STORAGE_ERROR, storage::to_string(error)};
}

CommandError storage_error_code(storage::StorageError error) {
  return storage_command_error(std::move(error), codes::MEDIA_MISSING);
}

void write_optional_text(json::Writer& w, const std::optional<std::string>& text) {
  if (text)
    w.write_string(*text);
  else
    w.write_null();
}

std::string write_optional_text(const std::optional<std::string>& text) {
  json::Writer w;
  write_optional_text(w, text);
  return w.take();
}

std::string write_optional_asset(const std::optional<records::PlaybackAsset>& asset) {
  json::Writer w;
  if (!asset) {
    w.write_null();
    return w.take();
  }
  // Written by hand: an asset without a note has no `playback_note` key.
  w.begin_object();
  w.key("url");
  w.write_string(asset->url);
  w.key("token");
  w.write_string(asset->token);
  w.key("mime");
  w.write_string(asset->mime);
  w.key("kind");
  w.write_string(asset->kind);
  if (asset->playback_note) {
    w.key("playback_note");
    w.write_string(*asset->playback_note);
  }
  w.end_object();
  return w.take();
}

void write_id_list(json::Writer& w, const std::vector<int64_t>& ids) {
  w.begin_array();
  for (int64_t id : ids) w.write_i64(id);
  w.end_array();
}

std::string write_id_list(const std::vector<int64_t>& ids) {
  json::Writer w;
  write_id_list(w, ids);
  return w.take();
}

}  // namespace corvale::commands
