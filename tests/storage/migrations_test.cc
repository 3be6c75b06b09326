#include <gtest/gtest.h>
#include <sqlite3.h>

#include <initializer_list>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "storage/migrations.h"
#include "storage/storage.h"
#include "storage_test_support.h"

namespace corvale::storage {
namespace {

using testing::exec_ok;
using testing::int_of;
using testing::make_catalogue_at;
using testing::open_plain;
using testing::read_file;
using testing::TempFolder;
using namespace std::chrono_literals;

std::vector<std::string> backups_in(const std::string& folder) {
  std::vector<std::string> names;
  if (!std::filesystem::exists(folder)) return names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The details of EXPLAIN QUERY PLAN, one line a step.
std::string plan_of(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* raw = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &raw, nullptr),
            SQLITE_OK)
      << sql;
  std::string plan;
  while (raw != nullptr && sqlite3_step(raw) == SQLITE_ROW)
    plan += std::string(reinterpret_cast<const char*>(sqlite3_column_text(raw, 3))) + "\n";
  sqlite3_finalize(raw);
  return plan;
}

class MigrationTest : public ::testing::Test {
 protected:
  std::string catalogue() { return tmp_.file("catalog.sqlite"); }
  std::string backups() { return tmp_.file("catalog.backups"); }
  Result<Storage, StorageError> open() { return open_storage(catalogue(), StorageConfig{}); }
  int64_t version() {
    Connection db = open_plain(catalogue());
    return int_of(db.get(), "PRAGMA user_version");
  }
  // Starts over with no catalogue and no backups; `upgraded` lays down a
  // catalogue one version behind. Then opens it (and so migrates it).
  void open_new_or_upgraded(bool upgraded) {
    std::filesystem::remove_all(backups());
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(catalogue() + suffix);
    if (upgraded) make_catalogue_at(catalogue(), kSupportedSchemaVersion - 1);
    auto s = open();
    ASSERT_TRUE(s.ok()) << to_string(s.error());
  }
  // A statement and the index its plan uses (the text after "USING ").
  struct Lookup {
    std::string sql;
    const char* index;
  };
  // Each lookup's plan uses its index and no temporary b-tree.
  static void expect_plans(sqlite3* db, const std::vector<Lookup>& lookups) {
    for (const Lookup& l : lookups) {
      const std::string plan = plan_of(db, l.sql);
      EXPECT_NE(plan.find(std::string("USING ") + l.index), std::string::npos) << l.sql << "\n"
                                                                               << plan;
      EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << l.sql << "\n" << plan;
    }
  }
  // Each tampering of the catalogue makes the check name its object;
  // `restore` puts the object back after each.
  void expect_tampering_named(std::initializer_list<std::pair<const char*, const char*>> tampered,
                              const char* restore) {
    for (const auto& [tampering, named] : tampered) {
      SCOPED_TRACE(tampering);
      Connection db = open_plain(catalogue());
      exec_ok(db.get(), tampering);
      auto checked = verify_schema(db.get());
      ASSERT_FALSE(checked.ok());
      EXPECT_EQ(to_string(checked.error()),
                std::string("invalid or incomplete database schema: ") + named);
      exec_ok(db.get(), restore);
    }
  }
  TempFolder tmp_;
};

TEST_F(MigrationTest, ANewCatalogueReachesTheSupportedVersionWithoutABackup) {
  {
    auto s = open();
    ASSERT_TRUE(s.ok()) << to_string(s.error());
  }
  EXPECT_EQ(version(), kSupportedSchemaVersion);
  EXPECT_FALSE(std::filesystem::exists(backups()));
  Connection db = open_plain(catalogue());
  EXPECT_TRUE(verify_schema(db.get()).ok());
  // Opening a current catalogue again runs no script and takes no copy.
  auto again = open();
  ASSERT_TRUE(again.ok()) << to_string(again.error());
  EXPECT_FALSE(std::filesystem::exists(backups()));
}

TEST_F(MigrationTest, AnOlderCatalogueIsCopiedBeforeTheUpgrade) {
  make_catalogue_at(catalogue(), 7);
  const std::string before = read_file(catalogue());
  {
    auto s = open();
    ASSERT_TRUE(s.ok()) << to_string(s.error());
  }
  EXPECT_EQ(version(), kSupportedSchemaVersion);
  auto names = backups_in(backups());
  ASSERT_EQ(names.size(), 1u);
  static const std::regex pattern(
      "v7-before-v" + std::to_string(kSupportedSchemaVersion) + "-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.sqlite");
  EXPECT_TRUE(std::regex_match(names[0], pattern)) << names[0];

  // The copy is the version-7 catalogue, intact.
  Connection copy = open_plain(backups() + "/" + names[0]);
  EXPECT_EQ(int_of(copy.get(), "PRAGMA user_version"), 7);
  EXPECT_EQ(*query_text(copy.get(), "PRAGMA integrity_check"), "ok");
  copy.reset();

  // The same version-7 file put back and upgraded again: a second copy,
  // the first one kept.
  std::filesystem::remove(catalogue() + "-wal");
  std::filesystem::remove(catalogue() + "-shm");
  { std::ofstream(catalogue(), std::ios::binary | std::ios::trunc) << before; }
  {
    auto s = open();
    ASSERT_TRUE(s.ok()) << to_string(s.error());
  }
  auto after = backups_in(backups());
  ASSERT_EQ(after.size(), 2u);
  EXPECT_TRUE(std::find(after.begin(), after.end(), names[0]) != after.end());
}

TEST_F(MigrationTest, ANewerCatalogueIsRefusedAndLeftUntouched) {
  {
    Connection db = open_plain(catalogue());
    exec_ok(db.get(), "CREATE TABLE future (x INTEGER); PRAGMA user_version = " +
                          std::to_string(kSupportedSchemaVersion + 1) + ";");
  }
  const std::string before = read_file(catalogue());
  auto s = open();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), (StorageError{UnsupportedSchema{kSupportedSchemaVersion + 1,
                                                       kSupportedSchemaVersion}}));
  EXPECT_EQ(read_file(catalogue()), before);
  EXPECT_FALSE(std::filesystem::exists(catalogue() + "-wal"));
  EXPECT_FALSE(std::filesystem::exists(backups()));
  // The failed opening let go of the lock.
  std::filesystem::remove(catalogue());
  EXPECT_TRUE(open().ok());
}

