// What a list keeps while the catalogue is unchanged: the count of a list
// and the marks its seeks leave. Both must answer exactly what a fresh read
// would, and nothing once any change is committed.
#include <gtest/gtest.h>

#include "catalog/text_fold.h"
#include "catalog/list_positions.h"
#include "catalog/media_list.h"
#include "media_browse_fixture.h"

namespace corvale::commands {
using catalog::kListCountEntries;
using catalog::kListMarkStride;
using catalog::list_key;
using catalog::list_media_db;
using catalog::MediaPage;
using catalog::seek_filter;
using catalog::seek_media;

using catalog::build_media_filter_sql;
using catalog::register_text_fold;

namespace {

using records::Cursor;
using records::MediaFilter;

class ListSnapshotCacheTest : public testing::MediaBrowseFixture {
 protected:
  MediaPage page(const std::optional<Cursor>& c, uint32_t limit, const MediaFilter& f = {}) {
    auto r = list_media_db(store(), f, c, limit);
    EXPECT_TRUE(r.ok()) << storage::to_string(r.error());
    return r.ok() ? r.value() : MediaPage{};
  }
  // The count of the filter's condition over media_item, within the bound.
  uint64_t plain_count(const MediaFilter& f, const Cursor& snapshot) {
    auto sql = build_media_filter_sql(f, {});
    EXPECT_TRUE(sql.ok());
    auto lease = storage::lease_read_connection(store().read_pool(), "tests::plain_count");
    EXPECT_TRUE(lease.ok());
    EXPECT_TRUE(register_text_fold(lease->connection()).ok());
    storage::SqlParams params = sql->params;
    const std::string bc = storage::push_sql_param(params, snapshot.upper_created_ms);
    const std::string bi = storage::push_sql_param(params, snapshot.upper_id);
    auto stmt = storage::Statement::prepare_bound(
        lease->connection(),
        "SELECT count(*) FROM media_item m WHERE " + sql->where_sql +
            " AND (m.created_ms,m.id)<=(" + bc + "," + bi + ")",
        params);
    EXPECT_TRUE(stmt.ok());
    EXPECT_TRUE(stmt->step().value_or(false));
    return static_cast<uint64_t>(stmt->integer(0).value_or(-1));
  }
  // The seek's cursor from a walk from the top of the list, no marks used:
  // the row at `index` of the filter's own condition within the bound.
  std::string walked(const MediaFilter& f, const Cursor& snapshot, uint64_t index) {
    auto sql = seek_filter(f, {}, snapshot, index);
    EXPECT_TRUE(sql.ok());
    auto lease = storage::lease_read_connection(store().read_pool(), "tests::walked");
    EXPECT_TRUE(lease.ok());
    EXPECT_TRUE(register_text_fold(lease->connection()).ok());
    storage::SqlParams params = sql->params;
    const std::string bc = storage::push_sql_param(params, snapshot.upper_created_ms);
    const std::string bi = storage::push_sql_param(params, snapshot.upper_id);
    const std::string skip = storage::push_sql_param(params, static_cast<int64_t>(index) - 1);
    auto stmt = storage::Statement::prepare_bound(
        lease->connection(),
        "SELECT m.created_ms,m.id FROM media_item m WHERE " + sql->where_sql +
            " AND (m.created_ms,m.id)<=(" + bc + "," + bi +
            ") ORDER BY m.created_ms DESC,m.id DESC LIMIT 1 OFFSET " + skip,
        params);
    EXPECT_TRUE(stmt.ok());
    if (!stmt->step().value_or(false)) return storage::to_string(storage::Refusal{"CURSOR_END"});
    Cursor c = snapshot;
    c.created_ms = stmt->integer(0).value_or(0);
    c.id = stmt->integer(1).value_or(0);
    c.direction = "next";
    c.index = index;
    return records::write_cursor(c);
  }
  std::string sought(const MediaFilter& f, const Cursor& snapshot, uint64_t index) {
    auto c = seek_media(store(), f, snapshot, index);
    if (!c.ok()) return storage::to_string(c.error());
    return *c ? records::write_cursor(**c) : "none";
  }
  // `n` audio items with a primary file each, created at 1000, 1001, ...
  // (every seventh at the time of the one before it).
  void add_many(int n) {
    exec("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM k WHERE i<" +
         std::to_string(n) +
         ") INSERT INTO media_item(kind,title,normalized_title,created_ms,updated_ms) SELECT "
         "'audio','t'||i,'t'||i,1000+i-(i%7=0),1 FROM k");
    exec(
        "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,byte_size,"
        "mtime_ns) SELECT id,1,CAST('p'||id AS BLOB),CAST('p'||id AS BLOB),'p',1,0 FROM "
        "media_item WHERE id NOT IN (SELECT media_id FROM file_entry)");
  }

