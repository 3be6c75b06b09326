/*
 * Checks the readers of single settings, the row steps that turn a statement into a list, the
 * splitting of names and one error text. The database tests use a small helper class around an
 * in-memory database, which fills the settings table or prepares statements. The two families
 * treat bad data differently: a setting that is absent or of the wrong type gives the default or
 * no value, while a bad row makes collect_rows return an error for the whole query. Statements
 * have to be finalized before their connection closes, which the order of declaration in the tests
 * takes care of.
 */
#include "storage/query_helpers.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <climits>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvale::storage {
namespace {

// An in-memory connection with the settings table as the catalogue has it.
class Connection {
 public:
  // The json_valid check and STRICT keep malformed JSON and values that are not text out of the
  // table, so a test that needs such a value has to replace the table first.
  Connection() {
    EXPECT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    exec(
        "CREATE TABLE app_setting (key TEXT PRIMARY KEY,"
        " value_json TEXT NOT NULL CHECK (json_valid(value_json)),"
        " updated_ms INTEGER NOT NULL) STRICT");
  }
  // sqlite3_close refuses while a statement is still open. Guards from prepare() are declared
  // after the connection and so are destroyed before it.
  ~Connection() { sqlite3_close(db_); }
  // A copy would close the same handle a second time.
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* get() const { return db_; }
  // A failed ASSERT returns from this method alone; the calling test is marked as failed but runs
  // on.
  void exec(const std::string& sql) {
    char* message = nullptr;
    ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
        << (message ? message : "") << " in " << sql;
  }
  // Replaces an existing row, so a test can put one value after another under the same key.
  // Binding the text spares it any SQL quoting.
  void set(const std::string& key, const std::string& value_json) {
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO app_setting VALUES (?1, ?2, 0)", -1,
                                 &stmt, nullptr),
              SQLITE_OK);
    // The lengths are in bytes, and SQLITE_TRANSIENT makes SQLite take its own copy of the text.
    sqlite3_bind_text(stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 2, value_json.data(), static_cast<int>(value_json.size()),
                      SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE) << value_json;
    sqlite3_finalize(stmt);
  }

  // A prepared statement that the test finalizes through the returned guard.
  struct Statement {
    sqlite3_stmt* stmt = nullptr;
    // Finalizing a null statement does nothing, so a guard whose prepare failed is harmless.
    ~Statement() { sqlite3_finalize(stmt); }
  };
  std::unique_ptr<Statement> prepare(const std::string& sql) {
    auto s = std::make_unique<Statement>();
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &s->stmt, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db_);
    return s;
  }

 private:
  sqlite3* db_ = nullptr;
};

TEST(ReadBoolSetting, OnlyAJsonBooleanCounts) {
  struct Case {
    const char* value_json;  // nullptr: no row
    bool default_value;
    bool expected;
  };
  // Where a value is refused, the expected result equals the default. "0" with default true gives
  // true: a number is not read as false, it is passed over. White space that JSON allows around a
  // value does not matter.
  const Case cases[] = {
      {"true", false, true},          {"false", true, false}, {" true\n", false, true},
      {"\t\r\nfalse  ", true, false}, {"1", false, false},    {"0", true, true},
      {"\"true\"", false, false},     {"null", true, true},   {"[true]", false, false},
      {"{\"v\":true}", false, false}, {nullptr, true, true},  {nullptr, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value_json ? c.value_json : "<no row>");
    // A new database for each case, so the cases without a row cannot see the row of an earlier
    // one.
    Connection db;
    if (c.value_json) db.set("translation.enabled", c.value_json);
    EXPECT_EQ(read_bool_setting(db.get(), "translation.enabled", c.default_value), c.expected);
  }
}

TEST(ReadBoolSetting, FailedQueryGivesTheDefault) {
  Connection db;
  // Without the table the query cannot even be prepared. The caller gets no error, just its own
  // default, tried here both ways.
  db.exec("DROP TABLE app_setting");
  EXPECT_TRUE(read_bool_setting(db.get(), "autotag.on_scan", true));
  EXPECT_FALSE(read_bool_setting(db.get(), "vision.auto_tag", false));
  // A value that is not text in a table without the type rules.
  db.exec("CREATE TABLE app_setting (key TEXT PRIMARY KEY, value_json, updated_ms)");
  // The column has no declared type, so the value stays a BLOB. It is not read as text, and the
  // default stands.
  db.exec("INSERT INTO app_setting VALUES ('dlsite.genres', x'74727565', 0)");
  EXPECT_FALSE(read_bool_setting(db.get(), "dlsite.genres", false));
}

