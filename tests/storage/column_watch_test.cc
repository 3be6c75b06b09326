// The column watches: which committed writes each watch sees, on a real
// catalogue through the writer.
#include "storage/column_watch.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <string>

#include "storage/storage.h"
#include "storage_test_support.h"

namespace corvale::storage {
namespace {

using testing::TempFolder;

using VoidResult = Result<void, StorageError>;

class ColumnWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = open_storage(tmp_.file("catalog.sqlite"), StorageConfig{});
    ASSERT_TRUE(s.ok()) << to_string(s.error());
    storage_.emplace(std::move(s).value());
    // Two items with a primary file each; the second also has a copy.
    ASSERT_TRUE(
        write("INSERT INTO library_root(id,native_path,path_key,display_name) "
              "VALUES(1,X'2F',X'2F','r');"
              "INSERT INTO media_item(id,kind,title,normalized_title,created_ms,updated_ms) VALUES"
              "(1,'audio','a','a',100,1),(2,'image','b','b',200,1);"
              "INSERT INTO file_entry(id,media_id,root_id,relative_path,path_key,display_name,"
              "byte_size,mtime_ns) VALUES(1,1,1,X'61',X'61','a',1,0),(2,2,1,X'62',X'62','b',1,0);"
              "INSERT INTO file_entry(id,media_id,root_id,relative_path,path_key,display_name,"
              "byte_size,mtime_ns,is_primary) VALUES(3,2,1,X'63',X'63','c',1,0,0)"));
  }
  bool write(const std::string& sql, std::chrono::nanoseconds budget = kDefaultWriteBudget) {
    return write_transaction(
               *storage_, [sql](sqlite3* db) -> VoidResult { return exec_batch(db, sql); }, budget)
        .wait()
        .ok();
  }
  // The watches that saw the writes since `kept`, as a word of M (media
  // listing), F (favourite), L (file listing) and T (tag listing).
  std::string seen_since(CatalogueToken kept) {
    const CatalogueToken now = catalogue_token(*storage_);
    const WatchMarks marks = watch_marks(*storage_);
    std::string seen;
    if (!unchanged_since(marks, kept, now, {Watch::MediaListing})) seen += 'M';
    if (!unchanged_since(marks, kept, now, {Watch::MediaFavorite})) seen += 'F';
    if (!unchanged_since(marks, kept, now, {Watch::FileListing})) seen += 'L';
    if (!unchanged_since(marks, kept, now, {Watch::TagListing})) seen += 'T';
    return seen;
  }

  // Runs each write in turn and expects `watch` to have seen it or not.
  struct SeenCase {
    const char* write;
    bool seen;
  };
  void expect_seen(std::initializer_list<SeenCase> cases, Watch watch) {
    for (const SeenCase& c : cases) {
      SCOPED_TRACE(c.write);
      const CatalogueToken kept = catalogue_token(*storage_);
      ASSERT_TRUE(write(c.write));
      const CatalogueToken now = catalogue_token(*storage_);
      EXPECT_EQ(!unchanged_since(watch_marks(*storage_), kept, now, {watch}), c.seen);
    }
  }

  TempFolder tmp_;
  std::optional<Storage> storage_;
};

