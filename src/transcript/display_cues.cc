/*
 * Cuts one transcript line and its translations into timed cues. build_transcript_cues prepares
 * the texts, makes the non-empty translation with the most cuts the driver, works out how long the
 * line stays up, and shares that time among the driver's chunks. distribute_cue_text carries the
 * driver's cuts over to the other texts, so that entry i of each text belongs to cue i. The cuts
 * have to be capped before spans, widths and durations are derived from them. If no translation
 * has any text, a single cue is built.
 */
#include "transcript/display_cues.h"

#include <algorithm>
#include <optional>

#include "text/unicode.h"

namespace corvale::transcript {
namespace {

// With start 1000 and the next line at 1500 this gives 1417 instead of 1833. A next line closer
// than 83 ms puts the result before start, so callers raise the final end afterwards.
int64_t minimum_end(int64_t start, bool has_next, int64_t next_start) {
  int64_t end = start + kMinDisplayMs;
  if (has_next) end = std::min(end, next_start - kGapBeforeNextMs);
  return end;
}

std::string whole_text(const PreparedText& p, bool force) {
  return p.kept_layout ? *p.kept_layout : layout_lines(p, 0, p.size(), force);
}

// The cuts a translation needs: none when its own layout is kept or it fits
// two lines.
std::vector<BreakPoint> split_points_of(const PreparedText& p) {
  if (p.kept_layout) return {};
  if (!std::holds_alternative<NoTwoLineSplit>(best_two_line_split(p, 0, p.size()))) return {};
  return chunk_split_points(p);
}

// Removes cuts, narrowest pair of neighbouring chunks first, until fewer
// than `cap` remain.
void cap_splits(std::vector<BreakPoint>& splits, const PreparedText& driver, size_t cap) {
  // Fewer than cap cuts means at most cap chunks. For chunk widths 10, 4 and 5 the joined pairs
  // measure about 14 and 9, so the second cut goes first; on a tie the earlier one goes.
  while (!splits.empty() && splits.size() >= cap) {
    const auto spans = chunk_spans(driver.size(), splits);
    size_t narrowest = 0;
    uint64_t best = 0;
    for (size_t i = 0; i < splits.size(); ++i) {
      const uint64_t w = driver.width(spans[i].first, spans[i + 1].second);
      if (i == 0 || w < best) {
        best = w;
        narrowest = i;
      }
    }
    splits.erase(splits.begin() + static_cast<std::ptrdiff_t>(narrowest));
  }
}

// Chunk durations: proportional to the chunk widths, none below m; chunks
// that would fall below it are fixed at m and the rest shared again.
std::vector<int64_t> chunk_durations(const std::vector<int64_t>& widths, int64_t total, int64_t m) {
  // Widths 1, 9 and 10 over 10000 ms with m = 916 first give 500, 4500 and 5000. The first is
  // fixed at 916, and the remaining 9084 ms are shared as 4302 and 4781. Rounding down can leave
  // the sum a little short of total.
  const size_t k = widths.size();
  std::vector<bool> fixed(k, false);
  for (;;) {
    int64_t fixed_count = 0, free_width = 0;
    for (size_t i = 0; i < k; ++i) {
      if (fixed[i])
        ++fixed_count;
      else
        free_width += widths[i];
    }
    // The caller passes widths of at least 1, so zero means that every chunk has been fixed; this
    // also keeps share from dividing by zero.
    if (free_width == 0) return std::vector<int64_t>(k, m);
    const int64_t g = total - m * fixed_count;
    auto share = [&](size_t i) {
      return static_cast<int64_t>(static_cast<__int128>(widths[i]) * g / free_width);
    };
    bool marked = false;
    for (size_t i = 0; i < k; ++i) {
      // g and free_width stay as they were for the whole pass, so marking one chunk does not alter
      // the shares of the next. Each further pass needs a newly fixed chunk, which bounds the
      // loop.
      if (!fixed[i] && share(i) < m) {
        fixed[i] = true;
        marked = true;
      }
    }
    if (!marked) {
      std::vector<int64_t> out(k);
      for (size_t i = 0; i < k; ++i) out[i] = fixed[i] ? m : share(i);
      return out;
    }
  }
}

std::optional<std::vector<BreakPoint>> map_by_position(const std::vector<BreakPoint>& splits,
                                                       const PreparedText& driver,
                                                       const PreparedText& p) {
  // At least 1, because an empty text would otherwise cause a division by zero.
  const uint64_t dt = std::max<uint64_t>(1, driver.total_width());
  const uint64_t pt = std::max<uint64_t>(1, p.total_width());
  std::vector<BreakPoint> mapped;
  size_t last = 0;
  const size_t f = splits.size();
  for (size_t k = 0; k < f; ++k) {
    const int64_t rel = static_cast<int64_t>(driver.widths[splits[k].pos] * 1000 / dt);
    // Searching strictly after the previous choice keeps the mapped cuts increasing and distinct.
    const auto first =
        std::upper_bound(p.breaks.begin(), p.breaks.end(), last,
                         [](size_t pos, const BreakPoint& b) { return pos < b.pos; });
    const size_t available = static_cast<size_t>(p.breaks.end() - first);
    if (available < f - k) return std::nullopt;
    // Holds back one break for each later cut: with 5 breaks left and 3 cuts to place, only the
    // first 3 may be chosen now.
    const size_t choosable = available - (f - k - 1);
    const BreakPoint* chosen = nullptr;
    uint64_t chosen_cost = 0;
    for (auto it = first; it != first + static_cast<std::ptrdiff_t>(choosable); ++it) {
      // Positions are compared in thousandths of each text's width. For a cut at 500, a rank 0
      // break at 520 costs 20 and a rank 2 break at 500 costs 80, so the better break wins over
      // the closer one.
      const int64_t here = static_cast<int64_t>(p.widths[it->pos] * 1000 / pt);
      const uint64_t cost =
          static_cast<uint64_t>(rel > here ? rel - here : here - rel) + kMappingCost[it->rank];
      if (!chosen || cost < chosen_cost) {
        chosen = &*it;
        chosen_cost = cost;
      }
    }
    mapped.push_back(*chosen);
    last = chosen->pos;
  }
  return mapped;
}

}  // namespace

std::string guess_line_language(std::string_view text) {
  bool hangul = false, kanji = false;
  for (char32_t c : text::decode_utf8(text)) {
    // Kana settles the answer at once, while Hangul and ideographs wait for the end because kana
    // may still follow.
    if (c >= 0x3041 && c <= 0x30FF) return "ja";
    hangul = hangul || (c >= 0xAC00 && c <= 0xD7A3);
    kanji = kanji || (c >= 0x4E00 && c <= 0x9FFF);
  }
  return hangul ? "ko" : kanji ? "ja" : "en";
}

std::vector<std::string> distribute_cue_text(const std::vector<BreakPoint>& splits,
                                             const std::vector<std::pair<size_t, size_t>>& spans,
                                             const PreparedText& driver, const PreparedText& p,
                                             bool is_driver, bool force_two_lines) {
  if (splits.empty()) return {whole_text(p, force_two_lines)};
  std::vector<std::string> texts;
  if (is_driver) {
    for (auto [a, b] : spans) texts.push_back(layout_lines(p, a, b, true));
    return texts;
  }
  std::optional<std::vector<BreakPoint>> mapped;
  // Equal counts are taken to mean that the breaks correspond one to one. Each cut must be one of
  // the driver's breaks, or the index found below would name the wrong break or run past the end.
  if (driver.breaks.size() == p.breaks.size()) {
    mapped.emplace();
    for (const BreakPoint& s : splits) {
      const auto at = std::lower_bound(driver.breaks.begin(), driver.breaks.end(), s.pos,
                                       [](const BreakPoint& b, size_t pos) { return b.pos < pos; });
      mapped->push_back(p.breaks[static_cast<size_t>(at - driver.breaks.begin())]);
    }
  } else {
    mapped = map_by_position(splits, driver, p);
  }
  // One copy per span keeps the result as long as the cue list, which the caller indexes by chunk.
  if (!mapped) return std::vector<std::string>(spans.size(), whole_text(p, force_two_lines));
  for (auto [a, b] : chunk_spans(p.size(), *mapped))
    texts.push_back(layout_lines(p, a, b, force_two_lines));
  return texts;
}

std::vector<DisplayCue> build_transcript_cues(int64_t start_ms, int64_t end_ms, bool has_next,
                                              int64_t next_start_ms, std::string_view text,
                                              const CueTranslations& translations) {
  const PreparedText line = prepare_cue_text(text, language_profile(guess_line_language(text)));
  std::vector<PreparedText> prepared;
  prepared.reserve(translations.size());
  for (const auto& [tag, t] : translations)
    prepared.push_back(prepare_cue_text(t, language_profile(tag)));

  std::optional<size_t> driver;
  std::vector<BreakPoint> splits;
  for (size_t i = 0; i < prepared.size(); ++i) {
    if (prepared[i].chars.empty()) continue;
    std::vector<BreakPoint> own = split_points_of(prepared[i]);
    // The first non-empty translation becomes the driver even without cuts; a later one must need
    // strictly more to replace it.
    if (!driver || own.size() > splits.size()) {
      driver = i;
      splits = std::move(own);
    }
  }

  const int64_t min_end = minimum_end(start_ms, has_next, next_start_ms);
  if (!driver) {
    DisplayCue cue;
    cue.start_ms = start_ms;
    int64_t end = std::max(end_ms, min_end);
    // For a next line at 4000, ends of 3600 and 4200 both become 3917, while 3500 stays because
    // its gap is exactly 500.
    if (has_next && next_start_ms - end < kClosedGapMs) end = next_start_ms - kGapBeforeNextMs;
    end = std::min(end, start_ms + kMaxCueMs);
    cue.end_ms = std::max(end, start_ms + kMinCueMs);
    cue.text = whole_text(line, false);
    for (const PreparedText& t : prepared) cue.translations.push_back(whole_text(t, true));
    return {std::move(cue)};
  }

  const PreparedText& drv = prepared[*driver];
  int64_t reading = 0;
  for (const PreparedText& t : prepared) {
    if (!t.profile.cps || *t.profile.cps == 0) continue;
    // Units per second, counting 2 units to a character. A width of 50 at 12 characters per second
    // needs 50000 / 24 ms, rounded up to 2084. The slowest text sets the time, and a profile
    // without a speed adds nothing.
    const uint64_t per = 2 * uint64_t{*t.profile.cps};
    reading = std::max(reading, static_cast<int64_t>((t.total_width() * 1000 + per - 1) / per));
  }
  const int64_t s = static_cast<int64_t>(splits.size());
  int64_t total_end = std::max(end_ms, start_ms + reading);
  total_end = std::max(total_end, start_ms + kMinDisplayMs + kMinChunkMs * s);
  total_end = std::max(total_end, min_end);
  // Must follow the floors above, as it may shorten the end again to clear the next line. The last
  // floor then keeps span_ms at 42 or more even if the next line starts at once.
  if (has_next && next_start_ms - total_end < kClosedGapMs)
    total_end = next_start_ms - kGapBeforeNextMs;
  total_end = std::max(total_end, start_ms + kMinCueMs);
  const int64_t span_ms = total_end - start_ms;

  // A span of 2500 ms allows 2500 / 916 = 2 chunks and so one cut. The lower bound of 1 covers
  // spans shorter than one chunk.
  const int64_t cap = std::max<int64_t>(1, std::min((s + 1) * kMaxCueMs, span_ms) / kMinChunkMs);
  cap_splits(splits, drv, static_cast<size_t>(cap));

  const auto spans = chunk_spans(drv.size(), splits);
  const int64_t k = static_cast<int64_t>(spans.size());
  std::vector<int64_t> widths;
  for (auto [a, b] : spans)
    widths.push_back(std::max<int64_t>(1, static_cast<int64_t>(drv.width(a, b))));
  const int64_t total = std::min(k * kMaxCueMs, span_ms);
  // Bounded by the average, so that k chunks of m fit into total: a single chunk of 600 ms gets m
  // = 600.
  const int64_t m = std::min(kMinChunkMs, total / k);
  const std::vector<int64_t> durations = chunk_durations(widths, total, m);

  const std::vector<std::string> line_texts =
      distribute_cue_text(splits, spans, drv, line, false, false);
  std::vector<std::vector<std::string>> translation_texts;
  for (size_t i = 0; i < prepared.size(); ++i)
    translation_texts.push_back(
        distribute_cue_text(splits, spans, drv, prepared[i], i == *driver, true));

  std::vector<DisplayCue> cues;
  int64_t t = start_ms;
  for (size_t i = 0; i < spans.size(); ++i) {
    DisplayCue cue;
    cue.start_ms = t;
    const int64_t next_t = t + durations[i];
    // The last cue runs to total_end instead of next_t, so milliseconds lost in rounding the
    // durations do not shorten the line. Earlier cues give up their last 83 ms as a gap.
    int64_t end = i + 1 < spans.size() ? next_t - kGapBeforeNextMs : total_end;
    end = std::min(end, t + kMaxCueMs);
    cue.end_ms = std::max(end, t + kMinCueMs);
    cue.text = line_texts[i];
    for (const auto& texts : translation_texts) cue.translations.push_back(texts[i]);
    cues.push_back(std::move(cue));
    t = next_t;
  }
  return cues;
}

}  // namespace corvale::transcript
