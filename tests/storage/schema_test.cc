// The catalogue schema scripts, applied in order to an in-memory database the
// way the migration runner applies them: the connection prelude of script 1,
// then each script's body as one batch.
#include "storage/schema/scripts.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace corvale::storage {
namespace {

// The marker that splits a script into what runs outside the transaction and what runs inside it.
// Db cuts script 1 at this text, and the script tests require it once per script, at the start of
// a line. The scripts must therefore spell it exactly so; with another spelling find() returns
// npos and there is no place to cut.
constexpr std::string_view kBegin = "BEGIN IMMEDIATE;";

// Owns one connection to a private in-memory database, so two Db objects in one test share
// nothing, which the upgrade test uses to compare an old catalogue with a fresh one. The version
// is not kept in a member: migrate_to reads it from the database each time. Copying is deleted
// because two owners would close the same handle twice.
class Db {
 public:
  // A constructor cannot use the ASSERT macros, since they return from the function with a value
  // expression, so failures here are recorded with EXPECT and the object is still built. After
  // construction the connection settings are in force but no table exists and user_version is 0.
  Db() {
    EXPECT_EQ(
        sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
        SQLITE_OK);
    std::string_view first = schema_script(1);
    size_t body = first.find(kBegin);
    EXPECT_NE(body, std::string_view::npos);
    exec(std::string(first.substr(0, body)));
  }
  // sqlite3_close refuses with SQLITE_BUSY while a prepared statement is still open, so helpers
  // that prepare one must finalize it before they return, as rows() does. A null handle is
  // accepted and does nothing.
  ~Db() { sqlite3_close(db_); }
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  sqlite3* get() const { return db_; }

  // Applies the scripts that follow the current version, up to `version`.
  void migrate_to(int version) {
    // The start is read once, from the database. A fresh one has user_version 0 and begins with
    // script 1; after migrate_to(2), a call with 5 runs scripts 3, 4 and 5. A version at or below
    // the current one runs nothing. This lets a test stop at an old version, write rows, and go
    // on.
    for (int v = static_cast<int>(int_of("PRAGMA user_version")) + 1; v <= version; ++v) {
      std::string_view script = schema_script(v);
      // The constructor has already run the part before BEGIN, so script 1 is applied from there.
      // Later scripts go in whole, which works because the script tests allow nothing but comments
      // and blank lines before their BEGIN.
      if (v == 1) script = script.substr(script.find(kBegin));
      exec(std::string(script));
      // Each script must have stored its own number by now. This check also ends the loop after a
      // broken script: an ASSERT that fails inside exec() returns from exec() alone, and without
      // this line the following scripts would run on a half-built schema.
      ASSERT_EQ(int_of("PRAGMA user_version"), v);
    }
  }

  // For statements that must succeed. The text may hold several statements; sqlite3_exec runs them
  // in order and stops at the first error, and outside an explicit transaction those before it
  // stay committed. A failure marks the test as failed but returns to the caller, which carries on
  // with its next line.
  void exec(const std::string& sql) {
    char* message = nullptr;
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
    // The failing SQL is printed with the message, because many callers pass a long batch or one
    // built from parts, and the message of SQLite alone does not tell which call it came from.
    ASSERT_EQ(rc, SQLITE_OK) << (message ? message : "") << "\n in: " << sql;
  }

  // The error message of a failing statement, or nullopt when it succeeds.
  std::optional<std::string> try_exec(const std::string& sql) {
    // Used both for statements that should be refused and for those whose success is itself the
    // thing tested. Comparing with std::nullopt checks success, a plain truth test checks refusal,
    // and comparing with a string checks the wording. The last works for triggers because RAISE
    // hands its text through as the whole message.
    char* message = nullptr;
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
    if (rc == SQLITE_OK) return std::nullopt;
    // The message may be null even though the call failed, so the general text for the result code
    // stands in. The copy has to be made before the next line, since the buffer belongs to
    // SQLite's allocator and is gone after sqlite3_free.
    std::string text = message ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    return text;
  }

  // Runs one query and returns its cells as text, so an integer 10 comes back as "10" and expected
  // values are written as strings. SQL NULL becomes the word NULL, which a text cell holding that
  // word would equal. sqlite3_prepare_v2 compiles just the first statement of the text, so a batch
  // belongs in exec().
  std::vector<std::vector<std::string>> rows(const std::string& sql) {
    std::vector<std::vector<std::string>> out;
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db_) << "\n in: " << sql;
    // The statement stays null when the SQL does not compile. The failure is already recorded
    // above, and stepping a null statement would add nothing, so the caller gets an empty result.
    if (!stmt) return out;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        // The pointer is valid only until the next step or the finalize, so push_back copies the
        // text into a string at once. It is null for SQL NULL, and building a std::string from a
        // null pointer is undefined, hence the test.
        const unsigned char* text = sqlite3_column_text(stmt, i);
        row.push_back(text ? reinterpret_cast<const char*>(text) : "NULL");
      }
      out.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    return out;
  }

  // Gives the first cell of the first row. The text for an empty result differs from "NULL", so a
  // test that expects a cleared column, such as a work_id set to NULL, does not pass when the
  // whole row has been deleted instead.
  std::string text_of(const std::string& sql) {
    auto r = rows(sql);
    return r.empty() || r[0].empty() ? "<no row>" : r[0][0];
  }
  // The cell must be a number. For an empty result or SQL NULL the text is "<no row>" or "NULL",
  // and std::stoll throws std::invalid_argument, which ends the test. Counts and EXISTS queries
  // return one row each time, so they cannot run into this.
  int64_t int_of(const std::string& sql) { return std::stoll(text_of(sql)); }

  // Keeps the first cell of each row, in query order. The results are compared as whole vectors,
  // so a query needs an ORDER BY wherever more than one row is expected.
  std::vector<std::string> column(const std::string& sql) {
    std::vector<std::string> out;
    for (auto& row : rows(sql)) out.push_back(row.at(0));
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
};

// ---------------------------------------------------------------------------
// The script texts themselves.

struct CreateLine {
  std::string kind;  // as written: TABLE, INDEX, VIEW, TRIGGER
  std::string name;
};

// The objects named on "CREATE ..." lines, read the way the schema check reads
// them: first word CREATE, optional UNIQUE/VIRTUAL, kind, name without "(".
std::vector<CreateLine> create_lines(std::string_view script) {
  // Works line by line and does not parse SQL: the keyword and the name must stand on the same
  // line, in upper case for CREATE. The stream operator skips indentation, and a comment line has
  // "--" as its first word and falls out. For "CREATE UNIQUE INDEX a ON b(" the result is INDEX
  // and a.
  std::vector<CreateLine> out;
  std::istringstream in{std::string(script)};
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string first, kind, name;
    words >> first;
    if (first != "CREATE") continue;
    words >> kind;
    // Steps over the one optional word so that kind matches what sqlite_schema stores as the type.
    // A unique index is listed there as an index, and a virtual table such as search_fts as a
    // table. Any other word in this place, TEMP for example, is returned as the kind and is
    // refused by the test that uses it.
    if (kind == "UNIQUE" || kind == "VIRTUAL") words >> kind;
    words >> name;
    while (!name.empty() && name.back() == '(') name.pop_back();
    out.push_back({kind, name});
  }
  return out;
}

// Fixes the shape that migrate_to depends on: a head without statements (but for script 1), one
// BEGIN, and an end that stores the version and commits. A script that departs from it could still
// run, yet leave a schema and a version that do not belong together.
TEST(SchemaScripts, EachScriptIsOneTransactionSettingItsOwnVersion) {
  // Versions run from 1 to kSchemaVersion, and the numbers just outside give an empty text.
  // Testing both neighbours catches an index that is off by one at either end.
  EXPECT_TRUE(schema_script(0).empty());
  EXPECT_TRUE(schema_script(kSchemaVersion + 1).empty());
  for (int v = 1; v <= kSchemaVersion; ++v) {
    SCOPED_TRACE("script " + std::to_string(v));
    std::string_view s = schema_script(v);
    ASSERT_FALSE(s.empty());
    size_t begin = s.find(kBegin);
    ASSERT_NE(begin, std::string_view::npos);
    // The marker must open a line. Found in the middle of one, it could be part of a comment, and
    // the cut made by Db would then hand SQLite the rest of that comment line as SQL.
    EXPECT_TRUE(begin == 0 || s[begin - 1] == '\n');
    // The search goes on one character past the first match, so it finds any second occurrence. A
    // second BEGIN inside the transaction would be an error when the script runs, because SQLite
    // does not nest transactions that way.
    EXPECT_EQ(s.find(kBegin, begin + 1), std::string_view::npos);
    std::string tail = "PRAGMA user_version = " + std::to_string(v) + ";\nCOMMIT;\n";
    // Has to come before the substr below: with a script shorter than the tail the unsigned
    // subtraction would wrap to a huge position, and substr would throw instead of reporting a
    // failed check.
    ASSERT_GE(s.size(), tail.size());
    EXPECT_EQ(s.substr(s.size() - tail.size()), tail);
    // Before the transaction: comments only, except the prelude of script 1.
    std::istringstream head{std::string(s.substr(0, begin))};
    std::string line;
    std::vector<std::string> statements;
    while (std::getline(head, line)) {
      // rfind with position 0 looks at the start of the line and nowhere else, so it acts as a
      // prefix test. An indented comment would therefore be taken for a statement and fail the
      // check.
      if (line.empty() || line.rfind("--", 0) == 0) continue;
      statements.push_back(line);
    }
    if (v == 1) {
      EXPECT_EQ(statements, (std::vector<std::string>{
                                "PRAGMA foreign_keys = ON;", "PRAGMA journal_mode = WAL;",
                                "PRAGMA synchronous = FULL;", "PRAGMA busy_timeout = 3000;",
                                "PRAGMA cache_size = -8192;", "PRAGMA temp_store = FILE;"}));
    } else {
      EXPECT_TRUE(statements.empty());
    }
    // With IF NOT EXISTS a script would pass over an object of the same name but another shape,
    // and the version would then claim a schema that is not there. Temporary objects belong to one
    // connection and vanish when it closes, so they have no place in a stored catalogue.
    EXPECT_EQ(s.find("IF NOT EXISTS"), std::string_view::npos);
    EXPECT_EQ(s.find("TEMP "), std::string_view::npos);
    // Path blobs use '/' as separator; no script may build paths with '\'.
    EXPECT_EQ(s.find('\\'), std::string_view::npos);
    EXPECT_EQ(s.find("5C00"), std::string_view::npos);
    EXPECT_EQ(s.find('\r'), std::string_view::npos);
  }
}