TEST_F(ColumnWatchTest, EachWatchSeesTheCommitsThatChangeItsColumns) {
  struct Case {
    const char* write;
    const char* seen;
  };
  const Case cases[] = {
      {"UPDATE media_item SET title='x',updated_ms=5,revision=revision+1 WHERE id=1", ""},
      {"UPDATE media_item SET favorite=1 WHERE id=1", "F"},
      {"UPDATE media_item SET favorite=0 WHERE id=2", ""},  // the same value again
      {"UPDATE media_item SET kind=kind,created_ms=created_ms", ""},
      {"UPDATE media_item SET kind='video' WHERE id=2", "M"},
      {"UPDATE media_item SET created_ms=150 WHERE id=2", "M"},
      {"INSERT INTO media_item(kind,title,normalized_title,created_ms,updated_ms) "
       "VALUES('audio','c','c',50,1)",
       "MF"},
      {"UPDATE media_item SET id=10 WHERE title='c'", "MF"},  // a new rowid
      {"UPDATE file_entry SET byte_size=9,scan_epoch=3 WHERE id=1", ""},
      {"UPDATE file_entry SET state='missing' WHERE id=2", "L"},
      {"UPDATE file_entry SET revision=revision+1 WHERE id=1", "T"},
      {"INSERT INTO tag(id,namespace,canonical_key,display_name) VALUES(1,'user','k','K')", "T"},
      {"INSERT INTO manual_tag(media_id,tag_id,accepted,updated_ms) VALUES(1,1,1,1)", "T"},
      // Every update of a tag table counts, the same values or not.
      {"UPDATE manual_tag SET accepted=accepted", "T"},
      {"UPDATE file_entry SET is_primary=1-is_primary WHERE media_id=2", "L"},
      // A REPLACE conflict deletes the old row.
      {"INSERT OR REPLACE INTO file_entry(id,media_id,root_id,relative_path,path_key,display_name,"
       "byte_size,mtime_ns) VALUES(7,2,1,X'78',X'63','x',1,0)",
       "LT"},
      // The delete cascades to the item's files.
      {"DELETE FROM media_item WHERE id=2", "MFLT"},
      {"DELETE FROM file_entry", "LT"},
      {"INSERT INTO app_setting(key,value_json,updated_ms) VALUES('k','1',1)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.write);
    const CatalogueToken kept = catalogue_token(*storage_);
    ASSERT_TRUE(write(c.write));
    EXPECT_NE(catalogue_token(*storage_), kept);
    EXPECT_EQ(seen_since(kept), c.seen);
  }
}

// The text search's watch sees the items' titles and works and every row
// change of the tables a text search reads, and nothing else of the items
// or files.
TEST_F(ColumnWatchTest, TheTextWatchSeesWhatATextSearchReads) {
  expect_seen(
      {
          {"UPDATE media_item SET favorite=1,kind='video',created_ms=7,updated_ms=5 WHERE id=1",
           false},
          {"UPDATE file_entry SET state='missing',byte_size=3 WHERE id=1", false},
          {"UPDATE media_item SET title='x' WHERE id=1", true},
          {"UPDATE media_item SET title='x' WHERE id=1", false},  // the same value again
          {"INSERT INTO work(id,title) VALUES(1,'w')", true},
          {"UPDATE media_item SET work_id=1 WHERE id=2", true},
          {"UPDATE work SET title=title", true},  // every update of a source table counts
          {"INSERT INTO work_product_code(code,work_id,confirmed_by) VALUES('RJ01000001',1,'user')",
           true},
          {"INSERT INTO organization(id,name,kind) VALUES(1,'o','circle')", true},
          {"INSERT INTO contributor(id,name,kind) VALUES(1,'p','person')", true},
          // Of a person, a text search reads the name alone.
          {"UPDATE contributor SET aliases_json='[\"a\"]',dlsite_id='1' WHERE id=1", false},
          {"UPDATE contributor SET name='q' WHERE id=1", true},
          {"INSERT INTO work_credit(work_id,contributor_id,role) VALUES(1,1,'writer')", true},
          {"INSERT INTO dlsite_work(code,work_id,state,fetched_ms,title) "
           "VALUES('RJ01000001',1,'ok',1,'s')",
           true},
          {"INSERT INTO product_candidate(media_id,raw_text,normalized_code,source,evidence_key) "
           "VALUES(1,'r','RJ01000002','filename','k')",
           true},
          {"INSERT INTO search_document(media_id,source_key,text) VALUES(1,'k','words')", true},
          // The full-text index alone, as a rebuild writes it.
          {"INSERT INTO search_fts(search_fts) VALUES('rebuild')", true},
          {"INSERT INTO app_setting(key,value_json,updated_ms) VALUES('k','1',1)", false},
          // The item's documents and candidates go with it.
          {"DELETE FROM media_item WHERE id=1", true},
      },
      Watch::TextListing);
}

// The all-ages watch sees the items' works, the app settings, the store's
// works, the works' own codes and their product codes, and nothing else of
// the items, files or works.
TEST_F(ColumnWatchTest, TheAgeWatchSeesWhatTheAllAgesConditionReads) {
  expect_seen(
      {
          {"UPDATE media_item SET title='x',favorite=1,kind='video',created_ms=7 WHERE id=1",
           false},
          {"UPDATE file_entry SET state='missing' WHERE id=1", false},
          {"INSERT INTO work(id,title) VALUES(1,'w')", true},
          {"UPDATE work SET title='other'", false},
          {"UPDATE work SET rj_code='RJ01000001'", true},
          {"UPDATE media_item SET work_id=1 WHERE id=2", true},
          {"INSERT INTO app_setting(key,value_json,updated_ms) "
           "VALUES('library.all_ages_only','true',1)",
           true},
          // A setting stored again with the same value changes only its time.
          {"UPDATE app_setting SET value_json=value_json,updated_ms=2", false},
          {"UPDATE app_setting SET value_json='false'", true},
          {"INSERT INTO dlsite_work(code,work_id,state,fetched_ms,title) "
           "VALUES('RJ01000001',1,'ok',1,'s')",
           true},
          {"UPDATE dlsite_work SET age_category=3", true},
          {"INSERT INTO work_product_code(code,work_id,confirmed_by) VALUES('RJ01000002',1,'user')",
           true},
          {"INSERT INTO tag(id,namespace,canonical_key,display_name) VALUES(1,'user','k','K')",
           false},
          {"DELETE FROM work", true},
      },
      Watch::AgeListing);
}

// The root watch sees the files' items and roots and the roots' paths and
// nesting, and nothing else of the files or roots.
TEST_F(ColumnWatchTest, TheRootWatchSeesWhatARootsListReads) {
  expect_seen(
      {
          {"UPDATE file_entry SET state='missing',byte_size=3,scan_epoch=9 WHERE id=1", false},
          {"UPDATE library_root SET last_scan_epoch=4,display_name='x'", false},
          {"INSERT INTO library_root(id,native_path,path_key,display_name) "
           "VALUES(2,X'2F2F',X'2F2F','s')",
           true},
          {"UPDATE file_entry SET root_id=2 WHERE id=2", true},
          {"UPDATE file_entry SET media_id=1 WHERE id=3", true},
          {"UPDATE library_root SET parent_root_id=1 WHERE id=2", true},
          {"UPDATE library_root SET native_path=X'2F33' WHERE id=2", true},
          {"UPDATE media_item SET kind='video',favorite=1", false},
          {"DELETE FROM file_entry WHERE id=3", true},
      },
      Watch::RootListing);
}

// The work watch sees the items' works and circles, the works' rows, codes
// and circles, the credits, the shelves' works (also when a shelf's removal
// takes them), the store's works and the product codes, and nothing else of
// the items or works.
TEST_F(ColumnWatchTest, TheWorkWatchSeesWhatTheWorkConditionsRead) {
  expect_seen(
      {
          {"UPDATE media_item SET title='x',favorite=1,kind='video' WHERE id=1", false},
          {"INSERT INTO work(id,title) VALUES(1,'w')", true},
          {"UPDATE work SET title='other'", false},
          {"INSERT INTO organization(id,name,kind) VALUES(1,'c','circle')", false},
          {"UPDATE work SET organization_id=1", true},
          {"UPDATE media_item SET organization_id=1 WHERE id=2", true},
          {"UPDATE media_item SET work_id=1 WHERE id=2", true},
          {"INSERT INTO contributor(id,name,kind) VALUES(1,'p','person')", false},
          {"INSERT INTO work_credit(work_id,contributor_id,role) VALUES(1,1,'voice_actor')", true},
          {"UPDATE work_credit SET role='writer'", true},
          {"INSERT INTO shelf(id,name,created_ms) VALUES(1,'s',1)", false},
          {"INSERT INTO shelf_work(work_id,shelf_id,added_ms) VALUES(1,1,1)", true},
          {"DELETE FROM shelf", true},
          {"INSERT INTO dlsite_work(code,work_id,state,fetched_ms,title) "
           "VALUES('RJ01000001',1,'ok',1,'s')",
           true},
          {"UPDATE dlsite_work SET work_type='SOU'", true},
          {"INSERT INTO work_product_code(code,work_id,confirmed_by) VALUES('RJ01000002',1,'user')",
           true},
          {"UPDATE work SET rj_code='RJ01000001'", true},
          {"DELETE FROM organization", true},
      },
      Watch::WorkListing);
}

// The subtitle watch sees the jobs' files, stages, states, revisions and
// keys (not their leases, attempts or priorities), the chunk receipts, the
// app settings and the files' revisions, and nothing else of the items or
// files.
TEST_F(ColumnWatchTest, TheSubtitleWatchSeesWhatTheReadyConditionReads) {
  expect_seen(
      {
          {"UPDATE media_item SET title='x',favorite=1 WHERE id=1", false},
          {"UPDATE file_entry SET byte_size=9 WHERE id=1", false},
          {"INSERT INTO job(id,idempotency_key,file_id,input_revision,stage,state) "
           "VALUES(1,'audio:1:1',1,1,'audio','done')",
           true},
          {"UPDATE job SET priority=5,attempts=1,next_attempt_ms=9,progress_done=1", false},
          {"UPDATE job SET state='running',lease_owner='w',lease_until_ms=1", true},
          {"UPDATE job SET lease_until_ms=2,fencing_token=fencing_token+1", false},
          {"UPDATE job SET state='done',lease_owner=NULL,lease_until_ms=NULL", true},
          {"UPDATE job SET input_revision=2", true},
          {"UPDATE job SET idempotency_key='audio:1:2'", true},
          {"INSERT INTO processor(id,engine,model_name,model_revision,license_spdx,manifest_json) "
           "VALUES('w','whisper','w','1','MIT','{}');"
           "INSERT INTO analysis_run(id,file_id,file_revision,stage,processor_id,config_digest,"
           "provider,precision,completed_ms,elapsed_ms) VALUES(1,1,1,'speech','w','d','cpu',"
           "'fp32',1,1)",
           false},
          {"INSERT INTO job(id,idempotency_key,file_id,input_revision,stage) "
           "VALUES(2,'chunk:1',1,1,'audio.chunk')",
           true},
          {"INSERT INTO audio_chunk_receipt(parent_job_id,chunk_index,child_job_id,asr_run_id,"
           "acoustic_run_id,start_ms,end_ms,owned_end_ms,is_last) VALUES(1,0,2,1,1,0,10,10,1)",
           true},
          {"INSERT INTO app_setting(key,value_json,updated_ms) VALUES("
           "'translation.ready_rule','{\"targets\":[\"en\"],\"revision\":1}',1)",
           true},
          {"UPDATE app_setting SET updated_ms=5 WHERE key='translation.ready_rule'", false},
          {"UPDATE file_entry SET revision=2 WHERE id=1", true},
          {"DELETE FROM job WHERE id=2", true},
      },
      Watch::SubtitleListing);
}

// The duplicates watch sees the digests and the files' items, primary
// marks, states, sizes and revisions, and nothing of the items or the rest
// of the files.
TEST_F(ColumnWatchTest, TheDuplicatesWatchSeesTheDigestsAndTheFilesTheyMatch) {
  expect_seen(
      {
          {"UPDATE media_item SET title='x',favorite=1,kind='video' WHERE id=1", false},
          {"UPDATE file_entry SET mtime_ns=5,display_name='z' WHERE id=1", false},
          {"INSERT INTO fingerprint(file_id,file_revision,algorithm,digest,is_full_file) "
           "VALUES(1,1,'blake3',X'01',1)",
           true},
          {"UPDATE fingerprint SET digest=X'02'", true},
          {"UPDATE file_entry SET byte_size=9 WHERE id=1", true},
          {"UPDATE file_entry SET state='missing' WHERE id=1", true},
          {"UPDATE file_entry SET revision=2 WHERE id=2", true},
          {"UPDATE file_entry SET is_primary=0 WHERE id=2; UPDATE file_entry SET is_primary=1 "
           "WHERE id=3",
           true},
          {"DELETE FROM fingerprint", true},
      },
      Watch::DuplicateListing);
}

// A write that fails rolls back: what it changed before failing is not
// seen. A later commit that changes nothing watched leaves the earlier marks
// as they were, so a value kept before a watched change stays out of date.
TEST_F(ColumnWatchTest, RolledBackChangesAreNotSeenAndMarksOutlastLaterCommits) {
  const CatalogueToken start = catalogue_token(*storage_);
  EXPECT_FALSE(write("UPDATE media_item SET kind='video'; SELECT no_such_function()"));
  EXPECT_EQ(catalogue_token(*storage_), start);
  ASSERT_TRUE(write("UPDATE media_item SET title='y'"));
  EXPECT_EQ(seen_since(start), "");

  const CatalogueToken before_mark = catalogue_token(*storage_);
  ASSERT_TRUE(write("UPDATE media_item SET favorite=1 WHERE id=2"));
  const CatalogueToken after_mark = catalogue_token(*storage_);
  ASSERT_TRUE(write("UPDATE media_item SET title='z'"));
  EXPECT_EQ(seen_since(before_mark), "F");
  EXPECT_EQ(seen_since(after_mark), "");
  EXPECT_EQ(seen_since(catalogue_token(*storage_)), "");
}

// What a commit logs item by item: the items whose own rows it changed in a
// watched column and the works those rows named, or that it changed more
// than that ("broad"). Each write is read back for the watches named.
TEST_F(ColumnWatchTest, EachCommitLogsTheItemsWhoseOwnRowsItChanged) {
  ASSERT_TRUE(
      write("INSERT INTO work(id,title) VALUES(7,'w'),(8,'v');"
            "UPDATE media_item SET work_id=7 WHERE id=1"));
  const uint32_t listing = watch_bit(Watch::MediaListing) | watch_bit(Watch::FileListing) |
                           watch_bit(Watch::TagListing) | watch_bit(Watch::TextListing);
  struct Case {
    const char* write;
    uint32_t watches;
    const char* logged;  // "items / works", or "broad"
  };
  const Case cases[] = {
      {"UPDATE media_item SET title='t' WHERE id=1", watch_bit(Watch::TextListing), "1 / 7"},
      // The favourite mark is not the text watch's.
      {"UPDATE media_item SET favorite=1 WHERE id=1", watch_bit(Watch::TextListing), " / "},
      {"UPDATE media_item SET favorite=0 WHERE id=1", watch_bit(Watch::MediaFavorite), "1 / 7"},
      {"UPDATE file_entry SET byte_size=9 WHERE id=1", listing, " / "},
      {"INSERT INTO tag(id,namespace,canonical_key,display_name) VALUES(1,'user','k','K')",
       watch_bit(Watch::TagListing), "broad"},
      // An item with its file and tag.
      {"INSERT INTO media_item(id,kind,title,normalized_title,created_ms,updated_ms,work_id) "
       "VALUES(5,'audio','n','n',300,1,8);"
       "INSERT INTO file_entry(id,media_id,root_id,relative_path,path_key,display_name,byte_size,"
       "mtime_ns) VALUES(5,5,1,X'6E',X'6E','n',1,0);"
       "INSERT INTO manual_tag(media_id,tag_id,accepted,updated_ms) VALUES(5,1,1,1)",
       listing, "5 / 8"},
      // The copy moved from the second item to the first: both items.
      {"UPDATE file_entry SET media_id=1 WHERE id=3", watch_bit(Watch::FileListing), "1,2 / "},
      // An item moved to another work: both works.
      {"UPDATE media_item SET work_id=8 WHERE id=1", watch_bit(Watch::TextListing), "1 / 7,8"},
      // The full-text index is written for the document, whose item is
      // logged; written alone (a rebuild), it is broad.
      {"INSERT INTO search_document(media_id,source_key,text) VALUES(2,'k','words')",
       watch_bit(Watch::TextListing), "2 / "},
      {"INSERT INTO search_fts(search_fts) VALUES('rebuild')", watch_bit(Watch::TextListing),
       "broad"},
      {"INSERT INTO product_candidate(media_id,raw_text,normalized_code,source,evidence_key) "
       "VALUES(2,'r','RJ01000002','filename','k')",
       watch_bit(Watch::TextListing), "2 / "},
      // A work is not an item's own row; the listing watch did not see it.
      {"UPDATE work SET title='x' WHERE id=8", watch_bit(Watch::TextListing), "broad"},
      {"UPDATE work SET title='y' WHERE id=8", watch_bit(Watch::MediaListing), " / "},
      // The delete goes on to the item's file, tag and nothing else.
      {"DELETE FROM media_item WHERE id=5", listing, "5 / 8"},
      // More items than an entry holds.
      {"WITH RECURSIVE n(i) AS (SELECT 10 UNION ALL SELECT i+1 FROM n WHERE i<5000) "
       "INSERT INTO media_item(id,kind,title,normalized_title,created_ms,updated_ms) "
       "SELECT i,'audio','m','m',i,1 FROM n",
       watch_bit(Watch::MediaListing), "broad"},
  };
  auto join = [](const std::vector<int64_t>& v) {
    std::string out;
    for (int64_t i : v) out += (out.empty() ? "" : ",") + std::to_string(i);
    return out;
  };
  const CatalogueToken first = catalogue_token(*storage_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.write);
    const CatalogueToken kept = catalogue_token(*storage_);
    // What is logged, not how fast: thousands of rows under the sanitizers
    // take longer than a write's usual budget.
    ASSERT_TRUE(write(c.write, std::chrono::seconds(10)));
    const auto logged = changed_items_since(*storage_->engine().watches, kept.commits, c.watches);
    EXPECT_EQ(logged ? join(logged->ids) + " / " + join(logged->works) : "broad", c.logged);
  }
  // Read across commits, the log joins them, and stops at the first broad
  // one.
  const auto titles = changed_items_since(*storage_->engine().watches, first.commits,
                                          watch_bit(Watch::FileListing));
  ASSERT_TRUE(titles.has_value());
  EXPECT_EQ(join(titles->ids) + " / " + join(titles->works), "1,2,5 / 8");
  EXPECT_FALSE(changed_items_since(*storage_->engine().watches, first.commits,
                                   watch_bit(Watch::TextListing)));
}