  // Tags every item that `where` (a condition on media_item) picks.
  void tag_items(int64_t tag_id, const std::string& where) {
    exec("INSERT INTO manual_tag(media_id,tag_id,accepted,updated_ms) SELECT id," +
         std::to_string(tag_id) + ",1,1 FROM media_item WHERE " + where);
  }
  struct KeptCountCatalogue {
    int64_t calm = 0;
    int64_t person = 0;
    int64_t circle = 0;
    int64_t ears = 0;  // an automatic tag
  };
  // The catalogue of the kept-count tests below: items of every kind, mark,
  // state, tag, work, text source and root that the lists read.
  KeptCountCatalogue kept_count_catalogue() {
    add_many(700);
    exec("UPDATE media_item SET kind='image' WHERE id%4=0");
    exec("UPDATE media_item SET favorite=1 WHERE id%3=0");
    exec("UPDATE file_entry SET state='missing' WHERE media_id%50=0");
    exec("UPDATE file_entry SET state='unreadable' WHERE media_id%70=3");  // favourites among them
    const int64_t calm = add_tag("user", "calm", "Calm");
    tag_items(calm, "id%2=1");
    // What the text searches find: "rain" in a work's title (half the items,
    // so that its seeks leave marks), in documents and in a tag's name; "rj01"
    // in a work's code. Each other source has a work of its own whose items
    // the source's write below brings into the "rain" search: a circle, a
    // person, a store title, a credit and a work's own title.
    const int64_t rainy = add_work("rain on the roof");
    const int64_t coded = add_work("coded");
    exec("UPDATE work SET rj_code='RJ01000001' WHERE id=" + std::to_string(coded));
    exec("UPDATE media_item SET work_id=" + std::to_string(rainy) + " WHERE id%2=0");
    exec("UPDATE media_item SET work_id=" + std::to_string(coded) + " WHERE id%10=1");
    const std::pair<const char*, int> own_works[] = {
        {"circled", 3}, {"store", 5}, {"credited", 7}, {"late", 9}};
    for (const auto& [title, last_digit] : own_works)
      exec("UPDATE media_item SET work_id=" + std::to_string(add_work(title)) +
           " WHERE id%10=" + std::to_string(last_digit));
    exec(
        "INSERT INTO search_document(media_id,source_key,text) SELECT id,'note','in the rain t6' "
        "FROM media_item WHERE id%7=2");
    const int64_t wet = add_tag("user", "wet", "Rainy");
    tag_items(wet, "id%11=5");
    const int64_t circle = insert("INSERT INTO organization(name,kind) VALUES('sun','circle')");
    exec("UPDATE work SET organization_id=" + std::to_string(circle) + " WHERE title='circled'");
    const int64_t person =
        insert("INSERT INTO contributor(name,kind) VALUES('sun voice','person')");
    exec("INSERT INTO work_credit(work_id,contributor_id,role) VALUES(" + std::to_string(coded) +
         "," + std::to_string(person) + ",'voice_actor')");
    // A second root, under which a third of the items lie.
    exec(
        "INSERT INTO library_root(id,native_path,path_key,display_name) "
        "VALUES(2,X'2F006D00',X'2F006D00','m')");
    exec("UPDATE file_entry SET root_id=2 WHERE media_id%6 IN (0,3)");
    // The coded work's store entry, a shelf holding one work, a genre on some
    // items of the "rain" work and of the credited one.
    exec("INSERT INTO shelf(id,name,created_ms) VALUES(1,'kept',1)");
    exec(
        "INSERT INTO shelf_work(work_id,shelf_id,added_ms) SELECT id,1,1 FROM work WHERE "
        "title='credited'");
    exec(
        "INSERT INTO dlsite_work(code,work_id,state,fetched_ms,title,work_type) "
        "VALUES('RJ01000001',NULL,'ok',1,'coded store','SOU')");
    const int64_t genre = add_tag("genre", "healing", "Healing");
    tag_items(genre, "id%10 IN (0,7) AND id<300");
    // What the review condition reads besides the user's tags: an automatic
    // tag (no smart tag), a user tag the writes below make automatic, and a
    // transcript tag found on some items, turned down by hand on one.
    const int64_t ears = add_tag("wd14", "ears", "Ears");
    tag_items(ears, "id%5=2");
    tag_items(add_tag("user", "soft", "Soft"), "id%2=0 AND id%9=4");
    const int64_t spoken = add_tag("transcript", "spoken", "Spoken");
    for (int64_t id : {622, 624, 626, 628})
      add_evidence(add_run(id, "speech", "whisper-x"), spoken, 9000);
    add_manual_tag(628, spoken, false);
    // Items ready for subtitles: a finished audio job on their file.
    exec(
        "INSERT INTO job(idempotency_key,file_id,input_revision,stage,state) SELECT "
        "'audio:'||id||':'||revision,id,revision,'audio','done' FROM file_entry WHERE "
        "media_id%8=1");
    // Exact duplicates: pairs of items whose primary files share a full
    // digest (1 and 21, 41 and 61, ...; 681 alone).
    exec(
        "INSERT INTO fingerprint(file_id,file_revision,algorithm,digest,is_full_file) SELECT "
        "id,revision,'blake3',CAST('d'||(media_id/40) AS BLOB),1 FROM file_entry WHERE "
        "media_id%20=1");
    return KeptCountCatalogue{calm, person, circle, ears};
  }

