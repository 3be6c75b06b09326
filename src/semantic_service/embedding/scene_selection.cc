/*
 * Scores one image vector against the label table, then draws two independent conclusions from
 * that one score array: the photo decision and a short ranked list of labels. Rows 0, 1 and 2 have
 * fixed roles in the photo decision, so reordering the table changes its meaning. Nothing is kept
 * between calls.
 */
#include "semantic_service/embedding/scene_selection.h"

#include <algorithm>
#include <bit>

namespace corvale::semantic_service {
namespace {

constexpr float kPhotoMinimum = 0.05f;
constexpr float kOverIllustration = 0.025f;
constexpr float kOverDocument = 0.01f;
constexpr float kLabelMinimum = 0.05f;
constexpr float kLabelSpread = 0.02f;
constexpr size_t kMaxLabels = 3;

// A key whose signed order is the IEEE total order of the float: negative
// values have their magnitude bits flipped, so -0 sorts below +0 and more
// negative values sort lower.
int32_t total_order_key(float f) {
  int32_t bits = std::bit_cast<int32_t>(f);
  // The mask is 0x7fffffff for a negative float and 0 otherwise: -0 (0x80000000) becomes -1, just
  // below the key 0 of +0.
  bits ^= static_cast<int32_t>(static_cast<uint32_t>(bits >> 31) >> 1);
  return bits;
}

}  // namespace

SceneScores scene_scores(std::span<const float> labels, std::span<const float> image) {
  SceneScores scores{};
  for (size_t i = 0; i < kSceneLabelCount; ++i) {
    // Clamping keeps subspan in range on a short table: with 1000 values, row 1 gets the last 232
    // and later rows are empty and score 0.
    const size_t begin = std::min(labels.size(), i * kVectorDimension);
    const std::span<const float> label =
        labels.subspan(begin, std::min(kVectorDimension, labels.size() - begin));
    const size_t n = std::min(label.size(), image.size());
    float sum = 0.0f;
    for (size_t k = 0; k < n; ++k) sum += label[k] * image[k];
    scores[i] = sum;
  }
  return scores;
}

bool is_photo_route(const SceneScores& scores) {
  const float s0 = scores[0];
  const float over_illustration = s0 - scores[1];
  const float over_document = s0 - scores[2];
  return s0 >= kPhotoMinimum && over_illustration >= kOverIllustration &&
         over_document >= kOverDocument;
}

std::vector<SelectedLabel> select_scene_labels(const SceneScores& scores) {
  std::array<SelectedLabel, kSceneLabelCount> pairs;
  for (size_t i = 0; i < kSceneLabelCount; ++i) pairs[i] = SelectedLabel{i, scores[i]};
  std::stable_sort(pairs.begin(), pairs.end(), [](const SelectedLabel& a, const SelectedLabel& b) {
    return total_order_key(a.score) > total_order_key(b.score);
  });
  const float top = pairs[0].score;
  std::vector<SelectedLabel> kept;
  for (const SelectedLabel& p : pairs) {
    const float below_top = top - p.score;
    // Scores descend, so the first miss ends the list: 0.30, 0.29, 0.27 keeps two. The negation
    // also stops on a NaN, which fails both comparisons.
    if (!(p.score >= kLabelMinimum && below_top <= kLabelSpread)) break;
    kept.push_back(p);
    if (kept.size() == kMaxLabels) break;
  }
  return kept;
}

}  // namespace corvale::semantic_service