// A work's own row is broad for the item log, but changed_rows_since names
// the works whose rows changed, as long as nothing else the watches see did.
TEST_F(ColumnWatchTest, ChangedRowsNameTheWorksWhoseOwnRowsChanged) {
  ASSERT_TRUE(write("INSERT INTO work(id,title) VALUES(7,'w'),(8,'v')"));
  const uint32_t text = watch_bit(Watch::TextListing);
  const uint32_t age = watch_bit(Watch::AgeListing);
  struct Case {
    const char* write;
    uint32_t watches;
    const char* logged;  // "items / works / work rows", or "broad"
  };
  const Case cases[] = {
      {"UPDATE work SET title='x' WHERE id=8", text, " /  / 8"},
      // The age watch sees a work's code, not its title.
      {"UPDATE work SET title='y' WHERE id=8", age, " /  / "},
      {"UPDATE work SET rj_code='RJ01000007' WHERE id=7", age, " /  / 7"},
      {"INSERT INTO work(id,title) VALUES(9,'n');"
       "INSERT INTO media_item(id,kind,title,normalized_title,created_ms,updated_ms,work_id) "
       "VALUES(5,'audio','n','n',300,1,9);UPDATE media_item SET title='t' WHERE id=1",
       text, "1,5 / 9 / 9"},
      {"DELETE FROM media_item WHERE id=5;DELETE FROM work WHERE id=9", text, "5 / 9 / 9"},
      // Beside a circle or a store record, the works' rows are not enough.
      {"INSERT INTO organization(id,name,kind) VALUES(1,'c','circle');"
       "UPDATE work SET title='z' WHERE id=8",
       text, "broad"},
      {"INSERT INTO dlsite_work(code,state,fetched_ms) VALUES('RJ01000007','ok',1)", age,
       "broad"},
      // More works than an entry names.
      {"WITH RECURSIVE n(i) AS (SELECT 10 UNION ALL SELECT i+1 FROM n WHERE i<5000) "
       "INSERT INTO work(id,title) SELECT i,'m' FROM n",
       text, "broad"},
  };
  auto join = [](const std::vector<int64_t>& v) {
    std::string out;
    for (int64_t i : v) out += (out.empty() ? "" : ",") + std::to_string(i);
    return out;
  };
  const WatchState& watches = *storage_->engine().watches;
  const CatalogueToken first = catalogue_token(*storage_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.write);
    const CatalogueToken kept = catalogue_token(*storage_);
    ASSERT_TRUE(write(c.write, std::chrono::seconds(10)));
    const auto logged = changed_rows_since(watches, kept.commits, c.watches);
    EXPECT_EQ(logged ? join(logged->ids) + " / " + join(logged->works) + " / " +
                           join(logged->work_rows)
                     : "broad",
              c.logged);
    // The item log alone still takes a work's row as broad.
    if (logged && !logged->work_rows.empty()) {
      EXPECT_FALSE(changed_items_since(watches, kept.commits, c.watches).has_value());
    }
    // Across commits, the rows of each are joined, up to the first broad one.
    if (std::string(c.write).starts_with("DELETE")) {
      const auto texts = changed_rows_since(watches, first.commits, text);
      ASSERT_TRUE(texts.has_value());
      EXPECT_EQ(join(texts->ids) + " / " + join(texts->work_rows), "1,5 / 7,8,9");
    }
  }
  EXPECT_FALSE(changed_rows_since(watches, first.commits, text).has_value());
}

