/*
 * Builds an image tagger from a configuration and runs it on image files. load_wd14_engine checks
 * the configuration and the pack files, loads the runtime, builds a session and compares its
 * tensors with the tag list before it constructs the engine. tag_image then leads one file through
 * a bounded read, decoding, turning upright, tensor preparation, inference and tag selection, and
 * the first failure ends the call with an InferenceError. The tag list ties the two together: its
 * length must equal the model's output width, which is checked at load where the model states it
 * and again on each result.
 */
#include "inference/engine/wd14_engine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>
#include <variant>

#include "base/child_process.h"
#include "base/utf8.h"
#include "image/image_decode.h"
#include "image/image_ops.h"
#include "inference/engine/file_digest.h"
#include "inference/onnx/onnx_runtime.h"
#include "inference/onnx/providers.h"
#include "inference/wd14/prepare.h"

namespace corvale::inference {
namespace {

using records::InferenceError;
using records::InferenceErrorKind;

InferenceError error(InferenceErrorKind kind, std::string_view message) {
  return InferenceError{kind, std::string(message)};
}

// The whole of a regular file of at most `limit` bytes, opened without
// blocking so that a FIFO cannot stall the open; `kind` marks the failures.
Result<std::string, InferenceError> read_bounded(const std::string& path, uint64_t limit,
                                                 InferenceErrorKind kind) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) return Err{error(kind, utf8_lossy(path) + ": " + std::strerror(errno))};
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0)
    return Err{error(kind, utf8_lossy(path) + ": " + std::strerror(errno))};
  if (!S_ISREG(st.st_mode))
    return Err{error(kind, utf8_lossy(path) + ": " + std::string(kNotARegularFile))};
  // A file of exactly the limit passes. The check also bounds the reserve below.
  if (static_cast<uint64_t>(st.st_size) > limit)
    return Err{error(kind, utf8_lossy(path) + ": file exceeds " + std::to_string(limit) + " bytes")};
  std::string bytes;
  bytes.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err{error(kind, utf8_lossy(path) + ": " + std::strerror(errno))};
    }
    if (n == 0) break;
    // The file can grow after fstat, so the limit is enforced on the bytes really read, before
    // they are appended.
    if (bytes.size() + static_cast<size_t>(n) > limit)
      return Err{error(kind, utf8_lossy(path) + ": file exceeds " + std::to_string(limit) + " bytes")};
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return bytes;
}

// A negative dimension stands for a size the model leaves open. Since images are run one at a
// time, 1 or open will do, while 0 or 4 is refused.
bool batch_dim(int64_t d) { return d == 1 || d < 0; }

}  // namespace

std::string_view wd14_provider_label(records::ExecutionProvider provider) {
  switch (provider) {
    case records::ExecutionProvider::Cuda: return "cuda+cpu";
    case records::ExecutionProvider::DirectMl: return "directml+cpu";
    case records::ExecutionProvider::CoreMl: return "coreml+cpu";
    // Every provider not named above is labelled as plain CPU, so a new one needs its own case to
    // show up in the processor info.
    default: return "cpu";
  }
}

// The model must have one float32 input of batch x side x side x 3, channels last, and one float32
// output of batch x tags.
Result<void, InferenceError> check_wd14_contract(const std::vector<TensorDescription>& inputs,
                                                 const std::vector<TensorDescription>& outputs,
                                                 size_t tag_rows) {
  const auto invalid = [](std::string_view m) {
    return Err{error(InferenceErrorKind::InvalidModelConfiguration, m)};
  };
  if (inputs.size() != 1 || outputs.size() != 1) return invalid(kContractArity);
  const TensorDescription& in = inputs[0];
  // The number of dimensions is tested before any is indexed; the short-circuit keeps a tensor of
  // lower rank from being read out of range.
  if (in.element != TensorElement::Float32 || in.dims.size() != 4 || !batch_dim(in.dims[0]) ||
      in.dims[1] != kWd14Side || in.dims[2] != kWd14Side || in.dims[3] != 3)
    return invalid(kContractInput);
  const TensorDescription& out = outputs[0];
  // An open tag dimension passes, as there is no number to compare yet; tag_image checks the real
  // shape after each run.
  if (out.element != TensorElement::Float32 || out.dims.size() != 2 || !batch_dim(out.dims[0]) ||
      (out.dims[1] >= 0 && static_cast<uint64_t>(out.dims[1]) != tag_rows))
    return invalid(kContractOutput);
  return {};
}

// Takes ownership of everything it is given. It checks nothing itself, so the caller must have
// matched the session with the tags.
Wd14Engine::Wd14Engine(ModelSession session, records::ExecutionProvider provider,
                       records::ModelConfig config, std::vector<Wd14Tag> tags,
                       records::ProcessorInfo info)
    : session_(std::move(session)),
      provider_(provider),
      config_(std::move(config)),
      tags_(std::move(tags)),
      info_(std::move(info)) {}