TEST_F(MigrationTest, AnUnversionedFileWithObjectsIsNeverWritten) {
  {
    Connection db = open_plain(catalogue());
    exec_ok(db.get(), "CREATE TABLE someone_elses (x INTEGER)");
  }
  const std::string before = read_file(catalogue());
  auto s = open();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(to_string(s.error()),
            "invalid or incomplete database schema: unversioned database is not empty; refusing "
            "to overwrite");
  Connection db = open_plain(catalogue());
  EXPECT_EQ(int_of(db.get(), "SELECT count(*) FROM sqlite_schema"), 1);
  EXPECT_EQ(int_of(db.get(), "PRAGMA user_version"), 0);
}

TEST_F(MigrationTest, AMissingObjectIsNamedAtTheNextOpening) {
  ASSERT_TRUE(open().ok());
  std::string index = testing::first_created(1, "INDEX");
  ASSERT_FALSE(index.empty());
  {
    Connection db = open_plain(catalogue());
    exec_ok(db.get(), "DROP INDEX " + index);
  }
  auto s = open();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(to_string(s.error()), "invalid or incomplete database schema: missing INDEX " + index);
}

TEST_F(MigrationTest, ATamperedObjectOfAnotherKindIsNamedToo) {
  ASSERT_TRUE(open().ok());
  std::string trigger = testing::first_created(1, "TRIGGER");
  ASSERT_FALSE(trigger.empty());
  {
    Connection db = open_plain(catalogue());
    exec_ok(db.get(), "DROP TRIGGER " + trigger);
  }
  auto s = open();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(to_string(s.error()),
            "invalid or incomplete database schema: missing TRIGGER " + trigger);
}

