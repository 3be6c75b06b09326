/*
 * Exercises a vector store kept in an SQLite database: naming and creating tables, merging and
 * removing rows, nearest-neighbour queries with and without a partition index, and what is left on
 * disk after a kill or damage. Results are held against slow double-precision references or
 * against raw SQL run on the store's own connection. The fixture supplies a fresh folder, and
 * tests about persistence close one store before connecting a second to the same folder. The index
 * fixture first fills a table with clustered rows, which its tests then reopen. Random data comes
 * from fixed seeds, so a failing rank or id can be reproduced.
 */
#include "semantic/vecstore/vecstore.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "semantic/vecstore/distance.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace corvale::semantic::vecstore {
namespace {

using Vec = std::vector<float>;

// Normalises a vector of Gaussian samples, which gives a uniformly random direction. The squared
// length is summed in double and the division is also done in double, so rounding to float happens
// once per component.
Vec unit_vector(std::mt19937_64& rng) {
  std::normal_distribution<float> n(0.0f, 1.0f);
  Vec v(kDimension);
  double norm = 0;
  for (float& x : v) {
    x = n(rng);
    norm += double{x} * x;
  }
  for (float& x : v) x = static_cast<float>(x / std::sqrt(norm));
  return v;
}

// Sums squared differences in double and takes no root, so the result is comparable with
// squared_l2 and with the distances a query returns.
double reference_distance(const Vec& a, const Vec& b) {
  double s = 0;
  for (std::size_t i = 0; i < kDimension; ++i) {
    double d = double{a[i]} - double{b[i]};
    s += d * d;
  }
  return s;
}

// Flattens the batches in the order they were returned, so an index into the result is the rank of
// that neighbour.
std::vector<std::int64_t> ids_of(const std::vector<NeighbourBatch>& batches) {
  std::vector<std::int64_t> ids;
  for (const auto& b : batches) ids.insert(ids.end(), b.embedding_id.begin(), b.embedding_id.end());
  return ids;
}

// Returns -1 when the query fails or yields no row, a value the counts checked here cannot take. A
// failed prepare leaves the statement null, and SQLite's step and finalize both tolerate that.
std::int64_t sql_int(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* st = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
  std::int64_t v = -1;
  if (sqlite3_step(st) == SQLITE_ROW) v = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  return v;
}

std::string sql_text(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* st = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
  std::string v;
  // The text belongs to the statement and dies at finalize, so it is copied into the string first.
  // The query must yield a non-NULL first column.
  if (sqlite3_step(st) == SQLITE_ROW)
    v = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  return v;
}

class VecstoreTest : public ::testing::Test {
 protected:
  std::string folder() const { return dir_ / "vectors"; }
  Store connect() { return MUST(Store::connect(folder())); }

