// Opening the vector table of a configuration: creation with the reset of
// its space, later opens that leave the outbox alone, one table a digest,
// the folder's encoding, and the refill of a table whose reset failed.
#include "semantic_service/index/vector_table.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "semantic_service/index/index_fixture.h"
#include "semantic_service/index/outbox.h"
#include "support/await_task.h"

namespace corvale::semantic_service {
namespace {

using corvale::testing::await_on_runtime;
using corvale::testing::writer_exec;
using corvale::testing::writer_query_int64;
using testing::vector_of;
namespace vs = semantic::vecstore;

class VectorTableTest : public testing::IndexFixture {
 protected:
  Result<VectorTable, std::string> open(worker::SemanticService& s) {
    return await_on_runtime(open_vector_table(s));
  }
  Result<VectorTable, std::string> open() { return open(service()); }
  std::optional<int64_t> refill_mark() {
    auto store = connect_store();
    return MUST(MUST(store.open_table(table_name())).refill_mark());
  }
  // Makes every update of the outbox fail.
  void refuse_outbox_updates() {
    writer_exec(storage(),
                "CREATE TRIGGER refuse_update BEFORE UPDATE ON vector_outbox "
                "BEGIN SELECT RAISE(ABORT, 'outbox update refused'); END");
  }
};

TEST_F(VectorTableTest, TheFirstOpenCreatesTheTableEmptyAndResetsOnlyItsSpace) {
  // More outbox rows than one reset stretch covers.
  const int64_t run = add_run(add_file());
  add_embeddings(run, space(), testing::blob_of(vector_of(1)), kResetStretchRows + 10);
  add_embeddings(run, std::string(64, 'b'), testing::blob_of(vector_of(2)));
  mark_everything_applied();

  auto opened = open();
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_EQ(opened->table.name(), "siglip_" + space());
  EXPECT_EQ(table_name().size(), 71u);
  EXPECT_EQ(MUST(opened->table.count_rows()), 0);
  EXPECT_TRUE(MUST(opened->table.list_indices()).empty());
  EXPECT_EQ(MUST(opened->store.table_names()), std::vector<std::string>{table_name()});
  EXPECT_EQ(pending(), kResetStretchRows + 10);
  EXPECT_EQ(writer_query_int64(storage(), "SELECT count(*) FROM vector_outbox WHERE "
                                          "applied_ms IS NULL"),
            kResetStretchRows + 10);
  EXPECT_EQ(refill_mark(), std::nullopt);
}

TEST_F(VectorTableTest, ALaterOpenFindsTheTableAndLeavesTheOutboxAlone) {
  const int64_t id = add_live_embedding(vector_of(1));
  {
    auto first = open();
    ASSERT_TRUE(first.ok()) << first.error();
    MUST(first->table.merge(std::vector<vs::VectorRow>{{id, 7, vector_of(1)}}));
  }
  mark_everything_applied();
  const auto before = storage::catalogue_token(storage());
  auto second = open();
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(storage::catalogue_token(storage()), before);  // no catalogue write
  EXPECT_EQ(MUST(second->table.count_rows()), 1);
  EXPECT_EQ(pending(), 0);
}

TEST_F(VectorTableTest, ANewDigestGetsATableOfItsOwnAndTheFirstKeepsItsRows) {
  const int64_t id = add_live_embedding(vector_of(1));
  {
    auto first = open();
    ASSERT_TRUE(first.ok()) << first.error();
    MUST(first->table.merge(std::vector<vs::VectorRow>{{id, 7, vector_of(1)}}));
  }
  auto changed = make_service("vision-2");
  const std::string second_name =
      vector_table_name(semantic::semantic_config_digest(changed->config));
  ASSERT_NE(second_name, table_name());
  auto second = open(*changed);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(second->table.name(), second_name);
  EXPECT_EQ(MUST(second->table.count_rows()), 0);
  EXPECT_EQ(MUST(second->store.table_names()),
            (std::vector<std::string>{table_name(), second_name}));
  EXPECT_EQ(MUST(MUST(second->store.open_table(table_name())).count_rows()), 1);
}

TEST_F(VectorTableTest, AFolderNameThatIsNotUtf8IsRefusedBeforeTheStore) {
  const std::string folder = dir_ / "vectors-\xff\xfe";
  auto s = make_service("vision-1", folder);
  auto opened = open(*s);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), "unsupported index path");
  EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(VectorTableTest, AFailedResetLeavesTheRefillMarkAndTheNextOpenRefills) {
  add_live_embedding(vector_of(1));
  add_live_embedding(vector_of(2));
  mark_everything_applied();
  refuse_outbox_updates();

  auto failed = open();
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().find("outbox update refused"), std::string::npos) << failed.error();
  EXPECT_EQ(pending(), 0);
  EXPECT_NE(refill_mark(), std::nullopt);  // the table stays, still marked

  writer_exec(storage(), "DROP TRIGGER refuse_update");
  auto refilled = open();
  ASSERT_TRUE(refilled.ok()) << refilled.error();
  EXPECT_EQ(pending(), 2);
  EXPECT_EQ(refill_mark(), std::nullopt);

  mark_everything_applied();
  auto again = open();
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(pending(), 0);
}

TEST_F(VectorTableTest, TheBatchKeepsItsRowsInOrderAndRefusesWhatTheStoreRefuses) {
  auto batch = embedding_batch({{9, 1, vector_of(1)}, {3, 2, vector_of(2)}});
  ASSERT_TRUE(batch.ok()) << batch.error();
  ASSERT_EQ(batch->size(), 2u);
  EXPECT_EQ((*batch)[0].embedding_id, 9);
  EXPECT_EQ((*batch)[1].embedding_id, 3);
  EXPECT_EQ((*batch)[1].vector, vector_of(2));

  auto opened = open();
  ASSERT_TRUE(opened.ok()) << opened.error();
  std::vector<float> nan = vector_of(3);
  nan[5] = std::nanf("");
  const std::vector<std::vector<vs::VectorRow>> refused = {
      {{4, 1, std::vector<float>(767, 0.5f)}}, {{5, 1, nan}}};
  for (const auto& rows : refused) {
    auto built = embedding_batch(rows);
    auto stored = opened->table.merge(rows);
    ASSERT_FALSE(built.ok());
    ASSERT_FALSE(stored.ok());
    EXPECT_EQ(built.error(), stored.error().message);
  }
}

}  // namespace
}  // namespace corvale::semantic_service
