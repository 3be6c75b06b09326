/*
 * Checks how a prepared statement binds, steps, reads and is cached, against a real in-memory
 * SQLite database built anew for each test. The fixture fills one table with a row per kind of
 * value, and row(n) hands out a statement already standing on one of them. The binding tests send
 * values through SQL functions such as typeof and length, so SQLite itself says what arrived.
 * Failures come back as results, which sqlite_of unpacks to reach code, kind and message. The
 * cache tests compare raw sqlite3_stmt pointers to tell a reused statement from a new one.
 */
#include "storage/statement.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <string>
#include <vector>

namespace corvale::storage {
namespace {

class StatementTest : public ::testing::Test {
 protected:
  StatementTest() {
    EXPECT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    // Column v has no declared type, so SQLite converts nothing on insert and each row keeps the
    // storage class of its literal. A TEXT column would store 42 as '42' and spoil the reader
    // tests.
    exec("CREATE TABLE t (n INTEGER PRIMARY KEY, v)");
    // 1 INTEGER, 2 TEXT, 3 BLOB, 4 REAL, 5 NULL, 6 TEXT that is not UTF-8,
    // 7 the empty BLOB.
    exec(
        "INSERT INTO t VALUES (1, 42), (2, 'text'), (3, x'00ff'), (4, 1.5), (5, NULL),"
        " (6, CAST(x'ff' AS TEXT)), (7, x'')");
  }
  ~StatementTest() override {
    // This has to come before the close: sqlite3_close answers SQLITE_BUSY while a prepared
    // statement is still open. Statements held by a test body are gone by now, as its locals end
    // before the fixture does.
    drop_statement_cache(db_);
    EXPECT_EQ(sqlite3_close(db_), SQLITE_OK);  // nothing of the cache is left open
  }

  // Returns void because ASSERT_EQ leaves the function with a plain return. A failing SQL text
  // ends only this helper: the test is marked as failed, but the caller carries on.
  void exec(const std::string& sql) {
    char* message = nullptr;
    ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
        << (message ? message : "") << " in " << sql;
  }

  // The statement selecting `v` of row `n`, stepped onto that row.
  Statement row(int n) {
    auto st = Statement::prepare(db_, "SELECT v FROM t WHERE n=?1");
    EXPECT_TRUE(st.ok());
    st->bind(1, int64_t{n});
    auto has = st->step();
    EXPECT_TRUE(has.ok() && *has);
    return std::move(st).value();
  }