  // Being a fixture member, it outlives the stores declared inside a test body, so they close
  // while the folder object still exists.
  testing::TempDir dir_;
};

TEST(VecstoreNames, AcceptsOnlyTheAlphabetAndLength) {
  const std::string digest(64, 'a');
  // The lengths 128 and 129 pin the upper bound from both sides. The last name passes its length
  // explicitly, because a plain literal would stop at the NUL and become the valid name "a".
  struct Case {
    std::string name;
    bool valid;
  } cases[] = {
      {"siglip_" + digest, true},
      {"a", true},
      {"0_9", true},
      {std::string(128, 'z'), true},
      {std::string(129, 'z'), false},
      {"", false},
      {"Siglip", false},
      {"siglip_x; DROP", false},
      {"\"siglip\"", false},
      {"a-b", false},
      {"a b", false},
      {"\xc3\xa9", false},
      {std::string("a\0b", 3), false},
  };
  for (const Case& c : cases) EXPECT_EQ(valid_table_name(c.name), c.valid) << c.name;
}

TEST(VecstoreKernel, SquaredDistanceMatchesDoubleSum) {
  std::mt19937_64 rng(7);
  // With big, each term is about 1e30 and the sum over all components about 7.7e32, large but
  // still within the range of float.
  Vec zero(kDimension, 0.0f), ones(kDimension, 1.0f), big(kDimension, 1e15f);
  Vec ramp(kDimension);
  for (std::size_t i = 0; i < kDimension; ++i) ramp[i] = static_cast<float>(i) / 100.0f;
  struct Case {
    const char* what;
    Vec a, b;
  } cases[] = {
      {"same vector", ones, ones},
      {"zero and ones", zero, ones},
      {"ramp against zero", ramp, zero},
      {"random unit vectors", unit_vector(rng), unit_vector(rng)},
      {"values far from zero", big, zero},
  };
  for (const Case& c : cases) {
    double want = reference_distance(c.a, c.b);
    double got = squared_l2(c.a.data(), c.b.data());
    // The tolerance is relative above 1 and absolute below it: zero against ones sums to 768 and
    // may be off by 7.68e-4, while identical vectors may be off by 1e-6.
    EXPECT_NEAR(got, want, 1e-6 * std::max(1.0, want)) << c.what;
  }
}

TEST_F(VecstoreTest, TablesComeBackAsCreated) {
  const std::string siglip = "siglip_" + std::string(64, 'f');
  {
    // The inner scope ends this store before the next connect, so the names checked afterwards
    // have to come from the database and not from memory.
    Store store = connect();
    EXPECT_TRUE(MUST(store.table_names()).empty());
    MUST(store.create_table(siglip));
    MUST(store.create_table("b_2"));
    auto again = store.create_table("b_2");
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().kind, StoreError::Kind::TableExists);
  }
  Store store = connect();
  // The expected order is that of creation: sorted by name, "b_2" would come first.
  EXPECT_EQ(MUST(store.table_names()), (std::vector<std::string>{siglip, "b_2"}));
  EXPECT_EQ(MUST(store.open_table(siglip)).name(), siglip);
  auto missing = store.open_table("siglip_0");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, StoreError::Kind::NoTable);
}

TEST_F(VecstoreTest, RefusedNamesMakeNoTable) {
  Store store = connect();
  const std::string refused[] = {
      "siglip_x; DROP",
      "\"siglip_x\"",
      "siglip_x\"; DROP TABLE store_tables; --",
      "siglip_x' OR '1'='1",
      "SIGLIP_X",
  };
  // Counted after connect, so whatever connect itself puts in the schema is on both sides of the
  // later comparison.
  const std::int64_t schema_before =
      sql_int(store.connection(), "SELECT count(*) FROM sqlite_master");
  for (const std::string& name : refused) {
    auto created = store.create_table(name);
    ASSERT_FALSE(created.ok()) << name;
    EXPECT_EQ(created.error().kind, StoreError::Kind::InvalidName) << name;
    // Opening must also report InvalidName, not NoTable, which shows that the name is checked
    // before any lookup is made with it.
    auto opened = store.open_table(name);
    ASSERT_FALSE(opened.ok()) << name;
    EXPECT_EQ(opened.error().kind, StoreError::Kind::InvalidName) << name;
  }
  EXPECT_TRUE(MUST(store.table_names()).empty());
  EXPECT_EQ(sql_int(store.connection(), "SELECT count(*) FROM sqlite_master"), schema_before);
}

