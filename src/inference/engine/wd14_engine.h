// The WD14 image tagger: loading a model pack under its contract, and
// tagging one image file at a time.
//
//   auto engine = TRY(load_wd14_engine(config, runtime_folders));
//   engine->processor();                 // the identity of Configured
//   auto tags = TRY(engine->tag_image(path));
//
// load_wd14_engine, in this order; the first failure is returned and
// nothing is kept:
//   1. check_model_manifest (records/tagger_checks.h)
//   2. vision_config_digest, then the configuration's JSON once more for the
//      manifest; a writer error is InvalidModelConfiguration with its text
//   3. a Dummy configuration: TestInferenceDisabled (the test tagger is the
//      worker's own, never this loader's)
//   4. verify_file_sha256 of the model, then of the tag list
//   5. check_runtime_file of the runtime (inference/onnx/onnx_runtime.h)
//   6. the tag list read (at most 64 MiB; ModelPackUnavailable with the
//      system text when it cannot be read) and read_wd14_tag_csv
//   7. load_onnx_runtime
//   8. build_wd14_session for each of provider_candidates in order; the
//      first success is kept, else the last failure is returned
//   9. the model contract on the session's declared graph, all
//      InvalidModelConfiguration:
//        one input and one output, else "expected one NHWC input and one
//          probability output"
//        input f32 [1 or free, 448, 448, 3], else "expected float32
//          [1,448,448,3] WD14 input"
//        output f32 [1 or free, free or the tag list's row count], else
//          "expected float32 [1,CSV rows] output"
//  10. the ProcessorInfo: id "wd14:" + digest, engine "onnx", model
//      "wd-v1-4-convnextv2-tagger-v2", the configuration's revision, model
//      digest (as written) and licence, the digest, the provider's label
//      ("cpu", "cuda+cpu", "directml+cpu", "coreml+cpu"), precision "f32",
//      manifest_json the configuration's JSON.
// Every load hashes both files again; nothing is cached between loads.
//
// tag_image (path), in this order; every failure returns at once:
//   the file is opened without blocking and must be a regular file of at
//     most 256 MiB; its format is the one its first 16 bytes show, else its
//     extension's; failures are ImageDecode with the system text
//   the decoder opens with limits 16,384 x 16,384 pixels and 256 MiB; its
//     errors are ImageDecode with its text
//   the declared size must fit the budgets of prepare_wd14_input
//     (inference/wd14/prepare.h), else ImageDecode "image or square padding
//     exceeds memory budget", before any pixel is decoded
//   orientation, decode, the image turned upright, prepare_wd14_input with
//     the configured channel order
//   one run on the [1, 448, 448, 3] tensor; runtime failures are
//     OnnxInference with its text; a first output that is not f32 [1, rows]
//     is OnnxInference "unexpected runtime output shape"
//   select_wd14_tags with the configured thresholds.
// The engine never changes after loading; it is used from one thread.
#pragma once  // Map: docs/architecture.md#inference

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "inference/onnx/session.h"
#include "inference/wd14/tag_csv.h"
#include "records/inference_error.h"
#include "records/processor_info.h"
#include "records/tagger_checks.h"
#include "records/tagger_config.h"

namespace corvale::inference {

inline constexpr std::string_view kWd14ModelName = "wd-v1-4-convnextv2-tagger-v2";
inline constexpr uint64_t kWd14MaxImageBytes = 268'435'456;
inline constexpr uint64_t kWd14MaxTagFileBytes = 64ull << 20;

inline constexpr std::string_view kContractArity = "expected one NHWC input and one probability output";
inline constexpr std::string_view kContractInput = "expected float32 [1,448,448,3] WD14 input";
inline constexpr std::string_view kContractOutput = "expected float32 [1,CSV rows] output";
inline constexpr std::string_view kDeclaredBudget = "image or square padding exceeds memory budget";
inline constexpr std::string_view kOutputShape = "unexpected runtime output shape";

// The label of a built session's provider in the engine's identity.
std::string_view wd14_provider_label(records::ExecutionProvider provider);

// The model contract on a graph's declared inputs and outputs.
Result<void, records::InferenceError> check_wd14_contract(
    const std::vector<TensorDescription>& inputs, const std::vector<TensorDescription>& outputs,
    size_t tag_rows);

class Wd14Engine {
 public:
  Wd14Engine(ModelSession session, records::ExecutionProvider provider, records::ModelConfig config,
             std::vector<Wd14Tag> tags, records::ProcessorInfo info);

  const records::ProcessorInfo& processor() const { return info_; }
  records::ExecutionProvider provider() const { return provider_; }
  const std::vector<Wd14Tag>& tags() const { return tags_; }

  Result<std::vector<records::ResultTag>, records::InferenceError> tag_image(
      const std::string& path);

 private:
  ModelSession session_;
  records::ExecutionProvider provider_;
  records::ModelConfig config_;
  std::vector<Wd14Tag> tags_;
  records::ProcessorInfo info_;
};

Result<std::unique_ptr<Wd14Engine>, records::InferenceError> load_wd14_engine(
    records::TaggerConfig config, const std::vector<std::string>& runtime_folders);

}  // namespace corvale::inference