// Compares the text compiled into the program with the files in the source tree, so a changed
// script that was not embedded again is noticed. The source directory must be readable where the
// test runs, since its path is fixed at build time through CORVALE_SOURCE_DIR.
TEST(SchemaScripts, EmbeddedTextsAreTheFilesByteForByte) {
  for (int v = 1; v <= kSchemaVersion; ++v) {
    char name[16];
    // Pads the version to three digits, so script 7 is looked up as 007.sql. The buffer holds that
    // name and its terminator with room to spare.
    std::snprintf(name, sizeof name, "%03d.sql", v);
    // Binary mode matters for a comparison byte for byte: in text mode Windows turns a carriage
    // return and newline pair into a newline, and a file with the wrong line ends would look
    // equal.
    std::ifstream file(std::string(CORVALE_SOURCE_DIR) + "/src/storage/schema/" + name,
                       std::ios::binary);
    ASSERT_TRUE(file) << name;
    // The extra parentheses around the first argument are needed. Without them the compiler reads
    // the line as the declaration of a function named text.
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(schema_script(v), text) << name;
  }
}

// Joins the two views of the schema: the names that create_lines reads from the scripts, and what
// SQLite holds after running all of them. An object that a later script drops for good would fail
// here, while one that is dropped and created again under the same name passes.
TEST(SchemaScripts, EveryCreatedObjectExistsAtTheLastVersion) {
  Db db;
  db.migrate_to(kSchemaVersion);
  size_t count = 0;
  for (int v = 1; v <= kSchemaVersion; ++v) {
    for (const CreateLine& c : create_lines(schema_script(v))) {
      // Counts CREATE lines, not distinct objects, so anything created again by a later script is
      // counted each time. The sum expected at the end is 111. Any new script with a CREATE line
      // changes it, and the sum has to be updated with it.
      ++count;
      std::string type = c.kind;
      std::transform(type.begin(), type.end(), type.begin(), ::tolower);
      // Stops at a word that is not one of the four kinds, because the query below would otherwise
      // report a missing object and hide the real cause, a CREATE line of a form that create_lines
      // does not know.
      ASSERT_TRUE(type == "table" || type == "index" || type == "view" || type == "trigger")
          << "script " << v << ": " << c.kind;
      EXPECT_EQ(db.int_of("SELECT EXISTS(SELECT 1 FROM sqlite_schema WHERE type='" + type +
                          "' AND name='" + c.name + "')"),
                1)
          << "missing " << c.kind << " " << c.name << " (script " << v << ")";
    }
  }
  // 47 tables, search_fts, 2 views created 3 times, 12 triggers, 44 indexes
  // of which 2 are created twice (the rebuilds of scripts 6 and 14), plus the
  // re-created tables of those rebuilds.
  EXPECT_EQ(count, 47u + 1 + 3 + 12 + 44 + 2 + 2);
}

// ---------------------------------------------------------------------------
// The catalogue at the last version.

const std::vector<std::string> kTables = {"analysis_run",
                                          "analysis_span",
                                          "app_setting",
                                          "audio_chunk_receipt",
                                          "contributor",
                                          "derived_asset",
                                          "dlsite_queue",
                                          "dlsite_work",
                                          "embedding",
                                          "excluded_root",
                                          "file_entry",
                                          "fingerprint",
                                          "folder_work",
                                          "generated_asset",
                                          "glossary_term",
                                          "job",
                                          "library_root",
                                          "manual_tag",
                                          "marker",
                                          "marker_tag",
                                          "media_credit",
                                          "media_item",
                                          "organization",
                                          "organize_batch",
                                          "organize_op",
                                          "person_name_key",
                                          "play_history",
                                          "processor",
                                          "product_candidate",
                                          "scan_exclude_pattern",
                                          "search_document",
                                          "shelf",
                                          "shelf_work",
                                          "smart_collection",
                                          "subtitle_edit",
                                          "subtitle_project",
                                          "tag",
                                          "tag_alias",
                                          "tag_edge",
                                          "tag_evidence",
                                          "transcript_translation",
                                          "vector_outbox",
                                          "work",
                                          "work_credit",
                                          "work_evidence",
                                          "work_organized",
                                          "work_product_code"};

// Compared element by element with a query that orders by name, so a new entry must go to its
// place in byte order. The underscore sorts before the lower-case letters, and a name that is the
// beginning of another comes first: media_work stands before media_work_kind.
const std::vector<std::string> kIndexes = {"analysis_active",
                                           "audio_chunk_receipt_acoustic_run",
                                           "audio_chunk_receipt_asr_run",
                                           "contributor_dlsite_id",
                                           "dlsite_work_work",
                                           "file_listed",
                                           "file_media",
                                           "file_primary",
                                           "file_scan",
                                           "fingerprint_match",
                                           "generated_asset_file",
                                           "job_claim",
                                           "job_file_stage",
                                           "job_ready",
                                           "job_stage_digest",
                                           "manual_tag_filter",
                                           "marker_media",
                                           "media_credit_person",
                                           "media_favorites",
                                           "media_gallery",
                                           "media_gallery_filter",
                                           "media_organization",
                                           "media_play_count",
                                           "media_subtitle_request",
                                           "media_title",
                                           "media_work",
                                           "media_work_kind",
                                           "organization_name_key",
                                           "organize_op_work",
                                           "play_history_media",
                                           "product_candidate_code",
                                           "product_candidate_run",
                                           "search_document_run",
                                           "shelf_parent",
                                           "shelf_work_shelf",
                                           "subtitle_edit_span",
                                           "tag_alias_by_alias",
                                           "tag_by_key",
                                           "tag_evidence_filter",
                                           "transcript_translation_revision",
                                           "vector_pending",
                                           "work_credit_person",
                                           "work_evidence_field",
                                           "work_product_work"};

// Kept in the same byte order as the lists above, for the same reason. The trigger tests further
// down cover the behaviour of most of these; here just their presence is fixed.
const std::vector<std::string> kTriggers = {"embedding_delete",
                                            "embedding_immutable",
                                            "embedding_insert",
                                            "file_revision_changed",
                                            "person_name_key_delete",
                                            "person_name_key_insert",
                                            "person_name_key_update",
                                            "search_delete",
                                            "search_insert",
                                            "search_update",
                                            "tag_edge_cycle",
                                            "tag_edge_immutable"};

// Compares complete lists in both directions, so an object too many fails as surely as one too
// few. The test above starts from the scripts and would accept an object that they create in a way
// it cannot read; this one starts from the finished database.
TEST(Schema, NewCatalogueHoldsExactlyTheObjectsOfTheLastVersion) {
  Db db;
  db.migrate_to(kSchemaVersion);
  // Written as a number on purpose of the comparison: with kSchemaVersion on both sides, a new
  // script would pass here without notice. As it stands, adding one fails until this number and,
  // where needed, the lists have been brought up to date.
  EXPECT_EQ(db.int_of("PRAGMA user_version"), 23);
  EXPECT_EQ(db.column("SELECT name FROM pragma_table_list WHERE schema = 'main' AND strict = 1 "
                      "ORDER BY name"),
            kTables);
  EXPECT_EQ(kTables.size(), 47u);
  // Named indexes: SQLite's automatic ones have no SQL text.
  EXPECT_EQ(db.column("SELECT name FROM sqlite_schema WHERE type = 'index' AND sql IS NOT NULL "
                      "ORDER BY name"),
            kIndexes);
  EXPECT_EQ(kIndexes.size(), 44u);
  EXPECT_EQ(db.column("SELECT name FROM sqlite_schema WHERE type = 'trigger' ORDER BY name"),
            kTriggers);
  EXPECT_EQ(db.column("SELECT name FROM sqlite_schema WHERE type = 'view' ORDER BY name"),
            (std::vector<std::string>{"effective_media_tag", "work_ai_status"}));
  // The only table that is not STRICT, apart from SQLite's own and the
  // full-text index's shadow tables, is the full-text table.
  EXPECT_EQ(db.column("SELECT name FROM pragma_table_list WHERE schema = 'main' AND strict = 0 AND "
                      "type <> 'view' "
                      "AND name NOT LIKE 'sqlite_%' AND name NOT LIKE 'search_fts_%'"),
            (std::vector<std::string>{"search_fts"}));
  // The trigram tokenizer is what makes the full-text table find parts of words and text written
  // without spaces. The tests that search for fragments of three characters would find nothing
  // with the default tokenizer.
  EXPECT_NE(db.text_of("SELECT sql FROM sqlite_schema WHERE name = 'search_fts'").find("trigram"),
            std::string::npos);
  // No leftovers of the rebuilds.
  EXPECT_EQ(db.int_of("SELECT count(*) FROM sqlite_schema WHERE name LIKE '%\\_v1_' ESCAPE '\\'"),
            0);
  // Dropping a table drops its indexes as well, so a rebuild has to create them again. This counts
  // the named index of the rebuilt table: 0 would mean the rebuild lost it, 2 that another was
  // added beside it.
  EXPECT_EQ(db.int_of("SELECT count(*) FROM sqlite_schema WHERE tbl_name = 'work_product_code' "
                      "AND type = 'index' AND sql IS NOT NULL"),
            1);
  // integrity_check gives the single row "ok" when it finds nothing wrong, but it does not look at
  // foreign keys. foreign_key_check covers those and returns one row for each violation, so an
  // empty result is the good one.
  EXPECT_EQ(db.text_of("PRAGMA integrity_check"), "ok");
  EXPECT_TRUE(db.rows("PRAGMA foreign_key_check").empty());
  // Checks that the setting made by the prelude is still on after all scripts, since a rebuild
  // script that switched it off would silently disable the cascades for the rest of the
  // connection.
  EXPECT_EQ(db.int_of("PRAGMA foreign_keys"), 1);
}

