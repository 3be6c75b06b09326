#include "audio/sidecar/sidecar_chunks.h"

#include <gtest/gtest.h>

#include <random>

namespace corvale::audio {
namespace {

Cue cue(uint64_t start, uint64_t end, std::string text = "x") {
  return Cue{start, end, std::move(text), 10000};
}

struct Bounds {
  uint64_t start, owned_end, end;
  bool last;
  size_t cues;
  friend bool operator==(const Bounds&, const Bounds&) = default;
};
std::ostream& operator<<(std::ostream& o, const Bounds& b) {
  return o << "[" << b.start << ", " << b.owned_end << ", " << b.end << (b.last ? ", last" : "")
           << "; " << b.cues << " cues]";
}

std::vector<Bounds> bounds(const std::vector<SidecarChunk>& chunks) {
  std::vector<Bounds> out;
  for (const auto& c : chunks) {
    out.push_back({c.start_ms, c.owned_end_ms, c.end_ms, c.is_last, c.cues.size()});
  }
  return out;
}

TEST(ChunkSidecarCues, WindowTable) {
  EXPECT_EQ(bounds(chunk_sidecar_cues({}, std::nullopt)),
            (std::vector<Bounds>{{0, 1000, 1000, true, 0}}));

  const std::vector<Cue> long_cue = {cue(10000, 100000)};
  const auto windows = chunk_sidecar_cues(long_cue, std::nullopt);
  EXPECT_EQ(bounds(windows), (std::vector<Bounds>{{0, 29000, 30000, false, 1},
                                                  {29000, 58000, 59000, false, 0},
                                                  {58000, 87000, 88000, false, 0},
                                                  {87000, 100000, 100000, true, 0}}));
  EXPECT_EQ(windows[0].cues[0].end_ms, 29000u);

  // A cue from 25 s to 31 s is not split: the window is cut at its start.
  const std::vector<Cue> straddling = {cue(1000, 2000), cue(25000, 31000), cue(40000, 41000)};
  EXPECT_EQ(bounds(chunk_sidecar_cues(straddling, std::nullopt)),
            (std::vector<Bounds>{{0, 25000, 26000, false, 1}, {25000, 41000, 41000, true, 2}}));

  // A first cue at 100 s: empty windows of 29 s until the one reaching it.
  const std::vector<Cue> late = {cue(100000, 101000)};
  EXPECT_EQ(bounds(chunk_sidecar_cues(late, std::nullopt)),
            (std::vector<Bounds>{{0, 29000, 30000, false, 0},
                                 {29000, 58000, 59000, false, 0},
                                 {58000, 87000, 88000, false, 0},
                                 {87000, 101000, 101000, true, 1}}));

  // A duration past the last cue: empty windows up to the total.
  const std::vector<Cue> early = {cue(1000, 40000)};
  const auto with_duration = chunk_sidecar_cues(early, 120000);
  EXPECT_EQ(with_duration.back().owned_end_ms, 120000u);
  EXPECT_EQ(with_duration.size(), 5u);

  // Short tracks: one window, the total at least 1,000 ms.
  EXPECT_EQ(bounds(chunk_sidecar_cues(std::vector<Cue>{cue(100, 200)}, std::nullopt)),
            (std::vector<Bounds>{{0, 1000, 1000, true, 1}}));
  EXPECT_EQ(bounds(chunk_sidecar_cues(std::vector<Cue>{cue(100, 200)}, 30000)),
            (std::vector<Bounds>{{0, 30000, 30000, true, 1}}));
}

TEST(ChunkSidecarCues, Normalisation) {
  const std::vector<Cue> overlapping = {cue(3000, 4000, "b"), cue(1000, 5000, "a")};
  const auto one = chunk_sidecar_cues(overlapping, std::nullopt);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].cues, (std::vector<Cue>{cue(1000, 5000, "a"), cue(5000, 5300, "b")}));

  // 250 cues in the first 10 s: the last 51 are merged into the 200th.
  std::vector<Cue> dense;
  for (int i = 0; i < 250; ++i) dense.push_back(cue(i * 40, i * 40 + 30, std::to_string(i)));
  const auto merged = chunk_sidecar_cues(dense, std::nullopt);
  ASSERT_EQ(merged.size(), 1u);
  ASSERT_EQ(merged[0].cues.size(), 200u);
  std::string expected = "199";
  for (int i = 200; i < 250; ++i) expected += " " + std::to_string(i);
  EXPECT_EQ(merged[0].cues[199].text, expected);
  EXPECT_EQ(merged[0].cues[199].end_ms, 249u * 40 + 30);

  // Long texts are cut on a character boundary, merged ones too.
  std::string threes;
  for (int i = 0; i < 6667; ++i) threes += "\u3042";  // 20,001 bytes
  const auto cut = chunk_sidecar_cues(std::vector<Cue>{cue(0, 1000, threes)}, std::nullopt);
  EXPECT_EQ(cut[0].cues[0].text.size(), 15999u);
  std::vector<Cue> heavy;
  for (int i = 0; i < 203; ++i) heavy.push_back(cue(i * 10, i * 10 + 5, threes));
  const auto heavy_windows = chunk_sidecar_cues(heavy, std::nullopt);
  ASSERT_EQ(heavy_windows.size(), 1u);
  EXPECT_EQ(heavy_windows[0].cues.size(), 200u);
  for (const auto& c : heavy_windows[0].cues) {
    EXPECT_LE(c.text.size(), kMaxCueTextBytes);
  }
}

TEST(ChunkSidecarCues, WindowsKeepTheirShapeOnRandomInput) {
  std::mt19937_64 gen(8);
  for (int round = 0; round < 60; ++round) {
    std::vector<Cue> cues(gen() % 1500);
    const uint64_t span = 1000 + gen() % 600000;
    for (auto& c : cues) {
      const uint64_t a = gen() % span, len = gen() % 40000;
      c = cue(a, gen() % 10 == 0 ? a : a + len);
    }
    std::optional<uint64_t> duration;
    if (gen() % 3 == 0) duration = gen() % 900000;
    const auto windows = chunk_sidecar_cues(cues, duration);
    ASSERT_FALSE(windows.empty());
    uint64_t expected_start = 0;
    for (size_t i = 0; i < windows.size(); ++i) {
      const auto& w = windows[i];
      EXPECT_EQ(w.start_ms, expected_start);
      EXPECT_EQ(w.is_last, i + 1 == windows.size());
      EXPECT_LE(w.cues.size(), 200u);
      if (!w.is_last) {
        EXPECT_GE(w.owned_end_ms - w.start_ms, 23000u);
        EXPECT_LE(w.owned_end_ms - w.start_ms, 29000u);
        EXPECT_EQ(w.end_ms, w.owned_end_ms + 1000);
        for (const auto& c : w.cues) EXPECT_LE(c.end_ms, w.owned_end_ms);
      } else {
        EXPECT_EQ(w.end_ms, w.owned_end_ms);
        EXPECT_LE(w.owned_end_ms - w.start_ms, 30000u);
      }
      for (const auto& c : w.cues) {
        EXPECT_GE(c.start_ms, w.start_ms);
        EXPECT_GT(c.end_ms, c.start_ms);
      }
      expected_start = w.owned_end_ms;
    }
  }
}

}  // namespace
}  // namespace corvale::audio