// An object that exists but no longer reads as a new catalogue's names
// itself, whatever its kind; white space alone is no change.
TEST_F(MigrationTest, AnAlteredObjectIsNamedAtTheNextOpening) {
  struct Case {
    const char* tampering;
    const char* named;
  };
  const Case cases[] = {
      {"DROP TRIGGER tag_edge_cycle;"
       "CREATE TRIGGER tag_edge_cycle BEFORE INSERT ON tag_edge BEGIN SELECT 1; END;",
       "altered TRIGGER tag_edge_cycle"},
      {"DROP INDEX job_file_stage; CREATE INDEX job_file_stage ON job (stage, file_id);",
       "altered INDEX job_file_stage"},
      {"ALTER TABLE library_root ADD COLUMN note TEXT;", "altered TABLE library_root"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tampering);
    std::filesystem::remove(catalogue());
    std::filesystem::remove(catalogue() + "-wal");
    std::filesystem::remove(catalogue() + "-shm");
    ASSERT_TRUE(open().ok());
    {
      Connection db = open_plain(catalogue());
      exec_ok(db.get(), c.tampering);
    }
    auto s = open();
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(to_string(s.error()),
              std::string("invalid or incomplete database schema: ") + c.named);
  }

  // The same trigger written again with other line breaks and indents.
  std::filesystem::remove(catalogue());
  std::filesystem::remove(catalogue() + "-wal");
  std::filesystem::remove(catalogue() + "-shm");
  ASSERT_TRUE(open().ok());
  {
    Connection db = open_plain(catalogue());
    const std::string sql = query_text(db.get(),
                                       "SELECT sql FROM sqlite_schema WHERE type='trigger' AND "
                                       "name='tag_edge_cycle'")
                                .value();
    std::string spread;
    for (char ch : sql) {
      spread.push_back(ch);
      if (ch == '\n') spread += "  \n\t";
    }
    exec_ok(db.get(), "DROP TRIGGER tag_edge_cycle; " + spread + ";");
  }
  auto reflowed = open();
  EXPECT_TRUE(reflowed.ok()) << to_string(reflowed.error());
}

// A catalogue made by version 12 and upgraded has exactly a new one's objects.
TEST_F(MigrationTest, ACatalogueUpgradedFromVersion12PassesTheCheck) {
  make_catalogue_at(catalogue(), 12);
  auto s = open();
  ASSERT_TRUE(s.ok()) << to_string(s.error());
  EXPECT_EQ(version(), kSupportedSchemaVersion);
}

