// The semantic worker's encoders: the image and text models of a semantic
// model pack (records/semantic_config.h), turning a picture or a short text
// into a 768-value unit vector of one shared space.
//
//   SessionRule rule(low_memory_probe);            // one per worker process
//   SemanticEncoders enc = TRY(load_semantic_encoders(config, folders));
//   std::vector<float> v = TRY(embed_image(enc, rule, "/music/cover.jpg"));
//   std::vector<float> t = TRY(embed_text(enc, rule, "a photograph of the sea"));
//
// load_semantic_encoders, in this order, the first failure returned as its
// text and nothing kept:
//   1. verify_file_sha256 (inference/engine/file_digest.h) of the image
//      model, the text model and the tokenizer, in that order (digest case
//      ignored): "model pack unavailable: ..." or "model pack integrity
//      mismatch: <path>";
//   2. load_onnx_runtime from runtime_path inside `runtime_folders`
//      (inference/onnx/onnx_runtime.h): the first successful load of the
//      process stays in use whatever file a later configuration names (the
//      file must still pass the runtime file rule); a failed load is tried
//      again by the next call ("native ONNX runtime unavailable: ...");
//   3. the tokenizer file read as UTF-8 and parsed (its own texts);
//   4. its truncation and padding replaced by the text encoder's (64 ids,
//      padded with id 0), whatever the file said.
// No model session is made here: each is made when a request first needs it.
//
// Sessions (create_encoder_session): the runtime's processor provider, two
// intra-operator threads, every other option the runtime's default. Under a
// low memory budget only one of the two is held: an image embedding first
// drops a loaded text session, a text embedding a loaded image session. A
// session that cannot be made fails the request with the runtime's text and
// its slot stays empty, so the next request tries again. Whether the budget
// is low is asked once per SessionRule, at the first embedding.
//
// embed_image (path):
//   - a video by its extension (mp4, mkv, mov, webm, any case): the frame at
//     half its length fitted into 768 pixels (worker/video/video_tools.h),
//     decoded from its bytes, never turned; the tool's error text otherwise;
//   - any other file: decoded with the limits 16,384 x 16,384 pixels and
//     192 MiB, its EXIF orientation applied (image/decode_image.h); the file
//     or decoder's text otherwise;
//   then stretched to 224 x 224 by the triangle resampler in the picture's
//   own format, made 8-bit RGB (grey copied, alpha dropped unblended), and
//   fed as pixel_values f32 [1, 3, 224, 224], sample s at c x 50,176 +
//   y x 224 + x as s / 127.5 - 1. The output pooler_output (the runtime's
//   text when the graph has none) goes through check_embedding.
//
// embed_text (text):
//   - "search_query_length" when the text is empty after trimming Unicode
//     White_Space or holds more than 256 scalar values; then no session is
//     made or dropped;
//   - the whole text lower-cased (the full Unicode mapping, final sigma in
//     context), encoded with special tokens, fed as input_ids i64 [1, 64];
//     its pooler_output goes through check_embedding.
// Leading and trailing blanks are encoded: only the emptiness test trims.
//
// Everything runs on the worker's one thread; a failure leaves the encoders
// usable.
#pragma once  // Map: docs/architecture.md#worker

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "inference/onnx/session.h"
#include "records/semantic_config.h"
#include "semantic/tokenizer/tokenizer.h"

namespace corvale::worker {

inline constexpr uint32_t kEncoderSide = 224;
inline constexpr size_t kEncoderPlane = size_t{kEncoderSide} * kEncoderSide;
inline constexpr size_t kPixelValues = 3 * kEncoderPlane;
inline constexpr size_t kMaxQueryScalars = 256;
inline constexpr uint32_t kImageMaxSide = 16'384;
inline constexpr uint64_t kImageMaxBytes = 201'326'592;
inline constexpr float kVideoFrameFraction = 0.5f;
inline constexpr uint32_t kVideoFrameEdge = 768;

inline constexpr std::string_view kQueryLengthError = "search_query_length";
inline constexpr std::string_view kPooledOutput = "pooler_output";

struct SemanticEncoders {
  semantic::tokenizer::Tokenizer tokenizer;
  records::semantic::Config config;
  std::optional<inference::ModelSession> image_session;
  std::optional<inference::ModelSession> text_session;
  // How many sessions these encoders have made (both kinds).
  uint32_t sessions_made = 0;
};

// Whether one session at a time is held: the probe is asked once, at the
// first embedding that needs to know.
class SessionRule {
 public:
  explicit SessionRule(std::function<bool()> low_memory_probe)
      : probe_(std::move(low_memory_probe)) {}
  bool low_memory() {
    if (!known_) known_ = probe_();
    return *known_;
  }

 private:
  std::function<bool()> probe_;
  std::optional<bool> known_;
};

Result<SemanticEncoders, std::string> load_semantic_encoders(
    const records::semantic::Config& config, const std::vector<std::string>& runtime_folders);

Result<inference::ModelSession, std::string> create_encoder_session(std::string_view model_path);

// The pixel_values tensor of the picture in the file at `path`, as
// embed_image makes it (kPixelValues values).
Result<std::vector<float>, std::string> image_pixel_values(const std::string& path);

Result<std::vector<float>, std::string> embed_image(SemanticEncoders& encoders, SessionRule& rule,
                                                    const std::string& path);

// The length test of a query text: "search_query_length" or nothing.
Result<void, std::string> check_query_length(std::string_view text);

Result<std::vector<float>, std::string> embed_text(SemanticEncoders& encoders, SessionRule& rule,
                                                   std::string_view text);

}  // namespace corvale::worker