  // After each write, whether it changes a list or not, every later page's
  // total (counted within the old snapshot, the count's key from before the
  // write) equals a count of the filter's own condition, and every seek
  // equals a walk of it.
  void expect_kept_counts_agree(const std::vector<MediaFilter>& filters) {
    std::vector<MediaPage> firsts;
    for (const MediaFilter& f : filters) {
      firsts.push_back(page(std::nullopt, 5, f));
      EXPECT_TRUE(firsts.back().next_cursor)
          << "a list of five items or fewer: filter " << firsts.size() - 1;
    }
    const uint64_t rows[] = {3, kListMarkStride + 4, 2 * kListMarkStride - 1, 2 * kListMarkStride};
    auto check = [&](const char* after) {
      for (size_t i = 0; i < filters.size(); ++i) {
        SCOPED_TRACE(std::string(after) + ", filter " + std::to_string(i));
        const MediaFilter& f = filters[i];
        const Cursor& snapshot = firsts[i].snapshot;
        EXPECT_EQ(page(firsts[i].next_cursor, 5, f).total, plain_count(f, snapshot));
        const MediaPage first = page(std::nullopt, 5, f);
        EXPECT_EQ(first.total, plain_count(f, first.snapshot));
        for (uint64_t row : rows) {
          // Twice: the second seek starts at the marks of the first.
          EXPECT_EQ(sought(f, snapshot, row), walked(f, snapshot, row)) << row;
          EXPECT_EQ(sought(f, snapshot, row), walked(f, snapshot, row)) << row;
        }
      }
    };
    check("no write");
    struct Case {
      const char* name;
      const char* sql;
    };
    const Case writes[] = {
        {"a title", "UPDATE media_item SET title='renamed',revision=revision+1 WHERE id=600"},
        {"a file's size", "UPDATE file_entry SET byte_size=7 WHERE media_id=600"},
        {"a favourite mark", "UPDATE media_item SET favorite=1-favorite WHERE id=651"},
        {"a kind", "UPDATE media_item SET kind='video' WHERE id=641"},
        // An item that needs review, and one ready for subtitles with an
        // exact twin.
        {"favourite marks in the review, subtitle and duplicates lists",
         "UPDATE media_item SET favorite=1-favorite WHERE id IN (601,602)"},
        {"a kind in the review list", "UPDATE media_item SET kind='video' WHERE id=602"},
        {"an item moved down the list", "UPDATE media_item SET created_ms=1010 WHERE id=690"},
        {"a file gone missing", "UPDATE file_entry SET state='missing' WHERE media_id=630"},
        {"a file back", "UPDATE file_entry SET state='present' WHERE media_id=650"},
        {"an item without its primary file",
         "UPDATE file_entry SET is_primary=0 WHERE media_id=620"},
        {"an older item",
         "INSERT INTO media_item(kind,title,normalized_title,created_ms,updated_ms,"
         "favorite) VALUES('audio','old','old',5,1,1)"},
        {"its file",
         "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,"
         "byte_size,mtime_ns) SELECT max(id),1,X'6F6C64',X'6F6C64','old',1,0 FROM "
         "media_item"},
        {"an item removed", "DELETE FROM media_item WHERE id=612"},
        {"a tag taken off", "DELETE FROM manual_tag WHERE media_id=655"},
        {"a tag turned down", "UPDATE manual_tag SET accepted=0 WHERE media_id=645"},
        {"a tag put on",
         "INSERT INTO manual_tag(media_id,tag_id,accepted,updated_ms) SELECT 646,"
         "tag_id,1,1 FROM manual_tag LIMIT 1"},
        // Each source of the text searches.
        {"an item renamed", "UPDATE media_item SET title='rain drop' WHERE id=661"},
        {"an item given a work",
         "UPDATE media_item SET work_id=(SELECT id FROM work WHERE rj_code IS NOT NULL) WHERE "
         "id=604"},
        {"an item's work taken away", "UPDATE media_item SET work_id=NULL WHERE id=606"},
        // Its documents, read again alone (every other item is in a large
        // work whose items are all read again with it).
        {"a document of an item without a work",
         "INSERT INTO search_document(media_id,source_key,text) VALUES(606,'note','drain')"},
        {"that document changed", "UPDATE search_document SET text='dry' WHERE media_id=606"},
        {"a document added",
         "INSERT INTO search_document(media_id,source_key,text) "
         "VALUES(607,'note','rain rj01 t6')"},
        {"a document changed", "UPDATE search_document SET text='sunny' WHERE media_id=604"},
        {"a document removed", "DELETE FROM search_document WHERE media_id=611"},
        {"a tag renamed", "UPDATE tag SET display_name='Calm rain' WHERE canonical_key='calm'"},
        {"a tag's name taken back",
         "UPDATE tag SET display_name='Calm' WHERE canonical_key='calm'"},
        {"a circle renamed", "UPDATE organization SET name='rain circle'"},
        {"a person renamed", "UPDATE contributor SET name='rain voice'"},
        {"a credit added",
         "INSERT INTO work_credit(work_id,contributor_id,role) SELECT w.id,c.id,"
         "'writer' FROM work w, contributor c WHERE w.title='credited'"},
        {"a store title",
         "INSERT INTO dlsite_work(code,work_id,state,fetched_ms,title) SELECT "
         "'RJ02000000',id,'ok',1,'a rain store' FROM work WHERE title='store'"},
        {"a store title changed", "UPDATE dlsite_work SET title='x'"},
        {"a store title's kana", "UPDATE dlsite_work SET title_kana='rain'"},
        {"a work's title", "UPDATE work SET title='rain late' WHERE title='late'"},
        {"a product code",
         "INSERT INTO work_product_code(code,work_id,confirmed_by) SELECT "
         "'RJ01000002',id,'user' FROM work WHERE title='rain on the roof'"},
        {"a product candidate",
         "INSERT INTO product_candidate(media_id,raw_text,normalized_code,"
         "source,evidence_key) VALUES(609,'x','RJ01000003','filename','k')"},
        // The candidate matches every item of its item's work: taken out of
        // the work, the item takes the match from the others.
        {"an item with a candidate taken out of its work",
         "UPDATE media_item SET work_id=NULL WHERE id=609"},
        {"an item with a candidate put back in its work",
         "UPDATE media_item SET work_id=(SELECT work_id FROM media_item WHERE id=619) WHERE "
         "id=609"},
        {"a product candidate turned down",
         "UPDATE product_candidate SET status='rejected' WHERE media_id=609"},
        {"a work removed", "DELETE FROM work WHERE title='rain late'"},
        // Each source of the all-ages condition.
        {"the all-ages setting on",
         "INSERT INTO app_setting(key,value_json,updated_ms) "
         "VALUES('library.all_ages_only','true',1)"},
        {"a store work for adults", "UPDATE dlsite_work SET age_category=3"},
        {"another store work for adults",
         "INSERT INTO dlsite_work(code,work_id,state,fetched_ms,title,age_category) "
         "VALUES('RJ03000000',NULL,'ok',1,'adult',3)"},
        {"a work given its code", "UPDATE work SET rj_code='RJ03000000' WHERE title='coded'"},
        {"a product code of it",
         "INSERT INTO work_product_code(code,work_id,confirmed_by) SELECT "
         "'RJ03000000',id,'user' FROM work WHERE title='circled'"},
        {"an item moved to an adult work",
         "UPDATE media_item SET work_id=(SELECT id FROM work "
         "WHERE title='circled') WHERE id=608"},
        {"the all-ages setting off",
         "UPDATE app_setting SET value_json='false' WHERE key='library.all_ages_only'"},
        // Each source of a root's list.
        {"a file moved to the root", "UPDATE file_entry SET root_id=2 WHERE media_id=601"},
        {"a copy put in the root",
         "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,"
         "display_name,byte_size,mtime_ns,is_primary) VALUES(603,2,"
         "X'63',X'63','c',1,0,0)"},
        {"a root nested in it",
         "INSERT INTO library_root(id,native_path,path_key,display_name,"
         "parent_root_id) VALUES(3,X'2F007A00',X'2F007A00','z',2)"},
        {"a file moved to the nested root", "UPDATE file_entry SET root_id=3 WHERE media_id=605"},
        {"the nested root set apart", "UPDATE library_root SET parent_root_id=NULL WHERE id=3"},
        {"the nested root moved inside",
         "UPDATE library_root SET native_path=X'2F006D002F007A00' WHERE id=3"},
        // Each source of the conditions on the items' works.
        {"a voice actor credited",
         "INSERT INTO work_credit(work_id,contributor_id,role) SELECT w.id,c.id,"
         "'voice_actor' FROM work w, contributor c WHERE w.title='circled'"},
        {"a credit's role changed",
         "UPDATE work_credit SET role='writer' WHERE role='voice_actor' AND work_id=(SELECT id "
         "FROM work WHERE title='coded')"},
        {"a credit removed",
         "DELETE FROM work_credit WHERE work_id=(SELECT id FROM work WHERE title='circled')"},
        {"a work's circle taken away",
         "UPDATE work SET organization_id=NULL WHERE title='circled'"},
        {"a work's circle set",
         "UPDATE work SET organization_id=(SELECT min(id) FROM organization) WHERE title='store'"},
        {"an item's own circle",
         "UPDATE media_item SET organization_id=(SELECT min(id) FROM organization) WHERE id=613"},
        {"a work put on the shelf",
         "INSERT INTO shelf_work(work_id,shelf_id,added_ms) SELECT id,1,1 FROM work WHERE "
         "title='store'"},
        {"a work taken off the shelf",
         "DELETE FROM shelf_work WHERE work_id=(SELECT id FROM work WHERE title='credited')"},
        {"a genre put on",
         "INSERT INTO manual_tag(media_id,tag_id,accepted,updated_ms) SELECT 615,id,1,1 FROM tag "
         "WHERE namespace='genre'"},
        {"a tag made a genre", "UPDATE tag SET namespace='genre' WHERE canonical_key='wet'"},
        {"a store work's type", "UPDATE dlsite_work SET work_type='SOU' WHERE code='RJ02000000'"},
        {"a work given the store work's code",
         "INSERT INTO work_product_code(code,work_id,confirmed_by) SELECT 'RJ01000001',id,'user' "
         "FROM work WHERE title='credited'"},
        {"a store work's type changed", "UPDATE dlsite_work SET work_type='MOV'"},
        {"a store work's type back", "UPDATE dlsite_work SET work_type='SOU'"},
        {"a store work unfetched", "UPDATE dlsite_work SET state='error'"},
        {"the shelf removed", "DELETE FROM shelf WHERE id=1"},
        {"a circle removed", "DELETE FROM organization"},
        // Each source of the review condition.
        {"a tag made automatic", "UPDATE tag SET namespace='wd14' WHERE canonical_key='soft'"},
        {"an automatic tag made the user's",
         "UPDATE tag SET namespace='user' WHERE canonical_key='ears'"},
        {"a transcript tag found",
         "INSERT INTO analysis_run(file_id,file_revision,stage,processor_id,config_digest,"
         "provider,precision,completed_ms,elapsed_ms) SELECT id,revision,'speech','whisper-x',"
         "'found','cpu','fp32',1,1 FROM file_entry WHERE media_id=632 AND is_primary=1;"
         "INSERT INTO tag_evidence(run_id,tag_id,confidence_bp,decision) SELECT "
         "last_insert_rowid(),id,9000,'accepted' FROM tag WHERE canonical_key='spoken'"},
        {"a transcript tag turned down",
         "INSERT INTO manual_tag(media_id,tag_id,accepted,updated_ms) SELECT 622,id,0,1 FROM "
         "tag WHERE canonical_key='spoken'"},
        {"a transcript tag taken back", "DELETE FROM manual_tag WHERE media_id=628 AND accepted=0"},
        {"a run set aside",
         "UPDATE analysis_run SET active=0 WHERE file_id=(SELECT id FROM file_entry WHERE "
         "media_id=624 AND is_primary=1)"},
        {"a file's new revision",
         "UPDATE file_entry SET revision=revision+1 WHERE media_id=626 AND is_primary=1"},
        {"a transcript tag's namespace",
         "UPDATE tag SET namespace='user' WHERE canonical_key='spoken'"},
        // Each source of the subtitle-ready condition.
        {"an audio job finished",
         "INSERT INTO job(idempotency_key,file_id,input_revision,stage,state) SELECT "
         "'audio:'||id||':'||revision,id,revision,'audio','done' FROM file_entry WHERE "
         "media_id=634"},
        {"an audio job failed",
         "UPDATE job SET state='failed' WHERE stage='audio' AND file_id=(SELECT id FROM "
         "file_entry WHERE media_id=641)"},
        {"an audio job's file revised",
         "UPDATE file_entry SET revision=revision+1 WHERE media_id=617"},
        {"the ready rule set",
         "INSERT INTO app_setting(key,value_json,updated_ms) VALUES('translation.ready_rule',"
         "'{\"targets\":[\"en\"],\"revision\":1}',1)"},
        {"a translation finished",
         "INSERT INTO job(idempotency_key,file_id,input_revision,stage,state) SELECT "
         "'translate:'||f.id||':'||f.revision||':'||j.id||':en:1',f.id,f.revision,'translate',"
         "'done' FROM file_entry f JOIN job j ON j.file_id=f.id AND j.stage='audio' AND "
         "j.state='done' WHERE f.media_id IN (634,649)"},
        {"the ready rule taken away", "DELETE FROM app_setting WHERE key='translation.ready_rule'"},
        // Each source of the duplicates.
        {"a third file with a duplicate's digest",
         "INSERT INTO fingerprint(file_id,file_revision,algorithm,digest,is_full_file) SELECT "
         "id,revision,'blake3',CAST('d15' AS BLOB),1 FROM file_entry WHERE media_id=603 AND "
         "is_primary=1"},
        {"a duplicate's size", "UPDATE file_entry SET byte_size=5 WHERE media_id=621"},
        {"a duplicate gone missing", "UPDATE file_entry SET state='missing' WHERE media_id=641"},
        {"a duplicate's new revision",
         "UPDATE file_entry SET revision=revision+1 WHERE media_id=601 AND is_primary=1"},
        {"another item's copy with a lone digest",
         "INSERT INTO fingerprint(file_id,file_revision,algorithm,digest,is_full_file) SELECT "
         "id,revision,'blake3',CAST('d17' AS BLOB),1 FROM file_entry WHERE media_id=603 AND "
         "is_primary=0"},
        {"a duplicate's primary file set apart",
         "UPDATE file_entry SET is_primary=0 WHERE media_id=661"},
        {"a digest removed",
         "DELETE FROM fingerprint WHERE file_id=(SELECT id FROM file_entry WHERE media_id=681 "
         "AND is_primary=1)"},
        {"a duplicate removed", "DELETE FROM media_item WHERE id=581"},
    };
    for (const Case& w : writes) {
      exec(w.sql);
      check(w.name);
    }
  }
};

// The count joins each item's primary file instead of testing for it: the
// totals equal a count of the filter's own condition, for items with extra
// files, missing primaries, and tags of every source.
TEST_F(ListSnapshotCacheTest, CountsEqualTheFilterConditionsCount) {
  const int64_t work = add_work("rainy night");
  const int64_t user_tag = add_tag("user", "calm", "Calm");
  const int64_t spoken = add_tag("transcript", "rain", "Rain");
  const int64_t a = add_media("rain a", 100, "audio", work);
  const int64_t b = add_media("b", 200, "image");
  const int64_t c = add_media("c", 300, "audio", std::nullopt, 1, "missing");
  add_file(c, 1, false);  // a present file that is not the primary one
  const int64_t d = add_media("d", 400);
  add_file(d, 1, false);
  add_file(d, 1, false, "missing");
  const int64_t e = add_media("e", 500, "video");
  const int64_t g = add_media("g", 600);
  add_manual_tag(a, user_tag);
  add_manual_tag(c, user_tag);
  add_evidence(add_run(b, "speech", "whisper-x"), spoken, 9000);
  add_evidence(add_run(e, "speech", "whisper-x"), spoken, 9000);
  add_manual_tag(e, spoken, false);  // the user rejected it for e
  add_evidence(add_run(g, "tags"), user_tag, 8000);
  exec("UPDATE media_item SET favorite=1 WHERE id IN (" + std::to_string(d) + "," +
       std::to_string(g) + ")");

  struct Case {
    const char* name;
    std::function<void(MediaFilter&)> set;
    std::vector<int64_t> ids;  // newest first
  };
  const std::vector<Case> cases = {
      {"empty", [](MediaFilter&) {}, {g, e, d, b, a}},
      {"kind", [](MediaFilter& f) { f.kind = "audio"; }, {g, d, a}},
      {"user tag", [&](MediaFilter& f) { f.tag_id = user_tag; }, {g, a}},
      {"transcript tag", [&](MediaFilter& f) { f.tag_id = spoken; }, {b}},
      {"favourite", [](MediaFilter& f) { f.favorite = true; }, {g, d}},
      // "rain" is a's title and work, and b's spoken tag.
      {"text", [](MediaFilter& f) { f.query = "rain"; }, {b, a}},
      {"tag and kind",
       [&](MediaFilter& f) {
         f.tag_id = user_tag;
         f.kind = "image";
       },
       {}},
  };
  for (const Case& k : cases) {
    MediaFilter f;
    f.all_ages_only = false;
    k.set(f);
    MediaPage p = page(std::nullopt, 10, f);
    std::vector<int64_t> ids;
    for (const auto& row : p.items) ids.push_back(row.id);
    EXPECT_EQ(ids, k.ids) << k.name;
    EXPECT_EQ(p.total, k.ids.size()) << k.name;
    EXPECT_EQ(p.total, plain_count(f, p.snapshot)) << k.name;
  }
}

// A first page counts the present primary files of the list's media ids:
// an item tagged both by hand and by its transcript, or holding two present
// files, is one item; an item whose primary file is missing is none. The
// next page, counted within the bound, agrees.
TEST_F(ListSnapshotCacheTest, FirstPageCountsEachTaggedItemOnce) {
  const int64_t spoken = add_tag("transcript", "rain", "Rain");
  const int64_t both = add_media("both", 100);
  add_manual_tag(both, spoken);
  add_evidence(add_run(both, "speech", "whisper-x"), spoken, 9000);
  const int64_t two_files = add_media("two files", 200);
  add_file(two_files, 1, false);
  add_manual_tag(two_files, spoken);
  const int64_t gone = add_media("gone", 300, "audio", std::nullopt, 1, "missing");
  add_manual_tag(gone, spoken);
  for (const bool tagged : {false, true}) {
    SCOPED_TRACE(tagged ? "tag" : "whole list");
    MediaFilter f;
    f.all_ages_only = false;
    if (tagged) f.tag_id = spoken;
    const MediaPage first = page(std::nullopt, 1, f);
    EXPECT_EQ(first.total, 2u);
    EXPECT_EQ(first.total, plain_count(f, first.snapshot));
    ASSERT_TRUE(first.next_cursor);
    EXPECT_EQ(page(first.next_cursor, 1, f).total, 2u);
  }
}

// The whole list past its first page and the lists by kind or favourite
// mark on every page are counted from the media rows' own index, less the
// items whose primary file is missing or unreadable; an item without a
// primary file, which that index would count, sends the count back to the
// join. So are those lists under the app setting's all-ages condition while
// the setting is off; while it is on, an adult work's items are not
// counted. Every page's total equals a count of the filter's own condition
// within the bound.
TEST_F(ListSnapshotCacheTest, CountsFromTheMediaIndexEqualTheFilterConditionsCount) {
  add_media("a", 100);
  add_media("b", 200, "image");
  add_media("missing", 300, "audio", std::nullopt, 1, "missing");
  add_media("unreadable", 400, "audio", std::nullopt, 1, "unreadable");
  const int64_t copies = add_media("copies", 500);
  add_file(copies, 1, false);
  add_file(copies, 1, false, "missing");
  add_media("c", 600, "video");
  add_media("d", 700);
  add_media("e", 800, "image", std::nullopt, 1, "missing");
  add_media("newest", 900);
  exec("UPDATE media_item SET favorite=1 WHERE title IN ('a','missing','copies','c','e')");
  const int64_t adult = add_work("adult");
  exec("UPDATE media_item SET work_id=" + std::to_string(adult) + " WHERE title IN ('a','d')");
  exec(
      "INSERT INTO dlsite_work(code,work_id,state,fetched_ms,title,age_category) VALUES("
      "'RJ01000001'," +
      std::to_string(adult) + ",'ok',1,'adult',3)");
  auto totals = [&](const MediaFilter& f) {
    std::vector<uint64_t> out;
    std::optional<Cursor> c;
    do {
      const MediaPage p = page(c, 2, f);
      EXPECT_EQ(p.total, plain_count(f, p.snapshot));
      out.push_back(p.total);
      c = p.next_cursor;
    } while (c);
    return out;
  };
  struct Case {
    const char* name;
    std::optional<std::string> kind;
    bool favorite;
    std::vector<uint64_t> totals;    // one a page
    std::vector<uint64_t> all_ages;  // the same with the all-ages setting on
  };
  const Case cases[] = {
      {"whole list", std::nullopt, false, {6, 6, 6}, {4, 4}},
      {"audio", "audio", false, {4, 4}, {2}},
      {"image", "image", false, {1}, {1}},
      {"video", "video", false, {1}, {1}},
      {"favourites", std::nullopt, true, {3, 3}, {2}},
      {"audio favourites", "audio", true, {2}, {1}},
  };
  for (const bool without_primary : {false, true}) {
    if (without_primary) {
      // An older item with a present file that is not its primary one, and
      // one with no file at all: on no list.
      const int64_t orphan = insert(
          "INSERT INTO media_item(kind,title,normalized_title,created_ms,updated_ms) "
          "VALUES('audio','orphan','orphan',50,1)");
      add_file(orphan, 1, false);
      exec(
          "INSERT INTO media_item(kind,title,normalized_title,created_ms,updated_ms) "
          "VALUES('audio','no file','no file',60,1)");
    }
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(k.name) + (without_primary ? ", items without a primary" : ""));
      MediaFilter f;
      f.all_ages_only = false;
      f.kind = k.kind;
      if (k.favorite) f.favorite = true;
      EXPECT_EQ(totals(f), k.totals);
      // The app setting's condition (no value in the filter): off, then on.
      f.all_ages_only.reset();
      EXPECT_EQ(totals(f), k.totals);
      exec(
          "INSERT INTO app_setting(key,value_json,updated_ms) "
          "VALUES('library.all_ages_only','true',1)");
      EXPECT_EQ(totals(f), k.all_ages) << "setting on";
      exec("DELETE FROM app_setting");
      EXPECT_EQ(totals(f), k.totals) << "setting off again";
    }
  }
}

