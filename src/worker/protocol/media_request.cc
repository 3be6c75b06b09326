#include "worker/protocol/media_request.h"

#include "worker/protocol/configure_envelope.h"
#include "worker/protocol/frame.h"

namespace corvale::worker {

Result<void, json::JsonError> write_media_request(json::Writer& w, const MediaRequest& request) {
  const auto* configure = std::get_if<media_request::Configure>(&request);
  if (configure == nullptr) {
    json::write(w, request);
    return {};
  }
  // The configuration goes through its own writer, which refuses model paths
  // that are not UTF-8; checked on a scratch writer so that `w` stays as it
  // was on failure.
  json::Writer config;
  TRY(write_media_worker_config(config, configure->config));
  write_configure_envelope(w, config.str());
  return {};
}

ReadResult<MediaRequest> parse_media_request(json::Reader& r) {
  return read_value<MediaRequest>(r);
}

ReadResult<MediaRequest> parse_media_request_body(std::string_view body) {
  return json::from_json<MediaRequest>(body, frame_read_options());
}

}  // namespace corvale::worker
