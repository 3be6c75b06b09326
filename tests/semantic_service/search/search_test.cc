// Semantic search on a real catalogue and vector store: the sync pass before
// the query and its busy answer, the ranking and the mapping of embeddings to
// media items, the checks of the result batches, the index lock, the texts
// that pass through, and the scene rows of a list of media ids.
#include "semantic_service/search/search.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ostream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "runtime/runtime.h"
#include "json/arrays.h"
#include "semantic_service/index/sync.h"
#include "semantic_service/index/table_calls.h"
#include "semantic_service/search/search_fixture.h"
#include "support/await_task.h"
#include "support/scoped_env.h"
#include "worker/semantic/semantic_pack.h"

namespace corvale::semantic_service {

void PrintTo(const SceneSearchRow& row, std::ostream* os) { *os << json::to_json(row); }

namespace {

using corvale::testing::await_on_runtime;
using corvale::testing::writer_exec;
using corvale::testing::writer_insert;
using corvale::testing::writer_query_int64;
using testing::blob_of;
using testing::toward;
using testing::vector_of;
namespace vs = semantic::vecstore;

using Ids = std::vector<int64_t>;

class SearchTest : public testing::SearchFixture {
 protected:
  // The search's ids, or its failure's display text.
  Result<Ids, std::string> run(worker::SemanticService& s, std::string text = "sea") {
    return shown(await_on_runtime(search(s, std::move(text))));
  }
  static Result<Ids, std::string> shown(Result<Ids, SearchFailure> got) {
    if (!got) return Err{search_failure_text(got.error())};
    return std::move(got).value();
  }
  Result<Ids, std::string> run() { return run(service()); }
};

TEST_F(SearchTest, AnEmptyTableWithNothingPendingGivesNoIds) {
  answer_searches(1);
  auto got = run();
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(*got, Ids{});
  EXPECT_EQ(model_requests().size(), 2u);  // Configure, Text
}

// Each case in a space of its own: a pass that reads a full batch answers
// busy and keeps its rows applied, so a backlog drains one batch a search.
TEST_F(SearchTest, ABacklogIsAppliedOneBatchASearchAndAFullBatchAnswersBusy) {
  const struct {
    int pending;
    std::vector<int64_t> left_after;  // pending rows after each search
    int answered_at;                  // the search that answers
  } cases[] = {
      {300, {44, 0}, 1},
      {255, {0}, 0},
      {256, {0, 0}, 1},
  };
  int space = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pending);
    auto s = make_service("vision-backlog-" + std::to_string(++space));
    s->model_executable = service().model_executable;
    const std::string s_space = semantic::semantic_config_digest(s->config);
    answer_searches(static_cast<int>(c.left_after.size()));
    const int64_t file = add_file();
    const int64_t media = media_of(file);
    add_embeddings(add_run(file), s_space, blob_of(query()), c.pending);
    for (size_t i = 0; i < c.left_after.size(); ++i) {
      auto got = run(*s);
      if (static_cast<int>(i) < c.answered_at) {
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error(), kSearchIndexBusy);
      } else {
        ASSERT_TRUE(got.ok()) << got.error();
        EXPECT_EQ(*got, Ids{media});
      }
      EXPECT_EQ(writer_query_int64(storage(),
                                   "SELECT count(*) FROM vector_outbox WHERE applied_ms IS NULL "
                                   "AND space_id='" + s_space + "'"),
                c.left_after[i]);
    }
  }
}

TEST_F(SearchTest, IdsComeNearestFirstWithOneIdAMediaItemAtItsBetterRank) {
  answer_searches(1);
  const int64_t far = add_item(0.2, 1);
  const int64_t near = add_item(0.9, 2);
  const int64_t middle = add_item(0.5, 3);
  // A second file of `far`'s item, nearer than everything: the item moves up
  // to that rank and comes once.
  const int64_t second_file = writer_insert(
      storage(),
      "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,byte_size,"
      "mtime_ns,is_primary) VALUES(" + std::to_string(far) + ",1,x'AA',x'AA','q',1,1,0)");
  add_embeddings(add_run(second_file), space(), blob_of(toward(query(), 0.95, 4)));
  auto got = run();
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(*got, (Ids{far, near, middle}));
}