// A change that keeps the snapshot bound (an older item added, one removed)
// is counted on the next page of the same snapshot.
TEST_F(ListSnapshotCacheTest, KeptCountIsCountedAgainWhenTheTokenChanges) {
  for (int i = 1; i <= 6; ++i) add_media("m", i * 100);
  MediaPage p1 = page(std::nullopt, 2);
  EXPECT_EQ(p1.total, 6u);
  const auto token = storage::catalogue_token(store());
  EXPECT_EQ(page(p1.next_cursor, 2).total, 6u);
  EXPECT_EQ(storage::catalogue_token(store()), token);  // reads change nothing
  add_media("older", 50);
  EXPECT_NE(storage::catalogue_token(store()), token);
  MediaPage p2 = page(p1.next_cursor, 2);
  EXPECT_EQ(p2.total, 7u);
  EXPECT_EQ(p2.snapshot, p1.snapshot);
  exec("DELETE FROM file_entry WHERE media_id=6");  // the bound's own item leaves the list
  EXPECT_EQ(page(p1.next_cursor, 2).total, 6u);
}

// Seeks past the first mark give the cursors of a walk from the top, at,
// before, after and between marks, first and again; after a change the
// marks of the old catalogue are not used.
TEST_F(ListSnapshotCacheTest, SeeksWithMarksEqualWalksFromTheTop) {
  add_many(2600);
  MediaFilter f;
  f.all_ages_only = false;
  const Cursor snapshot = page(std::nullopt, 5, f).snapshot;
  const std::vector<uint64_t> rows = {2600,
                                      1,
                                      kListMarkStride - 1,
                                      kListMarkStride,
                                      kListMarkStride + 1,
                                      2 * kListMarkStride,
                                      2 * kListMarkStride + 300,
                                      1500};
  for (int round = 0; round < 2; ++round)
    for (uint64_t row : rows) EXPECT_EQ(sought(f, snapshot, row), walked(f, snapshot, row)) << row;
  EXPECT_EQ(sought(f, snapshot, 2601), storage::to_string(storage::Refusal{"CURSOR_END"}));

  // Items inside the bound go: every position past them moves.
  exec("DELETE FROM file_entry WHERE media_id IN (SELECT id FROM media_item WHERE id%5=0)");
  for (uint64_t row : {uint64_t{1500}, 2 * kListMarkStride, uint64_t{2080}})
    EXPECT_EQ(sought(f, snapshot, row), walked(f, snapshot, row)) << row;
  EXPECT_EQ(sought(f, snapshot, 2081), storage::to_string(storage::Refusal{"CURSOR_END"}));

  // Another filter over the same rows keeps marks of its own.
  MediaFilter audio = f;
  audio.kind = "audio";
  const Cursor audio_snapshot = page(std::nullopt, 5, audio).snapshot;
  EXPECT_EQ(sought(audio, audio_snapshot, 2000), walked(audio, audio_snapshot, 2000));
}

