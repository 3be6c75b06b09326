// The media worker's failure codes read back into the fault the media stage
// decides on.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "records/inference_error.h"
#include "records/media_fault.h"

namespace corvale::records::media {
namespace {

TEST(MediaFault, EachCodeTheWorkerSendsHasItsFault) {
  const std::pair<std::string, MediaFault> codes[] = {
      {"model_missing", MediaFault::EngineUnusable},
      {"runtime_missing", MediaFault::EngineUnusable},
      {"model_integrity", MediaFault::EngineUnusable},
      {"invalid_model_config", MediaFault::EngineUnusable},
      {"asr_initialization", MediaFault::EngineStartFailed},
      {"ASR_initialization", MediaFault::Other},
      {"asr_initialization ", MediaFault::Other},
      {"asr_init", MediaFault::Other},
      {"asr_failed", MediaFault::Other},
      {"decode", MediaFault::Undecodable},
      {"decode_failed", MediaFault::Undecodable},
      {"onnx_failed", MediaFault::Other},
      {"test_disabled", MediaFault::Other},
      {"config", MediaFault::Other},
      {"file_changed", MediaFault::Other},
      {"DECODE", MediaFault::Other},
      {"", MediaFault::Other},
  };
  for (const auto& [code, fault] : codes) EXPECT_EQ(media_fault(code), fault) << code;
  // The engines' codes are the ones their kinds write.
  EXPECT_EQ(media_fault(inference_error_code(InferenceErrorKind::ImageDecode)),
            MediaFault::Undecodable);
}

}  // namespace
}  // namespace corvale::records::media
