#include "audio/sidecar/sidecar_chunks.h"

#include <algorithm>
#include <tuple>

namespace corvale::audio {

namespace {

constexpr uint64_t kMinCueMs = 300;
constexpr size_t kMaxWindowCues = 200;
constexpr uint64_t kDensityMs = 23000;
constexpr uint64_t kEarliestCutMs = 23000;
constexpr uint64_t kLatestCutMs = 29000;
constexpr uint64_t kTailMs = 1000;
constexpr uint64_t kLastWindowMs = 30000;
constexpr uint64_t kMinTotalMs = 1000;

// The longest prefix of at most kMaxCueTextBytes bytes that ends on a
// character boundary.
void cut_text(std::string& text) {
  if (text.size() <= kMaxCueTextBytes) return;
  size_t end = kMaxCueTextBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
}

std::vector<Cue> normalise(std::span<const Cue> input) {
  std::vector<const Cue*> order;
  order.reserve(input.size());
  for (const Cue& c : input) order.push_back(&c);
  std::stable_sort(order.begin(), order.end(), [](const Cue* a, const Cue* b) {
    return std::tie(a->start_ms, a->end_ms) < std::tie(b->start_ms, b->end_ms);
  });
  std::vector<Cue> kept;
  kept.reserve(input.size());
  for (const Cue* c : order) {
    std::string text = c->text.substr(0, std::min(c->text.size(), kMaxCueTextBytes + 4));
    cut_text(text);
    uint64_t start = c->start_ms;
    if (!kept.empty()) start = std::max(start, kept.back().end_ms);
    const uint64_t end = c->end_ms > start ? c->end_ms : start + kMinCueMs;
    if (kept.size() >= kMaxWindowCues &&
        start < kept[kept.size() - kMaxWindowCues].start_ms + kDensityMs) {
      Cue& last = kept.back();
      last.text.push_back(' ');
      last.text.append(text);
      // Merged texts stay within the bound every stored line must keep.
      cut_text(last.text);
      last.end_ms = std::max(last.end_ms, end);
    } else {
      kept.push_back(Cue{start, end, std::move(text), c->confidence_bp});
    }
  }
  return kept;
}

}  // namespace

std::vector<SidecarChunk> chunk_sidecar_cues(std::span<const Cue> cues,
                                             std::optional<uint64_t> duration_ms) {
  std::vector<Cue> kept = normalise(cues);
  uint64_t length = kept.empty() ? 0 : kept.back().end_ms;
  if (duration_ms) length = std::max(length, *duration_ms);
  const uint64_t total = std::max(length, kMinTotalMs);

  std::vector<SidecarChunk> out;
  if (length <= kLastWindowMs && kept.size() <= kMaxWindowCues) {
    out.push_back({std::move(kept), 0, total, total, true});
    return out;
  }
  uint64_t w = 0;
  size_t next = 0;
  uint64_t cut = 0;
  do {
    SidecarChunk window;
    window.start_ms = w;
    cut = w + kLatestCutMs;
    while (next < kept.size()) {
      Cue& cue = kept[next];
      const uint64_t a = cue.start_ms, b = cue.end_ms;
      if (a >= w + kLatestCutMs) break;
      if (a >= w + kEarliestCutMs &&
          (b > w + kLatestCutMs || window.cues.size() >= kMaxWindowCues)) {
        cut = a;
        break;
      }
      if (a < w + kEarliestCutMs) cue.end_ms = std::min(b, w + kLatestCutMs);
      window.cues.push_back(std::move(cue));
      ++next;
    }
    window.owned_end_ms = cut;
    window.end_ms = cut + kTailMs;
    out.push_back(std::move(window));
    w = cut;
  } while (total > cut + kLastWindowMs || kept.size() - next > kMaxWindowCues);

  SidecarChunk last;
  last.start_ms = w;
  last.owned_end_ms = last.end_ms = total;
  last.is_last = true;
  last.cues.assign(std::make_move_iterator(kept.begin() + static_cast<ptrdiff_t>(next)),
                   std::make_move_iterator(kept.end()));
  out.push_back(std::move(last));
  return out;
}

}  // namespace corvale::audio
