#include "worker/protocol/worker_request.h"

#include "base/utf8.h"
#include "records/path_text.h"
#include "scan/path_blob.h"
#include "worker/protocol/configure_envelope.h"
#include "worker/protocol/engine_config_readers.h"
#include "worker/protocol/frame.h"
#include "worker/protocol/media_worker_config.h"

namespace corvale::worker {

namespace vision_request {

void TaggerConfigCodec::write(json::Writer& w, const records::TaggerConfig& config) {
  json::write(w, config);
}

json::Status TaggerConfigCodec::read(json::Reader& r, records::TaggerConfig& config) {
  config = TRY(read_tagger_config(r));
  return {};
}

}  // namespace vision_request

WorkerRequest vision_tagging_request(int64_t task_id, std::string_view native_path,
                                     std::string config_digest) {
  if (is_well_formed_utf8(native_path))
    return vision_request::RunVisionTagging{task_id, std::string(native_path),
                                            std::move(config_digest)};
  const std::string blob = scan::encode_path_blob(native_path);
  return vision_request::RunVisionTaggingNative{
      task_id, std::vector<uint8_t>(blob.begin(), blob.end()), std::move(config_digest)};
}

Result<std::string, json::JsonError> serialize_worker_request(const WorkerRequest& request) {
  json::Writer w;
  if (const auto* configure = std::get_if<vision_request::Configure>(&request)) {
    // The configuration goes through its own writer, which refuses model
    // paths that are not UTF-8.
    json::Writer config;
    auto written = records::write_tagger_config(config, configure->config);
    if (!written) return Err{write_error(std::move(written).error())};
    write_configure_envelope(w, config.str());
    return w.take();
  }
  if (const auto* run = std::get_if<vision_request::RunVisionTagging>(&request)) {
    auto checked = records::check_path_text(run->file_path);
    if (!checked) return Err{write_error(std::move(checked).error())};
  }
  json::write(w, request);
  return w.take();
}

Result<WorkerRequest, json::JsonError> parse_worker_request(std::string_view body) {
  return json::from_json<WorkerRequest>(body, frame_read_options());
}

}  // namespace corvale::worker