  sqlite3* db_ = nullptr;
};

// The pointer leads into the error passed in, so that error must outlive it. Null means the error
// is of another kind than Sqlite.
const SqliteError* sqlite_of(const StorageError& e) {
  const Sqlite* s = e.get_if<Sqlite>();
  return s ? &s->error : nullptr;
}

TEST_F(StatementTest, EveryBinderKeepsItsStorageClass) {
  const Blob bytes = {1, 2, 3};
  struct Case {
    const char* what;
    std::function<void(Statement&)> bind;
    const char* type;
    // What length() gives: characters for text, so "héllo" is 5 although it takes 6 bytes; bytes
    // for a blob; the printed form for a number, so -7 is 2. NULL has no length and is turned into
    // -1 by the query's coalesce.
    int64_t length;
  };
  // Empty and missing values must stay apart. A default string_view or span has a null data
  // pointer, which sqlite3_bind_text and sqlite3_bind_blob would store as NULL, yet it has to
  // arrive as text or blob of length 0. Only bind_null, an empty optional and an empty SqlParam
  // may give NULL.
  const std::vector<Case> cases = {
      {"integer", [](Statement& s) { s.bind(1, int64_t{-7}); }, "integer", 2},
      {"text", [](Statement& s) { s.bind(1, std::string_view("héllo")); }, "text", 5},
      {"empty text", [](Statement& s) { s.bind(1, std::string_view()); }, "text", 0},
      {"null", [](Statement& s) { s.bind_null(1); }, "null", -1},
      {"some integer", [](Statement& s) { s.bind(1, std::optional<int64_t>(5)); }, "integer", 1},
      {"no integer", [](Statement& s) { s.bind(1, std::optional<int64_t>()); }, "null", -1},
      {"blob span", [&](Statement& s) { s.bind_blob(1, std::span<const uint8_t>(bytes)); }, "blob",
       3},
      {"empty blob span", [](Statement& s) { s.bind_blob(1, std::span<const uint8_t>()); }, "blob",
       0},
      {"blob bytes", [](Statement& s) { s.bind_blob(1, std::string_view("ab")); }, "blob", 2},
      {"empty blob bytes", [](Statement& s) { s.bind_blob(1, std::string_view()); }, "blob", 0},
      {"some blob", [](Statement& s) { s.bind_optional_blob(1, std::optional<std::string>("")); },
       "blob", 0},
      {"no blob", [](Statement& s) { s.bind_optional_blob(1, std::optional<std::string>()); },
       "null", -1},
      {"param null", [](Statement& s) { s.bind_param(1, SqlParam{}); }, "null", -1},
      {"param integer", [](Statement& s) { s.bind_param(1, SqlParam{int64_t{10}}); }, "integer", 2},
      {"param text", [](Statement& s) { s.bind_param(1, SqlParam{std::string("")}); }, "text", 0},
      {"param empty blob", [](Statement& s) { s.bind_param(1, SqlParam{Blob{}}); }, "blob", 0},
  };
  auto st = Statement::prepare(db_, "SELECT typeof(?1), coalesce(length(?1), -1)");
  ASSERT_TRUE(st.ok());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.bind(st.value());
    ASSERT_TRUE(*st->step());
    EXPECT_EQ(*st->text(0), c.type);
    EXPECT_EQ(*st->integer(1), c.length);
    // SQLite refuses a bind on a statement that has been stepped and not reset, so the next case
    // depends on this.
    st->reset();
  }
}

TEST_F(StatementTest, PreparedWithParametersInPlaceholderOrder) {
  SqlParams params;
  EXPECT_EQ(push_sql_param(params, int64_t{2}), "?1");
  EXPECT_EQ(push_sql_param(params, std::string("x")), "?2");
  EXPECT_EQ(push_sql_param(params, Blob{9}), "?3");
  EXPECT_EQ(push_sql_param(params, std::monostate{}), "?4");
  auto st = Statement::prepare_bound(db_, "SELECT ?1, ?2, hex(?3), ?4 IS NULL", params);
  ASSERT_TRUE(st.ok());
  ASSERT_TRUE(*st->step());
  EXPECT_EQ(*st->integer(0), 2);
  EXPECT_EQ(*st->text(1), "x");
  EXPECT_EQ(*st->text(2), "09");
  EXPECT_TRUE(*st->boolean(3));

  // bind_all from a later position.
  auto shifted = Statement::prepare(db_, "SELECT ?1 || ?2 || ?3");
  ASSERT_TRUE(shifted.ok());
  // The second argument of bind_all is the position of its first value: "b" goes to ?2 and "c" to
  // ?3, and ?1 keeps its "a".
  shifted->bind(1, std::string_view("a")).bind_all({std::string("b"), std::string("c")}, 2);
  ASSERT_TRUE(*shifted->step());
  EXPECT_EQ(*shifted->text(0), "abc");

  // A parameter list of the wrong length is refused.
  for (size_t n : {size_t{3}, size_t{5}}) {
    // Round brackets give n copies of the integer 1: one value too few, then one too many, for
    // four placeholders. SQLite itself would read an unbound parameter as NULL, so a short list
    // would otherwise go unnoticed.
    SqlParams wrong(n, int64_t{1});
    auto refused = Statement::prepare_bound(db_, "SELECT ?1, ?2, ?3, ?4", wrong);
    ASSERT_FALSE(refused.ok());
    const SqliteError* e = sqlite_of(refused.error());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, SqliteError::Kind::ParameterCount);
    EXPECT_EQ(e->message, "statement expects 4 parameters, " + std::to_string(n) + " given");
  }
}

TEST_F(StatementTest, FailuresCarrySqlitesMessage) {
  auto bad = Statement::prepare(db_, "SELEC 1");
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(to_string(bad.error()).find("syntax error"), std::string::npos)
      << to_string(bad.error());

  // A bind beyond the parameters is reported by the step, and forgotten by
  // reset.
  auto st = Statement::prepare(db_, "SELECT ?1");
  ASSERT_TRUE(st.ok());
  // bind returns the statement for chaining and so cannot report a failure itself. There is no ?2,
  // so the statement remembers SQLITE_RANGE and the next step returns it.
  st->bind(1, int64_t{1}).bind(2, int64_t{2});
  auto stepped = st->step();
  ASSERT_FALSE(stepped.ok());
  ASSERT_NE(sqlite_of(stepped.error()), nullptr);
  EXPECT_EQ(sqlite_of(stepped.error())->code, SQLITE_RANGE);
  // Reporting the error does not use it up: run fails too, until the reset below.
  EXPECT_FALSE(st->run().ok());
  st->reset().bind(1, int64_t{3});
  ASSERT_TRUE(*st->step());
  EXPECT_EQ(*st->integer(0), 3);

  // A constraint failure of a write.
  exec("CREATE TABLE u (k INTEGER PRIMARY KEY)");
  auto insert = Statement::prepare(db_, "INSERT INTO u VALUES (?1)");
  ASSERT_TRUE(insert.ok());
  ASSERT_TRUE(insert->bind(1, int64_t{1}).run().ok());
  EXPECT_EQ(changed_rows(db_), 1);
  auto again = insert->reset().bind(1, int64_t{1}).run();
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(sqlite_of(again.error())->code, SQLITE_CONSTRAINT);
}