// The whole list and the lists by kind or favourite mark are sought
// through the media rows' own index, passing over the items whose primary file is missing or
// unreadable; once some item has no primary file the seek walks the list
// testing each item. Every position, and the one past the end, agrees with
// a walk of the filter's own condition.
TEST_F(ListSnapshotCacheTest, SeeksThroughTheMediaIndexEqualWalksFromTheTop) {
  add_many(40);
  // Unlisted items among the listed ones, the newest of them among them.
  exec("UPDATE file_entry SET state='missing' WHERE media_id IN (1,2,17,18,19,40)");
  exec("UPDATE file_entry SET state='unreadable' WHERE media_id IN (5,23)");
  exec("UPDATE media_item SET kind='image' WHERE id%3=0");
  exec("UPDATE media_item SET favorite=1 WHERE id%2=0");
  add_file(7, 1, false);
  add_file(8, 1, false, "missing");
  for (const bool without_primary : {false, true}) {
    if (without_primary) {
      // An item whose only file is not its primary one, inside the bound.
      exec("UPDATE file_entry SET is_primary=0 WHERE media_id=30 AND is_primary=1");
    }
    for (const char* kind : {"", "audio", "image", "favourite"}) {
      SCOPED_TRACE(std::string(kind) + (without_primary ? " without a primary" : ""));
      MediaFilter f;
      f.all_ages_only = false;
      if (std::string_view(kind) == "favourite")
        f.favorite = true;
      else if (*kind)
        f.kind = kind;
      const MediaPage first = page(std::nullopt, 5, f);
      ASSERT_GT(first.total, 5u);
      for (uint64_t row = 1; row <= first.total + 1; ++row)
        EXPECT_EQ(sought(f, first.snapshot, row), walked(f, first.snapshot, row)) << row;
      EXPECT_EQ(sought(f, first.snapshot, first.total + 1),
                storage::to_string(storage::Refusal{"CURSOR_END"}));
    }
  }
}

