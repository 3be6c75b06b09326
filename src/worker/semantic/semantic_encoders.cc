/*
 * Turns an image, a video frame or a query text into an embedding. Loading verifies the files and
 * prepares the runtime and tokenizer, while model sessions wait until an embedding needs them.
 * Both embedding paths then have the same shape: drop the other session if memory is low, make
 * their own if its slot is empty, build one input tensor, and share the run and the output check.
 * The SemanticEncoders value carries the sessions from one request to the next, and the
 * SessionRule carries the memory decision.
 */
#include "worker/semantic/semantic_encoders.h"

#include <span>
#include <utility>
#include <variant>

#include "image/decode_image.h"
#include "image/image_decode.h"
#include "image/convert.h"
#include "image/resample.h"
#include "inference/engine/file_digest.h"
#include "inference/onnx/onnx_runtime.h"
#include "semantic/config/semantic_config.h"
#include "text/unicode.h"
#include "worker/video/video_tools.h"

namespace corvale::worker {
namespace {

// The picture a request embeds, before any resizing.
Result<image::Picture, std::string> request_picture(const std::string& path) {
  if (is_video_path(path)) {
    auto frame = extract_video_frame(path, kVideoFrameFraction, kVideoFrameEdge);
    if (!frame) return Err{worker::to_string(frame.error())};
    // The frame is decoded as it comes: a video frame carries no
    // orientation of its own, so none is applied.
    std::string bytes = std::move(frame).value();
    // The format is found from the frame's bytes, as there is no file name to go by.
    const image::ImageFormat format = TRY(image::image_format_of(bytes, {}));
    auto decoder = TRY(image::open_image_decoder(format, std::move(bytes)));
    return decoder->decode_picture();
  }
  const image::ImageLimits limits{kImageMaxSide, kImageMaxSide, kImageMaxBytes};
  image::DecodedImage decoded = TRY(image::decode_image(image::ImageSource::file(path), limits));
  return std::move(decoded.picture);
}

// Returns the values plane by plane: all red, then all green, then all blue. Width and height are
// scaled separately, so a 1920 x 1080 picture is squeezed to a square and not cropped.
std::vector<float> pixel_values_of(const image::Picture& picture) {
  const image::Picture sized =
      image::resize_separable(picture, kEncoderSide, kEncoderSide, image::Kernel::Triangle);
  const image::Picture rgb = image::to_rgb8(sized);
  std::vector<float> values(kPixelValues);
  for (size_t i = 0; i < kEncoderPlane; ++i) {
    for (size_t c = 0; c < 3; ++c) {
      const float s = static_cast<float>(rgb.data[i * 3 + c]);
      // Moves interleaved bytes into planes and maps 0 to -1, 51 to -0.6 and 255 to 1. For the
      // green sample at x = 1, y = 1, i is 225: it is read from index 676 and written to 50,176 +
      // 225 = 50,401.
      values[c * kEncoderPlane + i] = s / 127.5f + -1.0f;
    }
  }
  return values;
}

// Makes the session of `slot` from `model_path` when it is empty.
Result<inference::ModelSession*, std::string> ensure_session(
    SemanticEncoders& encoders, std::optional<inference::ModelSession>& slot,
    const std::string& model_path) {
  if (!slot) {
    // A failure returns before the slot is filled or the counter moves, so the next request finds
    // the slot empty and tries again.
    slot.emplace(TRY(create_encoder_session(model_path)));
    ++encoders.sessions_made;
  }
  // Points into the slot itself, so it is valid only until that slot is reset or the encoders are
  // moved or destroyed.
  return &*slot;
}

// One run for the pooled output, checked and scaled to unit length.
Result<std::vector<float>, std::string> pooled_embedding(inference::ModelSession& session,
                                                         const inference::InputTensor& input) {
  // A named string, because run takes a span of std::string and the span below views this one
  // object.
  const std::string wanted(kPooledOutput);
  auto outputs = session.run(std::span<const inference::InputTensor>(&input, 1),
                             std::span<const std::string>(&wanted, 1));
  if (!outputs) return Err{records::to_string(outputs.error())};
  if (outputs->empty()) return Err{std::string("the model gave no ") + wanted};
  // get_if gives null when the tensor holds another element type, which becomes an error text
  // instead of an exception.
  auto* values = std::get_if<std::vector<float>>(&outputs->front().values);
  if (values == nullptr) return Err{wanted + " is not a float32 tensor"};
  return semantic::check_embedding(std::move(*values));
}

}  // namespace

Result<SemanticEncoders, std::string> load_semantic_encoders(
    const records::semantic::Config& config, const std::vector<std::string>& runtime_folders) {
  const std::pair<const std::string*, const std::string*> files[] = {
      {&config.vision_path, &config.vision_sha256},
      {&config.text_path, &config.text_sha256},
      {&config.tokenizer_path, &config.tokenizer_sha256},
  };
  // All three digests are checked before the runtime is loaded or the tokenizer parsed, so a
  // mismatch in the last file still stops everything that follows.
  for (const auto& [path, digest] : files) {
    if (auto verified = inference::verify_file_sha256(*path, *digest); !verified)
      return Err{records::to_string(verified.error())};
  }
  if (auto loaded = inference::load_onnx_runtime(config.runtime_path, runtime_folders); !loaded)
    return Err{records::to_string(loaded.error())};
  auto tokenizer = semantic::tokenizer::Tokenizer::from_file(config.tokenizer_path);
  if (!tokenizer) return Err{std::move(tokenizer).error()};
  semantic::tokenizer::configure_for_text_encoder(*tokenizer);
  // Both session slots start empty and the counter at 0; the configuration is copied because later
  // requests take the model paths from it.
  return SemanticEncoders{std::move(*tokenizer), config, std::nullopt, std::nullopt, 0};
}

Result<inference::ModelSession, std::string> create_encoder_session(std::string_view model_path) {
  // The processor provider attaches nothing; the builder's sequential
  // execution is the runtime's default mode.
  auto session = inference::build_onnx_session(model_path, records::ExecutionProvider::Cpu);
  if (!session) return Err{records::to_string(session.error())};
  return std::move(session).value();
}

Result<std::vector<float>, std::string> image_pixel_values(const std::string& path) {
  const image::Picture picture = TRY(request_picture(path));
  return pixel_values_of(picture);
}

Result<std::vector<float>, std::string> embed_image(SemanticEncoders& encoders, SessionRule& rule,
                                                    const std::string& path) {
  // Dropped before the image session is made, not after, so that the two are never held together
  // under a low budget.
  if (rule.low_memory()) encoders.text_session.reset();
  // The session comes before the picture is read, so an unreadable picture fails the request but
  // leaves the session loaded for the next one.
  inference::ModelSession* session =
      TRY(ensure_session(encoders, encoders.image_session, encoders.config.vision_path));
  // The tensor below only views these values, so they must stay alive until the run returns.
  const std::vector<float> values = TRY(image_pixel_values(path));
  const inference::InputTensor input{"pixel_values", {1, 3, kEncoderSide, kEncoderSide},
                                     std::span<const float>(values)};
  return pooled_embedding(*session, input);
}

Result<void, std::string> check_query_length(std::string_view text) {
  // The trimmed text serves the emptiness test alone; the count takes the text as given. 250
  // letters with 10 trailing spaces make 260 scalars and are refused.
  if (text::trim_white_space(text).empty() || text::count_scalars(text) > kMaxQueryScalars)
    return Err{std::string(kQueryLengthError)};
  return {};
}

Result<std::vector<float>, std::string> embed_text(SemanticEncoders& encoders, SessionRule& rule,
                                                   std::string_view text) {
  // Comes first so that a refused query neither drops the image session nor costs a model load.
  TRY(check_query_length(text));
  if (rule.low_memory()) encoders.image_session.reset();
  inference::ModelSession* session =
      TRY(ensure_session(encoders, encoders.text_session, encoders.config.text_path));
  const std::vector<uint32_t> ids = TRY(encoders.tokenizer.encode(text::to_lower_full(text), true));
  // The tokenizer gives unsigned 32-bit ids but the tensor takes signed 64-bit ones, so they are
  // widened into a buffer that must outlive the run.
  const std::vector<int64_t> wide(ids.begin(), ids.end());
  const inference::InputTensor input{"input_ids", {1, static_cast<int64_t>(wide.size())},
                                     std::span<const int64_t>(wide)};
  return pooled_embedding(*session, input);
}

}  // namespace corvale::worker
