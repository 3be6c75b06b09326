/*
 * Converts the preview messages to and from JSON by their declared codecs. Serializing has no
 * error path and returns a plain string; both parsers read under frame_read_options(), so requests
 * and replies follow the same reading options.
 */
#include "worker/protocol/preview_messages.h"

#include "worker/protocol/frame.h"

namespace corvale::worker {

std::string serialize_preview_request(const PreviewRequest& request) {
  return json::to_json(request);
}

Result<PreviewRequest, json::JsonError> parse_preview_request(std::string_view body) {
  return json::from_json<PreviewRequest>(body, frame_read_options());
}

std::string serialize_preview_response(const PreviewResponse& response) {
  return json::to_json(response);
}

Result<PreviewResponse, json::JsonError> parse_preview_response(std::string_view body) {
  return json::from_json<PreviewResponse>(body, frame_read_options());
}

}  // namespace corvale::worker