// Each cascade of a deleted parent finds its children through an index, in
// a new catalogue and in one upgraded from the previous version (copied
// first, as every upgrade is); the claim index holds only waiting jobs.
TEST_F(MigrationTest, CascadeAndClaimIndexesReachNewAndUpgradedCataloguesAlike) {
  struct Lookup {
    const char* sql;
    const char* index;
  };
  const Lookup lookups[] = {
      {"SELECT 1 FROM subtitle_edit WHERE span_id=1", "subtitle_edit_span"},
      {"SELECT 1 FROM product_candidate WHERE run_id=1", "product_candidate_run"},
      {"SELECT 1 FROM search_document WHERE run_id=1", "search_document_run"},
      {"SELECT 1 FROM audio_chunk_receipt WHERE asr_run_id=1", "audio_chunk_receipt_asr_run"},
      {"SELECT 1 FROM audio_chunk_receipt WHERE acoustic_run_id=1",
       "audio_chunk_receipt_acoustic_run"},
      {"SELECT 1 FROM organize_op WHERE work_id=1", "organize_op_work"},
      {"SELECT id FROM job WHERE stage='scan' AND state IN ('queued','running') ORDER BY id",
       "job_claim"},
  };
  for (const bool upgraded : {false, true}) {
    SCOPED_TRACE(upgraded ? "upgraded" : "new");
    ASSERT_NO_FATAL_FAILURE(open_new_or_upgraded(upgraded));
    EXPECT_EQ(version(), kSupportedSchemaVersion);
    const auto names = backups_in(backups());
    if (upgraded) {
      ASSERT_EQ(names.size(), 1u);
      EXPECT_EQ(names[0].rfind("v" + std::to_string(kSupportedSchemaVersion - 1) + "-before-v" +
                                   std::to_string(kSupportedSchemaVersion) + "-",
                               0),
                0u)
          << names[0];
    } else {
      EXPECT_TRUE(names.empty());
    }
    Connection db = open_plain(catalogue());
    EXPECT_TRUE(verify_schema(db.get()).ok());
    for (const Lookup& l : lookups) {
      const std::string plan = plan_of(db.get(), l.sql);
      EXPECT_NE(plan.find(std::string("INDEX ") + l.index + " "), std::string::npos)
          << l.sql << "\n"
          << plan;
      EXPECT_EQ(plan.find("SCAN"), std::string::npos) << l.sql << "\n" << plan;
      EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << l.sql << "\n" << plan;
    }
  }

  // Without one of them, or with the claim index over every job, the
  // catalogue no longer passes the check.
  const std::pair<const char*, const char*> tampered[] = {
      {"DROP INDEX subtitle_edit_span;", "missing INDEX subtitle_edit_span"},
      {"DROP INDEX job_claim; CREATE INDEX job_claim ON job (stage, id);",
       "altered INDEX job_claim"},
  };
  for (const auto& [tampering, named] : tampered) {
    SCOPED_TRACE(tampering);
    {
      Connection db = open_plain(catalogue());
      exec_ok(db.get(), tampering);
      auto checked = verify_schema(db.get());
      ASSERT_FALSE(checked.ok());
      EXPECT_EQ(to_string(checked.error()),
                std::string("invalid or incomplete database schema: ") + named);
    }
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(catalogue() + suffix);
    ASSERT_TRUE(open().ok());
  }
}

// The count of the whole media list reads the files' covering index alone,
// in a new catalogue and in one upgraded from the previous version (copied
// first); without the index the catalogue fails the check.
TEST_F(MigrationTest, TheListedFilesIndexReachesNewAndUpgradedCataloguesAlike) {
  const std::string count =
      "SELECT count(*) FROM file_entry pf INDEXED BY file_listed WHERE pf.is_primary=1 AND "
      "pf.state='present'";
  for (const bool upgraded : {false, true}) {
    SCOPED_TRACE(upgraded ? "upgraded" : "new");
    ASSERT_NO_FATAL_FAILURE(open_new_or_upgraded(upgraded));
    EXPECT_EQ(version(), kSupportedSchemaVersion);
    EXPECT_EQ(backups_in(backups()).size(), upgraded ? 1u : 0u);
    Connection db = open_plain(catalogue());
    EXPECT_TRUE(verify_schema(db.get()).ok());
    const std::string plan = plan_of(db.get(), count);
    EXPECT_NE(plan.find("USING COVERING INDEX file_listed "), std::string::npos) << plan;
  }
  {
    Connection db = open_plain(catalogue());
    exec_ok(db.get(), "DROP INDEX file_listed;");
    auto checked = verify_schema(db.get());
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(to_string(checked.error()),
              "invalid or incomplete database schema: missing INDEX file_listed");
  }
}