// A seek that starts at a mark walks a dense list (here "t1", about four in
// ten items) testing item by item and a sparse one ("t25", "t12") through
// the whole-list form: both give the cursors of a walk from the top.
TEST_F(ListSnapshotCacheTest, SeeksOnDenseAndSparseSearchesEqualWalksFromTheTop) {
  add_many(2600);
  for (const char* query : {"t1", "t25", "t12"}) {
    MediaFilter f;
    f.all_ages_only = false;
    f.query = query;
    const MediaPage first = page(std::nullopt, 5, f);
    ASSERT_GT(first.total, 100u) << query;
    const std::vector<uint64_t> rows = {first.total,
                                        1,
                                        50,
                                        kListMarkStride - 1,
                                        kListMarkStride,
                                        kListMarkStride + 1,
                                        2 * kListMarkStride + 7};
    for (int round = 0; round < 2; ++round)
      for (uint64_t row : rows) {
        if (row > first.total) continue;
        EXPECT_EQ(sought(f, first.snapshot, row), walked(f, first.snapshot, row))
            << query << " " << row;
      }
    EXPECT_EQ(sought(f, first.snapshot, first.total + 1),
              storage::to_string(storage::Refusal{"CURSOR_END"}));
  }
}

// The whole list, the lists by kind, favourite mark or tag and the text
// searches keep their counts and seek marks across commits that change none
// of the columns they read (see expect_kept_counts_agree). The lists are
// split between two tests so that the kept counts of all of them stay
// within kListCountEntries.
TEST_F(ListSnapshotCacheTest, KeptCountsAndMarksAgreeWithTheFilterAfterEveryKindOfWrite) {
  const KeptCountCatalogue c = kept_count_catalogue();
  std::vector<MediaFilter> filters(18);
  for (MediaFilter& f : filters) f.all_ages_only = false;
  filters[1].kind = "audio";
  filters[2].favorite = true;
  filters[3].tag_id = c.calm;
  filters[4].query = "rain";
  filters[5].query = "rj01";
  filters[6].query = "t6";  // short: the documents are searched without the index
  filters[6].kind = "audio";
  filters[7].query = "rain";
  filters[7].favorite = true;
  // Under the all-ages condition: the app setting's (no value in the
  // filter, as the interface sends it) and the filter's own.
  for (size_t i = 8; i < filters.size(); ++i) filters[i].all_ages_only.reset();
  filters[9].kind = "audio";
  filters[10].favorite = true;
  filters[11].tag_id = c.calm;
  filters[12].query = "rain";
  filters[13].all_ages_only = true;
  filters[13].query = "rj01";
  // Within the second root: alone, with a kind, a tag or a text search.
  for (size_t i = 14; i < filters.size(); ++i) filters[i].root_id = 2;
  filters[15].kind = "audio";
  filters[16].tag_id = c.calm;
  filters[17].query = "rain";
  // A tag with a kind, and with the favourite mark.
  filters.resize(20);
  filters[18].tag_id = filters[19].tag_id = c.calm;
  filters[18].kind = "audio";
  filters[19].favorite = true;
  expect_kept_counts_agree(filters);
}