// Script 1 creates the base schema, object by object, in its fixed order.
TEST(Schema, VersionOneCreatesTheBaseObjectsInOrder) {
  Db db;
  db.migrate_to(1);
  const std::vector<std::vector<std::string>> expected = {{"table", "library_root"},
                                                          {"table", "organization"},
                                                          {"table", "contributor"},
                                                          {"table", "work"},
                                                          {"table", "work_credit"},
                                                          {"index", "work_credit_person"},
                                                          {"table", "media_item"},
                                                          {"index", "media_gallery"},
                                                          {"index", "media_work"},
                                                          {"index", "media_title"},
                                                          {"table", "file_entry"},
                                                          {"index", "file_primary"},
                                                          {"index", "file_media"},
                                                          {"index", "file_scan"},
                                                          {"table", "media_credit"},
                                                          {"index", "media_credit_person"},
                                                          {"table", "tag"},
                                                          {"table", "tag_alias"},
                                                          {"table", "tag_edge"},
                                                          {"trigger", "tag_edge_cycle"},
                                                          {"trigger", "tag_edge_immutable"},
                                                          {"table", "manual_tag"},
                                                          {"index", "manual_tag_filter"},
                                                          {"table", "processor"},
                                                          {"table", "analysis_run"},
                                                          {"index", "analysis_active"},
                                                          {"table", "tag_evidence"},
                                                          {"index", "tag_evidence_filter"},
                                                          {"view", "effective_media_tag"},
                                                          {"table", "marker"},
                                                          {"table", "marker_tag"},
                                                          {"index", "marker_media"},
                                                          {"table", "fingerprint"},
                                                          {"index", "fingerprint_match"},
                                                          {"table", "derived_asset"},
                                                          {"table", "analysis_span"},
                                                          {"table", "product_candidate"},
                                                          {"table", "job"},
                                                          {"index", "job_ready"},
                                                          {"table", "embedding"},
                                                          {"table", "vector_outbox"},
                                                          {"index", "vector_pending"},
                                                          {"trigger", "embedding_insert"},
                                                          {"trigger", "embedding_delete"},
                                                          {"trigger", "embedding_immutable"},
                                                          {"table", "search_document"},
                                                          {"table", "search_fts"},
                                                          {"trigger", "search_insert"},
                                                          {"trigger", "search_delete"},
                                                          {"trigger", "search_update"},
                                                          {"trigger", "file_revision_changed"},
                                                          {"table", "smart_collection"}};
  // sqlite_schema receives a row for each object as it is created, so on a database that has just
  // been built the rowid order is the order of creation. The tables kept by SQLite itself and the
  // shadow tables of the full-text index are left out, because no script names them.
  EXPECT_EQ(db.rows("SELECT type, name FROM sqlite_schema WHERE name NOT LIKE 'sqlite_%'"
                    " AND name NOT LIKE 'search_fts_%' ORDER BY rowid"),
            expected);
  // The list above has 27 tables. search_fts is the one that is not STRICT, which leaves 26.
  EXPECT_EQ(db.int_of("SELECT count(*) FROM pragma_table_list WHERE schema = 'main'"
                      " AND strict = 1"),
            26);
}

// Order matters wherever SQL leaves out the column names. This file does so itself: an INSERT into
// work_product_code gives code, work and confirmation by position, and the upgrade test reads
// work_evidence with SELECT *. ALTER TABLE adds a column at the end, so a rebuild that lists them
// otherwise would give upgraded catalogues a new order. Six tables are covered.
TEST(Schema, ColumnsStandInTheirDocumentedOrder) {
  Db db;
  db.migrate_to(kSchemaVersion);
  const std::map<std::string, std::vector<std::string>> expected = {
      {"library_root",
       {"id", "native_path", "path_key", "display_name", "volume_key", "access_state",
        "last_scan_epoch", "parent_root_id"}},
      {"contributor", {"id", "name", "kind", "aliases_json", "dlsite_id"}},
      {"media_item",
       {"id",
        "work_id",
        "kind",
        "title",
        "normalized_title",
        "role",
        "track_number",
        "disc_number",
        "page_number",
        "favorite",
        "created_ms",
        "updated_ms",
        "revision",
        "rating",
        "play_count",
        "play_duration_ms",
        "last_played_ms",
        "resume_ms",
        "release_date",
        "details",
        "url",
        "organization_id",
        "organized",
        "subtitle_wanted",
        "subtitle_wanted_ms",
        "subtitle_offset_ms"}},
      {"product_candidate",
       {"id", "media_id", "run_id", "raw_text", "normalized_code", "source", "confidence_bp",
        "status", "evidence_key", "detail_json"}},
      {"work_evidence",
       {"id", "work_id", "field", "value", "value_key", "source", "confidence_bp", "status",
        "detail", "updated_ms"}},
      {"work_product_code", {"code", "work_id", "confirmed_by"}},
  };
  for (const auto& [table, columns] : expected) {
    // A table that does not exist gives no rows rather than an error, so it shows up as a
    // difference against the expected list, with its name printed.
    EXPECT_EQ(db.column("SELECT name FROM pragma_table_info('" + table + "') ORDER BY cid"),
              columns)
        << table;
  }
}

// Rows written at older versions survive every later script, the rebuilds of
// scripts 6 and 14 included, and the result has the schema of a new catalogue.
TEST(Schema, UpgradeKeepsRowsAndEndsLikeANewCatalogue) {
  // Walks one catalogue through the versions in steps and writes rows at each stop, because a
  // script that is right on empty tables can still lose or change rows when it copies them. The
  // later steps depend on the rows of the earlier ones.
  Db old;
  old.migrate_to(1);
  // One work for each starting case: confirmed by the user, local, verified by the provider, and
  // without a code. The fourth must yield no product code in script 2, and it later serves as the
  // owner of codes added by hand.
  old.exec(
      "INSERT INTO work (id, title, rj_code, catalog_state) VALUES"
      " (1, 'confirmed', 'RJ01000001', 'user_confirmed'),"
      " (2, 'local', 'RJ01000002', 'local'),"
      " (3, 'verified', 'RJ01000003', 'provider_verified'),"
      " (4, 'no code', NULL, 'local');"
      "INSERT INTO media_item (id, work_id, kind, title, normalized_title, created_ms, updated_ms)"
      " VALUES (7, 1, 'audio', 't', 't', 1, 1);");
  old.migrate_to(2);
  // Script 2 copies each rj_code to a row of its own. The state user_confirmed becomes "user"; the
  // other two states both become "legacy". Work 4 has no code, so three rows come out of four
  // works.
  EXPECT_EQ(old.rows("SELECT code, work_id, confirmed_by FROM work_product_code ORDER BY rowid"),
            (std::vector<std::vector<std::string>>{{"RJ01000001", "1", "user"},
                                                   {"RJ01000002", "2", "legacy"},
                                                   {"RJ01000003", "3", "legacy"}}));
  old.exec("INSERT INTO work_product_code VALUES ('VJ01000009', 4, 'path_and_ocr')");
  old.migrate_to(5);
  // Up to version 5 the prefix BJ is refused; the identical statement must succeed after script 6.
  // SQLite cannot change a CHECK in place, so widening it means building the table anew and
  // copying the rows, which the query below then verifies.
  EXPECT_TRUE(old.try_exec("INSERT INTO work_product_code VALUES ('BJ01000010', 4, 'path')"));
  // The media row was written at version 1, before these columns existed. It must now show the
  // defaults of the added columns, not NULL.
  EXPECT_EQ(old.rows("SELECT play_count, play_duration_ms, details, organized FROM media_item"),
            (std::vector<std::vector<std::string>>{{"0", "0", "", "0"}}));
  old.migrate_to(6);
  EXPECT_EQ(old.try_exec("INSERT INTO work_product_code VALUES ('BJ01000010', 4, 'path')"),
            std::nullopt);
  // Ordered by rowid, so this checks more than presence: the copy must keep the old rows in their
  // order, and the row inserted after the rebuild must come last.
  EXPECT_EQ(old.column("SELECT code FROM work_product_code ORDER BY rowid"),
            (std::vector<std::string>{"RJ01000001", "RJ01000002", "RJ01000003", "VJ01000009",
                                      "BJ01000010"}));
  old.migrate_to(13);
  // Here NULL and 0 both occur as defaults: no time has been recorded for a request that was not
  // made, while the offset starts at zero.
  EXPECT_EQ(old.rows("SELECT subtitle_wanted, subtitle_wanted_ms, subtitle_offset_ms "
                     "FROM media_item"),
            (std::vector<std::vector<std::string>>{{"0", "NULL", "0"}}));
  // The ids 5 and 9 leave a gap on purpose of the test. A copy that lets SQLite number the rows
  // anew would give 1 and 2, and the comparison after the last script would show it. The two rows
  // also fill the columns status and detail differently, so that a swapped or dropped column
  // cannot go unseen.
  old.exec(
      "INSERT INTO work_evidence (id, work_id, field, value, value_key, source, confidence_bp,"
      " status, detail, updated_ms) VALUES"
      " (5, 1, 'voice_actor', 'A', 'a', 'folder', 9000, 'accepted', 'from the folder', 10),"
      " (9, 2, 'circle', 'B', 'b', 'ocr', 100, 'rejected', '', 11);");
  // Refused at version 13 and accepted at the last version with the same values, so the difference
  // lies in the schema and not in the row.
  EXPECT_TRUE(old.try_exec(
      "INSERT INTO work_evidence (work_id, field, value, value_key, source, confidence_bp,"
      " updated_ms) VALUES (3, 'genre', 'g', 'g', 'dlsite', 1, 1)"));
  old.migrate_to(kSchemaVersion);
  EXPECT_EQ(old.rows("SELECT * FROM work_evidence ORDER BY id"),
            (std::vector<std::vector<std::string>>{
                {"5", "1", "voice_actor", "A", "a", "folder", "9000", "accepted", "from the folder",
                 "10"},
                {"9", "2", "circle", "B", "b", "ocr", "100", "rejected", "", "11"}}));
  EXPECT_EQ(
      old.try_exec("INSERT INTO work_evidence (work_id, field, value, value_key, source,"
                   " confidence_bp, updated_ms) VALUES (3, 'genre', 'g', 'g', 'dlsite', 1, 1)"),
      std::nullopt);
  // A second row for the same work, field and key, whatever its source.
  EXPECT_TRUE(
      old.try_exec("INSERT INTO work_evidence (work_id, field, value, value_key, source,"
                   " confidence_bp, updated_ms) VALUES (1, 'voice_actor', 'A2', 'a',"
                   " 'user', 1, 1)"));

  // Both catalogues have run the same scripts, one in a single pass and one with stops and rows in
  // between. SQLite stores the text of each CREATE statement, so comparing the sql column catches
  // a difference in a constraint or default as well as in a name. Sorting by type and name keeps
  // the order of creation out of the comparison.
  Db fresh;
  fresh.migrate_to(kSchemaVersion);
  const std::string schema_sql =
      "SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY type, name";
  EXPECT_EQ(old.rows(schema_sql), fresh.rows(schema_sql));
  EXPECT_EQ(old.text_of("PRAGMA integrity_check"), "ok");
  EXPECT_TRUE(old.rows("PRAGMA foreign_key_check").empty());
}