// A list by kind or favourite mark is walked, and counted within a bound,
// in the index of the media in list order with those columns alone, in a
// new catalogue and in one upgraded from the previous version (copied
// first); a search by kind with another condition keeps its own index. An
// index of another shape, or none, fails the check.
TEST_F(MigrationTest, TheListFilterIndexReachesNewAndUpgradedCataloguesAlike) {
  const std::string bound = "(m.created_ms,m.id)<=(5,5)";
  const std::vector<Lookup> lookups = {
      {"SELECT m.created_ms,m.id FROM media_item m WHERE m.kind='audio' AND " + bound +
           " ORDER BY m.created_ms DESC,m.id DESC",
       "COVERING INDEX media_gallery_filter "},
      {"SELECT count(*) FROM media_item m WHERE m.kind='audio' AND " + bound,
       "COVERING INDEX media_gallery_filter "},
      {"SELECT count(*) FROM media_item m WHERE m.favorite=1", "COVERING INDEX media_favorites"},
      {"SELECT count(*) FROM media_item m WHERE " + bound, "COVERING INDEX media_gallery "},
      {"SELECT m.id FROM media_item m WHERE m.kind IN ('audio','video') AND m.subtitle_wanted>0",
       "INDEX media_subtitle_request "},
  };
  for (const bool upgraded : {false, true}) {
    SCOPED_TRACE(upgraded ? "upgraded" : "new");
    ASSERT_NO_FATAL_FAILURE(open_new_or_upgraded(upgraded));
    EXPECT_EQ(version(), kSupportedSchemaVersion);
    EXPECT_EQ(backups_in(backups()).size(), upgraded ? 1u : 0u);
    Connection db = open_plain(catalogue());
    EXPECT_TRUE(verify_schema(db.get()).ok());
    expect_plans(db.get(), lookups);
  }
  expect_tampering_named(
      {
          {"DROP INDEX media_gallery_filter;", "missing INDEX media_gallery_filter"},
          {"DROP INDEX media_gallery_filter; CREATE INDEX media_gallery_filter ON media_item "
           "(kind, created_ms, id);",
           "altered INDEX media_gallery_filter"},
      },
      "DROP INDEX IF EXISTS media_gallery_filter; CREATE INDEX media_gallery_filter ON "
      "media_item (created_ms DESC, id DESC, kind, favorite);");
}

// The favourites' list is walked, and counted within a bound, in the index
// of the favourite items alone (with a kind too), in a new catalogue and in
// one upgraded from the previous version (copied first); the other lists
// and the subtitle queue keep their own indexes. Without it, or with it
// over every item, the catalogue fails the check.
TEST_F(MigrationTest, TheFavouritesIndexReachesNewAndUpgradedCataloguesAlike) {
  const std::string bound = "(m.created_ms,m.id)<=(5,5)";
  const std::string listed =
      "EXISTS(SELECT 1 FROM file_entry pf WHERE pf.media_id=m.id AND pf.is_primary=1 AND "
      "pf.state='present')";
  const std::vector<Lookup> lookups = {
      {"SELECT m.id FROM media_item m WHERE " + listed +
           " AND m.favorite=1 ORDER BY "
           "m.created_ms DESC,m.id DESC LIMIT 51",
       "COVERING INDEX media_favorites"},
      {"SELECT m.created_ms,m.id FROM media_item m WHERE m.favorite=1 AND " + bound +
           " ORDER BY m.created_ms DESC,m.id DESC",
       "COVERING INDEX media_favorites "},
      {"SELECT count(*) FROM media_item m WHERE m.favorite=1 AND " + bound,
       "COVERING INDEX media_favorites "},
      {"SELECT count(*) FROM media_item m WHERE m.kind='audio' AND m.favorite=1 AND " + bound,
       "COVERING INDEX media_favorites "},
      {"SELECT count(*) FROM media_item m WHERE m.kind='audio' AND " + bound,
       "COVERING INDEX media_gallery_filter "},
      {"SELECT m.id FROM media_item m WHERE " + listed +
           " ORDER BY m.created_ms DESC,m.id DESC LIMIT 51",
       "COVERING INDEX media_gallery\n"},
      {"SELECT m.id FROM media_item m WHERE m.kind IN ('audio','video') AND m.subtitle_wanted>0",
       "INDEX media_subtitle_request "},
  };
  for (const bool upgraded : {false, true}) {
    SCOPED_TRACE(upgraded ? "upgraded" : "new");
    ASSERT_NO_FATAL_FAILURE(open_new_or_upgraded(upgraded));
    EXPECT_EQ(version(), kSupportedSchemaVersion);
    const auto names = backups_in(backups());
    ASSERT_EQ(names.size(), upgraded ? 1u : 0u);
    if (upgraded) {
      EXPECT_EQ(names[0].rfind("v" + std::to_string(kSupportedSchemaVersion - 1) + "-before-v" +
                                   std::to_string(kSupportedSchemaVersion) + "-",
                               0),
                0u)
          << names[0];
    }
    Connection db = open_plain(catalogue());
    EXPECT_TRUE(verify_schema(db.get()).ok());
    expect_plans(db.get(), lookups);
  }
  expect_tampering_named(
      {
          {"DROP INDEX media_favorites;", "missing INDEX media_favorites"},
          {"DROP INDEX media_favorites; CREATE INDEX media_favorites ON media_item (created_ms "
           "DESC, id DESC, kind, favorite);",
           "altered INDEX media_favorites"},
      },
      "DROP INDEX IF EXISTS media_favorites; CREATE INDEX media_favorites ON media_item "
      "(created_ms DESC, id DESC, kind, favorite)\n  WHERE favorite = 1;");
}