TEST_F(StatementTest, StrictReadersRefuseOtherClasses) {
  using Read = std::function<bool(const Statement&)>;
  const Read integer = [](const Statement& s) { return s.integer(0).ok(); };
  const Read opt_integer = [](const Statement& s) { return s.optional_integer(0).ok(); };
  const Read text = [](const Statement& s) { return s.text(0).ok(); };
  const Read opt_text = [](const Statement& s) { return s.optional_text(0).ok(); };
  const Read blob = [](const Statement& s) { return s.blob(0).ok(); };
  const Read opt_blob = [](const Statement& s) { return s.optional_blob(0).ok(); };
  const Read boolean = [](const Statement& s) { return s.boolean(0).ok(); };
  struct Case {
    const char* what;
    int row;
    // A reference, so it must name one of the Read objects above. A lambda written straight into
    // the table would become a temporary function object that dies once the vector is built.
    const Read& read;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"integer reads INTEGER", 1, integer, true},
      {"integer refuses TEXT", 2, integer, false},
      {"integer refuses REAL", 4, integer, false},
      {"integer refuses NULL", 5, integer, false},
      {"optional integer takes NULL", 5, opt_integer, true},
      {"optional integer refuses TEXT", 2, opt_integer, false},
      {"boolean refuses TEXT", 2, boolean, false},
      {"text reads TEXT", 2, text, true},
      {"text refuses INTEGER", 1, text, false},
      {"text refuses BLOB", 3, text, false},
      {"text refuses invalid UTF-8", 6, text, false},
      {"optional text takes NULL", 5, opt_text, true},
      {"optional text refuses invalid UTF-8", 6, opt_text, false},
      {"blob reads BLOB", 3, blob, true},
      {"blob reads the empty BLOB", 7, blob, true},
      {"blob refuses TEXT", 2, blob, false},
      {"optional blob takes NULL", 5, opt_blob, true},
      {"optional blob refuses INTEGER", 1, opt_blob, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Statement st = row(c.row);
    EXPECT_EQ(c.read(st), c.ok);
  }

  // The error names the column, the wanted and the found class.
  Statement st = row(2);
  auto e = st.integer(0);
  ASSERT_FALSE(e.ok());
  ASSERT_NE(sqlite_of(e.error()), nullptr);
  EXPECT_EQ(sqlite_of(e.error())->kind, SqliteError::Kind::ColumnType);
  EXPECT_EQ(sqlite_of(e.error())->message, "column 0 (v): expected INTEGER, found TEXT");
  auto opt = st.optional_blob(0);
  ASSERT_FALSE(opt.ok());
  EXPECT_EQ(sqlite_of(opt.error())->message, "column 0 (v): expected BLOB or NULL, found TEXT");

  // Values read as they were stored.
  EXPECT_EQ(*row(1).integer(0), 42);
  // NULL is a successful read that holds nullopt, not an error. Row 7 below shows the other side:
  // an empty BLOB is a value, not nullopt.
  EXPECT_EQ(*row(5).optional_text(0), std::nullopt);
  EXPECT_EQ(*row(3).blob(0), (Blob{0x00, 0xff}));
  EXPECT_EQ(*row(7).optional_blob(0), Blob{});
  EXPECT_TRUE(*row(1).boolean(0));

  // A column beyond the statement's.
  for (int column : {1, -1}) {
    // The statement has one column, so 0 is its only valid index, and 1 and -1 lie just outside on
    // either side. SQLite leaves the result of its own column functions undefined for such an
    // index.
    auto missing = row(1).integer(column);
    ASSERT_FALSE(missing.ok());
    ASSERT_NE(sqlite_of(missing.error()), nullptr);
    EXPECT_EQ(sqlite_of(missing.error())->code, SQLITE_RANGE);
  }
}

TEST_F(StatementTest, RawViewsReadWithSqlitesConversions) {
  Statement text = row(2);
  EXPECT_EQ(text.column_type(0), SQLITE_TEXT);
  EXPECT_EQ(text.column_text(0), "text");
  EXPECT_EQ(text.column_bytes(0), "text");
  Statement blob = row(3);
  // The length is given because the value starts with a zero byte; without it the expected string
  // would end there and be empty.
  EXPECT_EQ(blob.column_bytes(0), std::string("\x00\xff", 2));
  EXPECT_EQ(blob.column_blob(0).size(), 2u);
  EXPECT_EQ(row(1).column_int64(0), 42);
  Statement null = row(5);
  EXPECT_TRUE(null.column_is_null(0));
  // NULL gives nullopt here but an empty view from column_blob, so the view alone cannot tell NULL
  // from an empty BLOB.
  EXPECT_EQ(null.column_opt_bytes(0), std::nullopt);
  EXPECT_TRUE(null.column_blob(0).empty());
  EXPECT_EQ(row(7).column_opt_bytes(0), std::string());
}

