// The twelve scene labels every embedded image is scored against, in the
// one order shared by the semantic worker (which embeds the prompts in this
// order) and the desktop side (which reads label vector i as row i). This is
// version 3 of the set ("labels-v3" in the configuration digest's recipe and
// in the evidence): changing a row means a new version of both.
//
//   key       the canonical key of the suggested tag (namespace "siglip")
//   display   the tag's display name when it is first created
//   prompt    the text whose embedding is the label's vector
#pragma once  // Map: docs/architecture.md#semantic

#include <array>
#include <string_view>

namespace corvale::semantic {

struct SceneLabel {
  std::string_view key;
  std::string_view display;
  std::string_view prompt;
};

inline constexpr std::array<SceneLabel, 12> kSceneLabels{{
    {"photo", "사진", "a real world photograph taken with a camera"},
    {"illustration", "그림", "a hand drawn anime illustration or cartoon artwork"},
    {"document", "문서", "a document or poster with printed text"},
    {"animals", "동물", "a photograph of animals"},
    {"people", "인물", "a photograph of people"},
    {"landscape", "풍경", "a photograph of a natural landscape"},
    {"buildings", "건물", "a photograph of city buildings and streets"},
    {"food", "음식", "a photograph of food and drinks"},
    {"vehicles", "탈것", "a photograph of cars trains or airplanes"},
    {"flowers", "꽃", "a photograph of flowers and plants"},
    {"interior", "실내", "a photograph of a room interior with furniture"},
    {"sea", "바다", "a photograph of the ocean and beach"},
}};

// The table above, as the code calls it.
inline constexpr const std::array<SceneLabel, 12>& scene_labels() { return kSceneLabels; }

}  // namespace corvale::semantic