// A works list of a kind asks each work for an item of that kind with a
// present file from the index of the works' items by kind alone, in a new
// catalogue and in one upgraded from the previous version with its items
// (kept, and found through it); a work's items asked for without a kind
// keep their index and its order. Without it, or with it over other
// columns, the catalogue fails the check.
TEST_F(MigrationTest, TheWorkKindIndexReachesNewAndUpgradedCataloguesAlike) {
  const std::string listed =
      "EXISTS(SELECT 1 FROM file_entry pf WHERE pf.media_id=m.id AND pf.is_primary=1 AND "
      "pf.state='present')";
  const std::string of_kind = "SELECT count(*) FROM work w WHERE EXISTS(SELECT 1 FROM media_item "
                              "m WHERE m.work_id=w.id AND (m.kind='audio' AND " + listed + "))";
  const std::vector<Lookup> lookups = {
      {of_kind, "COVERING INDEX media_work_kind (work_id=? AND kind=?)"},
      {"SELECT count(*) FROM work w WHERE EXISTS(SELECT 1 FROM media_item m WHERE m.work_id=w.id "
       "AND " + listed + ")",
       "COVERING INDEX media_work (work_id=?)"},
      {"SELECT m.id FROM media_item m WHERE m.work_id=1 ORDER BY m.disc_number,m.track_number,"
       "m.id",
       "COVERING INDEX media_work (work_id=?)"},
      {"SELECT m.id FROM media_item m WHERE m.work_id=1 AND m.role='cover' LIMIT 1",
       "INDEX media_work (work_id=?)"},
  };
  const char* items =
      "INSERT INTO work(id,title) VALUES(1,'a'),(2,'b');"
      "INSERT INTO library_root(id,native_path,path_key,display_name) VALUES(1,X'2F',X'2F','r');"
      "INSERT INTO media_item(id,work_id,kind,title,normalized_title,created_ms,updated_ms) VALUES"
      "(1,1,'image','c','c',1,1),(2,1,'audio','t','t',2,1),(3,2,'image','c','c',3,1);"
      "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,byte_size,"
      "mtime_ns) VALUES(1,1,X'61',X'61','a',1,0),(2,1,X'62',X'62','b',1,0),"
      "(3,1,X'63',X'63','c',1,0);";
  for (const bool upgraded : {false, true}) {
    SCOPED_TRACE(upgraded ? "upgraded" : "new");
    std::filesystem::remove_all(backups());
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(catalogue() + suffix);
    if (upgraded) {
      make_catalogue_at(catalogue(), kSupportedSchemaVersion - 1);
      Connection db = open_plain(catalogue());
      exec_ok(db.get(), items);
    }
    {
      auto s = open();
      ASSERT_TRUE(s.ok()) << to_string(s.error());
    }
    EXPECT_EQ(version(), kSupportedSchemaVersion);
    EXPECT_EQ(backups_in(backups()).size(), upgraded ? 1u : 0u);
    Connection db = open_plain(catalogue());
    if (!upgraded) exec_ok(db.get(), items);
    EXPECT_TRUE(verify_schema(db.get()).ok());
    expect_plans(db.get(), lookups);
    EXPECT_EQ(int_of(db.get(), "SELECT count(*) FROM media_item"), 3);
    EXPECT_EQ(int_of(db.get(), of_kind), 1);
    EXPECT_EQ(int_of(db.get(), "SELECT count(*) FROM media_item INDEXED BY media_work_kind WHERE "
                               "work_id=1 AND kind='image'"),
              1);
  }
  expect_tampering_named(
      {
          {"DROP INDEX media_work_kind;", "missing INDEX media_work_kind"},
          {"DROP INDEX media_work_kind; CREATE INDEX media_work_kind ON media_item (work_id, "
           "kind);",
           "altered INDEX media_work_kind"},
      },
      "DROP INDEX IF EXISTS media_work_kind; CREATE INDEX media_work_kind ON media_item "
      "(work_id, kind, disc_number, track_number, id);");
}