TEST(Schema, VersionTenStatusViewUntilScriptEleven) {
  Db db;
  // Stops just before the script that replaces the view, sets up one track that wants subtitles,
  // and then compares the answers of the old and the new view on the same rows.
  db.migrate_to(10);
  db.exec(
      "INSERT INTO library_root (id, native_path, path_key, display_name) VALUES (1, x'', x'', "
      "'r');"
      "INSERT INTO work (id, title) VALUES (1, 'w');"
      "INSERT INTO media_item (id, work_id, kind, title, normalized_title, role, created_ms,"
      " updated_ms, subtitle_wanted) VALUES (1, 1, 'audio', 't', 't', 'track', 1, 1, 1);"
      "INSERT INTO file_entry (id, media_id, root_id, relative_path, path_key, display_name,"
      " byte_size, mtime_ns) VALUES (1, 1, 1, x'6100', x'6100', 'a', 1, 1);");
  // The track wants subtitles and has no finished transcription yet. One done audio job for the
  // current file revision is all that version 10 asks for, as the next check shows.
  EXPECT_EQ(db.text_of("SELECT ai_status FROM work_ai_status WHERE work_id = 1"), "PROCESSING");
  db.exec(
      "INSERT INTO job (idempotency_key, file_id, input_revision, stage, state)"
      " VALUES ('audio:1', 1, 1, 'audio', 'done')");
  EXPECT_EQ(db.text_of("SELECT ai_status FROM work_ai_status WHERE work_id = 1"), "DONE");
  // The final form also asks the translation rule.
  db.exec(
      "INSERT INTO app_setting VALUES ('translation.ready_rule',"
      " '{\"revision\":\"r\",\"targets\":[\"en\"]}', 1)");
  EXPECT_EQ(db.text_of("SELECT ai_status FROM work_ai_status WHERE work_id = 1"), "DONE");
  // No row changes between the two checks, so the new answer comes from the new definition alone.
  // The rule stored above asks for a translation to "en", no such job exists, and the work falls
  // back from DONE to PROCESSING.
  db.migrate_to(11);
  EXPECT_EQ(db.text_of("SELECT ai_status FROM work_ai_status WHERE work_id = 1"), "PROCESSING");
}

// ---------------------------------------------------------------------------
// Constraints, triggers and views on a current catalogue.

class Catalogue : public ::testing::Test {
 protected:
  // Googletest builds a new fixture for each test, so each starts from exactly these rows. The
  // tests refer to the ids by number: work 1 owns media 1 and 2, file 1 stands at revision 3 and
  // file 2 at revision 1. Referenced rows are inserted before those that point to them, because
  // foreign keys are enforced.
  void SetUp() override {
    db.migrate_to(kSchemaVersion);
    db.exec(
        "INSERT INTO library_root (id, native_path, path_key, display_name)"
        " VALUES (1, x'2F006D00', x'2F006D00', 'm'), (2, x'2F006E00', x'2F006E00', 'n');"
        "INSERT INTO organization (id, name, kind) VALUES (1, 'circle', 'circle');"
        "INSERT INTO work (id, title, organization_id) VALUES (1, 'w1', 1), (2, 'w2', NULL);"
        "INSERT INTO media_item (id, work_id, kind, title, normalized_title, created_ms,"
        " updated_ms) VALUES (1, 1, 'audio', 'a', 'a', 1, 1), (2, 1, 'image', 'b', 'b', 1, 1);"
        "INSERT INTO file_entry (id, media_id, root_id, relative_path, path_key, display_name,"
        " byte_size, mtime_ns, revision) VALUES"
        " (1, 1, 1, x'6100', x'6100', 'a', 10, 1, 3),"
        " (2, 2, 1, x'6200', x'6200', 'b', 10, 1, 1);"
        "INSERT INTO processor VALUES ('p', 'onnx', 'm', '1', NULL, 'MIT', '{}');"
        "INSERT INTO tag (id, namespace, canonical_key, display_name) VALUES"
        " (1, 'user', 'a', 'A'), (2, 'user', 'b', 'B'), (3, 'user', 'c', 'C');");
  }

  // Adds a run with fixed values for everything a test does not care about, using the processor
  // from SetUp. The run is active by default, and the schema allows one active run for a file,
  // revision and stage, so a second call with the same arguments fails; tests choose different
  // stage names instead.
  int64_t add_run(int64_t file_id, int64_t revision, const std::string& stage) {
    db.exec(
        "INSERT INTO analysis_run (file_id, file_revision, stage, processor_id,"
        " config_digest, provider, precision, completed_ms, elapsed_ms) VALUES (" +
        std::to_string(file_id) + ", " + std::to_string(revision) + ", '" + stage +
        "', 'p', 'd', 'cpu', 'int8', 1, 1)");
    // Must be read before the next insert on this connection, as it reports the latest one. If the
    // insert above failed, the value belongs to an earlier row.
    return sqlite3_last_insert_rowid(db.get());
  }

  Db db;
};