TEST_F(StatementTest, CollectRowsGivesAllRowsOrTheFirstError) {
  auto ints = Statement::prepare(db_, "SELECT n FROM t ORDER BY n DESC");
  ASSERT_TRUE(ints.ok());
  auto rows = ints->collect_rows([](Statement& s) { return s.integer(0); });
  ASSERT_TRUE(rows.ok());
  EXPECT_EQ(*rows, (std::vector<int64_t>{7, 6, 5, 4, 3, 2, 1}));

  // Row 2 holds TEXT: the whole collection fails.
  auto mixed = Statement::prepare(db_, "SELECT v FROM t WHERE n IN (1, 2) ORDER BY n");
  ASSERT_TRUE(mixed.ok());
  auto failed = mixed->collect_rows([](Statement& s) { return s.integer(0); });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(sqlite_of(failed.error())->kind, SqliteError::Kind::ColumnType);

  // A moved statement keeps its place.
  auto moved_from = Statement::prepare(db_, "SELECT n FROM t WHERE n < 3 ORDER BY n");
  ASSERT_TRUE(moved_from.ok());
  ASSERT_TRUE(*moved_from->step());
  // The move takes over a statement in mid-run. It stood on n=1, so the next step finds 2, and the
  // one after finds nothing because n < 3 leaves two rows.
  Statement moved(std::move(moved_from).value());
  ASSERT_TRUE(*moved.step());
  EXPECT_EQ(*moved.integer(0), 2);
  EXPECT_FALSE(*moved.step());
}

TEST_F(StatementTest, CachedStatementsArePreparedOncePerConnection) {
  sqlite3_stmt* first = nullptr;
  {
    auto st = Statement::cached(db_, "SELECT v FROM t WHERE n=?1");
    ASSERT_TRUE(st.ok());
    first = (*st)->get();
    (*st)->bind(1, int64_t{1});
    ASSERT_TRUE(*(*st)->step());  // left mid-row: the return resets it
    // A second borrow of the same text while the first is out is its own.
    auto again = Statement::cached(db_, "SELECT v FROM t WHERE n=?1");
    ASSERT_TRUE(again.ok());
    EXPECT_NE((*again)->get(), first);
  }
  // Given null, sqlite3_next_stmt returns the connection's first open statement, and given a
  // statement, the one after it. Together the two lines show that only `first` is left open.
  EXPECT_EQ(sqlite3_next_stmt(db_, nullptr), first);  // the extra one is finalized
  EXPECT_EQ(sqlite3_next_stmt(db_, first), nullptr);
  EXPECT_FALSE(sqlite3_stmt_busy(first));

  auto st = Statement::cached(db_, "SELECT v FROM t WHERE n=?1");
  ASSERT_TRUE(st.ok());
  EXPECT_EQ((*st)->get(), first);
  // The borrow comes with no bindings: n=NULL matches nothing.
  EXPECT_FALSE(*(*st)->step());
}

TEST_F(StatementTest, StatementCacheKeepsTheRecentlyUsedAndRefusesBadSql) {
  std::vector<sqlite3_stmt*> kept;
  // The <= is needed: it asks for one text more than the cache holds. Each borrow ends with its
  // turn of the loop, so the statement is back in the cache before the next one is requested.
  for (size_t i = 0; i <= kStatementCacheSize; ++i) {
    auto st = Statement::cached(db_, "SELECT " + std::to_string(i));
    ASSERT_TRUE(st.ok());
    // Kept for comparison only. After the loop the pointer of "SELECT 0" belongs to a finalized
    // statement and must not be handed to SQLite.
    kept.push_back((*st)->get());
  }
  int open = 0;
  for (sqlite3_stmt* s = sqlite3_next_stmt(db_, nullptr); s; s = sqlite3_next_stmt(db_, s)) ++open;
  EXPECT_EQ(open, static_cast<int>(kStatementCacheSize));
  // "SELECT 0" went first; the newest is still the same statement.
  auto newest = Statement::cached(db_, "SELECT " + std::to_string(kStatementCacheSize));
  ASSERT_TRUE(newest.ok());
  EXPECT_EQ((*newest)->get(), kept.back());

  auto bad = Statement::cached(db_, "SELEKT 1");
  ASSERT_FALSE(bad.ok());
  ASSERT_NE(sqlite_of(bad.error()), nullptr);
}

}  // namespace
}  // namespace corvale::storage