// The persons of a catalogue from before the name keys get their keys in
// the upgrade: each name and alias under lower(), characters and groups
// none; a lookup by key is one search of the table's own key; and the
// triggers that keep the keys are checked like any other object.
TEST_F(MigrationTest, PersonsOfAnOlderCatalogueGetTheirNameKeys) {
  make_catalogue_at(catalogue(), kSupportedSchemaVersion - 1);
  {
    Connection db = open_plain(catalogue());
    exec_ok(db.get(),
            "INSERT INTO contributor(id,name,kind,aliases_json) VALUES"
            "(1,'Aoi','person','[\"AOI-chan\",\"Aoi\",null]'),(2,'Ren','character','[\"x\"]'),"
            "(3,'aoi','person','[]'),(4,'Band','group','[]');");
  }
  {
    auto s = open();
    ASSERT_TRUE(s.ok()) << to_string(s.error());
  }
  Connection db = open_plain(catalogue());
  const std::string keys =
      "SELECT group_concat(name_key||':'||contributor_id,' ') FROM (SELECT * FROM "
      "person_name_key ORDER BY name_key,contributor_id)";
  sqlite3_stmt* raw = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db.get(), keys.c_str(), -1, &raw, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(raw), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(raw, 0)),
               "aoi:1 aoi:3 aoi-chan:1");
  sqlite3_finalize(raw);

  const std::string plan =
      plan_of(db.get(),
              "SELECT contributor_id FROM person_name_key WHERE name_key=lower('x') ORDER BY "
              "contributor_id LIMIT 1");
  EXPECT_NE(plan.find("SEARCH person_name_key USING PRIMARY KEY (name_key=?)"), std::string::npos)
      << plan;
  EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;

  exec_ok(db.get(), "DROP TRIGGER person_name_key_update;");
  auto checked = verify_schema(db.get());
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(to_string(checked.error()),
            "invalid or incomplete database schema: missing TRIGGER person_name_key_update");
}

TEST_F(MigrationTest, AForeignKeyViolationFailsTheOpening) {
  ASSERT_TRUE(open().ok());
  {
    Connection db = open_plain(catalogue());
    exec_ok(db.get(),
            "PRAGMA foreign_keys = OFF;"
            "CREATE TABLE fk_parent (id INTEGER PRIMARY KEY);"
            "CREATE TABLE fk_child (p INTEGER REFERENCES fk_parent(id));"
            "INSERT INTO fk_child VALUES (42);");
  }
  auto s = open();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(to_string(s.error()), "invalid or incomplete database schema: foreign key violations");
}