// A work's credits and its place on a shelf are logged by their works, old
// and new, as its items' works are; a person renamed names every work
// crediting it, one merged into another names the works of both, and one
// inserted or given the name it had none.
TEST_F(ColumnWatchTest, CreditsAndShelvesAreLoggedByTheirWorks) {
  ASSERT_TRUE(
      write("INSERT INTO work(id,title) VALUES(7,'w'),(8,'v'),(9,'u');"
            "INSERT INTO contributor(id,name,kind) VALUES(1,'p','person'),(2,'q','person');"
            "INSERT INTO work_credit(work_id,contributor_id,role) VALUES(7,1,'voice_actor'),"
            "(8,1,'voice_actor')"));
  const uint32_t text = watch_bit(Watch::TextListing);
  const uint32_t work = watch_bit(Watch::WorkListing);
  struct Case {
    const char* write;
    uint32_t watches;
    const char* logged;  // "items / works", or "broad"
  };
  const Case cases[] = {
      {"INSERT INTO work_credit(work_id,contributor_id,role) VALUES(9,2,'voice_actor')",
       text | work, " / 9"},
      {"UPDATE work_credit SET role='writer' WHERE work_id=9", work, " / 9"},
      {"UPDATE work_credit SET work_id=8 WHERE work_id=9", text | work, " / 8,9"},
      {"DELETE FROM work_credit WHERE work_id=8 AND contributor_id=2", work, " / 8"},
      {"INSERT INTO contributor(id,name,kind) VALUES(3,'r','person')", text, " / "},
      {"UPDATE contributor SET name='r' WHERE id=3", text, " / "},
      {"UPDATE contributor SET name='p2' WHERE id=1", text, " / 7,8"},
      // The work watch reads no person's name.
      {"UPDATE contributor SET name='p3' WHERE id=1", work, " / "},
      // A credit beside the rename: its work too.
      {"UPDATE contributor SET name='p4' WHERE id=1;"
       "INSERT INTO work_credit(work_id,contributor_id,role) VALUES(9,1,'writer')",
       text, " / 7,8,9"},
      // Merged into person 2: its credits copied, then deleted with it.
      {"INSERT OR IGNORE INTO work_credit(work_id,contributor_id,role) SELECT work_id,2,role "
       "FROM work_credit WHERE contributor_id=1;DELETE FROM contributor WHERE id=1",
       text | work, " / 7,8,9"},
      {"DELETE FROM contributor WHERE id=3", text, " / "},
      {"INSERT INTO shelf(id,name,created_ms) VALUES(1,'a',1),(2,'b',1)", work, " / "},
      {"INSERT INTO shelf_work(work_id,shelf_id,added_ms) VALUES(8,1,1),(9,1,1)", work,
       " / 8,9"},
      {"UPDATE shelf_work SET shelf_id=2 WHERE work_id=9", work, " / 9"},
      {"DELETE FROM shelf WHERE id=1", work, " / 8"},
      {"INSERT INTO contributor(id,name,kind) VALUES(4,'s','person');"
       "UPDATE contributor SET id=5 WHERE id=4",
       text, "broad"},
      // A credit beside a circle is not enough.
      {"INSERT INTO organization(id,name,kind) VALUES(1,'c','circle');"
       "INSERT INTO work_credit(work_id,contributor_id,role) VALUES(7,5,'writer')",
       text, "broad"},
      // More works than an entry names, credited and then renamed.
      {"WITH RECURSIVE n(i) AS (SELECT 10 UNION ALL SELECT i+1 FROM n WHERE i<5000) "
       "INSERT INTO work(id,title) SELECT i,'m' FROM n;"
       "INSERT INTO work_credit(work_id,contributor_id,role) SELECT id,5,'writer' FROM work "
       "WHERE id>=10",
       work, "broad"},
      {"UPDATE contributor SET name='t' WHERE id=5", text, "broad"},
  };
  auto join = [](const std::vector<int64_t>& v) {
    std::string out;
    for (int64_t i : v) out += (out.empty() ? "" : ",") + std::to_string(i);
    return out;
  };
  const WatchState& watches = *storage_->engine().watches;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.write);
    const CatalogueToken kept = catalogue_token(*storage_);
    ASSERT_TRUE(write(c.write, std::chrono::seconds(10)));
    const auto logged = changed_items_since(watches, kept.commits, c.watches);
    EXPECT_EQ(logged ? join(logged->ids) + " / " + join(logged->works) : "broad", c.logged);
    // The works' rows log names them alike.
    const auto rows = changed_rows_since(watches, kept.commits, c.watches);
    EXPECT_EQ(rows ? join(rows->ids) + " / " + join(rows->works) : "broad", c.logged);
  }
}