TEST_F(VecstoreTest, MergeReplacesMatchedRowsWholeAndKeepsTheRest) {
  Store store = connect();
  Table t = MUST(store.create_table("t"));
  std::mt19937_64 rng(1);
  Vec a = unit_vector(rng), b = unit_vector(rng), c = unit_vector(rng), d = unit_vector(rng);
  MUST(t.merge(std::vector<VectorRow>{{1, 10, a}, {2, 20, b}}));
  // Id 2 exists and is replaced, id 3 is new, so two merges of two rows leave three rows.
  MUST(t.merge(std::vector<VectorRow>{{2, 21, c}, {3, 30, d}}));
  EXPECT_EQ(MUST(t.count_rows()), 3);
  // One call naming an id twice keeps its later row.
  MUST(t.merge(std::vector<VectorRow>{{4, 40, a}, {4, 41, d}}));
  EXPECT_EQ(MUST(t.count_rows()), 4);

  struct Case {
    const char* what;
    const Vec& query;
    std::int64_t id, media;
  } cases[] = {
      {"untouched row", a, 1, 10},
      {"replaced row has its second values", c, 2, 21},
      {"inserted row", d, 3, 30},
  };
  for (const Case& k : cases) {
    // The options are row limit, minimum probes and maximum probes. The query holds the very
    // floats that were merged, so the distance has to be exactly 0, not just near it.
    auto batches = MUST(t.nearest(k.query, QueryOptions{1, 1, 1}));
    ASSERT_EQ(batches.size(), 1u) << k.what;
    EXPECT_EQ(batches[0].embedding_id.at(0), k.id) << k.what;
    EXPECT_EQ(batches[0].media_id.at(0), k.media) << k.what;
    EXPECT_EQ(batches[0].distance.at(0), 0.0f) << k.what;
  }
  // The old vector of id 2 is gone: nothing lies at distance 0 from b.
  EXPECT_GT(MUST(t.nearest(b, QueryOptions{1, 1, 1}))[0].distance.at(0), 0.1f);
  // Id 4's first row went whole: its media is the later one.
  auto four = MUST(t.nearest(d, QueryOptions{2, 1, 1}));
  // Ids 3 and 4 both hold d and tie at distance 0. The smaller id comes first, so rank 0 is media
  // 30 and rank 1 is media 41.
  EXPECT_EQ(four[0].media_id.at(0), 30);
  EXPECT_EQ(four[0].media_id.at(1), 41);
}

TEST_F(VecstoreTest, RemoveTakesOnlyListedIds) {
  Store store = connect();
  Table t = MUST(store.create_table("t"));
  std::mt19937_64 rng(2);
  MUST(t.merge(std::vector<VectorRow>{{1, 1, unit_vector(rng)}, {2, 2, unit_vector(rng)}}));
  struct Case {
    std::vector<std::int64_t> ids;
    // The cases share one table and depend on their order. Removal counts rows, not listed ids:
    // {1, 99, 1} gives 1 because 99 is absent and the second 1 finds nothing more.
    std::int64_t removed, left;
  } cases[] = {
      {{}, 0, 2},
      {{99, -5}, 0, 2},
      {{1, 99, 1}, 1, 1},
      {{2}, 1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MUST(t.remove(c.ids)), c.removed);
    EXPECT_EQ(MUST(t.count_rows()), c.left);
  }
}

TEST_F(VecstoreTest, RefusedRowWritesNothingOfItsBatch) {
  Store store = connect();
  Table t = MUST(store.create_table("t"));
  std::mt19937_64 rng(3);
  // One bad value sits in the middle and one at the last index, so a check that stops before the
  // end of the vector would let the infinity through.
  Vec nan = unit_vector(rng), inf = unit_vector(rng);
  nan[100] = std::numeric_limits<float>::quiet_NaN();
  inf[767] = -std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    Vec bad;
  } cases[] = {
      {"short", Vec(kDimension - 1, 0.5f)},
      {"long", Vec(kDimension + 1, 0.5f)},
      {"empty", Vec{}},
      {"NaN", nan},
      {"infinity", inf},
  };
  for (const Case& c : cases) {
    // The good row comes first on purpose: if rows were written as they were checked, id 1 would
    // stay behind and the count would be 1. Since refused batches write nothing, each case starts
    // from an empty table.
    auto r = t.merge(std::vector<VectorRow>{{1, 1, unit_vector(rng)}, {2, 2, c.bad}});
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error().kind, StoreError::Kind::InvalidRow) << c.what;
    EXPECT_EQ(MUST(t.count_rows()), 0) << c.what;
  }
}

