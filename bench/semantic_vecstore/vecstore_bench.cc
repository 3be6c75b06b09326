// The vector table store's nearest-neighbour query, measured beside an exact
// scan of the same vectors held in memory (the ground truth of recall@128).
//
// Data: unit vectors around 1,024 random unit centres (noise of norm about
// 0.5 before renormalising), the shape of image embeddings more than
// uniform noise is; 16 queries drawn the same way. The store's database goes
// to $TMPDIR (run with TMPDIR under build/: the 1,000,000-row table takes
// about 3 GB, and the folder is removed at exit). One data set is kept at a
// time; the first benchmark of a size builds it, untimed. Each query
// benchmark runs the 16 queries once, and recall@128 is their mean.
//
//   TMPDIR=$PWD/build/bench-data build/test/bench/semantic_vecstore/bench_semantic_vecstore
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <queue>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "scratch_dir.h"
#include "semantic/vecstore/distance.h"
#include "semantic/vecstore/vecstore.h"

#ifdef CORVALE_BENCH_FAISS
#include <faiss/IndexFlat.h>
#include <faiss/IndexIVFFlat.h>
#endif

namespace corvale::semantic::vecstore {
namespace {

// Used both for the exact lists and for the store's queries, so recall compares lists of equal
// length. The counter name recall@128 spells the number out and has to change with it.
constexpr std::size_t kLimit = 128;
constexpr int kCentres = 1024;
// Also the fixed iteration count of the query benchmarks, which is why each query weighs the same
// in the mean.
constexpr int kQueries = 16;

// Members are destroyed in reverse order: the table goes before its store, and the store before
// the folder its database lies in. Keep `dir` declared first.
struct DataSet {
  std::size_t rows = 0;
  std::unique_ptr<bench::ScratchDir> dir;
  std::unique_ptr<Store> store;
  std::unique_ptr<Table> table;
  std::vector<float> vectors;                     // rows * kDimension, id = index
  std::vector<std::vector<float>> queries;
  std::vector<std::vector<std::int64_t>> truth;   // exact top-128 per query
  // Stays set for the life of the data set; BM_StoreFlat refuses to run once it is true.
  bool indexed = false;
};

// Replaced when another size is asked for, so a DataSet reference from data() is valid only until
// then.
std::unique_ptr<DataSet> current;

// With D dimensions each coordinate's noise has variance 0.25 / D; summed over D that is 0.25,
// hence a norm of about 0.5 against the centre's 1.
void fill(std::mt19937_64& rng, const std::vector<float>& centres, float* out) {
  std::uniform_int_distribution<int> pick(0, kCentres - 1);
  std::normal_distribution<float> noise(0.0f, 0.5f / std::sqrt(float(kDimension)));
  const float* c = centres.data() + std::size_t(pick(rng)) * kDimension;
  double norm = 0;
  for (std::size_t i = 0; i < kDimension; ++i) {
    out[i] = c[i] + noise(rng);
    norm += double(out[i]) * out[i];
  }
  for (std::size_t i = 0; i < kDimension; ++i) out[i] = float(out[i] / std::sqrt(norm));
}

// Keeps the best kLimit rows in a max-heap whose top is the worst one kept, so a new row needs one
// comparison with the top. Pairs compare by distance and then by id, so of two equal distances the
// lower id wins.
std::vector<std::int64_t> exact_top(const DataSet& d, const float* q) {
  std::priority_queue<std::pair<float, std::int64_t>> heap;
  for (std::size_t i = 0; i < d.rows; ++i) {
    std::pair<float, std::int64_t> c{squared_l2(q, d.vectors.data() + i * kDimension),
                                     std::int64_t(i)};
    if (heap.size() < kLimit) {
      heap.push(c);
    } else if (c < heap.top()) {
      heap.pop();
      heap.push(c);
    }
  }
  std::vector<std::int64_t> ids(heap.size());
  // The heap yields the farthest first, so the list is filled from the back and ids[0] is the
  // nearest. The test-then-decrement form suits an unsigned index: size 3 visits 2, 1, 0, and size
  // 0 visits nothing.
  for (std::size_t i = ids.size(); i-- > 0;) {
    ids[i] = heap.top().second;
    heap.pop();
  }
  return ids;
}

DataSet& data(std::size_t rows) {
  if (current && current->rows == rows) return *current;
  // The old set is released before the new one is built, so the two never take up memory and disk
  // together.
  current.reset();
  auto d = std::make_unique<DataSet>();
  d->rows = rows;
  d->dir = std::make_unique<bench::ScratchDir>("corvale-vecstore");
  d->store = std::make_unique<Store>(MUST(Store::connect(d->dir->path() + "/vectors")));
  d->table = std::make_unique<Table>(MUST(d->store->create_table("bench")));
  // The fixed seed repeats the same draws in each run. The centres are drawn first and so are the
  // same for each size; the queries come after the rows and differ between sizes.
  std::mt19937_64 rng(42);
  std::vector<float> centres(std::size_t(kCentres) * kDimension);
  std::normal_distribution<float> n(0.0f, 1.0f);
  for (int c = 0; c < kCentres; ++c) {
    double norm = 0;
    float* v = centres.data() + std::size_t(c) * kDimension;
    for (std::size_t i = 0; i < kDimension; ++i) {
      v[i] = n(rng);
      norm += double(v[i]) * v[i];
    }
    for (std::size_t i = 0; i < kDimension; ++i) v[i] = float(v[i] / std::sqrt(norm));
  }
  d->vectors.resize(rows * kDimension);
  std::vector<VectorRow> batch;
  for (std::size_t i = 0; i < rows; ++i) {
    float* v = d->vectors.data() + i * kDimension;
    fill(rng, centres, v);
    // The id is the row's position in `vectors`, which is also what exact_top returns, so the
    // store's answers can be compared with the truth directly.
    batch.push_back({std::int64_t(i), std::int64_t(i / 4), std::vector<float>(v, v + kDimension)});
    // The second condition flushes a last, partly filled batch. With 10,000 rows both hold at i =
    // 9,999 and there is a single merge.
    if (batch.size() == 10'000 || i + 1 == rows) {
      MUST(d->table->merge(batch));
      batch.clear();
    }
  }
  for (int q = 0; q < kQueries; ++q) {
    std::vector<float> v(kDimension);
    fill(rng, centres, v.data());
    d->queries.push_back(std::move(v));
    d->truth.push_back(exact_top(*d, d->queries.back().data()));
  }
  current = std::move(d);
  return *current;
}

// Order within the lists does not matter: 96 of 128 true ids found gives 0.75. A short answer
// lowers the result, since the divisor is the truth's size, which must not be zero.
double recall(const std::vector<std::int64_t>& got, const std::vector<std::int64_t>& truth) {
  std::set<std::int64_t> want(truth.begin(), truth.end());
  std::size_t hit = 0;
  for (std::int64_t id : got) hit += want.count(id);
  return double(hit) / double(truth.size());
}

void ensure_index(DataSet& d) {
  if (d.indexed) return;
  MUST(d.table->create_index(IvfOptions{}));
  d.indexed = true;
}

void BM_ExactScanInMemory(benchmark::State& state) {
  DataSet& d = data(std::size_t(state.range(0)));
  std::size_t q = 0;
  for (auto _ : state) {
    auto ids = exact_top(d, d.queries[q++ % kQueries].data());
    benchmark::DoNotOptimize(ids);
  }
  state.counters["recall@128"] = 1.0;
}

void run_store_queries(benchmark::State& state, DataSet& d) {
  std::size_t q = 0;
  double recall_sum = 0;
  for (auto _ : state) {
    std::size_t i = q++ % kQueries;
    auto batches = MUST(d.table->nearest(d.queries[i], QueryOptions{kLimit, 16, 16}));
    // Gathering the ids and scoring them is kept out of the measured time.
    state.PauseTiming();
    std::vector<std::int64_t> ids;
    for (const auto& b : batches) ids.insert(ids.end(), b.embedding_id.begin(), b.embedding_id.end());
    recall_sum += recall(ids, d.truth[i]);
    state.ResumeTiming();
  }
  // After a SkipWithError the loop body never runs and q stays 0; the test avoids dividing by it.
  state.counters["recall@128"] = q ? recall_sum / double(q) : 0.0;
}

// The store before any index: every row is compared.
void BM_StoreFlat(benchmark::State& state) {
  DataSet& d = data(std::size_t(state.range(0)));
  if (d.indexed) state.SkipWithError("the data set already has an index");
  run_store_queries(state, d);
}

// Through the index, 16 of 128 partitions probed.
void BM_StoreIvf16(benchmark::State& state) {
  DataSet& d = data(std::size_t(state.range(0)));
  ensure_index(d);
  run_store_queries(state, d);
}

void BM_StoreIndexBuild(benchmark::State& state) {
  DataSet& d = data(std::size_t(state.range(0)));
  for (auto _ : state) MUST(d.table->create_index(IvfOptions{}));
  d.indexed = true;
}

#ifdef CORVALE_BENCH_FAISS
void BM_FaissIvfFlat16(benchmark::State& state) {
  DataSet& d = data(std::size_t(state.range(0)));
  faiss::IndexFlatL2 quantizer(int(kDimension));
  faiss::IndexIVFFlat index(&quantizer, int(kDimension), 128);
  // For 10,000 rows and more this is 8,192 vectors, 64 per list. Rows pick their centres at
  // random, so the first ones serve as a sample.
  std::size_t train = std::min<std::size_t>(d.rows, 128 * 64);
  index.train(std::int64_t(train), d.vectors.data());
  index.add(std::int64_t(d.rows), d.vectors.data());
  index.nprobe = 16;
  std::vector<float> dist(kLimit);
  std::vector<std::int64_t> labels(kLimit);
  std::size_t q = 0;
  double recall_sum = 0;
  for (auto _ : state) {
    std::size_t i = q++ % kQueries;
    index.search(1, d.queries[i].data(), std::int64_t(kLimit), dist.data(), labels.data());
    state.PauseTiming();
    recall_sum += recall(labels, d.truth[i]);
    state.ResumeTiming();
  }
  state.counters["recall@128"] = q ? recall_sum / double(q) : 0.0;
}
#endif

// Order matters: finishing one size before the next builds each data set once, and BM_StoreFlat
// has to come before the cases that create the index.
void register_all() {
  for (std::int64_t rows : {10'000, 100'000, 1'000'000}) {
    benchmark::RegisterBenchmark("BM_ExactScanInMemory", BM_ExactScanInMemory)
        ->Arg(rows)->Iterations(kQueries)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("BM_StoreFlat", BM_StoreFlat)
        ->Arg(rows)->Iterations(kQueries)->Unit(benchmark::kMillisecond)->UseRealTime();
    if (rows == 100'000)
      benchmark::RegisterBenchmark("BM_StoreIndexBuild", BM_StoreIndexBuild)
          ->Arg(rows)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("BM_StoreIvf16", BM_StoreIvf16)
        ->Arg(rows)->Iterations(kQueries)->Unit(benchmark::kMillisecond)->UseRealTime();
#ifdef CORVALE_BENCH_FAISS
    benchmark::RegisterBenchmark("BM_FaissIvfFlat16", BM_FaissIvfFlat16)
        ->Arg(rows)->Iterations(kQueries)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif
  }
}

// Initialising this constant registers the cases before main runs; the comma expression turns the
// void call into an int.
const int registered = (register_all(), 0);

}  // namespace
}  // namespace corvale::semantic::vecstore
