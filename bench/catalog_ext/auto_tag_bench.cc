// The matching of the tagging pass: 50,000 media paths against 10,000
// persons (each with one alias), 10,000 studios and 10,000 user tags,
// through the first-token index the pass uses, against the plain
// comparison of every path with every name (names tokenised once, as the
// index does) on the same inputs in the same run. The argument is the
// number of paths; the plain comparison grows with paths times names, so
// it is also measured on fewer paths.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "catalog_ext/tasks.h"

namespace corvale::catalog_ext {
namespace {

constexpr int kNames = 10'000;
constexpr size_t kPaths = 50'000;

struct Inputs {
  std::vector<NameCandidate> persons, studios, tags;
  std::vector<MediaPathRow> rows;
};

std::string word(std::mt19937& rng, const char* stem) {
  return stem + std::to_string(std::uniform_int_distribution<int>(1, kNames)(rng));
}

const Inputs& inputs() {
  static const Inputs made = [] {
    Inputs in;
    std::mt19937 rng(174);
    for (int i = 1; i <= kNames; ++i) {
      in.persons.push_back({i, word(rng, "Given") + " " + word(rng, "Family"),
                            {word(rng, "Nick")}});
      in.studios.push_back({i, "Circle " + word(rng, "Moon"), {}});
      in.tags.push_back({i, word(rng, "Theme"), {}});
    }
    for (size_t i = 0; i < kPaths; ++i) {
      MediaPathRow row;
      row.media_id = static_cast<int64_t>(i) + 1;
      const auto& p = in.persons[rng() % kNames];
      const auto& s = in.studios[rng() % kNames];
      const auto& t = in.tags[rng() % kNames];
      // Most paths name one of each; some name nothing the dictionaries hold.
      if (i % 4 == 3) {
        row.path_text = "Unknown Circle/RJ" + std::to_string(100000 + i) + "/track " +
                        std::to_string(i % 20) + ".wav";
      } else {
        row.path_text = s.name + "/RJ" + std::to_string(100000 + i) + " (" + p.name + ")/" +
                        std::to_string(i % 20) + " " + t.name + ".wav";
      }
      in.rows.push_back(std::move(row));
    }
    return in;
  }();
  return made;
}

struct Tokenised {
  int64_t id = 0;
  std::vector<std::vector<std::string>> variants;
};

std::vector<Tokenised> tokenise(const std::vector<NameCandidate>& dictionary) {
  std::vector<Tokenised> out;
  for (const auto& c : dictionary) {
    Tokenised t{c.id, {name_tokens(c.name)}};
    for (const auto& a : c.aliases) t.variants.push_back(name_tokens(a));
    out.push_back(std::move(t));
  }
  return out;
}

bool has_run(const std::vector<std::string>& text, const std::vector<std::string>& name) {
  if (name.empty() || text.size() < name.size()) return false;
  for (size_t i = 0; i + name.size() <= text.size(); ++i) {
    if (std::equal(name.begin(), name.end(), text.begin() + static_cast<ptrdiff_t>(i)))
      return true;
  }
  return false;
}

std::vector<int64_t> all_pairs(const std::vector<std::string>& text,
                               const std::vector<Tokenised>& dictionary) {
  std::vector<std::pair<size_t, int64_t>> scored;
  for (const auto& entry : dictionary) {
    size_t best = 0;
    for (const auto& v : entry.variants) {
      if (has_run(text, v)) best = std::max(best, v.size());
    }
    if (best > 0) scored.push_back({best, entry.id});
  }
  std::sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  std::vector<int64_t> ids;
  for (const auto& s : scored) ids.push_back(s.second);
  return ids;
}

// The pass's matching: the indexes built once, then every path in pages of
// 256 as the pass plans them.
void BM_AutoTagIndexed(benchmark::State& state) {
  const auto& in = inputs();
  const size_t paths = static_cast<size_t>(state.range(0));
  size_t entries = 0;
  for (auto _ : state) {
    const NameIndexes indexes{NameIndex(in.persons), NameIndex(in.studios), NameIndex(in.tags)};
    entries = 0;
    for (size_t start = 0; start < paths; start += kAutoTagPageRows) {
      const size_t end = std::min(paths, start + kAutoTagPageRows);
      const std::vector<MediaPathRow> page(in.rows.begin() + static_cast<ptrdiff_t>(start),
                                           in.rows.begin() + static_cast<ptrdiff_t>(end));
      entries += plan_auto_tag_page(page, indexes).size();
    }
    benchmark::DoNotOptimize(entries);
  }
  state.counters["plan_entries"] = static_cast<double>(entries);
  state.counters["paths_per_s"] =
      benchmark::Counter(static_cast<double>(paths), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_AutoTagIndexed)->Arg(1000)->Arg(kPaths)->Unit(benchmark::kMillisecond);

// Every path compared with every name of the three dictionaries.
void BM_AutoTagAllPairs(benchmark::State& state) {
  const auto& in = inputs();
  const size_t paths = static_cast<size_t>(state.range(0));
  size_t entries = 0;
  for (auto _ : state) {
    const auto persons = tokenise(in.persons);
    const auto studios = tokenise(in.studios);
    const auto tags = tokenise(in.tags);
    entries = 0;
    for (size_t i = 0; i < paths; ++i) {
      const auto text = name_tokens(in.rows[i].path_text);
      const bool any = !all_pairs(text, persons).empty() || !all_pairs(text, studios).empty() ||
                       !all_pairs(text, tags).empty();
      entries += any ? 1 : 0;
    }
    benchmark::DoNotOptimize(entries);
  }
  state.counters["plan_entries"] = static_cast<double>(entries);
  state.counters["paths_per_s"] =
      benchmark::Counter(static_cast<double>(paths), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_AutoTagAllPairs)->Arg(1000)->Arg(kPaths)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvale::catalog_ext