// The same for the lists with conditions on the items' works (a person, a
// circle, a shelf, a missing genre, circle or voice actor, the store's work
// type), each of whose sources the writes change.
TEST_F(ListSnapshotCacheTest, KeptCountsOfWorkListsAgreeWithTheFilterAfterEveryKindOfWrite) {
  const KeptCountCatalogue c = kept_count_catalogue();
  std::vector<MediaFilter> filters(12);
  for (MediaFilter& f : filters) f.all_ages_only = false;
  // With conditions on the items' works: alone, with a kind, a tag, a text
  // search or a root; the first two and the work type with the filter's own
  // all-ages value.
  for (size_t i = 2; i < filters.size(); ++i) filters[i].all_ages_only.reset();
  filters[0].person_id = c.person;
  filters[1].person_id = c.person;
  filters[1].person_role = "voice_actor";
  filters[1].kind = "audio";
  filters[2].circle_id = c.circle;
  filters[3].circle_id = c.circle;
  filters[3].tag_id = c.calm;
  filters[4].shelf_id = 1;
  filters[5].shelf_id = 0;
  filters[5].root_id = 2;
  filters[6].missing = "genre";
  filters[7].missing = "circle";
  filters[8].missing = "voice_actor";
  filters[8].favorite = true;
  filters[9].work_type = "SOU";
  filters[9].all_ages_only = false;  // the store's works seen by the work watch alone
  filters[10].person_id = c.person;
  filters[10].query = "rain";
  filters[11].person_id = c.person;
  filters[11].work_type = "SOU";
  expect_kept_counts_agree(filters);
}

