#include "audio/chunker.h"

#include <gtest/gtest.h>

#include <random>

namespace corvale::audio {
namespace {

constexpr size_t kWindow = 480000;

// Loud noise whose squares are all 0.25, so that window energies depend only
// on how many loud samples a window holds.
std::vector<float> loud(size_t n, uint32_t seed = 1) {
  std::mt19937 gen(seed);
  std::vector<float> x(n);
  for (float& v : x) v = (gen() & 1) ? 0.5f : -0.5f;
  return x;
}

void quiet(std::vector<float>& x, size_t from, size_t to) {
  std::fill(x.begin() + from, x.begin() + to, 0.0f);
}

size_t cut(const std::vector<float>& x) {
  auto r = chunk_cut_point(x);
  EXPECT_TRUE(r.ok());
  return r.ok() ? *r : 0;
}

TEST(ChunkCutPoint, Table) {
  EXPECT_EQ(cut(std::vector<float>(kWindow, 0.0f)), 416000u);
  EXPECT_EQ(cut(loud(kWindow)), 416000u);

  std::mt19937 gen(5);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<float> uniform(kWindow);
  for (float& v : uniform) v = u(gen);
  EXPECT_EQ(cut(uniform), 416000u);

  // One gap of 200 ms around 392,000: the cut lies inside it.
  auto one_gap = loud(kWindow);
  quiet(one_gap, 390400, 393600);
  const size_t in_gap = cut(one_gap);
  EXPECT_GE(in_gap, 390400u);
  EXPECT_LT(in_gap, 393600u);
  EXPECT_EQ(in_gap, 392000u);

  // Two equal gaps equally far before and after 416,000: the earlier wins.
  auto two_gaps = loud(kWindow);
  quiet(two_gaps, 398400, 401600);
  quiet(two_gaps, 430400, 433600);
  EXPECT_EQ(cut(two_gaps), 400000u);

  // Quiet from 27 to 29 s: the middle of the quiet run, not its start.
  auto late = loud(kWindow);
  quiet(late, 432000, 464000);
  EXPECT_NEAR(static_cast<double>(cut(late)), 448000.0, 160.0);
}

TEST(ChunkCutPoint, NotANumberScoresNeverQualify) {
  auto x = loud(kWindow);
  quiet(x, 380000, 385000);
  // A NaN inside the window of the candidates near 416,000 poisons their scores.
  x[416000] = std::numeric_limits<float>::quiet_NaN();
  const size_t c = cut(x);
  EXPECT_GE(c, 380000u);
  EXPECT_LT(c, 385000u);
  std::vector<float> all_nan(kWindow, std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(cut(all_nan), 416000u);
}

TEST(ChunkCutPoint, PropertiesOverRandomWindows) {
  std::mt19937 gen(99);
  for (int round = 0; round < 30; ++round) {
    auto x = loud(kCutWindowMinSamples + gen() % 40000, gen());
    // A few quiet stretches of random place and length.
    for (int q = 0; q < static_cast<int>(gen() % 4); ++q) {
      const size_t from = 360000 + gen() % 110000, len = gen() % 20000;
      quiet(x, std::min(from, x.size()), std::min(from + len, x.size()));
    }
    const size_t c = cut(x);
    EXPECT_EQ(c % 160, 0u);
    EXPECT_GE(c, 368000u);
    EXPECT_LE(c, 464000u);
    // Nothing after index 466,399 matters.
    auto changed = x;
    for (size_t i = kCutWindowMinSamples; i < changed.size(); ++i) changed[i] = 0.0f;
    changed.resize(kCutWindowMinSamples);
    EXPECT_EQ(cut(changed), c);
  }
}

TEST(ChunkCutPoint, ShortWindowIsACallersBug) {
  std::vector<float> x(kCutWindowMinSamples - 1, 0.0f);
#ifdef NDEBUG
  auto r = chunk_cut_point(x);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, AudioErrorKind::Invalid);
#else
  EXPECT_DEATH((void)chunk_cut_point(x), "466400|kCutWindowMinSamples");
#endif
}

}  // namespace
}  // namespace corvale::audio
