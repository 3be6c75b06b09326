// The semantic model pack as the program uses it: its description file
// ("semantic.json", beside the AI model manifest), the configuration digest
// that names everything derived from one pack, and the check every semantic
// vector passes.
//
// load_semantic_config(path): reads at most 65,537 bytes; errors, in the
// order they can occur: the file-system error's text; "semantic config too
// large" (over 65,536 bytes, before any parsing); the JSON reader's message
// with line and column (records/semantic_config.h: exactly the nine string
// members); "model directory missing" (a path with no folder part, such as
// a bare file name). Relative paths among the four path members are joined
// to the file's folder; absolute ones ("/...") stay. Digests, revision and
// licence come back as read.
//
// semantic_config_digest(config): BLAKE3 of kSemanticRecipePrefix followed
// by vision_sha256 ":" text_sha256 ":" tokenizer_sha256, exactly as stored
// (no case change), as 64 lower-case hex characters. Paths, revision and
// licence do not enter it.
//
// check_embedding(values): the vector scaled to unit length. Refuses a
// length other than 768 or a value that is not finite ("invalid embedding
// dimension/value") and a norm below 1e-8 ("empty embedding"); the norm is
// the square root of the f32 sum of squares taken in index order.
#pragma once  // Map: docs/architecture.md#semantic

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "records/semantic_config.h"

namespace corvale::semantic {

using records::semantic::Config;

inline constexpr size_t kMaxSemanticConfigBytes = 65'536;
inline constexpr size_t kEmbeddingDimension = 768;
inline constexpr std::string_view kSemanticRecipePrefix =
    "siglip2-rgb224-bilinear-minus1to1-pooler-lowercase64-labels-v3:";

Result<Config, std::string> load_semantic_config(std::string_view path);

std::string semantic_config_digest(const Config& config);

Result<std::vector<float>, std::string> check_embedding(std::vector<float> values);

}  // namespace corvale::semantic
