// media_config_identity: the configuration digest of a media worker's
// configuration, the digest its Ready reply must report and every Ocr and
// OpenAudio request carries: the OCR recipe digest of an Ocr configuration
// (records::recipe_identity_ocr), the audio recipe digest of an Audio one
// (records::recipe_identity_audio). 64 lower-case hexadecimal characters.
//
// A configuration that cannot be written (a model path that is not UTF-8)
// fails with the writer's error, as the Json kind of WorkerError.
#pragma once  // Map: docs/architecture.md#worker

#include <string>

#include "base/result.h"
#include "worker/protocol/media_worker_config.h"
#include "worker/protocol/worker_error.h"

namespace corvale::worker {

Result<std::string, WorkerError> media_config_identity(const MediaWorkerConfig& config);

}  // namespace corvale::worker
