// The scene labels of one image vector, all pure and in single precision:
//
// scene_scores(labels, image): s_i = the sum of labels[768i + k] * image[k]
// for k from 0 up to 768 (or the shorter length), accumulated in float in
// increasing k from zero. `labels` holds the twelve label vectors in table
// order (semantic/config/scene_labels.h), 768 values each; both inputs are
// unit vectors, so s_i is a cosine similarity.
//
// is_photo_route(scores): the image is a photograph when, with s0 "photo",
// s1 "illustration" and s2 "document", s0 >= 0.05, s0 - s1 >= 0.025 and
// s0 - s2 >= 0.01 (float constants and differences; equality passes).
//
// select_scene_labels(scores): the twelve (index, score) pairs sorted by
// score, highest first, stable (equal scores keep table order) in the IEEE
// total order; kept while s >= 0.05 and top - s <= 0.02 (float), at most
// three. With top below 0.05 nothing is kept; otherwise the top always is.
// "photo" competes like every other label.
#pragma once  // Map: docs/architecture.md#semantic_service

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace corvale::semantic_service {

inline constexpr size_t kSceneLabelCount = 12;
inline constexpr size_t kVectorDimension = 768;

using SceneScores = std::array<float, kSceneLabelCount>;

struct SelectedLabel {
  size_t index = 0;  // row of the scene label table
  float score = 0;
  friend bool operator==(const SelectedLabel&, const SelectedLabel&) = default;
};

struct SceneSelection {
  bool photo_route = false;
  std::vector<SelectedLabel> labels;  // best first, at most three
  friend bool operator==(const SceneSelection&, const SceneSelection&) = default;
};

SceneScores scene_scores(std::span<const float> labels, std::span<const float> image);

bool is_photo_route(const SceneScores& scores);

std::vector<SelectedLabel> select_scene_labels(const SceneScores& scores);

// Both decisions of one image.
inline SceneSelection scene_selection(const SceneScores& scores) {
  return SceneSelection{is_photo_route(scores), select_scene_labels(scores)};
}

}  // namespace corvale::semantic_service