TEST_F(MigrationTest, AFailingUpgradeScriptLeavesThePreviousVersionAndIsRetried) {
  make_catalogue_at(catalogue(), 8);
  // An object under a name that script 9 creates makes that script fail.
  std::string name;
  for (const char* kind : {"TABLE", "INDEX", "VIEW", "TRIGGER"})
    if (name.empty()) name = testing::first_created(9, kind);
  ASSERT_FALSE(name.empty());
  {
    Connection db = open_plain(catalogue());
    exec_ok(db.get(), "CREATE TABLE " + name + " (x INTEGER)");
  }
  auto s = open();
  ASSERT_FALSE(s.ok());
  EXPECT_TRUE(s.error().is<Sqlite>()) << to_string(s.error());
  EXPECT_EQ(version(), 8);
  EXPECT_EQ(backups_in(backups()).size(), 1u);

  {
    Connection db = open_plain(catalogue());
    exec_ok(db.get(), "DROP TABLE " + name);
  }
  auto retried = open();
  ASSERT_TRUE(retried.ok()) << to_string(retried.error());
  EXPECT_EQ(version(), kSupportedSchemaVersion);
  auto names = backups_in(backups());
  ASSERT_EQ(names.size(), 2u);
  const std::string prefix = "v8-before-v" + std::to_string(kSupportedSchemaVersion) + "-";
  for (const auto& n : names) EXPECT_EQ(n.rfind(prefix, 0), 0u) << n;
}

TEST_F(MigrationTest, ABackupPastItsTimeLimitIsDeletedAndNothingMigrates) {
  make_catalogue_at(catalogue(), 7);
  {
    // More than 256 pages, so the copy needs several steps.
    Connection db = open_plain(catalogue());
    exec_ok(db.get(),
            "CREATE TABLE filler (b BLOB); INSERT INTO filler "
            "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c LIMIT 600) "
            "SELECT zeroblob(4000) FROM c;");
  }
  auto clock = std::make_shared<ManualClock>();
  MigrationOptions options;
  options.clock = clock;
  options.backup_time_limit = 0ms;
  Connection db = open_plain(catalogue());
  auto r = backup_before_upgrade(db.get(), catalogue(), options);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(to_string(r.error()),
            "invalid storage configuration: pre-upgrade backup exceeded 120 seconds; database "
            "not migrated");
  EXPECT_TRUE(backups_in(backups()).empty());
  EXPECT_EQ(int_of(db.get(), "PRAGMA user_version"), 7);

  // With time to spare the same copy succeeds and is complete.
  options.backup_time_limit = 120s;
  ASSERT_TRUE(backup_before_upgrade(db.get(), catalogue(), options).ok());
  auto names = backups_in(backups());
  ASSERT_EQ(names.size(), 1u);
  Connection copy = open_plain(backups() + "/" + names[0]);
  EXPECT_EQ(int_of(copy.get(), "SELECT count(*) FROM filler"), 600);
}

TEST(MigrationScripts, TheBodyStartsAtTheFirstTransactionAndThePreludeIsKept) {
  auto offset = schema_body_offset();
  ASSERT_TRUE(offset.has_value());
  std::string_view prelude = schema_script(1).substr(0, *offset);
  for (const char* pragma :
       {"PRAGMA foreign_keys = ON;", "PRAGMA journal_mode = WAL;", "PRAGMA synchronous = FULL;",
        "PRAGMA busy_timeout = 3000;", "PRAGMA cache_size = -8192;", "PRAGMA temp_store = FILE;"})
    EXPECT_NE(prelude.find(pragma), std::string_view::npos) << pragma;
  EXPECT_EQ(schema_script(1).substr(*offset, 16), "BEGIN IMMEDIATE;");
  EXPECT_EQ(to_string(migration_tx_missing_error()),
            "invalid or incomplete database schema: migration transaction missing");
  EXPECT_EQ(backup_folder_for("/data/catalog.sqlite"), "/data/catalog.backups");
}

}  // namespace
}  // namespace corvale::storage