// The same for the lists of the items that need review (no smart tag) and
// of those ready for subtitles: each with the filter's all-ages value, under
// the app setting's all-ages condition within a root, with a kind and with
// the favourite mark.
TEST_F(ListSnapshotCacheTest, KeptCountsOfReviewAndSubtitleListsAgreeAfterEveryKindOfWrite) {
  kept_count_catalogue();
  std::vector<MediaFilter> filters(8);
  for (size_t i = 0; i < 4; ++i) filters[i].needs_review = true;
  for (size_t i = 4; i < 8; ++i) filters[i].subtitle_ready = true;
  filters[0].all_ages_only = filters[4].all_ages_only = false;
  filters[1].root_id = filters[5].root_id = 2;
  filters[2].kind = filters[6].kind = "audio";
  filters[3].favorite = filters[7].favorite = true;
  expect_kept_counts_agree(filters);
}

// The same for lists that hold two or more of the conditions whose sources
// a watch sees (a tag, the items that need review, those ready for
// subtitles, the duplicates and a text search), alone or with a kind, the
// favourite mark, a root or the app setting's all-ages condition besides.
TEST_F(ListSnapshotCacheTest, KeptCountsOfListsWithSeveralWatchedConditionsAgreeAfterEveryWrite) {
  const KeptCountCatalogue c = kept_count_catalogue();
  std::vector<MediaFilter> filters(11);
  for (MediaFilter& f : filters) f.all_ages_only = false;
  // The user's tags make an item reviewed: an automatic tag with review.
  filters[0].tag_id = c.ears;
  filters[0].needs_review = true;
  filters[1].tag_id = filters[2].tag_id = filters[3].tag_id = c.calm;
  filters[1].query = "rain";
  filters[2].subtitle_ready = true;
  filters[3].duplicates = true;
  filters[4].subtitle_ready = filters[6].subtitle_ready = true;
  filters[4].query = filters[5].query = filters[7].query = "rain";
  filters[5].needs_review = true;
  filters[6].duplicates = filters[7].duplicates = true;
  // Three together with the favourite mark or a kind; two within a root
  // under the app setting.
  filters[8].tag_id = c.ears;
  filters[8].needs_review = true;
  filters[8].query = "rain";
  filters[8].favorite = true;
  filters[9].tag_id = c.calm;
  filters[9].subtitle_ready = filters[9].duplicates = true;
  filters[9].kind = "audio";
  filters[10].all_ages_only.reset();
  filters[10].root_id = 2;
  filters[10].tag_id = c.calm;
  filters[10].query = "rain";
  expect_kept_counts_agree(filters);
}

// A long bound value (a large list of ids) stands in a key by its digest:
// the same value gives the same key, any other value another one, and the
// key stays small.
TEST(ListCountKey, LongValuesAreKeyedByTheirDigest) {
  const std::string ids(5000, '1');
  std::string other = ids;
  other.back() = '2';
  const std::string key = list_key("SELECT ?1", {ids});
  EXPECT_EQ(key, list_key("SELECT ?1", {std::string(ids)}));
  EXPECT_NE(key, list_key("SELECT ?1", {other}));
  EXPECT_NE(key, list_key("SELECT ?1", {ids.substr(1)}));
  EXPECT_NE(key, list_key("SELECT ?1", {std::vector<uint8_t>(ids.begin(), ids.end())}));
  EXPECT_LT(key.size(), 100u);
  EXPECT_NE(list_key("SELECT ?1", {std::string("1")}),
            list_key("SELECT ?1", {std::string("2")}));
}

// The duplicates are listed from sets kept across commits that cannot change
// them: after every write, the lists equal the filter's own condition.
TEST_F(ListSnapshotCacheTest, KeptCountsOfDuplicatesListsAgreeAfterEveryKindOfWrite) {
  kept_count_catalogue();
  std::vector<MediaFilter> filters(5);
  for (MediaFilter& f : filters) f.duplicates = true;
  filters[0].all_ages_only = filters[2].all_ages_only = false;
  filters[2].root_id = 2;
  filters[3].kind = "audio";
  filters[4].favorite = true;
  expect_kept_counts_agree(filters);
}

}  // namespace
}  // namespace corvale::commands
