/*
 * Converts translation requests and replies to and from JSON through the variant codecs. Only
 * request serialization can fail, because a Configure request carries paths that may not be UTF-8.
 */
#include "worker/protocol/translate_request.h"

#include "worker/protocol/frame.h"
#include "worker/protocol/media_worker_config.h"

namespace corvale::worker {

Result<std::string, json::JsonError> serialize_translate_request(const TranslateRequest& request) {
  json::Writer w;
  if (const auto* config = std::get_if<records::EngineConfig>(&request)) {
    // Through the configuration's own writer, which refuses paths that are
    // not UTF-8 before anything is written.
    w.begin_object();
    // Written by hand, so it must stay the same as the variant name that parse_translate_request
    // matches.
    w.key("Configure");
    auto written = records::write_engine_config(w, *config);
    // The half-built object goes away with the local writer.
    if (!written) return Err{write_error(std::move(written).error())};
    w.end_object();
    return w.take();
  }
  json::write(w, request);
  return w.take();
}

Result<TranslateRequest, json::JsonError> parse_translate_request(std::string_view body) {
  return json::from_json<TranslateRequest>(body, frame_read_options());
}

std::string serialize_translate_response(const TranslateResponse& response) {
  return json::to_json(response);
}

Result<TranslateResponse, json::JsonError> parse_translate_response(std::string_view body) {
  return json::from_json<TranslateResponse>(body, frame_read_options());
}

}  // namespace corvale::worker
