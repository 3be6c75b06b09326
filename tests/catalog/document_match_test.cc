#include "catalog/document_match.h"

#include <gtest/gtest.h>

#include <string>

#include "catalog/text_fold.h"
#include "media_browse_fixture.h"
#include "storage/read_pool.h"
#include "storage/statement.h"

namespace corvale::catalog {
namespace {

using storage::Statement;

class DocumentMatchTest : public commands::testing::MediaBrowseFixture {
 protected:
  // The ids, ascending and joined by commas, of the rows `where` selects
  // from search_document on `db` with the phrase as ?1.
  static std::string ids(sqlite3* db, const std::string& where, const std::string& phrase) {
    auto stmt = Statement::prepare_bound(
        db,
        "SELECT group_concat(id) FROM (SELECT id FROM search_document WHERE " + where +
            " ORDER BY id)",
        {phrase});
    EXPECT_TRUE(stmt.ok()) << (stmt.ok() ? "" : storage::to_string(stmt.error()));
    if (!stmt.ok()) return "error";
    auto row = stmt->step();
    EXPECT_TRUE(row.ok());
    return stmt->column_is_null(0) ? std::string() : std::string(stmt->column_text(0));
  }

  void add_document(int64_t media, const std::string& key, const std::string& text) {
    exec("INSERT INTO search_document(media_id,source_key,text) VALUES(" + std::to_string(media) +
         "," + commands::testing::q(key) + "," + commands::testing::q(text) + ")");
  }
};

// After every kind of write to the documents, the function answers on the
// same connection as the index's own MATCH does, and a write elsewhere
// leaves its answers as they were.
TEST_F(DocumentMatchTest, AnswersAsTheIndexDoesAfterEveryWrite) {
  const int64_t a = add_media("a", 1);
  const int64_t b = add_media("b", 2);
  add_document(a, "t", "rain at night");
  add_document(b, "t", "whispering rain");
  auto lease = storage::lease_read_connection(store().read_pool(), "tests::document_match");
  ASSERT_TRUE(lease.ok());
  sqlite3* db = lease->connection();
  ASSERT_TRUE(register_text_fold(db).ok());
  const auto check = [&](const char* after, const char* rain, const char* whisp) {
    SCOPED_TRACE(after);
    for (const auto& [phrase, want] :
         {std::pair{"\"rain\"", rain}, std::pair{"\"whisp\"", whisp}}) {
      const std::string kept = ids(db, "corvale_document_matches(?1,id)", phrase);
      EXPECT_EQ(kept,
                ids(db, "id IN (SELECT rowid FROM search_fts WHERE search_fts MATCH ?1)", phrase))
          << phrase;
      EXPECT_EQ(kept, want) << phrase;
    }
  };
  check("no write", "1,2", "2");
  struct Write {
    const char* name;
    std::string sql;
    const char* rain;
    const char* whisp;
  };
  const Write writes[] = {
      {"an item renamed", "UPDATE media_item SET title='c' WHERE id=" + std::to_string(a), "1,2",
       "2"},
      {"a document added",
       "INSERT INTO search_document(media_id,source_key,text) VALUES(" + std::to_string(b) +
           ",'u','a whisper')",
       "1,2", "2,3"},
      {"a document changed", "UPDATE search_document SET text='dry' WHERE id=1", "2", "2,3"},
      {"changed back", "UPDATE search_document SET text='rain again' WHERE id=1", "1,2", "2,3"},
      {"a document removed", "DELETE FROM search_document WHERE id=2", "1", "3"},
      {"the index rebuilt", "INSERT INTO search_fts(search_fts) VALUES('rebuild')", "1", "3"},
      {"an item removed with its documents", "DELETE FROM media_item WHERE id=" + std::to_string(b),
       "1", ""},
  };
  for (const Write& w : writes) {
    exec(w.sql);
    check(w.name, w.rain, w.whisp);
  }
}

// Inside a write transaction the function answers with the transaction's
// own documents, and what it read there is not kept: a transaction rolled
// back leaves the index's records as they were, and the next one may bring
// them to the same bytes with other documents.
TEST_F(DocumentMatchTest, AWriteTransactionSeesItsOwnDocumentsAndKeepsNothing) {
  const int64_t a = add_media("a", 1);
  add_document(a, "t", "rain");
  // Adds a document and reads the matches of "rain", in one write
  // transaction that commits or rolls back.
  const auto write = [&](const std::string& text, bool commit) {
    return storage::write_transaction(
               store(),
               [a, text, commit](sqlite3* db) -> Result<std::string, storage::StorageError> {
                 TRY(register_text_fold(db));
                 TRY(storage::exec_batch(
                     db, "INSERT INTO search_document(media_id,source_key,text) VALUES(" +
                             std::to_string(a) + ",'u','" + text + "')"));
                 std::string seen = ids(db, "corvale_document_matches(?1,id)", "\"rain\"");
                 if (!commit) return Err{storage::StorageError(storage::Refusal{"UNDONE"})};
                 return seen;
               },
               corvale::testing::kFixtureWriteBudget)
        .wait();
  };
  auto undone = write("a rain", false);
  ASSERT_FALSE(undone.ok());
  EXPECT_EQ(storage::to_string(undone.error()), storage::to_string(storage::Refusal{"UNDONE"}));
  // As long as the rolled-back text, in as many trigrams, under the same
  // rowid: the index's records come to the same bytes.
  auto kept = write("a dry!", true);
  ASSERT_TRUE(kept.ok()) << storage::to_string(kept.error());
  EXPECT_EQ(*kept, "1");
}

TEST_F(DocumentMatchTest, NullsGiveNoMatchAndABadPhraseFailsTheStatement) {
  add_document(add_media("a", 1), "t", "rain");
  auto lease = storage::lease_read_connection(store().read_pool(), "tests::document_match");
  ASSERT_TRUE(lease.ok());
  sqlite3* db = lease->connection();
  ASSERT_TRUE(register_text_fold(db).ok());
  EXPECT_EQ(
      ids(db, "corvale_document_matches(NULL,id) OR corvale_document_matches(?1,NULL)", "\"rain\""),
      "");
  // The index's own message.
  const auto failure = [&](const std::string& where) {
    auto stmt = Statement::prepare_bound(db, "SELECT count(*) FROM search_document WHERE " + where,
                                         {std::string("\"unclosed")});
    EXPECT_TRUE(stmt.ok());
    if (!stmt.ok()) return std::string();
    auto row = stmt->step();
    EXPECT_FALSE(row.ok());
    return row.ok() ? std::string() : storage::to_string(row.error());
  };
  const std::string failed = failure("corvale_document_matches(?1,id)");
  EXPECT_NE(failed.find("unterminated string"), std::string::npos) << failed;
  EXPECT_EQ(failed, failure("id IN (SELECT rowid FROM search_fts WHERE search_fts MATCH ?1)"));
}

}  // namespace
}  // namespace corvale::catalog