TEST_F(Catalogue, ConstraintsRefuseWhatTheSchemaForbids) {
  // One row of the table: a label for the failure report, the SQL, and whether the schema should
  // take it. The SQL may hold several statements. An error in any of them counts as a refusal, so
  // the statements that prepare a refused case have to be valid themselves.
  struct Case {
    const char* what;
    const char* sql;
    bool accepted;
  };
  // Cases come in pairs around a limit where possible. A vector of four bytes fits dimension 2 as
  // f16 (2 x 2) but not as f32 (2 x 4 = 8). Some entries record that a rule is loose: a release
  // date is checked for its pattern, so month 13 passes, and a glossary term accepts the language
  // EN that a subtitle project refuses.
  const Case cases[] = {
      {"RJ and eight digits", "INSERT INTO work (title, rj_code) VALUES ('x', 'RJ12345678')", true},
      {"RJ and ten digits", "INSERT INTO work (title, rj_code) VALUES ('x', 'RJ0123456789')", true},
      {"RJ123 too short", "INSERT INTO work (title, rj_code) VALUES ('x', 'RJ123')", false},
      {"lower-case prefix", "INSERT INTO work (title, rj_code) VALUES ('x', 'rj12345678')", false},
      {"14 characters", "INSERT INTO work (title, rj_code) VALUES ('x', 'RJ123456789012')", false},
      {"letter after prefix", "INSERT INTO work (title, rj_code) VALUES ('x', 'RJ1234567A')",
       false},
      {"VJ in rj_code", "INSERT INTO work (title, rj_code) VALUES ('x', 'VJ12345678')", false},
      {"VJ product code", "INSERT INTO work_product_code VALUES ('VJ12345678', 1, 'user')", true},
      {"XJ product code", "INSERT INTO work_product_code VALUES ('XJ12345678', 1, 'user')", false},
      {"release date pattern only",
       "UPDATE media_item SET release_date = '2024-13-45' WHERE id = 1", true},
      {"release date without padding",
       "UPDATE media_item SET release_date = '2024-1-5' WHERE id = 1", false},
      {"second primary file",
       "INSERT INTO file_entry (media_id, root_id, relative_path, path_key, display_name,"
       " byte_size, mtime_ns) VALUES (1, 1, x'6300', x'6300', 'c', 1, 1)",
       false},
      {"second non-primary file",
       "INSERT INTO file_entry (media_id, root_id, relative_path, path_key, display_name,"
       " byte_size, mtime_ns, is_primary) VALUES (1, 1, x'6300', x'6300', 'c', 1, 1, 0)",
       true},
      {"same root and path key",
       "INSERT INTO file_entry (media_id, root_id, relative_path, path_key, display_name,"
       " byte_size, mtime_ns, is_primary) VALUES (1, 1, x'6100', x'6100', 'a', 1, 1, 0)",
       false},
      {"same root path key",
       "INSERT INTO library_root (native_path, path_key, display_name)"
       " VALUES (x'2F006D00', x'2F006D00', 'again')",
       false},
      {"root with file entries deleted", "DELETE FROM library_root WHERE id = 1", false},
      {"revision 0", "UPDATE file_entry SET revision = 0 WHERE id = 1", false},
      {"negative size", "UPDATE file_entry SET byte_size = -1 WHERE id = 1", false},
      {"track number 0", "UPDATE media_item SET track_number = 0 WHERE id = 1", false},
      {"rating above 100", "UPDATE media_item SET rating = 101 WHERE id = 1", false},
      {"kind outside its set", "UPDATE media_item SET kind = 'Audio' WHERE id = 1", false},
      {"text in an integer column", "UPDATE media_item SET favorite = 'yes' WHERE id = 1", false},
      {"invalid JSON", "UPDATE work SET metadata_json = '{' WHERE id = 1", false},
      {"organization its own parent", "UPDATE organization SET parent_id = 1 WHERE id = 1", false},
      {"processor in use deleted",
       "INSERT INTO analysis_run (file_id, file_revision, stage,"
       " processor_id, config_digest, provider, precision, completed_ms, elapsed_ms)"
       " VALUES (1, 3, 's', 'p', 'd', 'cpu', 'f32', 1, 1); DELETE FROM processor",
       false},
      {"second active run of a stage",
       "INSERT INTO analysis_run (file_id, file_revision, stage, processor_id, config_digest,"
       " provider, precision, completed_ms, elapsed_ms) VALUES"
       " (1, 3, 'ocr', 'p', 'd1', 'cpu', 'f32', 1, 1), (1, 3, 'ocr', 'p', 'd2', 'cpu', 'f32', 1, "
       "1)",
       false},
      {"inactive second run",
       "INSERT INTO analysis_run (file_id, file_revision, stage, processor_id, config_digest,"
       " provider, precision, completed_ms, elapsed_ms, active) VALUES"
       " (1, 3, 'ocr', 'p', 'd1', 'cpu', 'f32', 1, 1, 1), (1, 3, 'ocr', 'p', 'd2', 'cpu', 'f32', "
       "1, 1, 0)",
       true},
      {"self edge", "INSERT INTO tag_edge VALUES (1, 1)", false},
      {"progress total below done",
       "INSERT INTO job (idempotency_key, stage, progress_done, progress_total)"
       " VALUES ('k', 's', 5, 4)",
       false},
      {"progress total unknown",
       "INSERT INTO job (idempotency_key, stage, progress_done) VALUES ('k', 's', 5)", true},
      {"running job without lease",
       "INSERT INTO job (idempotency_key, stage, state) VALUES ('k', 's', 'running')", false},
      {"running job with lease",
       "INSERT INTO job (idempotency_key, stage, state, lease_owner, lease_until_ms)"
       " VALUES ('k', 's', 'running', 'w', 5)",
       true},
      {"same idempotency key",
       "INSERT INTO job (idempotency_key, stage) VALUES ('k', 's'), ('k', 't')", false},
      {"span with start only",
       "INSERT INTO analysis_run (id, file_id, file_revision, stage, processor_id, config_digest,"
       " provider, precision, completed_ms, elapsed_ms) VALUES (90, 1, 3, 's', 'p', 'd', 'c', 'p',"
       " 1, 1); INSERT INTO analysis_span (run_id, ordinal, kind, start_ms) VALUES (90, 0, "
       "'speech', 5)",
       false},
      {"span ending before start",
       "INSERT INTO analysis_run (id, file_id, file_revision, stage, processor_id, config_digest,"
       " provider, precision, completed_ms, elapsed_ms) VALUES (90, 1, 3, 's', 'p', 'd', 'c', 'p',"
       " 1, 1); INSERT INTO analysis_span (run_id, ordinal, kind, start_ms, end_ms)"
       " VALUES (90, 0, 'speech', 5, 4)",
       false},
      {"untimed span",
       "INSERT INTO analysis_run (id, file_id, file_revision, stage, processor_id, config_digest,"
       " provider, precision, completed_ms, elapsed_ms) VALUES (90, 1, 3, 's', 'p', 'd', 'c', 'p',"
       " 1, 1); INSERT INTO analysis_span (run_id, ordinal, kind) VALUES (90, 0, 'ocr')",
       true},
      {"f16 vector of the wrong size",
       "INSERT INTO analysis_run (id, file_id, file_revision, stage, processor_id, config_digest,"
       " provider, precision, completed_ms, elapsed_ms) VALUES (90, 1, 3, 's', 'p', 'd', 'c', 'p',"
       " 1, 1); INSERT INTO embedding (run_id, space_id, dimension, dtype, vector)"
       " VALUES (90, 's', 2, 'f16', x'00000000')",
       true},
      {"f32 vector of the wrong size",
       "INSERT INTO analysis_run (id, file_id, file_revision, stage, processor_id, config_digest,"
       " provider, precision, completed_ms, elapsed_ms) VALUES (90, 1, 3, 's', 'p', 'd', 'c', 'p',"
       " 1, 1); INSERT INTO embedding (run_id, space_id, dimension, dtype, vector)"
       " VALUES (90, 's', 2, 'f32', x'00000000')",
       false},
      {"lang zh-hant",
       "INSERT INTO subtitle_project (work_id, target_lang, rights, created_ms, updated_ms)"
       " VALUES (1, 'zh-hant', 'own_work', 1, 1)",
       true},
      {"lang upper case",
       "INSERT INTO subtitle_project (work_id, target_lang, rights, created_ms, updated_ms)"
       " VALUES (1, 'EN', 'own_work', 1, 1)",
       false},
      {"lang with digit",
       "INSERT INTO subtitle_project (work_id, target_lang, rights, created_ms, updated_ms)"
       " VALUES (1, 'e1', 'own_work', 1, 1)",
       false},
      {"lang with underscore",
       "INSERT INTO subtitle_project (work_id, target_lang, rights, created_ms, updated_ms)"
       " VALUES (1, 'zh_tw', 'own_work', 1, 1)",
       false},
      {"lang too short",
       "INSERT INTO subtitle_project (work_id, target_lang, rights, created_ms, updated_ms)"
       " VALUES (1, 'e', 'own_work', 1, 1)",
       false},
      {"lang too long",
       "INSERT INTO subtitle_project (work_id, target_lang, rights, created_ms, updated_ms)"
       " VALUES (1, 'abcdefghi', 'own_work', 1, 1)",
       false},
      {"licensed without note",
       "INSERT INTO subtitle_project (work_id, target_lang, rights, created_ms, updated_ms)"
       " VALUES (1, 'en', 'licensed', 1, 1)",
       false},
      {"licensed with note",
       "INSERT INTO subtitle_project (work_id, target_lang, rights, rights_note, created_ms,"
       " updated_ms) VALUES (1, 'en', 'licensed', 'contract 7', 1, 1)",
       true},
      {"personal without note",
       "INSERT INTO subtitle_project (work_id, target_lang, rights, created_ms, updated_ms)"
       " VALUES (1, 'en', 'personal', 1, 1)",
       true},
      {"glossary language in upper case",
       "INSERT INTO glossary_term (scope, target_lang, source, target) VALUES ('global', 'EN',"
       " 's', 't')",
       true},
      {"two contributors without store id",
       "INSERT INTO contributor (name, kind) VALUES ('a', 'person'), ('b', 'person')", true},
      {"two contributors with one store id",
       "INSERT INTO contributor (name, kind, dlsite_id) VALUES ('a', 'person', 'c1'),"
       " ('b', 'person', 'c1')",
       false},
      {"second shelf for a work",
       "INSERT INTO shelf (id, name, created_ms) VALUES (1, 's', 1), (2, 't', 1);"
       " INSERT INTO shelf_work VALUES (1, 1, 1), (1, 2, 1)",
       false},
      {"empty shelf name", "INSERT INTO shelf (name, created_ms) VALUES ('', 1)", false},
      {"second folder work for a folder", "INSERT INTO folder_work VALUES (1, 1, x''), (2, 1, x'')",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Gives each case the rows of SetUp and nothing of the case before. This matters because cases
    // reuse the same keys, such as the job key k, the run id 90 and the path x'6300', and would
    // otherwise collide with each other.
    db.exec("SAVEPOINT c");
    std::optional<std::string> error = db.try_exec(c.sql);
    if (c.accepted) {
      EXPECT_EQ(error, std::nullopt);
    } else {
      EXPECT_NE(error, std::nullopt);
    }
    // ROLLBACK TO undoes the changes but leaves the savepoint open, so RELEASE is needed to end
    // it; without that the savepoints would pile up and the transaction would stay open. It works
    // after a refused case as well, since a failed constraint undoes its own statement and leaves
    // the savepoint standing.
    db.exec("ROLLBACK TO c; RELEASE c");
  }
  // The lang cases of transcript_translation need a span; the CHECK is the
  // same expression as subtitle_project's, tested here directly.
  db.exec(
      "INSERT INTO analysis_run (id, file_id, file_revision, stage, processor_id,"
      " config_digest, provider, precision, completed_ms, elapsed_ms)"
      " VALUES (90, 1, 3, 's', 'p', 'd', 'c', 'p', 1, 1);"
      "INSERT INTO analysis_span (id, run_id, ordinal, kind) VALUES (1, 90, 0, 'speech');");
  EXPECT_EQ(db.try_exec("INSERT INTO transcript_translation VALUES (1, 'pt-br', 'm', 't', 1)"),
            std::nullopt);
  EXPECT_TRUE(db.try_exec("INSERT INTO transcript_translation VALUES (1, 'pt_BR', 'm', 't', 1)"));
  // The language is a valid one here, so what remains to be refused is the empty third value.
  EXPECT_TRUE(db.try_exec("INSERT INTO transcript_translation VALUES (1, 'en', '', 't', 1)"));
}

// Runs in stages on one set of rows: tag, media item, organization, work, shelf, library root.
// Each delete removes or clears rows that a later stage no longer expects, so the order of the
// blocks is part of the test.
TEST_F(Catalogue, DeletesCascadeOrClearAsDeclared) {
  // Tag 1 is referenced in every way the schema offers: as the target of an alias, as the parent
  // in an edge, as a manual tag, as a marker's tag and as a marker's primary tag. The first four
  // rows should go with the tag, while the marker itself should stay and lose the reference.
  db.exec(
      "INSERT INTO contributor (id, name, kind) VALUES (1, 'c', 'person');"
      "INSERT INTO media_credit VALUES (1, 1, 'performer');"
      "INSERT INTO work_credit VALUES (1, 1, 'voice_actor');"
      "INSERT INTO organization (id, name, kind, parent_id) VALUES (2, 'child', 'studio', 1);"
      "UPDATE media_item SET organization_id = 1 WHERE id = 2;"
      "INSERT INTO tag_alias VALUES ('user', 'alias', 1);"
      "INSERT INTO tag_edge VALUES (1, 2);"
      "INSERT INTO manual_tag VALUES (2, 1, 1, 1);"
      "INSERT INTO marker (id, media_id, title, start_ms, primary_tag_id) VALUES (1, 2, 'm', 0, 1);"
      "INSERT INTO marker_tag VALUES (1, 1);");
  db.exec("DELETE FROM tag WHERE id = 1");
  // Counts cannot be negative, so a sum of 0 means that each of the four tables is empty.
  EXPECT_EQ(db.int_of("SELECT (SELECT count(*) FROM tag_alias) + (SELECT count(*) FROM tag_edge)"
                      " + (SELECT count(*) FROM manual_tag) + (SELECT count(*) FROM marker_tag)"),
            0);
  EXPECT_EQ(db.text_of("SELECT primary_tag_id FROM marker WHERE id = 1"), "NULL");

  // Media item 1 takes its file and its credit with it. Media item 2 stays, because the stages
  // below still need a row that points to the organization and the work.
  db.exec("DELETE FROM media_item WHERE id = 1");
  EXPECT_EQ(db.int_of("SELECT count(*) FROM file_entry WHERE media_id = 1"), 0);
  EXPECT_EQ(db.int_of("SELECT count(*) FROM media_credit"), 0);

  // Three different tables point to this organization, one of them organization itself through
  // parent_id. All three rows must survive with the reference cleared.
  db.exec("DELETE FROM organization WHERE id = 1");
  EXPECT_EQ(db.text_of("SELECT organization_id FROM work WHERE id = 1"), "NULL");
  EXPECT_EQ(db.text_of("SELECT organization_id FROM media_item WHERE id = 2"), "NULL");
  EXPECT_EQ(db.text_of("SELECT parent_id FROM organization WHERE id = 2"), "NULL");

  // Prepares both outcomes for the delete of work 1. Store data and the record of a file operation
  // should outlive the work with the reference cleared; its evidence, its organized mark and its
  // subtitle project should go. The shelves form a chain of three levels, and shelf 2 holds work
  // 2.
  db.exec(
      "INSERT INTO dlsite_work (code, work_id, state, fetched_ms) VALUES ('RJ01000001', 1, 'ok', "
      "1);"
      "INSERT INTO dlsite_queue VALUES ('RJ01000002', 1, 1);"
      "INSERT INTO organize_batch (id, created_ms, template) VALUES (1, 1, 't');"
      "INSERT INTO organize_op (batch_id, seq, kind, work_id, root_id, from_rel, to_rel)"
      " VALUES (1, 0, 'move_dir', 1, 2, x'6100', x'6200');"
      "INSERT INTO work_organized VALUES (1, 'sig', 1);"
      "INSERT INTO work_evidence (work_id, field, value, value_key, source, confidence_bp,"
      " updated_ms) VALUES (1, 'circle', 'c', 'c', 'folder', 1, 1);"
      "INSERT INTO subtitle_project (id, work_id, target_lang, rights, created_ms, updated_ms)"
      " VALUES (1, 1, 'en', 'own_work', 1, 1);"
      "INSERT INTO shelf (id, parent_id, name, created_ms) VALUES (1, NULL, 'top', 1),"
      " (2, 1, 'mid', 1), (3, 2, 'low', 1);"
      "INSERT INTO shelf_work VALUES (1, 3, 1), (2, 2, 1);");
  db.exec("DELETE FROM work WHERE id = 1");
  EXPECT_EQ(db.text_of("SELECT work_id FROM media_item WHERE id = 2"), "NULL");
  EXPECT_EQ(db.int_of("SELECT count(*) FROM work_credit"), 0);
  EXPECT_EQ(db.text_of("SELECT work_id FROM dlsite_work"), "NULL");
  EXPECT_EQ(db.text_of("SELECT work_id FROM organize_op"), "NULL");
  // Unlike its neighbours this column keeps the old number. It is not a foreign key: the row
  // survives to the end of the test, where foreign_key_check still reports nothing.
  EXPECT_EQ(db.text_of("SELECT work_id FROM dlsite_queue"), "1");
  EXPECT_EQ(db.int_of("SELECT (SELECT count(*) FROM work_organized) +"
                      " (SELECT count(*) FROM work_evidence) +"
                      " (SELECT count(*) FROM subtitle_project)"),
            0);

  // Deleting the top shelf must reach through two further levels, 1 to 2 to 3. The works placed on
  // those shelves are not touched, just their placement.
  db.exec("DELETE FROM shelf WHERE id = 1");
  EXPECT_EQ(db.int_of("SELECT count(*) FROM shelf"), 0);
  EXPECT_EQ(db.int_of("SELECT count(*) FROM shelf_work"), 0);
  EXPECT_EQ(db.int_of("SELECT count(*) FROM work WHERE id = 2"), 1);

  // Library roots: a folder work goes with its root, the work stays; the
  // children of a deleted top folder become top folders.
  db.exec(
      "INSERT INTO library_root (id, native_path, path_key, display_name, parent_root_id)"
      " VALUES (3, x'2F006F00', x'2F006F00', 'o', 2);"
      "INSERT INTO folder_work VALUES (2, 2, x'');");
  // Possible because root 2 holds no file entries; the constraint test shows that a root which
  // does cannot be deleted.
  db.exec("DELETE FROM library_root WHERE id = 2");
  EXPECT_EQ(db.int_of("SELECT count(*) FROM folder_work"), 0);
  EXPECT_EQ(db.int_of("SELECT count(*) FROM work WHERE id = 2"), 1);
  EXPECT_EQ(db.text_of("SELECT parent_root_id FROM library_root WHERE id = 3"), "NULL");
  EXPECT_TRUE(db.rows("PRAGMA foreign_key_check").empty());
}

// A plain integer key would give the highest number out again: SQLite takes the largest id present
// plus one. With media items 1 and 2, deleting 2 would make the next one 2 again. The id of a
// deleted row may still stand in places without a foreign key, so it has to stay unused.
TEST_F(Catalogue, DeletedIdsAreNeverGivenAgain) {
  for (const char* table : {"media_item", "file_entry"}) {
    SCOPED_TRACE(table);
    // On the second pass this is 1, not 2: deleting media item 2 in the first pass took file 2
    // with it. Deleting file 1 then empties the table, which is the hardest case, since numbering
    // by the rows present would start from 1 again.
    int64_t top = db.int_of(std::string("SELECT max(id) FROM ") + table);
    db.exec(std::string("DELETE FROM ") + table + " WHERE id = " + std::to_string(top));
    if (std::string(table) == "media_item") {
      db.exec(
          "INSERT INTO media_item (work_id, kind, title, normalized_title, created_ms,"
          " updated_ms) VALUES (1, 'audio', 'n', 'n', 1, 1)");
    } else {
      db.exec(
          "INSERT INTO file_entry (media_id, root_id, relative_path, path_key, display_name,"
          " byte_size, mtime_ns) VALUES (1, 1, x'7A00', x'7A00', 'z', 1, 1)");
    }
    EXPECT_GT(sqlite3_last_insert_rowid(db.get()), top);
  }
}

TEST_F(Catalogue, TagHierarchyTriggersRefuseCyclesAndUpdates) {
  // Builds the chain 1 to 2 to 3. An edge from 3 to 1 would close it, and the trigger can see that
  // only by following more than one step.
  db.exec("INSERT INTO tag_edge VALUES (1, 2), (2, 3)");
  // The edges above are already committed. Opening a transaction here lets the next checks tell an
  // ABORT, which undoes one statement, from a ROLLBACK, which would end the transaction.
  db.exec("BEGIN");
  EXPECT_EQ(db.try_exec("INSERT INTO tag_edge VALUES (3, 1)"), "tag hierarchy cycle");
  // RAISE(ABORT) undoes the statement and leaves the transaction to its owner.
  EXPECT_EQ(sqlite3_get_autocommit(db.get()), 0);
  db.exec("ROLLBACK");
  // A shortcut from 1 to 3 gives tag 3 a second parent but closes no circle, so the trigger must
  // let it through.
  EXPECT_EQ(db.try_exec("INSERT INTO tag_edge VALUES (1, 3)"), std::nullopt);
  // Updates are refused altogether, whether or not they would form a cycle, so the check for
  // cycles is needed on insert alone. The count below confirms that the three edges are unchanged.
  EXPECT_EQ(db.try_exec("UPDATE tag_edge SET child_id = 1 WHERE parent_id = 2"),
            "replace edge with delete and insert");
  EXPECT_EQ(db.int_of("SELECT count(*) FROM tag_edge"), 3);

  // A cycle stored before the trigger existed does not make the walk loop.
  db.exec("DROP TRIGGER tag_edge_cycle; INSERT INTO tag_edge VALUES (3, 2);");
  // Puts the trigger back with its original text, cut out of script 1 from its own CREATE to that
  // of the next trigger. This depends on tag_edge_immutable following directly after it, an order
  // that the version 1 test fixes. Tags 2 and 3 now point at each other.
  db.exec(std::string(
      schema_script(1).substr(schema_script(1).find("CREATE TRIGGER tag_edge_cycle"),
                              schema_script(1).find("CREATE TRIGGER tag_edge_immutable") -
                                  schema_script(1).find("CREATE TRIGGER tag_edge_cycle"))));
  EXPECT_EQ(db.try_exec("INSERT INTO tag_edge VALUES (3, 1)"), "tag hierarchy cycle");
}

// vector_outbox is a log of changes to the embeddings, written by triggers. The test follows one
// embedding through insert, refused update and delete and expects exactly one entry for each real
// change, in order.
TEST_F(Catalogue, EmbeddingChangesReachTheOutbox) {
  int64_t run = add_run(1, 3, "vision.siglip");
  db.exec(
      "INSERT INTO embedding (run_id, space_id, dimension, dtype, vector)"
      " VALUES (" +
      std::to_string(run) + ", 'space', 1, 'f32', x'0000803F')");
  // The insert trigger has meanwhile added a row to vector_outbox, but SQLite restores this value
  // when a trigger ends, so it is the id of the embedding and not that of the log entry.
  int64_t id = sqlite3_last_insert_rowid(db.get());
  EXPECT_EQ(db.try_exec("UPDATE embedding SET space_id = 'other'"),
            "replace embedding with delete and insert");
  db.exec("DELETE FROM embedding");
  std::string ids = std::to_string(id);
  // The entries carry the id and the space themselves, because the embedding is gone by the time
  // the delete is read. The refused update has left no entry, and applied_ms is NULL as long as
  // nobody has worked through them.
  EXPECT_EQ(db.rows("SELECT seq, embedding_id, space_id, operation, applied_ms FROM vector_outbox"
                    " ORDER BY seq"),
            (std::vector<std::vector<std::string>>{{"1", ids, "space", "upsert", "NULL"},
                                                   {"2", ids, "space", "delete", "NULL"}}));
  // INDEXED BY turns a hint into a requirement: if the index cannot serve this query, preparing it
  // fails instead of falling back to a scan. The query therefore also checks that vector_pending
  // fits the condition on applied_ms.
  EXPECT_EQ(db.column("SELECT seq FROM vector_outbox INDEXED BY vector_pending"
                      " WHERE applied_ms IS NULL ORDER BY seq"),
            (std::vector<std::string>{"1", "2"}));
}

TEST_F(Catalogue, FullTextIndexFollowsItsDocuments) {
  db.exec(
      "INSERT INTO search_document (id, media_id, source_key, text) VALUES"
      " (1, 1, 'title', '夏の夜の囁きボイス'), (2, 2, 'title', 'morning walk');");
  // Wraps the text in double quotes so that FTS5 takes it as one phrase and not as query syntax.
  // The trigram tokenizer needs at least three characters to find anything, so shorter searches
  // would give an empty result whatever the table holds.
  auto match = [&](const std::string& query) {
    return db.column("SELECT rowid FROM search_fts WHERE search_fts MATCH '\"" + query +
                     "\"' ORDER BY rowid");
  };
  // Both searches hit the middle of a text: three characters from an unspaced Japanese title, and
  // "rni" from inside "morning".
  EXPECT_EQ(match("夜の囁"), std::vector<std::string>{"1"});
  EXPECT_EQ(match("rni"), std::vector<std::string>{"2"});
  EXPECT_EQ(db.text_of("SELECT text FROM search_fts WHERE rowid = 1"), "夏の夜の囁きボイス");

  // A change that leaves the text alone must leave the match in place, and a change of the text
  // must remove the old entries as well as add the new ones. The empty result below shows the
  // first half, the match for "walk" in both rows the second.
  db.exec("UPDATE search_document SET source_key = 'other' WHERE id = 1");
  EXPECT_EQ(match("夜の囁"), std::vector<std::string>{"1"});
  db.exec("UPDATE search_document SET text = 'evening walk' WHERE id = 1");
  EXPECT_TRUE(match("夜の囁").empty());
  EXPECT_EQ(match("walk"), (std::vector<std::string>{"1", "2"}));
  db.exec("DELETE FROM search_document WHERE id = 2");
  EXPECT_EQ(match("walk"), std::vector<std::string>{"1"});
  // The index agrees with its content table.
  EXPECT_EQ(db.try_exec("INSERT INTO search_fts (search_fts, rank) VALUES ('integrity-check', 1)"),
            std::nullopt);
}

// Follows one update through several triggers: the new revision of a file retires its runs, which
// removes their embeddings and search texts, which in turn updates the outbox and the full-text
// index. File 2 runs alongside to show that the effect stays with the changed file.
TEST_F(Catalogue, NewFileRevisionRetiresItsResults) {
  int64_t ocr = add_run(1, 3, "ocr");
  int64_t vision = add_run(1, 3, "vision.siglip");
  int64_t other_file = add_run(2, 1, "ocr");
  auto ids = [](int64_t id) { return std::to_string(id); };
  // Embedding 10 hangs from file 1 and embedding 11 from file 2. Search document 2 belongs to the
  // same media item as document 1 but to no run, so it must survive. The outbox is emptied at the
  // end, so that what it holds later comes from the update under test.
  db.exec(
      "INSERT INTO embedding (id, run_id, space_id, dimension, dtype, vector) VALUES"
      " (10, " +
      ids(vision) +
      ", 's', 1, 'f16', x'0000'),"
      " (11, " +
      ids(other_file) +
      ", 's', 1, 'f16', x'0000');"
      "INSERT INTO search_document (id, media_id, run_id, source_key, text) VALUES"
      " (1, 1, " +
      ids(ocr) +
      ", 'ocr', 'retired text'),"
      " (2, 1, NULL, 'title', 'kept text'),"
      " (3, 2, " +
      ids(other_file) +
      ", 'ocr', 'other file text');"
      "DELETE FROM vector_outbox;");

  // Writes the value that is already there. The trigger has to compare old and new, or an ordinary
  // rewrite of the row would throw away valid results; all three runs stay active.
  db.exec("UPDATE file_entry SET revision = 3 WHERE id = 1");
  EXPECT_EQ(db.int_of("SELECT count(*) FROM analysis_run WHERE active = 1"), 3);

  // The runs of file 1 are switched to inactive and not deleted, as the count of 2 further down
  // confirms. Their embedding and their search document are deleted.
  db.exec("UPDATE file_entry SET revision = 4 WHERE id = 1");
  EXPECT_EQ(db.column("SELECT id FROM analysis_run WHERE active = 1"),
            std::vector<std::string>{ids(other_file)});
  EXPECT_EQ(db.column("SELECT id FROM embedding"), std::vector<std::string>{"11"});
  EXPECT_EQ(db.rows("SELECT embedding_id, operation FROM vector_outbox"),
            (std::vector<std::vector<std::string>>{{"10", "delete"}}));
  EXPECT_EQ(db.column("SELECT id FROM search_document ORDER BY id"),
            (std::vector<std::string>{"2", "3"}));
  EXPECT_TRUE(db.column("SELECT rowid FROM search_fts WHERE search_fts MATCH 'retired'").empty());
  EXPECT_EQ(db.column("SELECT rowid FROM search_fts WHERE search_fts MATCH 'kept'"),
            std::vector<std::string>{"2"});

  // Deleting the file takes its runs, their embeddings and its jobs along.
  db.exec("INSERT INTO job (idempotency_key, file_id, stage) VALUES ('k', 2, 'ocr')");
  // The embedding is removed by a cascade through its run, not by a direct DELETE. SQLite fires
  // triggers for such deletes as well, so the outbox must still receive the entry for embedding
  // 11.
  db.exec("DELETE FROM file_entry WHERE id = 2");
  // What is left are the two inactive runs of file 1.
  EXPECT_EQ(db.int_of("SELECT count(*) FROM analysis_run"), 2);
  EXPECT_EQ(db.int_of("SELECT count(*) FROM embedding"), 0);
  EXPECT_EQ(db.int_of("SELECT count(*) FROM job"), 0);
  EXPECT_EQ(db.int_of("SELECT count(*) FROM vector_outbox WHERE embedding_id = 11"
                      " AND operation = 'delete'"),
            1);
  EXPECT_EQ(db.try_exec("INSERT INTO search_fts (search_fts) VALUES ('integrity-check')"),
            std::nullopt);
}

TEST_F(Catalogue, EffectiveTagsLetTheUserOverrideAnalysis) {
  // media 1 has a primary file 1 (revision 3) and a second file 3.
  db.exec(
      "INSERT INTO file_entry (id, media_id, root_id, relative_path, path_key, display_name,"
      " byte_size, mtime_ns, is_primary, state) VALUES (3, 1, 2, x'6300', x'6300', 'c', 1, 1,"
      " 0, 'missing')");
  // Two runs on the same file under different stage names, so that both can be active and report
  // the same tag with different confidence.
  int64_t vision = add_run(1, 3, "vision.siglip");
  int64_t wd14 = add_run(1, 3, "vision.wd14");
  int64_t second_file = add_run(3, 1, "ocr");
  int64_t stale = add_run(2, 1, "ocr");
  db.exec("UPDATE file_entry SET revision = 2 WHERE id = 2");  // the run of file 2 is now old
  // The update above has switched this run off through the trigger. Switching it on again
  // separates the two conditions: the run is active now, so if the view leaves it out, that is
  // because of its old file revision.
  db.exec("UPDATE analysis_run SET active = 1 WHERE id = " + std::to_string(stale));
  auto evidence = [&](int64_t run, int tag, int confidence, const char* decision) {
    db.exec("INSERT INTO tag_evidence (run_id, tag_id, confidence_bp, decision) VALUES (" +
            std::to_string(run) + ", " + std::to_string(tag) + ", " + std::to_string(confidence) +
            ", '" + decision + "')");
  };
  // Tag 1 gets 4000 and 7000 on media 1 and must appear once with the higher value. Tag 2 has the
  // highest confidence but is only suggested, so it is left out. Tag 3 comes from the second file,
  // which counts although it is not primary and is marked missing. The stale 8000 would put a row
  // on media 2.
  evidence(vision, 1, 4000, "accepted");
  evidence(wd14, 1, 7000, "accepted");
  evidence(vision, 2, 9000, "suggested");
  evidence(second_file, 3, 5000, "accepted");
  evidence(stale, 1, 8000, "accepted");
  const std::string view =
      "SELECT media_id, tag_id, source, confidence_bp FROM"
      " effective_media_tag ORDER BY media_id, tag_id, source";
  EXPECT_EQ(db.rows(view), (std::vector<std::vector<std::string>>{{"1", "1", "analysis", "7000"},
                                                                  {"1", "3", "analysis", "5000"}}));
  // Covers the three things a user can do. The 1 on tag 1 replaces the analysis with a user row of
  // confidence 10000, the 0 on tag 3 hides the analysed tag, and the 1 on media 2 adds a tag that
  // no analysis has found.
  db.exec("INSERT INTO manual_tag VALUES (1, 1, 1, 5), (1, 3, 0, 5), (2, 2, 1, 5)");
  EXPECT_EQ(db.rows(view), (std::vector<std::vector<std::string>>{{"1", "1", "user", "10000"},
                                                                  {"2", "2", "user", "10000"}}));
}

// ---------------------------------------------------------------------------
// work_ai_status.

class AiStatus : public Catalogue {
 protected:
  // The base version has to run first, since an override replaces it. The media items and files
  // are then removed, so that the tracks a test adds are the ones the view sees; works 1 and 2,
  // root 1 and the processor remain. Ids go on counting after the deleted ones, so tests use the
  // returned ids.
  void SetUp() override {
    Catalogue::SetUp();
    db.exec("DELETE FROM file_entry; DELETE FROM media_item;");
  }

  // Both ids are needed: jobs and runs belong to the file, while the wish for subtitles is stored
  // on the media item.
  struct Track {
    int64_t media_id;
    int64_t file_id;
  };

  // Adds a media item and its primary file. The defaults make something the view counts as a
  // track; the tests pass another kind, role or file state to make something it should not count.
  Track add_track(int64_t work_id, int subtitle_wanted, const char* file_state = "present",
                  const char* kind = "audio", const char* role = "track") {
    db.exec(
        "INSERT INTO media_item (work_id, kind, title, normalized_title, role, created_ms,"
        " updated_ms, subtitle_wanted) VALUES (" +
        std::to_string(work_id) + ", '" + kind + "', 't', 't', '" + role + "', 1, 1, " +
        std::to_string(subtitle_wanted) + ")");
    int64_t media = sqlite3_last_insert_rowid(db.get());
    // Makes a path that differs for each media item, because root and path key must be unique
    // together. Adding 1000 gives four digits, and a blob literal needs an even number of them:
    // media item 3 gets x'1003'.
    std::string path = "x'" + std::to_string(1000 + media) + "'";
    db.exec(
        "INSERT INTO file_entry (media_id, root_id, relative_path, path_key, display_name,"
        " byte_size, mtime_ns, state) VALUES (" +
        std::to_string(media) + ", 1, " + path + ", " + path + ", 'f', 1, 1, '" + file_state +
        "')");
    return {media, sqlite3_last_insert_rowid(db.get())};
  }

  // The key must be new in each call, as the schema refuses a second job with the same one. The
  // payload is placed between single quotes in the SQL and must not contain any itself.
  int64_t add_job(const std::string& key, int64_t file_id, const std::string& stage,
                  const std::string& state, const std::string& payload = "{}",
                  std::optional<int64_t> revision = std::nullopt) {
    // Without a revision the job takes the current one of its file, read by the database at the
    // time of the insert. Passing one lets a test make a job for some other revision, which the
    // view should ignore.
    std::string rev =
        revision ? std::to_string(*revision)
                 : "(SELECT revision FROM file_entry WHERE id = " + std::to_string(file_id) + ")";
    db.exec(
        "INSERT INTO job (idempotency_key, file_id, input_revision, stage, state,"
        " payload_json) VALUES ('" +
        key + "', " + std::to_string(file_id) + ", " + rev + ", '" + stage + "', '" + state +
        "', '" + payload + "')");
    return sqlite3_last_insert_rowid(db.get());
  }

  // Numbers the keys, so that a track can have several transcription jobs: for file 3 the first
  // two calls give audio:3:0 and audio:3:1.
  int64_t add_audio(const Track& t, const std::string& state) {
    return add_job("audio:" + std::to_string(t.file_id) + ":" + std::to_string(next_key++),
                   t.file_id, "audio", state);
  }

  // Must give character for character the key that the view looks up, in the order file, file
  // revision, transcription job, target, rule revision. For file 3, job 1, target en and revision
  // r1 that is translate:3:1:1:en:r1. Because the transcription job is part of it, a translation
  // belongs to one transcript and does not carry over to a newer one.
  static std::string translate_key(const Track& t, int64_t audio_job, const std::string& target,
                                   const std::string& revision, int64_t file_revision = 1) {
    return "translate:" + std::to_string(t.file_id) + ":" + std::to_string(file_revision) + ":" +
           std::to_string(audio_job) + ":" + target + ":" + revision;
  }

  // Replaces the one row of this setting, so a test can change the rule as often as it likes. No
  // row at all is a case of its own, in which no translation is asked for.
  void set_rule(const std::string& json) {
    db.exec("INSERT OR REPLACE INTO app_setting VALUES ('translation.ready_rule', '" + json +
            "', 1)");
  }

  // A work without tracks has no row in the view, which is a different answer from NONE, so it
  // gets a text of its own.
  std::string status(int64_t work_id) {
    auto r =
        db.rows("SELECT ai_status FROM work_ai_status WHERE work_id = " + std::to_string(work_id));
    return r.empty() ? "<no row>" : r[0][0];
  }

  int next_key = 0;
};

TEST_F(AiStatus, TranscriptsWithoutRule) {
  // Both tracks start without a wish for subtitles. With one of the two transcribed the work is
  // NONE: not done, and nobody has asked for the rest. The same state with the wish set becomes
  // PROCESSING further down.
  Track a = add_track(1, 0);
  Track b = add_track(1, 0);
  add_track(1, 1, "present", "image");           // not a track: an image
  add_track(1, 1, "present", "audio", "bonus");  // not a track: another role
  EXPECT_EQ(status(2), "<no row>");              // no tracks, no row
  add_audio(a, "done");
  EXPECT_EQ(status(1), "NONE");
  add_audio(b, "done");
  EXPECT_EQ(status(1), "DONE");
  // A new file revision makes the done job count no more.
  db.exec("UPDATE file_entry SET revision = 2 WHERE id = " + std::to_string(b.file_id));
  EXPECT_EQ(status(1), "NONE");
  db.exec("UPDATE media_item SET subtitle_wanted = 1 WHERE id = " + std::to_string(b.media_id));
  EXPECT_EQ(status(1), "PROCESSING");
  // The track goes missing: it is a track no more and the rest is done.
  db.exec("UPDATE file_entry SET state = 'missing' WHERE id = " + std::to_string(b.file_id));
  EXPECT_EQ(status(1), "DONE");
  db.exec("UPDATE file_entry SET state = 'missing' WHERE id = " + std::to_string(a.file_id));
  // The view also drops the work once its last track is gone, even though the work and its media
  // items still exist.
  EXPECT_EQ(status(1), "<no row>");
}

TEST_F(AiStatus, ReadinessFollowsTheTranslationRule) {
  Track t = add_track(1, 1);
  int64_t audio = add_audio(t, "done");
  // From here on the transcript alone is not enough; each target needs a finished translation
  // under the revision r1.
  set_rule(R"({"revision":"r1","targets":["en"]})");
  EXPECT_EQ(status(1), "PROCESSING");
  add_job(translate_key(t, audio, "en", "r0"), t.file_id, "translate", "done");  // other revision
  add_job(translate_key(t, audio, "de", "r1"), t.file_id, "translate", "done");  // other target
  EXPECT_EQ(status(1), "PROCESSING");
  // The key is the right one now, but the job has not finished. Its payload is the empty object,
  // so the done check rests on the key alone.
  int64_t en = add_job(translate_key(t, audio, "en", "r1"), t.file_id, "translate", "queued");
  EXPECT_EQ(status(1), "PROCESSING");
  db.exec("UPDATE job SET state = 'done' WHERE id = " + std::to_string(en));
  EXPECT_EQ(status(1), "DONE");
  // A second target must be translated too.
  set_rule(R"({"revision":"r1","targets":["en","fr"]})");
  EXPECT_EQ(status(1), "PROCESSING");
  // The finished job for "de" must not count for "de-at", which is why the new job is added before
  // the work is done again. The translation to "en" still counts, as the revision is unchanged.
  set_rule(R"({"revision":"r1","targets":["en","de-at"]})");
  add_job(translate_key(t, audio, "de-at", "r1"), t.file_id, "translate", "done");
  EXPECT_EQ(status(1), "DONE");
  // Targets without a revision: the key asked for cannot exist.
  set_rule(R"({"targets":["en"]})");
  EXPECT_EQ(status(1), "PROCESSING");
  // No targets, or no "targets" key: the transcript alone is enough.
  for (const char* rule : {R"({"revision":"r9","targets":[]})", R"({"revision":"r9"})"}) {
    SCOPED_TRACE(rule);
    set_rule(rule);
    EXPECT_EQ(status(1), "DONE");
  }
}

TEST_F(AiStatus, ANewerTranscriptionReplacesTheOldOne) {
  Track t = add_track(1, 1);
  add_audio(t, "done");
  EXPECT_EQ(status(1), "DONE");
  // A newer job replaces the old transcript when it begins and not when it is queued. The view
  // takes a chunk receipt as the sign of that, as the next steps show.
  int64_t newer = add_audio(t, "queued");
  EXPECT_EQ(status(1), "DONE");  // queued without any receipt: not begun
  // One chunk receipt of the newer job: it has begun to replace the lines.
  int64_t child = add_audio(t, "done");
  // add_audio makes a job of stage "audio", and a finished one would count as the newest
  // transcription and make the work DONE. Under the stage of a chunk it serves as the child that
  // the receipt has to name.
  db.exec("UPDATE job SET stage = 'audio.chunk' WHERE id = " + std::to_string(child));
  // The receipt needs two runs. They get different stage names because one file can have just one
  // active run for each stage.
  int64_t asr = add_run(t.file_id, 1, "asr/chunk-0");
  int64_t acoustic = add_run(t.file_id, 1, "acoustic/chunk-0");
  db.exec(
      "INSERT INTO audio_chunk_receipt (parent_job_id, chunk_index, child_job_id, asr_run_id,"
      " acoustic_run_id, start_ms, end_ms, owned_end_ms, is_last) VALUES (" +
      std::to_string(newer) + ", 0, " + std::to_string(child) + ", " + std::to_string(asr) + ", " +
      std::to_string(acoustic) + ", 0, 1000, 900, 0)");
  // The old job is still done, but its lines are being replaced, so the work is no longer ready
  // until the newer job has finished too.
  EXPECT_EQ(status(1), "PROCESSING");
  db.exec("UPDATE job SET state = 'done' WHERE id = " + std::to_string(newer));
  EXPECT_EQ(status(1), "DONE");
}

TEST_F(AiStatus, FailedWorkStopsProcessing) {
  Track a = add_track(1, 1);
  add_audio(a, "queued");
  EXPECT_EQ(status(1), "PROCESSING");
  add_audio(a, "failed");
  EXPECT_EQ(status(1), "NONE");  // failed transcription, even with another job queued
  // Each pass rewrites the same stopped job: failed becomes blocked, then blocked becomes
  // cancelled. The queued job beside it stays, so each state is tested against work that is still
  // waiting. After the loop the state is cancelled, which the delete below relies on.
  for (const char* state : {"blocked", "cancelled"}) {
    SCOPED_TRACE(state);
    db.exec(std::string("UPDATE job SET state = '") + state +
            "' WHERE state IN ('failed',"
            " 'blocked', 'cancelled')");
    EXPECT_EQ(status(1), "NONE");
  }
  // A stopped job of an older file revision does not count.
  db.exec("DELETE FROM job WHERE state = 'cancelled'");
  // Revision 7 differs from the file's revision 1, so this failure is ignored and the queued job
  // decides again.
  add_job("audio:old", a.file_id, "audio", "failed", "{}", 7);
  EXPECT_EQ(status(1), "PROCESSING");

  // Translation failures stop it only for the rule's revision and targets,
  // and never for a partial job.
  Track b = add_track(2, 1);
  int64_t audio = add_audio(b, "done");
  set_rule(R"({"revision":"r1","targets":["en"]})");
  EXPECT_EQ(status(2), "PROCESSING");
  // Four stopped translations, each wrong in one respect: a partial key, the model revision r0,
  // the target fr, and the input revision 5. None of them may stop the work, so it must still be
  // PROCESSING after all four.
  add_job(translate_key(b, audio, "en", "r1") + ":partial:0", b.file_id, "translate", "failed",
          R"({"model_revision":"r1","target":"en"})");
  add_job("translate:other-revision", b.file_id, "translate", "failed",
          R"({"model_revision":"r0","target":"en"})");
  add_job("translate:other-target", b.file_id, "translate", "blocked",
          R"({"model_revision":"r1","target":"fr"})");
  add_job("translate:old-file-revision", b.file_id, "translate", "failed",
          R"({"model_revision":"r1","target":"en"})", 5);
  EXPECT_EQ(status(2), "PROCESSING");
  // The same job with everything right: full key, revision r1, target en and the file's current
  // revision. This one changes the status to NONE.
  add_job(translate_key(b, audio, "en", "r1"), b.file_id, "translate", "failed",
          R"({"model_revision":"r1","target":"en"})");
  EXPECT_EQ(status(2), "NONE");
  // Without a rule row the translation condition holds again.
  db.exec("DELETE FROM app_setting");
  EXPECT_EQ(status(2), "DONE");
}

// The view is read one work at a time; every job lookup must go through an
// index (job_file_stage or the key's), never a scan of the job table. The
// view names each job alias "..._job".
TEST_F(AiStatus, QueryPlanNeverScansTheJobTable) {
  // The two ways of reading the view can get different plans, as SQLite may push the condition on
  // one work down into it, so both are checked.
  for (const char* sql : {"SELECT ai_status FROM work_ai_status WHERE work_id = 1",
                          "SELECT work_id, ai_status FROM work_ai_status"}) {
    SCOPED_TRACE(sql);
    std::vector<std::string> plan;
    for (const auto& row : db.rows(std::string("EXPLAIN QUERY PLAN ") + sql)) {
      // EXPLAIN QUERY PLAN returns four columns, and the last one holds the readable text. A line
      // such as "SEARCH audio_job USING INDEX job_file_stage (...)" is what the checks below take
      // apart.
      plan.push_back(row.at(3));
    }
    std::string all;
    for (const auto& line : plan) all += line + "\n";
    bool uses_index = false;
    for (const std::string& detail : plan) {
      std::istringstream words(detail);
      std::string verb, name;
      words >> verb >> name;
      // Recognises the table by its own name or by an alias ending in "_job". An alias of another
      // form in the view would pass by unnoticed, so new job lookups there must keep to the
      // naming.
      bool is_job = name == "job" || (name.size() > 4 && name.substr(name.size() - 4) == "_job");
      if (is_job) {
        // SQLite writes SEARCH when it goes straight to the matching rows and SCAN when it reads
        // all of them. The whole plan is printed on failure, since a single line says little
        // without its neighbours.
        EXPECT_EQ(verb, "SEARCH") << all;
        if (detail.find("job_file_stage") != std::string::npos) uses_index = true;
      }
    }
    // Guards against a test that checks nothing: if no plan line were recognised as a job lookup,
    // the loop would pass without a single comparison.
    EXPECT_TRUE(uses_index) << all;
  }
}

}  // namespace
}  // namespace corvale::storage