TEST_F(VecstoreTest, VectorsAreStoredAsLittleEndianFloats) {
  Store store = connect();
  Table t = MUST(store.create_table("t"));
  Vec v(kDimension, 0.0f);
  v[0] = 1.0f;
  v[767] = -2.0f;
  MUST(t.merge(std::vector<VectorRow>{{5, 6, v}}));
  // SQL substr counts from 1, so component 767 starts at byte 767 * 4 + 1 = 3069. 1.0f is
  // 0x3F800000, stored as 0000803F; -2.0f is 0xC0000000, stored as 000000C0; the closing 3072 is
  // 768 floats of 4 bytes.
  EXPECT_EQ(sql_text(store.connection(), "SELECT hex(substr(vector, 1, 4)) || hex(substr(vector, "
                                         "3069, 4)) || length(vector) FROM vt_t"),
            "0000803F000000C03072");
}

TEST_F(VecstoreTest, FlatQueryEqualsBruteForce) {
  // Unit vectors: distances agree with a double reference to rounding, so
  // the order is checked by the reference distance at each rank. Grid
  // vectors (multiples of 1/8 in [-1, 1], few values): every sum is exact
  // in float and many distances tie, so ids and order must match exactly,
  // ties by smaller id.
  struct Case {
    const char* what;
    bool grid;
  } cases[] = {{"unit vectors", false}, {"grid vectors with ties", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own folder, so both can create a table named "t" without meeting the
    // other's rows.
    testing::TempDir dir;
    Store store = MUST(Store::connect(dir / "v"));
    Table t = MUST(store.create_table("t"));
    std::mt19937_64 rng(11);
    std::uniform_int_distribution<int> level(-8, 8);
    auto make = [&] {
      if (!c.grid) return unit_vector(rng);
      Vec v(kDimension, 0.0f);
      // Only eight components vary. Their differences are at most 2, so a distance is a multiple
      // of 1/64 no larger than 32, which float holds exactly.
      for (std::size_t i = 0; i < 8; ++i) v[i] = static_cast<float>(level(rng)) / 8.0f;
      return v;
    };
    std::vector<VectorRow> rows;
    // Embedding id, media id and loop position are kept apart so that a mix-up shows: position 1
    // becomes embedding id 3 with media id 8.
    for (std::int64_t id = 1; id <= 10'000; ++id) rows.push_back({id * 3, id + 7, make()});
    // Merged out of id order, in two batches.
    std::shuffle(rows.begin(), rows.end(), rng);
    MUST(t.merge(std::span(rows).first(4'000)));
    MUST(t.merge(std::span(rows).subspan(4'000)));
    Vec query = make();

    std::vector<std::pair<double, std::int64_t>> ref;
    std::map<std::int64_t, const VectorRow*> by_id;
    for (const auto& r : rows) {
      ref.emplace_back(reference_distance(query, r.vector), r.embedding_id);
      // These pointers lead into rows, which must not be reordered or resized from here on; the
      // shuffle has to come earlier.
      by_id[r.embedding_id] = &r;
    }
    // Pairs sort by distance and then by id, which is the tie order expected of the store.
    std::sort(ref.begin(), ref.end());
    ref.resize(128);

    // No index was built, so the probe settings must not narrow the search: the answer has to
    // match a scan of all 10,000 rows.
    auto batches = MUST(t.nearest(query, QueryOptions{128, 16, 16}));
    auto ids = ids_of(batches);
    ASSERT_EQ(ids.size(), 128u);
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const VectorRow& got = *by_id.at(ids[i]);
      // Indexing batches[0] by overall rank relies on all 128 neighbours arriving in the first
      // batch.
      EXPECT_EQ(batches[0].media_id[i], got.media_id);
      if (c.grid) {
        EXPECT_EQ(ids[i], ref[i].second) << "rank " << i;
      } else {
        EXPECT_NEAR(reference_distance(query, got.vector), ref[i].first, 1e-5) << "rank " << i;
      }
    }
    // The distance comparison for unit vectors could accept a row returned twice in place of a
    // near neighbour, so distinctness is checked separately.
    EXPECT_EQ(std::set<std::int64_t>(ids.begin(), ids.end()).size(), 128u);
  }
}

TEST_F(VecstoreTest, QueryRefusesWhatItCannotRun) {
  Store store = connect();
  Table t = MUST(store.create_table("t"));
  Vec nan(kDimension, 0.0f);
  nan[3] = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    Vec query;
    QueryOptions options;
  } cases[] = {
      {"short query", Vec(10, 0.0f), {128, 16, 16}},
      {"NaN in the query", nan, {128, 16, 16}},
      {"minimum above maximum", Vec(kDimension, 0.0f), {128, 17, 16}},
      {"no probe", Vec(kDimension, 0.0f), {128, 0, 0}},
  };
  for (const Case& c : cases) {
    auto r = t.nearest(c.query, c.options);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error().kind, StoreError::Kind::InvalidQuery) << c.what;
  }
  // A valid query on an empty table succeeds with no batches at all, so callers must not read
  // batches[0] unchecked. It also shows that the refusals above came from the arguments, not from
  // the lack of rows.
  EXPECT_TRUE(MUST(t.nearest(Vec(kDimension, 0.0f), QueryOptions{128, 16, 16})).empty());
}

// 128 well-separated clusters of 800 vectors each: a centre plus small
// noise, renormalised. Ids are cluster * 1000 + member.
class VecstoreIndexTest : public VecstoreTest {
 protected:
  static constexpr int kClusters = 128;
  static constexpr int kMembers = 800;

  // Runs before each test of this fixture, so 102,400 rows are merged anew each time. The local
  // store closes on return and the tests connect again.
  void SetUp() override {
    std::mt19937_64 rng(21);
    std::normal_distribution<float> noise(0.0f, 0.01f);
    for (int c = 0; c < kClusters; ++c) centres_.push_back(unit_vector(rng));
    Store store = connect();
    Table t = MUST(store.create_table("t"));
    std::vector<VectorRow> rows;
    for (int c = 0; c < kClusters; ++c) {
      for (int m = 0; m < kMembers; ++m) {
        Vec v = centres_[c];
        // The sum is stored as it stands, so lengths are only close to 1. The expected squared
        // distance from a centre is 768 * 0.01 * 0.01, about 0.077, against about 2 between
        // centres.
        for (float& x : v) x += noise(rng);
        // Members stay below 1,000, so id / 1000 gives back the cluster: 5799 / 1000 is 5. The
        // media id is the cluster number itself.
        rows.push_back({c * 1000 + m, c, std::move(v)});
      }
      // Merging in portions bounds memory. Twenty clusters of 800 reach 16,000 rows, which gives
      // six full merges, and the second condition flushes the 6,400 rows of the last eight
      // clusters.
      if (rows.size() >= 16'000 || c + 1 == kClusters) {
        MUST(t.merge(rows));
        rows.clear();
      }
    }
  }

  std::vector<Vec> centres_;
};

TEST_F(VecstoreIndexTest, QueriesFindTheirClusterThroughTheProbes) {
  Store store = connect();
  Table t = MUST(store.open_table("t"));
  EXPECT_TRUE(MUST(t.list_indices()).empty());
  MUST(t.create_index(IvfOptions{}));
  auto indices = MUST(t.list_indices());
  ASSERT_EQ(indices.size(), 1u);
  EXPECT_EQ(indices[0].column, "vector");
  EXPECT_EQ(indices[0].kind, "IVF_FLAT");
  // A NULL part marks a row without a partition; building the index has to assign one to every
  // existing row.
  EXPECT_EQ(sql_int(store.connection(), "SELECT count(*) FROM vt_t WHERE part IS NULL"), 0);

  // Rows merged after the index: one exactly at each of a few centres.
  const int probed[] = {0, 17, 64, 127};
  std::vector<VectorRow> late;
  // The highest id from the setup is 127,799, so ids from 900,000 insert new rows and replace
  // none.
  for (int c : probed) late.push_back({900'000 + c, 5'000 + c, centres_[c]});
  MUST(t.merge(late));
  // Rows merged once an index exists must get their partition in the merge itself, or probing by
  // partition would miss them.
  EXPECT_EQ(sql_int(store.connection(), "SELECT count(*) FROM vt_t WHERE part IS NULL"), 0);

  for (int c : probed) {
    SCOPED_TRACE(c);
    Vec query = centres_[c];
    // The shift puts the query about 1e-6 in squared distance from the late row, far nearer than
    // any member at roughly 0.077, so that row must rank first without an exact match.
    query[0] += 0.001f;
    auto batches = MUST(t.nearest(query, QueryOptions{128, 16, 16}));
    auto ids = ids_of(batches);
    ASSERT_EQ(ids.size(), 128u);
    EXPECT_EQ(ids[0], 900'000 + c);
    EXPECT_EQ(batches[0].media_id[0], 5'000 + c);
    // Starts at rank 1 because the late row's id divides to 900, not to its cluster. The remaining
    // 127 ranks fit easily within the cluster's 800 members.
    for (std::size_t i = 1; i < ids.size(); ++i) EXPECT_EQ(ids[i] / 1000, c) << "rank " << i;
  }

  // Replacing leaves one index; without replace a second is refused.
  MUST(t.create_index(IvfOptions{}));
  EXPECT_EQ(MUST(t.list_indices()).size(), 1u);
  IvfOptions keep;
  keep.replace = false;
  auto refused = t.create_index(keep);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, StoreError::Kind::IndexExists);
  EXPECT_EQ(MUST(t.list_indices()).size(), 1u);
  // Building the index twice and being refused once must neither lose nor duplicate rows: 128 *
  // 800 + 4 = 102,404.
  EXPECT_EQ(MUST(t.count_rows()), kClusters * kMembers + 4);
}

TEST_F(VecstoreIndexTest, ProbesWidenUpToTheMaximumWhileRowsAreShort) {
  Store store = connect();
  Table t = MUST(store.open_table("t"));
  MUST(t.create_index(IvfOptions{}));
  auto part_of = [&](std::int64_t id) {
    return sql_int(store.connection(), "SELECT part FROM vt_t WHERE embedding_id=" + std::to_string(id));
  };
  auto part_size = [&](std::int64_t part) {
    return sql_int(store.connection(), "SELECT count(*) FROM vt_t WHERE part=" + std::to_string(part));
  };
  // No partition holds 1,000 rows of one cluster of 800: the probes stop at
  // the minimum only when enough rows were seen.
  struct Case {
    int min, max;
  } cases[] = {{1, 1}, {3, 3}, {1, 128}, {2, 128}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.min) + ".." + std::to_string(c.max));
    // The limit of 1,000 exceeds the 800 rows of a cluster, so a query near one centre cannot be
    // filled from that cluster alone.
    auto ids = ids_of(MUST(t.nearest(centres_[5], QueryOptions{1'000, c.min, c.max})));
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(ids[0] / 1000, 5);
    std::set<std::int64_t> parts;
    for (std::int64_t id : ids) parts.insert(part_of(id));
    // Counts partitions seen among the returned rows. A probed partition may contribute none, so
    // this can only be an upper-bound check.
    EXPECT_LE(parts.size(), static_cast<std::size_t>(c.max));
    if (c.max == 1) {
      // With a single probe the result is that whole partition, cut at the limit: a partition of
      // 800 rows gives 800 ids, one of 1,200 gives 1,000.
      EXPECT_EQ(static_cast<std::int64_t>(ids.size()), std::min<std::int64_t>(1'000, part_size(*parts.begin())));
    }
    if (c.max == 128) {
      // With up to 128 probes the search must go on past the minimum until the limit is filled,
      // which the 102,400 rows allow.
      EXPECT_EQ(ids.size(), 1'000u);
    }
  }
}

TEST_F(VecstoreTest, IndexNeedsARowPerPartition) {
  Store store = connect();
  Table t = MUST(store.create_table("t"));
  std::mt19937_64 rng(4);
  std::vector<VectorRow> rows;
  // With default options 127 rows are too few, and the refusal must leave no index listed.
  for (int i = 0; i < 127; ++i) rows.push_back({i, i, unit_vector(rng)});
  MUST(t.merge(rows));
  auto r = t.create_index(IvfOptions{});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, StoreError::Kind::TooFewRows);
  EXPECT_TRUE(MUST(t.list_indices()).empty());
}

TEST_F(VecstoreTest, KilledMergeLeavesNoneOrAllRows) {
  {
    // This store is closed before the fork, since an SQLite connection must not be carried into a
    // child process.
    Store store = connect();
    MUST(store.create_table("t"));
  }
  std::mt19937_64 rng(5);
  std::vector<VectorRow> rows;
  for (int i = 0; i < 10'000; ++i) rows.push_back({i, i, unit_vector(rng)});
  // SQLite names its write-ahead log after the database file with "-wal" appended; its size shows
  // how far the child's merge has come.
  const std::string wal = folder() + "/" + std::string(kDatabaseFile) + "-wal";

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child connects for itself and leaves through _exit, which skips exit handlers and output
  // buffers inherited from the test process. It uses no assertions; codes 2 and 3 tell the parent
  // which step failed.
  if (child == 0) {
    auto store = Store::connect(folder());
    if (!store.ok()) ::_exit(2);
    auto t = store->open_table("t");
    if (!t.ok() || !t->merge(rows).ok()) ::_exit(3);
    ::pause();  // the kill comes either way
    ::_exit(0);
  }
  // Kill once the transaction has spilled a few MiB of its 30 MiB to the log.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::error_code ec;
  while (std::chrono::steady_clock::now() < deadline) {
    // The error_code overload does not throw while the log does not exist yet, so polling simply
    // goes on. If 60 seconds pass, the loop ends and the kill is sent anyway.
    auto size = std::filesystem::file_size(wal, ec);
    if (!ec && size > (4u << 20)) break;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  // Waiting until the child is gone ensures its file locks are released before the parent
  // connects.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child that left early through _exit would make the checks below meaningless, so only death
  // by signal is accepted.
  ASSERT_TRUE(WIFSIGNALED(status)) << "child ended by itself: " << status;

  Store store = connect();
  Table t = MUST(store.open_table("t"));
  std::int64_t count = MUST(t.count_rows());
  // Which outcome appears depends on whether the commit reached the log before the kill; a count
  // in between would mean a torn transaction.
  EXPECT_TRUE(count == 0 || count == 10'000) << count;
  EXPECT_EQ(sql_text(store.connection(), "PRAGMA integrity_check"), "ok");
}

TEST_F(VecstoreTest, DamagedDatabaseFailsAtConnectWithSqliteText) {
  std::mt19937_64 rng(6);
  // An SQLite file begins with a fixed header, which this seeded noise does not match, so SQLite
  // answers with the message expected below.
  std::string noise(16384, '\0');
  for (char& ch : noise) ch = static_cast<char>(rng());
  testing::write_file(folder() + "/" + std::string(kDatabaseFile), noise);
  auto r = Store::connect(folder());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, StoreError::Kind::Sqlite);
  EXPECT_EQ(r.error().message, "file is not a database");
}

TEST_F(VecstoreTest, RefillMarkPersists) {
  {
    Store store = connect();
    Table t = MUST(store.create_table("t"));
    // A new table has no mark, which is reported as nullopt and not as 0 or an error.
    EXPECT_EQ(MUST(t.refill_mark()), std::nullopt);
    MUST(t.set_refill_mark(42));
  }
  Store store = connect();
  Table t = MUST(store.open_table("t"));
  EXPECT_EQ(MUST(t.refill_mark()), 42);
  // Setting nullopt clears a stored mark, returning the table to the state it had when created
  // without one.
  MUST(t.set_refill_mark(std::nullopt));
  EXPECT_EQ(MUST(t.refill_mark()), std::nullopt);
}

// A mark given at creation is part of the creating transaction.
TEST_F(VecstoreTest, ATableCanBeCreatedWithItsRefillMark) {
  {
    Store store = connect();
    Table t = MUST(store.create_table("marked", 7));
    EXPECT_EQ(MUST(t.refill_mark()), 7);
  }
  Store store = connect();
  // Read again through a second connection, so the mark must have been stored with the table and
  // not just kept in the object create_table returned.
  EXPECT_EQ(MUST(MUST(store.open_table("marked")).refill_mark()), 7);
}

}  // namespace
}  // namespace corvale::semantic::vecstore