// The log holds the last kItemLogCommits commits that changed something
// watched: a reader kept from before them reads its list whole.
TEST_F(ColumnWatchTest, TheItemLogReachesBackOverItsLastCommitsAlone) {
  const CatalogueToken start = catalogue_token(*storage_);
  ASSERT_TRUE(write("UPDATE media_item SET title='t0' WHERE id=1"));
  const CatalogueToken second = catalogue_token(*storage_);
  for (size_t i = 1; i < kItemLogCommits; ++i)
    ASSERT_TRUE(write("UPDATE media_item SET title='t" + std::to_string(i) + "' WHERE id=2"));
  const WatchState& watches = *storage_->engine().watches;
  const uint32_t text = watch_bit(Watch::TextListing);
  ASSERT_TRUE(changed_items_since(watches, start.commits, text).has_value());
  EXPECT_EQ(changed_items_since(watches, start.commits, text)->ids, (std::vector<int64_t>{1, 2}));
  ASSERT_TRUE(write("UPDATE media_item SET title='last' WHERE id=2"));
  EXPECT_FALSE(changed_items_since(watches, start.commits, text).has_value());
  ASSERT_TRUE(changed_items_since(watches, second.commits, text).has_value());
  EXPECT_EQ(changed_items_since(watches, second.commits, text)->ids, (std::vector<int64_t>{2}));
}

// Tokens of another open of the catalogue are never taken as unchanged.
TEST_F(ColumnWatchTest, ATokenOfAnotherOpenIsNotUnchanged) {
  const CatalogueToken kept = catalogue_token(*storage_);
  storage_.reset();
  auto s = open_storage(tmp_.file("catalog.sqlite"), StorageConfig{});
  ASSERT_TRUE(s.ok()) << to_string(s.error());
  storage_.emplace(std::move(s).value());
  EXPECT_EQ(seen_since(kept), "MFLT");
}

}  // namespace
}  // namespace corvale::storage