// Rows the table still holds (the sync that removes them has not run) but
// whose embedding no longer stands for a media item are skipped.
TEST_F(SearchTest, TableRowsWhoseEmbeddingNoLongerMapsAreSkipped) {
  answer_searches(1);
  auto opened = await_on_runtime(open_vector_table(service()));
  ASSERT_TRUE(opened.ok()) << opened.error();
  const int64_t live = add_item(0.3, 1);
  const int64_t live_embedding =
      writer_query_int64(storage(), "SELECT max(id) FROM embedding");

  std::vector<int64_t> stale;
  {  // a file whose revision is newer than its run's
    const int64_t file = add_file(2);
    stale.push_back(add_embeddings(add_run(file, 1), space(), blob_of(query())).at(0));
  }
  {  // an inactive run
    const int64_t file = add_file();
    stale.push_back(add_embeddings(add_run(file, 1, false), space(), blob_of(query())).at(0));
  }
  {  // an embedding of another space
    const int64_t file = add_file();
    stale.push_back(add_embeddings(add_run(file), "other-space", blob_of(query())).at(0));
  }
  {  // a deleted embedding
    const int64_t id = add_embeddings(add_run(add_file()), space(), blob_of(query())).at(0);
    delete_embedding(id);
    stale.push_back(id);
  }
  mark_everything_applied();
  std::vector<vs::VectorRow> rows{{live_embedding, live, toward(query(), 0.3, 1)}};
  for (int64_t id : stale) rows.push_back({id, 999, query()});
  ASSERT_TRUE(opened->table.merge(rows).ok());

  auto got = run();
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(*got, Ids{live});
}

TEST_F(SearchTest, ManyGoodMatchesGiveAtMost128Ids) {
  answer_searches(1);
  for (int i = 0; i < 200; ++i) add_item(0.5, i);
  auto got = run();
  ASSERT_TRUE(got.ok()) << got.error();
  ASSERT_EQ(got->size(), kSearchLimit);
  const Ids ranked = ranked_items();
  EXPECT_EQ(*got, Ids(ranked.begin(), ranked.begin() + kSearchLimit));
}

TEST_F(SearchTest, TheStoreQueryRunsWithTheSearchSettingsAndTheResultBatchesAreChecked) {
  const vs::QueryOptions options = search_query_options();
  EXPECT_EQ(options.limit, 128u);
  EXPECT_EQ(options.min_partitions, 16);
  EXPECT_EQ(options.max_partitions, 16);

  using Batches = std::vector<ResultBatch>;
  const ResultBatch first{{"_distance", std::vector<float>{0.1f}},
                          {"embedding_id", std::vector<int64_t>{7, 3}}};
  const ResultBatch second{{"embedding_id", std::vector<int64_t>{5}}};
  const struct {
    const char* what;
    Result<Batches, std::string> answer;
    Result<Ids, std::string> ids;  // what read_embedding_ids gives
  } cases[] = {
      {"two batches", Batches{first, second}, Ids{7, 3, 5}},
      {"no batch", Batches{}, Ids{}},
      {"no id column", Batches{first, {{"media_id", std::vector<int64_t>{1}}}},
       Err{std::string(kIndexIdMissing)}},
      {"float ids", Batches{{{"embedding_id", std::vector<float>{1.0f}}}},
       Err{std::string(kIndexIdType)}},
      {"the store's failure", Err{std::string("disk I/O error")}, Err{std::string("disk I/O error")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.answer.ok()) {
      auto ids = read_embedding_ids(*c.answer);
      ASSERT_EQ(ids.ok(), c.ids.ok());
      if (ids.ok()) EXPECT_EQ(*ids, *c.ids);
      else EXPECT_EQ(ids.error(), c.ids.error());
    }
    answer_searches(1);
    bool lock_held = false;
    vs::QueryOptions seen;
    auto got = shown(await_on_runtime(run_search(
        service(), "sea",
        [&](vs::Table&, std::span<const float> vector,
            const vs::QueryOptions& o) -> Result<Batches, std::string> {
          lock_held = !service().index_lock.try_acquire().has_value();
          seen = o;
          EXPECT_EQ(std::vector<float>(vector.begin(), vector.end()).size(), 768u);
          return c.answer;
        })));
    EXPECT_TRUE(lock_held);
    EXPECT_EQ(seen.limit, options.limit);
    if (c.ids.ok()) {
      // No embedding of these ids exists: the mapping skips them all.
      ASSERT_TRUE(got.ok()) << got.error();
      EXPECT_EQ(*got, Ids{});
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error(), c.ids.error());
    }
    // Every path gives the lock back.
    EXPECT_TRUE(service().index_lock.try_acquire().has_value());
    await_on_runtime(worker::stop_model_process(service()));
  }
}