TEST(ReadJsonSetting, DecodesOneValueOfTheCallersType) {
  Connection db;
  // The blanks around the value are dropped, and the escape is decoded to the two UTF-8 bytes
  // expected below.
  db.set("translation.external", R"( "https://translate.local/\u00e9" )");
  EXPECT_EQ(read_json_setting<std::string>(db.get(), "translation.external"),
            "https://translate.local/\xC3\xA9");
  db.set("translation.external", "42");
  // Valid JSON of another type gives no value: 42 is not turned into the string "42", though the
  // integer reader takes it.
  EXPECT_EQ(read_json_setting<std::string>(db.get(), "translation.external"), std::nullopt);
  EXPECT_EQ(read_json_setting<std::int64_t>(db.get(), "translation.external"), 42);
  db.set("translation.external", "null");
  EXPECT_EQ(read_json_setting<std::string>(db.get(), "translation.external"), std::nullopt);
  // This is the largest unsigned 64-bit number. It must be refused, as a plain cast to a signed
  // integer would make it -1.
  db.set("translation.external", "18446744073709551615");
  EXPECT_EQ(read_json_setting<std::int64_t>(db.get(), "translation.external"), std::nullopt);
  // A fraction is refused as an integer instead of being cut to 2.
  db.set("translation.external", "2.5");
  EXPECT_EQ(read_json_setting<std::int64_t>(db.get(), "translation.external"), std::nullopt);
  EXPECT_EQ(read_json_setting<double>(db.get(), "translation.external"), 2.5);
  db.set("translation.external", "false");
  // The result holds false, which is not the same as holding no value, as for the missing key
  // below.
  EXPECT_EQ(read_json_setting<bool>(db.get(), "translation.external"), false);
  EXPECT_EQ(read_json_setting<std::string>(db.get(), "missing"), std::nullopt);
}

// The edges of "one value of the caller's type": integer widths, numbers
// too large for a double, lists. (The table takes only valid JSON.)
TEST(ReadJsonSetting, TakesOnlyOneWholeValueOfTheType) {
  Connection db;
  const std::string key = "translation.targets";
  using Strings = std::vector<std::string>;
  db.set(key, R"( ["ja", "ko"] )");
  EXPECT_EQ(read_json_setting<Strings>(db.get(), key), (Strings{"ja", "ko"}));
  db.set(key, "[]");
  // An empty list is a value in its own right and must not look like a missing setting.
  EXPECT_EQ(read_json_setting<Strings>(db.get(), key), Strings{});
  // One element of the wrong type refuses the whole list. A bare string is not wrapped into a list
  // of one, and nested lists are not flattened.
  for (const char* bad : {R"(["ja", 1])", R"("ja")", R"([["ja"]])", R"({"ja":1})"}) {
    db.set(key, bad);
    EXPECT_EQ(read_json_setting<Strings>(db.get(), key), std::nullopt) << bad;
  }
  struct Number {
    const char* text;
    std::optional<std::int64_t> as_integer;
    std::optional<double> as_double;
  };
  // 9223372036854775808 is one more than INT64_MAX: no integer, but still a double. "1e2" has the
  // whole value 100 and is refused as an integer all the same, because of the way it is written.
  // "1e400" is beyond the range of a double and gives no value, not infinity.
  const Number numbers[] = {
      {"-9223372036854775808", INT64_MIN, -9223372036854775808.0},
      {"9223372036854775807", INT64_MAX, 9223372036854775807.0},
      {"9223372036854775808", std::nullopt, 9223372036854775808.0},
      {"-0", 0, -0.0},
      {"1e2", std::nullopt, 100.0},
      {"1e400", std::nullopt, std::nullopt},
      {"true", std::nullopt, std::nullopt},
  };
  for (const Number& n : numbers) {
    db.set(key, n.text);
    EXPECT_EQ(read_json_setting<std::int64_t>(db.get(), key), n.as_integer) << n.text;
    EXPECT_EQ(read_json_setting<double>(db.get(), key), n.as_double) << n.text;
  }
  // Half of a surrogate pair has no UTF-8 form. The table accepts the text, so the refusal has to
  // come from the decoder.
  db.set(key, R"("a\ud800")");
  EXPECT_EQ(read_json_setting<std::string>(db.get(), key), std::nullopt);
}

// ---------------------------------------------------------------------------
// Row steps.

TEST(RowSteps, CollectEveryRowInOrder) {
  Connection db;
  // The second blob is empty but not NULL. SQLite returns a null pointer for both, so the step
  // must tell them apart by class and give an empty Blob here.
  db.exec(
      "CREATE TABLE t (i INTEGER, j INTEGER, s TEXT, u TEXT, b BLOB);"
      "INSERT INTO t VALUES (1, 10, 'a', NULL, x'0102'), (2, 20, '名前', 'x', x'');");
  // Without ORDER BY, SQL promises no order, and the lists are compared element by element.
  const std::string order = " FROM t ORDER BY i";
  // The temporary guard lives to the end of the whole expression, so the statement is still open
  // while collect_rows steps through it.
  EXPECT_EQ(*collect_rows(db.prepare("SELECT s" + order)->stmt, next_text_row),
            (std::vector<std::string>{"a", "名前"}));
  EXPECT_EQ(
      *collect_rows(db.prepare("SELECT i, b, j" + order)->stmt, next_id_blob_id_row),
      (std::vector<std::tuple<std::int64_t, Blob, std::int64_t>>{{1, {1, 2}, 10}, {2, {}, 20}}));
  // No rows is a success with an empty list, not an error.
  EXPECT_TRUE(collect_rows(db.prepare("SELECT s FROM t WHERE 0")->stmt, next_text_row)->empty());
}

// A value of the wrong class anywhere, even in the last row, fails the whole
// query: the caller gets the error, never the rows read before it.
TEST(RowSteps, WrongClassIsAnErrorNeverAPartialList) {
  Connection db;
  // An ANY column in a STRICT table stores each value in the class it was given, so each row
  // stands for one class. Row 6 is TEXT by class, but its bytes are not valid UTF-8.
  db.exec(
      "CREATE TABLE t (n INTEGER, v ANY) STRICT;"
      "INSERT INTO t VALUES (1, 5), (2, 'text'), (3, x'00'), (4, 1.5), (5, NULL),"
      " (6, CAST(x'C328' AS TEXT));");
  struct Case {
    const char* what;
    int row;              // the row whose v is read
    const char* columns;  // v where the step reads the class under test
    std::function<Result<std::size_t, StorageError>(sqlite3_stmt*)> read;
    bool ok;
  };
  // The two steps produce lists of different types. Reducing each to its row count, or its error,
  // lets them share one function type in the table of cases.
  auto count = [](auto step) {
    return [step](sqlite3_stmt* stmt) -> Result<std::size_t, StorageError> {
      auto rows = collect_rows(stmt, step);
      if (!rows) return Err{rows.error()};
      return rows->size();
    };
  };
  const auto text = count(next_text_row);
  const auto id_blob_id = count(next_id_blob_id_row);
  // Puts v into one column and constants of the right class into the others, so v is the one value
  // that can fail. The step reads an integer, a blob and an integer, in that order.
  const char* integer = "v, x'', 0";
  const char* blob = "0, v, 0";
  const Case cases[] = {
      {"integer reads INTEGER", 1, integer, id_blob_id, true},
      {"integer refuses TEXT", 2, integer, id_blob_id, false},
      {"integer refuses BLOB", 3, integer, id_blob_id, false},
      {"integer refuses REAL", 4, integer, id_blob_id, false},
      {"integer refuses NULL", 5, integer, id_blob_id, false},
      {"text reads TEXT", 2, "v", text, true},
      {"text refuses INTEGER", 1, "v", text, false},
      {"text refuses BLOB", 3, "v", text, false},
      {"text refuses NULL", 5, "v", text, false},
      {"text refuses invalid UTF-8", 6, "v", text, false},
      {"blob reads BLOB", 3, blob, id_blob_id, true},
      {"blob refuses TEXT", 2, blob, id_blob_id, false},
      {"blob refuses NULL", 5, blob, id_blob_id, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Good rows first, the row under test last.
    auto stmt = db.prepare(std::string("SELECT ") + c.columns +
                           " FROM (SELECT 0 AS k, v FROM t WHERE n = " + std::to_string(c.row) +
                           " UNION ALL SELECT -1, v FROM t WHERE n = " + std::to_string(c.row) +
                           ") ORDER BY k");
    auto result = c.read(stmt->stmt);
    EXPECT_EQ(result.ok(), c.ok);
    if (!result.ok()) {
      const Sqlite* sqlite = result.error().get_if<Sqlite>();
      ASSERT_NE(sqlite, nullptr);
      // ColumnType marks a value of the wrong class, Call a failure reported for an SQLite call;
      // the tests below expect the second kind.
      EXPECT_EQ(sqlite->error.kind, SqliteError::Kind::ColumnType);
      // Compares pointers, which works because the cases store the very pointer "blob". The
      // message counts columns from zero: v is column 1 between the two integers and column 0
      // elsewhere.
      const std::string column = c.columns == blob ? "column 1 (v)" : "column 0 (v)";
      EXPECT_NE(to_string(result.error()).find(column), std::string::npos)
          << to_string(result.error());
    }
  }
}

TEST(RowSteps, MissingColumns) {
  Connection db;
  RowErrorSlot error;
  // A step that asks for more columns than the statement has.
  auto narrow = db.prepare("SELECT 1");
  // Called without collect_rows in order to see the slot: the step returns nothing usable and
  // leaves the reason there. SQLite leaves reading a column past the last one undefined, so the
  // step has to refuse by itself.
  EXPECT_FALSE(next_id_blob_id_row(narrow->stmt, error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind, SqliteError::Kind::Call);
  EXPECT_EQ(error->code, SQLITE_RANGE);
}

TEST(RowSteps, FailedStepReachesTheCaller) {
  Connection db;
  // abs() of the smallest integer overflows while the second row is made.
  auto stmt =
      db.prepare("SELECT abs(v), x'', 0 FROM (SELECT 1 AS v UNION ALL SELECT -9223372036854775807 - 1)");
  // The first row reads well as 1, then the second step returns an error in place of a row. A loop
  // that took anything but a row for the end would hand back a list of one.
  auto rows = collect_rows(stmt->stmt, next_id_blob_id_row);
  ASSERT_FALSE(rows.ok());
  const Sqlite* sqlite = rows.error().get_if<Sqlite>();
  ASSERT_NE(sqlite, nullptr);
  EXPECT_EQ(sqlite->error.kind, SqliteError::Kind::Call);
  EXPECT_NE(to_string(rows.error()).find("integer overflow"), std::string::npos)
      << to_string(rows.error());
}

// ---------------------------------------------------------------------------
// Names, errors.

TEST(SplitNameSeparators, PiecesBetweenSeparatorsAndWhiteSpace) {
  struct Case {
    std::string name;
    std::vector<std::string> pieces;
  };
  // Neighbouring separators give no empty pieces, so a name made of nothing else gives none at
  // all. A full stop does not separate, and full-width letters are kept as they are. A byte that
  // is not valid UTF-8 stays in its piece; the literals are broken after it because the "b" would
  // otherwise be read as part of the hex escape.
  const Case cases[] = {
      {"【CV】 name_01 (bonus)", {"CV", "name", "01", "bonus"}},
      {"plain", {"plain"}},
      {"", {}},
      {" _-+&/()[]【】（）・, \t\u3000", {}},
      {"a+b&c/d[e],f", {"a", "b", "c", "d", "e", "f"}},
      {"（本編）・おまけ", {"本編", "おまけ"}},
      {"ＷＡＶ\u00A0mp3\u2003320kbps", {"ＷＡＶ", "mp3", "320kbps"}},
      {"x\u0085y\u2028z\u205Fw\u1680v", {"x", "y", "z", "w", "v"}},
      {"--a--", {"a"}},
      {"Track.01", {"Track.01"}},
      {"a\xFF"
       "b c",
       {"a\xFF"
        "b",
        "c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> pieces;
    for (std::string_view piece : split_name_separators(c.name)) pieces.emplace_back(piece);
    EXPECT_EQ(pieces, c.pieces);
  }
  // The pieces are views into the name itself.
  std::string name = "ab cd";
  auto it = split_name_separators(name).begin();
  // The second piece starts at offset 3, after "ab" and the space. As a piece points into the
  // name, the name must outlive it.
  EXPECT_EQ((*++it).data(), name.data() + 3);
}

// The ingest and a rename store the same form: SQLite's own lower().
TEST(FileRevisionOverflow, IsAnInvalidConfiguration) {
  // The overflow has no error type of its own; it is told from other configuration errors by its
  // text.
  StorageError e = file_revision_overflow_error();
  EXPECT_TRUE(e.is<InvalidConfiguration>());
  EXPECT_EQ(to_string(e), "invalid storage configuration: file revision overflow");
}

}  // namespace
}  // namespace corvale::storage