Result<std::vector<records::ResultTag>, InferenceError> Wd14Engine::tag_image(
    const std::string& path) {
  std::string bytes = TRY(read_bounded(path, kWd14MaxImageBytes, InferenceErrorKind::ImageDecode));
  // The leading bytes decide first and the file name only when they are not recognised. A file
  // shorter than 16 bytes, even an empty one, just yields a shorter view.
  auto format = image::sniff_image_format(std::string_view(bytes).substr(0, 16));
  if (!format) format = image::image_format_for_extension(path);
  if (!format) return Err{error(InferenceErrorKind::ImageDecode, "unknown image format")};
  const image::ImageLimits limits{16'384, 16'384, kWd14MaxImageBytes};
  // The decoder takes over the compressed bytes; the local string must not be used after this.
  auto decoder = image::open_image_decoder(*format, std::move(bytes), limits);
  if (!decoder) return Err{error(InferenceErrorKind::ImageDecode, decoder.error())};
  // Uses the size declared in the header, so an image over the budget is refused before its pixels
  // are allocated.
  if (!wd14_within_budget((*decoder)->width(), (*decoder)->height()))
    return Err{error(InferenceErrorKind::ImageDecode, kDeclaredBudget)};
  // Has to be asked for while the decoder exists, since it is released before the image is turned.
  auto orientation = (*decoder)->orientation();
  if (!orientation) return Err{error(InferenceErrorKind::ImageDecode, orientation.error())};
  auto decoded = (*decoder)->decode();
  if (!decoded) return Err{error(InferenceErrorKind::ImageDecode, decoded.error())};
  // Frees the decoder and the compressed file now, so they do not add to the memory held during
  // preparation and inference.
  decoder->reset();
  const image::RgbaImage upright = image::apply_orientation(std::move(*decoded), *orientation);
  const std::vector<float> values = TRY(prepare_wd14_input(upright, config_.channel_order));

  // The tensor only views values, which must stay alive and unchanged until run returns. Taking
  // the first name relies on the one-input check made at load.
  const InputTensor input{session_.input_names().front(), {1, kWd14Side, kWd14Side, 3},
                          std::span<const float>(values)};
  std::vector<OutputTensor> outputs = TRY(session_.run(std::span<const InputTensor>(&input, 1)));
  if (outputs.empty()) return Err{error(InferenceErrorKind::OnnxInference, kOutputShape)};
  const auto* probabilities = std::get_if<std::vector<float>>(&outputs.front().values);
  if (probabilities == nullptr)
    return Err{error(InferenceErrorKind::OnnxInference, "output is not a float32 tensor")};
  const std::vector<int64_t>& shape = outputs.front().shape;
  // The sign is tested before the cast, as -1 would become a huge unsigned number. With matching
  // counts, each probability has exactly one tag; for a list of 5000 tags the shape must be 1 x
  // 5000.
  if (shape.size() != 2 || shape[0] != 1 || shape[1] < 0 ||
      static_cast<uint64_t>(shape[1]) != tags_.size())
    return Err{error(InferenceErrorKind::OnnxInference, kOutputShape)};
  return select_wd14_tags(*probabilities, tags_, config_.thresholds);
}

Result<std::unique_ptr<Wd14Engine>, InferenceError> load_wd14_engine(
    records::TaggerConfig config, const std::vector<std::string>& runtime_folders) {
  TRY(records::check_model_manifest(config));
  // The digest and the manifest text are both made from the complete configuration, before its
  // model part is moved into the engine at the end.
  auto digest = records::vision_config_digest(config);
  if (!digest) return Err{error(InferenceErrorKind::InvalidModelConfiguration, digest.error().message)};
  std::string manifest;
  if (auto written = records::write_tagger_config(config, manifest); !written)
    return Err{error(InferenceErrorKind::InvalidModelConfiguration, written.error().message)};
  // A configuration that holds another alternative of the variant has no model to load and ends
  // here.
  auto* model = std::get_if<records::ModelConfig>(&config);
  if (model == nullptr) return Err{InferenceError{InferenceErrorKind::TestInferenceDisabled, {}}};

  // The model and the tag list are hashed before either is parsed, so a file that differs from its
  // digest is never interpreted.
  TRY(verify_file_sha256(model->model_path, model->model_sha256));
  TRY(verify_file_sha256(model->tags_path, model->tags_sha256));
  TRY(check_runtime_file(model->runtime_path, runtime_folders));
  const std::string csv = TRY(
      read_bounded(model->tags_path, kWd14MaxTagFileBytes, InferenceErrorKind::ModelPackUnavailable));
  std::vector<Wd14Tag> tags = TRY(read_wd14_tag_csv(csv));
  // Comes after the hashes and the tag list, so a faulty pack fails without this call loading a
  // library into the process.
  TRY(load_onnx_runtime(model->runtime_path, runtime_folders));

  // The provider that comes back with the session, not the configured one, is what the label and
  // the engine use below.
  auto built = TRY(first_building_provider(
      model->provider,
      [&](records::ExecutionProvider provider) {
        return build_wd14_session(model->model_path, provider);
      },
      error(InferenceErrorKind::OnnxInference, "no provider")));
  // Needs the tag count, which is why the list is read before the session is built.
  TRY(check_wd14_contract(built.built.inputs(), built.built.outputs(), tags.size()));

  records::ProcessorInfo info;
  // Carries the configuration digest, so results made under configurations with different digests
  // have different processor ids.
  info.id = "wd14:" + *digest;
  info.engine = "onnx";
  info.model_name = std::string(kWd14ModelName);
  info.model_revision = model->model_revision;
  info.artifact_sha256 = model->model_sha256;
  info.license_spdx = model->license_spdx;
  info.config_digest = *digest;
  info.provider = std::string(wd14_provider_label(built.provider));
  info.precision = "f32";
  info.manifest_json = std::move(manifest);
  // The moves come last: the info fields above were copied from model, which is left emptied here.
  return std::make_unique<Wd14Engine>(std::move(built.built), built.provider, std::move(*model),
                                      std::move(tags), std::move(info));
}

}  // namespace corvale::inference