TEST_F(SearchTest, TextsOfTheModelTheTableAndThePassPassThroughUnchanged) {
  // The model's refusal.
  answer_searches(0, "send {\"Error\":\"search_query_length\"}");
  auto refused = run();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "search_query_length");
  await_on_runtime(worker::stop_model_process(service()));

  // A vectors folder that is no text.
  answer_searches(1);
  auto bad_folder = make_service("vision-1", std::string("/tmp/\xff-vectors"));
  bad_folder->model_executable = service().model_executable;
  auto unopened = run(*bad_folder);
  ASSERT_FALSE(unopened.ok());
  EXPECT_EQ(unopened.error(), kUnsupportedIndexPath);

  // A stored vector the pass refuses; nothing is marked.
  answer_searches(1);
  add_embeddings(add_run(add_file()), space(), storage::Blob(1536, 0), 1, "f16");
  auto failed = run();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), kInvalidStoredLength);
  EXPECT_EQ(pending(), 1);
}

// The model works before the lock is taken: a search waits for the lock
// only once its query vector has come.
TEST_F(SearchTest, TheQueryIsEncodedBeforeTheSearchWaitsForTheIndexLock) {
  answer_searches(1);
  const int64_t item = add_item(0.9, 1);
  std::optional<runtime::SemaphorePermit> held = service().index_lock.try_acquire();
  ASSERT_TRUE(held.has_value());
  auto done = std::make_shared<std::promise<Result<Ids, SearchFailure>>>();
  auto body = [](worker::SemanticService& s,
                 std::shared_ptr<std::promise<Result<Ids, SearchFailure>>> p)
      -> asio::awaitable<void> {
    auto call = search(s, "sea");
    p->set_value(co_await std::move(call));
  };
  asio::co_spawn(runtime::task_executor(), body(service(), done), asio::detached);
  auto future = done->get_future();
  for (int i = 0; i < 2000 && model_requests().size() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(model_requests().size(), 2u);
  // Encoded, and still waiting for the lock.
  EXPECT_EQ(future.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  EXPECT_EQ(pending(), 1);
  held->release();
  auto got = shown(future.get());
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(*got, Ids{item});
}

// The scene rows of a list of media ids, read as the command reads them.
class SceneRowsTest : public testing::SearchFixture {
 protected:
  int64_t work(const std::string& title) {
    return writer_insert(storage(), "INSERT INTO work(title) VALUES('" + title + "')");
  }
  // A media item of `work_id` (0: none) with the role `role` and one file.
  int64_t item(const std::string& title, int64_t work_id, const std::string& role = "main",
               const std::string& state = "present", bool primary = true) {
    const int64_t media = writer_insert(
        storage(), "INSERT INTO media_item(kind,title,normalized_title,created_ms,updated_ms,"
                   "work_id,role) VALUES('image','" + title + "','" + title + "',1,1," +
                       (work_id ? std::to_string(work_id) : "NULL") + ",'" + role + "')");
    const std::string n = std::to_string(media);
    char key[32];
    std::snprintf(key, sizeof key, "x'%08llX'", static_cast<unsigned long long>(media));
    writer_exec(storage(), "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,"
                           "display_name,byte_size,mtime_ns,state,is_primary) VALUES(" + n +
                               ",1," + key + "," + key + ",'f',1,1,'" + state + "'," +
                               (primary ? "1" : "0") + ")");
    return media;
  }
  std::vector<SceneSearchRow> rows(const Ids& ids) {
    auto got = scene_search(storage().read_pool(), json::int_array(ids));
    EXPECT_TRUE(got.ok()) << (got.ok() ? "" : storage::to_string(got.error()));
    return got.ok() ? *got : std::vector<SceneSearchRow>{};
  }
};

TEST_F(SceneRowsTest, RowsFollowTheListAndNameTheWorkAndAPresentCover) {
  const int64_t with_cover = work("Seaside");
  const int64_t cover = item("front", with_cover, "cover");
  const int64_t page = item("page one", with_cover, "page");
  const int64_t missing_cover_work = work("Lost cover");
  item("gone", missing_cover_work, "cover", "missing");
  const int64_t in_missing = item("inside", missing_cover_work);
  const int64_t secondary_cover_work = work("Second file");
  item("back", secondary_cover_work, "cover", "present", false);
  const int64_t in_secondary = item("other", secondary_cover_work);
  const int64_t loose = item("loose", 0);
  const int64_t deleted = item("deleted", 0);
  writer_exec(storage(), "DELETE FROM media_item WHERE id=" + std::to_string(deleted));

  const std::vector<SceneSearchRow> got =
      rows({in_missing, deleted, cover, loose, page, in_secondary, cover});
  const std::vector<SceneSearchRow> want{
      {in_missing, missing_cover_work, "Lost cover", std::nullopt, "inside"},
      {cover, with_cover, "Seaside", cover, "front"},
      {loose, std::nullopt, std::nullopt, std::nullopt, "loose"},
      {page, with_cover, "Seaside", cover, "page one"},
      {in_secondary, secondary_cover_work, "Second file", std::nullopt, "other"},
  };
  EXPECT_EQ(got, want);
  EXPECT_EQ(json::to_json(want[2]),
            R"({"media_id":)" + std::to_string(loose) +
                R"(,"work_id":null,"work_title":null,"cover_id":null,"media_title":"loose"})");
}

// The cover lookup starts from the work's media and reaches each one's
// files by media id: led by the listed files' index instead, it read every
// present primary file for each row.
TEST_F(SceneRowsTest, TheCoverLookupStartsFromTheWorksMedia) {
  auto r = storage::write_transaction(
               storage(),
               [](sqlite3* db) -> Result<std::string, storage::StorageError> {
                 auto st = TRY(storage::Statement::prepare(
                     db, "EXPLAIN QUERY PLAN " + std::string(kSceneRowsSql)));
                 std::string out;
                 while (TRY(st.step())) out += TRY(st.text(3)) + "\n";
                 return out;
               },
               std::chrono::seconds(10))
               .wait();
  ASSERT_TRUE(r.ok()) << storage::to_string(r.error());
  const size_t media = r->find("SEARCH cm USING INDEX media_work (work_id=?)");
  const size_t files = r->find("SEARCH cf USING ");
  ASSERT_NE(media, std::string::npos) << *r;
  ASSERT_NE(files, std::string::npos) << *r;
  EXPECT_LT(media, files) << *r;
  EXPECT_NE(r->substr(files, r->find('\n', files) - files).find("media_id=?"), std::string::npos)
      << *r;
}

// End to end with the semantic worker and the tiny encoders: the query's
// text vector comes from the real model process, and the ids follow the dot
// products of 500 stored image vectors with it as computed here.
TEST_F(SearchTest, TheRealWorkersTextVectorRanksTheStoredImages) {
  corvale::testing::ScopedEnv models("QUILLORY_MODELS", std::nullopt);
  corvale::testing::ScopedEnv data_home("XDG_DATA_HOME", std::string(dir_ / "data"));
  const std::string folder = dir_ / "data/com.quillory.organizer";
  const std::string runtime = inference::testing::copy_runtime(folder);
  ASSERT_TRUE(inference::testing::make_models(folder));
  worker::SemanticService s(worker::testing::semantic_pack(folder, runtime), vectors_folder(),
                            storage());
  s.model_executable = SEMANTIC_DRIVER_PATH;
  s.budget = budget_.get();
  s.clock = clock_;
  const std::string s_space = semantic::semantic_config_digest(s.config);

  const std::string text = "a photo of the sea";
  const std::vector<float> q = worker::testing::text_vector(text);
  std::vector<std::pair<double, int64_t>> by_dot;
  for (int i = 0; i < 500; ++i) {
    const std::vector<float> v = vector_of(i);
    const int64_t file = add_file();
    add_embeddings(add_run(file), s_space, blob_of(v));
    double dot = 0;
    for (size_t k = 0; k < v.size(); ++k) dot += double(v[k]) * q[k];
    by_dot.push_back({dot, media_of(file)});
  }
  std::sort(by_dot.begin(), by_dot.end(), [](auto& a, auto& b) { return a.first > b.first; });

  // Two searches: the first applies 256 of the 500 outbox rows.
  auto busy = run(s, text);
  ASSERT_FALSE(busy.ok());
  EXPECT_EQ(busy.error(), kSearchIndexBusy);
  auto got = run(s, text);
  ASSERT_TRUE(got.ok()) << got.error();
  ASSERT_EQ(got->size(), kSearchLimit);
  for (size_t i = 0; i < kSearchLimit; ++i) EXPECT_EQ((*got)[i], by_dot[i].second) << i;

  // The worker's own refusal of a long query comes back as it is.
  auto refused = run(s, std::string(257, 'a'));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "search_query_length");
  await_on_runtime(worker::stop_model_process(s));
}

}  // namespace
}  // namespace corvale::semantic_service
