#include "records/media_response.h"

#include <array>

#include "records/failure_text.h"

namespace corvale::records {
namespace {

constexpr std::array<std::string_view, 7> kNames = {"Ready",   "OcrDone", "AudioOpened", "Chunk",
                                                    "Skipped", "Eof",     "Failed"};

}  // namespace

Result<std::string, Error> write_media_response(const MediaResponse& response) {
  if (const auto* chunk = std::get_if<media::Chunk>(&response)) {
    TRY(check_acoustic_finite(chunk->result.acoustic));
  }
  if (const auto* failed = std::get_if<media::Failed>(&response)) {
    media::Failed cut{failed->code, cut_failure_text(failed->message)};
    return json::to_json(MediaResponse{std::move(cut)});
  }
  return json::to_json(response);
}

Result<MediaResponse, json::JsonError> parse_media_response(std::string_view body) {
  return json::from_json<MediaResponse>(body);
}

Result<size_t, json::JsonError> media_response_variant(std::string_view name) {
  for (size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name) return i;
  }
  return Err{json::JsonError{"unknown variant `" + std::string(name) + "`, expected " +
                             json::one_of(kNames.data(), kNames.size())}};
}

}  // namespace corvale::records
