/*
 * Checks the works list on small catalogues written by hand: its columns, order, paging and
 * bounds, the SQL fragments behind missing metadata and store codes, and the lists the engine
 * keeps between reads. The first tests call list_works_page directly on a fixture connection. The
 * later ones write through the engine and compare its list with an answer reached another way: a
 * reference query, a plain read-only connection or the condition's item-by-item form. Such a
 * comparison holds only if no write falls between the readings, since all of them must see the
 * same catalogue.
 */
#include "catalog/works_list.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "commands/browse/browse_lists_fixture.h"
#include "catalog/folded_titles.h"
#include "catalog/media_filter_sql.h"
#include "catalog/store_code_sql.h"
#include "catalog/text_fold.h"
#include "support/storage_errors.h"
#include "support/temp_dir.h"
#include "support/writer_sql.h"

namespace corvale::commands {
using storage::StorageError;
using catalog::AlbumGrouper;
using catalog::list_works;
using catalog::list_works_db;
using catalog::list_works_page;
using catalog::media_filter_sql_builder;
using catalog::MediaFilterCondition;
using catalog::MediaFilterSqlBuilder;
using catalog::WorksPage;
using catalog::write_works_page;

using catalog::translation_ready_condition;

namespace {

using corvale::testing::storage_error_text;

using testing::BrowseDb;
using testing::lit;

// Turns list calls into values a test can compare: list keeps the Result for tests of errors, page
// unwraps it, and ids and row pick from the page. The default condition is the SQL text 1 without
// parameters, which is true for any item, so nothing narrows the list unless a test passes a
// condition.
class WorksListTest : public ::testing::Test {
 protected:
  Result<WorksPage, StorageError> list(int64_t offset = 0, uint32_t limit = 128,
                                       records::MediaFilter filter = {},
                                       MediaFilterCondition cond = {"1", {}}) {
    return list_works_page(db_.db(), filter, cond, offset, limit);
  }
  // Unwraps list for tests that expect success. It uses EXPECT because ASSERT returns without a
  // value, which a function with a return type cannot do. After a failure the caller goes on with
  // an empty page, so its own checks may fail too.
  WorksPage page(int64_t offset = 0, uint32_t limit = 128, records::MediaFilter filter = {},
                 MediaFilterCondition cond = {"1", {}}) {
    auto r = list(offset, limit, std::move(filter), std::move(cond));
    EXPECT_TRUE(r.ok()) << storage::to_string(r.error());
    return r.ok() ? std::move(r).value() : WorksPage{};
  }
  // Keeps the page's order, so comparing the result with a vector checks the order as well as
  // which works are listed.
  static std::vector<int64_t> ids(const WorksPage& p) {
    std::vector<int64_t> out;
    for (const auto& w : p.items) out.push_back(w.id);
    return out;
  }
  // A work with one media item (so that it is listed).
  int64_t work(std::string title, std::optional<std::string> rj = std::nullopt) {
    const int64_t id = db_.add_work(title, rj);
    item(id, "main");
    return id;
  }
  // Adds one media item and returns its id. The arguments are positional, so a test that wants
  // another state or kind has to pass the path as well; an empty string there equals the default.
  int64_t item(int64_t work_id, std::string role, std::string path = "",
               std::string state = "present", std::string kind = "audio") {
    BrowseDb::Media m;
    m.work_id = work_id;
    m.role = role;
    m.path = path;
    m.state = state;
    m.kind = kind;
    return db_.add_media(m);
  }
  // Looks a work up by walking the page. The reference points into p, so the page must outlive it;
  // test code that keeps the row binds it to a named page for that reason. An unlisted work fails
  // the test but still yields a static empty row, so the caller's next member read has an object
  // behind it.
  const records::WorkRow& row(const WorksPage& p, int64_t id) {
    for (const auto& w : p.items)
      if (w.id == id) return w;
    ADD_FAILURE() << "work " << id << " not listed";
    static records::WorkRow none;
    return none;
  }

  // gtest builds a new fixture object for each test, so a test starts with a newly constructed
  // BrowseDb and not with rows of the one before.
  BrowseDb db_;
};

TEST_F(WorksListTest, BoundsAndPaging) {
  // One step outside each bound: a limit of 0, a limit of 129 and an offset of 10000001. The
  // nearest accepted values are used too: 128 is the default limit of page, and offset 10000000
  // with limit 1 is answered at the end of this test.
  for (auto [offset, limit] : {std::pair<int64_t, uint32_t>{0, 0}, {0, 129}, {10000001, 10}}) {
    auto r = list(offset, limit);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(storage_error_text(r.error()), "INVALID_LIMIT");
  }
  WorksPage empty = page();
  EXPECT_TRUE(empty.items.empty());
  EXPECT_EQ(empty.total, 0);
  EXPECT_FALSE(empty.next_offset);
  EXPECT_EQ(write_works_page(empty), "{\"items\":[],\"total\":0,\"next_offset\":null}");

  const int64_t a = work("a"), b = work("b"), c = work("c");
  db_.add_work("no media");  // never listed
  WorksPage first = page(0, 2);
  // The highest id comes first. Three works at limit 2 give c and b, and next_offset is 0 + 2 = 2
  // because 2 is below the total of 3. The page at 2 holds a alone; 2 + 2 = 4 is past the total,
  // so it names no next page.
  EXPECT_EQ(ids(first), (std::vector<int64_t>{c, b}));
  EXPECT_EQ(first.total, 3);
  EXPECT_EQ(first.next_offset, 2);
  WorksPage last = page(2, 2);
  EXPECT_EQ(ids(last), std::vector<int64_t>{a});
  EXPECT_FALSE(last.next_offset);
  // The largest accepted offset lies far past the end. That is an empty page, not an error, and
  // total still counts the whole list.
  WorksPage far = page(10000000, 1);
  EXPECT_TRUE(far.items.empty());
  EXPECT_EQ(far.total, 3);
  EXPECT_FALSE(far.next_offset);
}

TEST_F(WorksListTest, FilterConditionAndParameterNumbers) {
  const int64_t audio = work("audio");
  const int64_t image = db_.add_work("image");
  item(image, "main", "", "present", "image");
  // The condition takes ?1 for its own parameter. If the query around it bound its limit or offset
  // under the same number, m.kind would be compared with that value instead of the kind. The
  // condition also relies on the query naming the media item m.
  MediaFilterCondition cond{"m.kind=?1", {std::string("image")}};
  WorksPage p = page(0, 1, {}, cond);
  EXPECT_EQ(ids(p), std::vector<int64_t>{image});
  EXPECT_EQ(p.total, 1);
  // The SQL text stays the same and just the bound value changes, so the other work can come only
  // from the new parameter.
  cond.params = {std::string("audio")};
  EXPECT_EQ(ids(page(0, 5, {}, cond)), std::vector<int64_t>{audio});
}

TEST_F(WorksListTest, TitlesOfCodeNamedWorks) {
  // Makes a work named by the given text whose one item is a missing cover. It is listed all the
  // same because the condition 1 accepts an item in any state. The condition built for the engine
  // tests further down behaves otherwise: there a work without a present file is left out.
  auto code_work = [&](std::string code, std::string cover_path) {
    const int64_t id = db_.add_work(code);
    item(id, "cover", cover_path, "missing", "image");  // the path counts in any state
    return id;
  };
  // A title that is just a code gives way to a folder of the cover's path: Real name/Disc
  // 1/cover.jpg yields Real name, not Disc 1.
  const int64_t disc = code_work("RJ01000001", "Real name/Disc 1/cover.jpg");
  const int64_t folder = code_work("RJ01000002", "Folder name/cover.jpg");
  // This path has no folder, so there is nothing to put in place of the code and the code stays as
  // the title.
  const int64_t top = code_work("RJ01000003", "cover.jpg");
  // The next two titles keep their text although their paths do have a folder: one has a word
  // after the code, the other is in lower case, and neither counts as a bare code.
  const int64_t longer = code_work("RJ01000004 live", "Other/cover.jpg");
  const int64_t lower = code_work("rj01000005", "Other2/cover.jpg");
  WorksPage p = page();
  EXPECT_EQ(row(p, disc).title, "Real name");
  EXPECT_EQ(row(p, folder).title, "Folder name");
  EXPECT_EQ(row(p, top).title, "RJ01000003");
  EXPECT_EQ(row(p, longer).title, "RJ01000004 live");
  EXPECT_EQ(row(p, lower).title, "rj01000005");
  EXPECT_FALSE(row(p, disc).cover_id);  // the only cover is missing
}

TEST_F(WorksListTest, CircleAndCodeColumns) {
  const int64_t org = db_.insert("INSERT INTO organization(name,kind) VALUES('Studio','circle')");
  // Both sources of a circle are present here. The expected Studio shows that the linked
  // organization wins over the bracketed name in the title.
  const int64_t with_org = work("[Ignored] title");
  db_.exec("UPDATE work SET organization_id=" + std::to_string(org) +
           " WHERE id=" + std::to_string(with_org));
  const int64_t bracketed = work("[Circle A] title");
  // An empty leading pair gives a circle that is present but empty, while brackets later in the
  // title give no circle at all. The two expectations below tell these results apart.
  const int64_t empty_brackets = work("[] title");
  const int64_t late = work("title [Circle]");

  // The product code RJ01999999 sorts before the work's own RJ02000000. Expecting RJ02000000
  // therefore shows that the own code goes first, and not merely the smaller of the two.
  const int64_t own_code = work("x", "RJ02000000");
  db_.exec("INSERT INTO work_product_code(code,work_id,confirmed_by) VALUES('RJ01999999'," +
           std::to_string(own_code) + ",'path')");
  const int64_t product_code = work("y");
  // The higher code is stored first, so the expected RJ03000000 has to come from ordering the
  // codes and not from the order in which they were inserted.
  db_.exec("INSERT INTO work_product_code(code,work_id,confirmed_by) VALUES('RJ03000001'," +
           std::to_string(product_code) + ",'path'),('RJ03000000'," + std::to_string(product_code) +
           ",'path')");
  const int64_t vj_only = work("z");
  db_.exec("INSERT INTO work_product_code(code,work_id,confirmed_by) VALUES('VJ01000000'," +
           std::to_string(vj_only) + ",'path')");
  // A candidate row refers to a media item and to a run, so this work gets a cover and a run on
  // the cover's primary file before the candidates are inserted.
  const int64_t cover = item(vj_only, "cover", "", "present", "image");
  const int64_t run = db_.add_run(db_.primary_file(cover), "ocr");
  // One candidate for each of three statuses. Not even the accepted RJ06000000 may become the
  // work's code, and the VJ product code does not either, so rj_code stays absent.
  for (auto [code, conf, status] :
       {std::tuple<const char*, int, const char*>{"RJ04000000", 5000, "suggested"},
        {"RJ05000000", 9000, "rejected"},
        {"RJ06000000", 7000, "accepted"}}) {
    db_.exec(
        "INSERT INTO product_candidate(media_id,run_id,raw_text,normalized_code,source,"
        "confidence_bp,status,evidence_key) VALUES(" +
        std::to_string(cover) + "," + std::to_string(run) + ",'x','" + code + "','ocr'," +
        std::to_string(conf) + ",'" + status + "','k" + code + "')");
  }
  const int64_t none = work("w");

  WorksPage p = page();
  EXPECT_EQ(row(p, with_org).circle, "Studio");
  EXPECT_EQ(row(p, bracketed).circle, "Circle A");
  EXPECT_EQ(row(p, empty_brackets).circle, "");
  EXPECT_FALSE(row(p, late).circle);
  EXPECT_EQ(row(p, own_code).rj_code, "RJ02000000");
  EXPECT_EQ(row(p, product_code).rj_code, "RJ03000000");
  // Codes read from its cover alone are not the work's code.
  EXPECT_FALSE(row(p, vj_only).rj_code);
  EXPECT_EQ(row(p, vj_only).cover_id, cover);
  EXPECT_FALSE(row(p, none).rj_code);
}

TEST_F(WorksListTest, StoreRecordsAndReleaseOrder) {
  const int64_t ok = work("ok", "RJ01000000");
  // The work's own date differs from the store's 2020-05-05, so the value in the row tells which
  // was taken. An ok answer's date goes before the work's own.
  db_.exec("UPDATE work SET release_date='2001-01-01' WHERE id=" + std::to_string(ok));
  db_.exec(
      "INSERT INTO dlsite_work(code,work_id,state,fetched_ms,title,release_date,work_type,"
      "work_type_label,age_category) VALUES('RJ01000000'," +
      std::to_string(ok) + ",'ok',5,'Original','2020-05-05','SOU','Voice',1)");
  const int64_t missing = work("nf", "RJ02000000");
  db_.exec("UPDATE work SET release_date='2010-01-01' WHERE id=" + std::to_string(missing));
  // This record is bound to no work and is reached through its code alone. It carries a title, a
  // date, a type and an age, yet with the state not_found nothing but that state may show in the
  // row; the release date stays the work's own 2010-01-01.
  db_.exec(
      "INSERT INTO dlsite_work(code,work_id,state,fetched_ms,title,release_date,work_type,"
      "age_category) VALUES('RJ02000000',NULL,'not_found',9,'T','1999-01-01','SOU',3)");
  const int64_t undated_a = work("u1");
  const int64_t undated_b = work("u2");
  const int64_t empty_date = work("u3");
  // An empty date counts as no date: the row shows none, and in both release orders the work
  // stands among the undated ones.
  db_.exec("UPDATE work SET release_date='' WHERE id=" + std::to_string(empty_date));
  const int64_t same_date = work("same");
  db_.exec("UPDATE work SET release_date='2010-01-01' WHERE id=" + std::to_string(same_date));

  WorksPage p = page();
  const records::WorkRow& r = row(p, ok);
  EXPECT_EQ(r.original_title, "Original");
  EXPECT_EQ(r.release_date, "2020-05-05");
  EXPECT_EQ(r.age_category, 1);
  EXPECT_EQ(r.dlsite_code, "RJ01000000");
  EXPECT_EQ(r.dlsite_state, "ok");
  EXPECT_EQ(r.work_type, "SOU");
  EXPECT_EQ(r.work_type_label, "Voice");
  const records::WorkRow& nf = row(p, missing);
  EXPECT_FALSE(nf.original_title);
  EXPECT_FALSE(nf.age_category);
  EXPECT_FALSE(nf.dlsite_code);
  EXPECT_FALSE(nf.work_type);
  EXPECT_EQ(nf.dlsite_state, "not_found");
  EXPECT_EQ(nf.release_date, "2010-01-01");
  EXPECT_FALSE(row(p, empty_date).release_date);
  EXPECT_FALSE(row(p, undated_a).dlsite_state);

  records::MediaFilter desc;
  desc.sort = "release_desc";
  // ok leads with 2020-05-05. same_date and missing share 2010-01-01, and the higher id goes
  // first. The three works without a date close the list, also by falling id.
  EXPECT_EQ(ids(page(0, 128, desc)),
            (std::vector<int64_t>{ok, same_date, missing, empty_date, undated_b, undated_a}));
  records::MediaFilter asc;
  asc.sort = "release_asc";
  // Only the dated works turn round. The undated ones still come last, and works of the same date
  // are still ordered by falling id, so this is not the descending list read backwards.
  EXPECT_EQ(ids(page(0, 128, asc)),
            (std::vector<int64_t>{same_date, missing, ok, empty_date, undated_b, undated_a}));
  // Paging through a release order keeps it.
  EXPECT_EQ(ids(page(2, 2, desc)), (std::vector<int64_t>{missing, empty_date}));
  records::MediaFilter added;
  added.sort = "added";
  EXPECT_EQ(ids(page(0, 1, added)), std::vector<int64_t>{same_date});
}

TEST_F(WorksListTest, TrackCountsCreditsAndMissingMetadata) {
  // add_work is called directly because the fixture's work method would add an item of the role
  // main, and this test sets up all items itself. Of the four items below, the missing track and
  // the cover stay out of track_count, which leaves 2.
  const int64_t w = db_.add_work("album", "RJ01000000");
  const int64_t t1 = item(w, "track");
  const int64_t t2 = item(w, "track");
  item(w, "track", "", "missing");
  item(w, "cover", "", "present", "image");
  // Both present tracks are wanted but just t1 becomes ready below. That gives 1 ready, 2 wanted
  // and the status PROCESSING.
  db_.exec("UPDATE media_item SET subtitle_wanted=1 WHERE id IN (" + std::to_string(t1) + "," +
           std::to_string(t2) + ")");
  // t1 has a finished transcript on its current revision: ready.
  db_.exec("INSERT INTO job(idempotency_key,file_id,input_revision,stage,state) VALUES('a1'," +
           std::to_string(db_.primary_file(t1)) + ",1,'audio','done')");
  // The names are inserted out of order, and one more than the row shows. It lists the first three
  // by name, Aa, Bb and Cc, and drops Dd.
  for (std::string name : {"Dd", "Aa", "Cc", "Bb"}) {
    const int64_t person =
        db_.insert("INSERT INTO contributor(name,kind) VALUES(" + lit(name) + ",'person')");
    db_.exec("INSERT INTO work_credit(work_id,contributor_id,role) VALUES(" + std::to_string(w) +
             "," + std::to_string(person) + ",'voice_actor')");
  }
  // A work with an organization and a voice actor, and without a store code. Nothing is missing
  // from it, and as it has neither a finished nor a wanted transcript its status is NONE.
  const int64_t settled = work("settled");
  const int64_t org = db_.insert("INSERT INTO organization(name,kind) VALUES('S','circle')");
  const int64_t va = db_.insert("INSERT INTO contributor(name,kind) VALUES('V','person')");
  db_.exec("UPDATE work SET organization_id=" + std::to_string(org) +
           " WHERE id=" + std::to_string(settled));
  db_.exec("INSERT INTO work_credit(work_id,contributor_id,role) VALUES(" +
           std::to_string(settled) + "," + std::to_string(va) + ",'voice_actor')");

  WorksPage p = page();
  const records::WorkRow& r = row(p, w);
  EXPECT_EQ(r.track_count, 2);
  EXPECT_EQ(r.subtitle_ready, 1);
  EXPECT_EQ(r.subtitle_wanted, 2);
  EXPECT_EQ(r.ai_status, "PROCESSING");
  // The names are joined by the ideographic comma, three bytes in UTF-8. The literal is split
  // after each one because the hex escape would otherwise read the B or C that follows as another
  // digit.
  EXPECT_EQ(r.voice_actors,
            "Aa\xE3\x80\x81"
            "Bb\xE3\x80\x81"
            "Cc");
  EXPECT_TRUE(r.metadata_missing);  // no circle and no store answer
  EXPECT_FALSE(row(p, settled).metadata_missing);
  EXPECT_EQ(row(p, settled).voice_actors, "V");
  EXPECT_EQ(row(p, settled).ai_status, "NONE");

  // subtitle_ready: the work matches the filter through t1 but t2 is a
  // present track that is not ready, so it is left out.
  records::MediaFilter ready;
  ready.subtitle_ready = true;
  MediaFilterCondition cond{translation_ready_condition("m.id"), {}};
  EXPECT_TRUE(page(0, 128, ready, cond).items.empty());
  // Now both present tracks have a finished job and the work is listed. Its third track, whose
  // file is missing, has no transcript and does not hold the work back.
  db_.exec("INSERT INTO job(idempotency_key,file_id,input_revision,stage,state) VALUES('a2'," +
           std::to_string(db_.primary_file(t2)) + ",1,'audio','done')");
  EXPECT_EQ(ids(page(0, 128, ready, cond)), std::vector<int64_t>{w});
}

// The transcript state of each card is the work_ai_status view's, for
// works whose tracks are ready, wanted, both, neither, or only of a missing
// file or of another kind.
TEST_F(WorksListTest, TranscriptStateIsTheViews) {
  // One track of a case: its kind and file state, whether it gets a finished transcript job and
  // whether a subtitle is marked as wanted. The two flags are independent, so a track can be both,
  // or neither.
  struct Track {
    const char* kind;
    const char* state;
    bool ready;
    bool wanted;
  };
  const std::vector<std::pair<const char*, std::vector<Track>>> works = {
      {"no tracks", {}},
      {"none ready or wanted", {{"audio", "present", false, false}, {"audio", "present", false, false}}},
      {"one wanted", {{"audio", "present", false, true}, {"audio", "present", false, false}}},
      {"all ready", {{"audio", "present", true, false}, {"video", "present", true, false}}},
      {"all ready and wanted", {{"audio", "present", true, true}}},
      {"some ready", {{"audio", "present", true, false}, {"audio", "present", false, false}}},
      {"ready behind a missing file", {{"audio", "missing", true, false}}},
      {"ready beside a missing one", {{"audio", "present", true, false}, {"audio", "missing", false, false}}},
      {"an image track ready", {{"image", "present", true, false}, {"audio", "present", false, false}}},
      {"wanted behind a missing file", {{"audio", "missing", false, true}}},
  };
  // Pairs each case's name with its work for the second loop. Inside this test the variable hides
  // the fixture's method of the same name.
  std::vector<std::pair<std::string, int64_t>> ids;
  // Numbers the jobs j1, j2 and so on, so that no two of them share an idempotency key.
  int job = 0;
  for (const auto& [name, tracks] : works) {
    const int64_t w = db_.add_work(name);
    // The cover gives even the case without tracks a media item. A work without one is not listed,
    // and row would then fail.
    item(w, "cover", "", "present", "image");
    for (const Track& t : tracks) {
      const int64_t m = item(w, "track", "", t.state, t.kind);
      if (t.wanted) db_.exec("UPDATE media_item SET subtitle_wanted=1 WHERE id=" + std::to_string(m));
      if (t.ready)
        db_.exec("INSERT INTO job(idempotency_key,file_id,input_revision,stage,state) VALUES('j" +
                 std::to_string(++job) + "'," + std::to_string(db_.primary_file(m)) +
                 ",1,'audio','done')");
    }
    ids.emplace_back(name, w);
  }
  const WorksPage p = page();
  for (const auto& [name, w] : ids) {
    SCOPED_TRACE(name);
    // int_value reads a number, so the view's text is turned into 2, 1 or 0. A work the view has
    // no row for becomes NONE through coalesce and so 0, the same as a row saying NONE.
    const int64_t view = db_.int_value(
        "SELECT CASE coalesce((SELECT ai_status FROM work_ai_status WHERE work_id=" +
        std::to_string(w) + "),'NONE') WHEN 'DONE' THEN 2 WHEN 'PROCESSING' THEN 1 ELSE 0 END");
    EXPECT_EQ(row(p, w).ai_status, view == 2 ? "DONE" : view == 1 ? "PROCESSING" : "NONE");
  }
  // The cases reach every state.
  std::set<std::string> seen;
  // Without this the comparison above would also pass if the view and the list both answered NONE
  // for all the works.
  for (const auto& w : p.items) seen.insert(w.ai_status);
  EXPECT_EQ(seen, (std::set<std::string>{"DONE", "NONE", "PROCESSING"}));
}

TEST(WorkSql, MissingMetadataParts) {
  BrowseDb db;
  // Evaluates the fragment for a single work. The fragment is built for an alias and leaves it to
  // the caller to have a work row under that alias in the FROM clause, here w.
  auto missing = [&](int64_t work) {
    return db.int_value("SELECT " + catalog::metadata_missing_sql("w") +
                        " FROM work w WHERE w.id=" + std::to_string(work)) == 1;
  };
  const int64_t w = db.add_work("w", "RJ01000000");
  const int64_t org = db.insert("INSERT INTO organization(name,kind) VALUES('S','circle')");
  const int64_t va = db.insert("INSERT INTO contributor(name,kind) VALUES('V','person')");
  // There is no WHERE because w is the one work in the catalogue so far. The same update further
  // down names its work, as others exist by then.
  db.exec("UPDATE work SET organization_id=" + std::to_string(org));
  db.exec("INSERT INTO work_credit VALUES(" + std::to_string(w) + "," + std::to_string(va) +
          ",'voice_actor')");
  // A code, a circle and a voice actor are there and no store answer is. An answer that was never
  // fetched does not by itself make the metadata count as missing.
  EXPECT_FALSE(missing(w));
  // The stored answer of its code belongs to no work: misattached.
  db.exec(
      "INSERT INTO dlsite_work(code,work_id,state,fetched_ms) VALUES('RJ01000000',NULL,'ok',1)");
  EXPECT_TRUE(missing(w));
  db.exec("UPDATE dlsite_work SET work_id=" + std::to_string(w));
  EXPECT_FALSE(missing(w));

  // The store code: the rj_code when it is one, else the first RJ product
  // code in byte order; VJ and BJ codes never; none without an RJ code.
  auto store_code = [&](int64_t work) {
    // Returns the rowid of the product-code row that holds the computed code, since int_value
    // reads numbers and not text. The result is 0 both for no code and for a code without such a
    // row.
    return db.int_value("SELECT coalesce((SELECT p.rowid FROM work_product_code p WHERE p.code=" +
                        catalog::store_code_sql("w") + "),0) FROM work w WHERE w.id=" +
                        std::to_string(work));
  };
  auto code_row = [&](int64_t work, const char* code) {
    return db.insert("INSERT INTO work_product_code(code,work_id,confirmed_by) VALUES('" +
                     std::string(code) + "'," + std::to_string(work) + ",'user')");
  };
  auto is_null_code = [&](int64_t work) {
    // Asks for NULL directly, because the 0 of store_code could also mean a code that has no
    // product-code row.
    return db.int_value("SELECT " + catalog::store_code_sql("w") +
                        " IS NULL FROM work w WHERE w.id=" + std::to_string(work)) == 1;
  };
  // The work's own code gets a product-code row as well, or store_code would have no rowid to
  // return for it. RJ00000001 sorts lower and still must not win over the own code.
  const int64_t own = code_row(w, "RJ01000000");
  code_row(w, "RJ00000001");
  EXPECT_EQ(store_code(w), own);
  const int64_t plain = db.add_work("plain");
  code_row(plain, "BJ00000001");
  // RJ1000000 has the smaller number and is stored first, but in byte order RJ01000001 precedes
  // it: the first difference is at the third character, where 0 is less than 1. BJ00000001 sorts
  // before both and is passed over for its prefix.
  code_row(plain, "RJ1000000");
  const int64_t first = code_row(plain, "RJ01000001");
  code_row(plain, "VJ00000001");
  EXPECT_EQ(store_code(plain), first);
  const int64_t foreign = db.add_work("foreign");
  code_row(foreign, "VJ00000002");
  code_row(foreign, "BJ00000002");
  EXPECT_TRUE(is_null_code(foreign));
  // Without a store code no stored answer is misattached to it, not even
  // one under its VJ code that belongs to no work.
  db.exec("UPDATE work SET organization_id=" + std::to_string(org) +
          " WHERE id=" + std::to_string(foreign));
  db.exec("INSERT INTO work_credit VALUES(" + std::to_string(foreign) + "," + std::to_string(va) +
          ",'voice_actor')");
  db.exec("INSERT INTO dlsite_work(code,work_id,state,fetched_ms) VALUES('VJ00000002',NULL,'ok',1)");
  EXPECT_FALSE(missing(foreign));

  // The circle: open without an organization until an 'ok' answer says the
  // store has none, or while the user has set it.
  const int64_t no_circle = db.add_work("no circle", "RJ02000000");
  db.exec("INSERT INTO work_credit VALUES(" + std::to_string(no_circle) + "," +
          std::to_string(va) + ",'voice_actor')");
  EXPECT_TRUE(missing(no_circle));
  // An ok answer that names a circle the work does not have leaves the field open. Once
  // circle_name is NULL the store is known to have none, and the field closes.
  db.exec("INSERT INTO dlsite_work(code,work_id,state,fetched_ms,circle_name) VALUES("
          "'RJ02000000'," + std::to_string(no_circle) + ",'ok',1,'S')");
  EXPECT_TRUE(missing(no_circle));
  db.exec("UPDATE dlsite_work SET circle_name=NULL WHERE code='RJ02000000'");
  EXPECT_FALSE(missing(no_circle));
  // The answer is removed first, which brings back the open state seen before it. The user's
  // accepted evidence then has to close the field on its own.
  db.exec("DELETE FROM dlsite_work WHERE code='RJ02000000'");
  db.exec("INSERT INTO work_evidence(work_id,field,value,value_key,source,confidence_bp,status,"
          "updated_ms) VALUES(" + std::to_string(no_circle) +
          ",'circle','S','s','user',10000,'accepted',1)");
  EXPECT_FALSE(missing(no_circle));

  // Voice actors: rejected evidence closes the field until an accepted store
  // row stands beside it; an 'ok' answer without a voice actor closes it too.
  const int64_t no_voice = db.add_work("no voice", "RJ03000000");
  // The organization closes the circle part, so what is left to test on this work is the voice
  // actor.
  db.exec("UPDATE work SET organization_id=" + std::to_string(org) +
          " WHERE id=" + std::to_string(no_voice));
  EXPECT_TRUE(missing(no_voice));
  // Adds one voice actor row to the evidence of no_voice. The value serves as its key too, so a, b
  // and c are separate rows that stand beside each other instead of replacing one another.
  auto evidence = [&](const char* value, const char* source, const char* status) {
    db.exec("INSERT INTO work_evidence(work_id,field,value,value_key,source,confidence_bp,status,"
            "updated_ms) VALUES(" + std::to_string(no_voice) + ",'voice_actor','" + value + "','" +
            value + "','" + source + "',5000,'" + status + "',1)");
  };
  evidence("a", "readme", "rejected");
  EXPECT_FALSE(missing(no_voice));
  // A suggested store row is not enough to open the field again after the rejection; the accepted
  // one that follows is.
  evidence("b", "dlsite", "suggested");
  EXPECT_FALSE(missing(no_voice));
  evidence("c", "dlsite", "accepted");
  EXPECT_TRUE(missing(no_voice));
  // The list contains the word voice_actor, but as a bare string and not as the role of an entry,
  // and its one real entry is an illustrator. It therefore counts as an answer without a voice
  // actor. A plain search of the JSON text would judge it wrongly.
  db.exec("INSERT INTO dlsite_work(code,work_id,state,fetched_ms,creators_json) VALUES("
          "'RJ03000000'," + std::to_string(no_voice) +
          ",'ok',1,'[{\"role\":\"illustrator\",\"name\":\"I\"},\"voice_actor\"]')");
  EXPECT_FALSE(missing(no_voice));
  db.exec("UPDATE dlsite_work SET creators_json='[{\"role\":\"voice_actor\",\"name\":\"V\"}]'"
          " WHERE code='RJ03000000'");
  EXPECT_TRUE(missing(no_voice));
  // The creators are now empty, which closed nothing here: a not_found answer does not say that
  // the store lists no voice actor. That takes an ok answer.
  db.exec("UPDATE dlsite_work SET state='not_found',creators_json='[]' WHERE code='RJ03000000'");
  EXPECT_TRUE(missing(no_voice));

  // Genres switched on after the answer: open again until a newer answer.
  db.exec("INSERT INTO app_setting(key,value_json,updated_ms) VALUES('dlsite.genres','true',5)");
  EXPECT_TRUE(missing(w));
  // An accepted manual genre tag on one of its media items closes it; a
  // refused one does not.
  BrowseDb::Media item;
  item.work_id = w;
  const int64_t media = db.add_media(item);
  const int64_t genre = db.insert(
      "INSERT INTO tag(namespace,canonical_key,display_name) VALUES('genre','asmr','ASMR')");
  db.exec("INSERT INTO manual_tag VALUES(" + std::to_string(media) + "," +
          std::to_string(genre) + ",0,1)");
  EXPECT_TRUE(missing(w));
  db.exec("UPDATE manual_tag SET accepted=1");
  EXPECT_FALSE(missing(w));
  db.exec("DELETE FROM manual_tag");
  EXPECT_TRUE(missing(w));
  // An answer with genres says nothing about an empty list.
  db.exec("UPDATE dlsite_work SET fetched_ms=6,genres_json='[\"ASMR\"]' WHERE code='RJ01000000'");
  EXPECT_TRUE(missing(w));
  db.exec("UPDATE dlsite_work SET genres_json='[]' WHERE code='RJ01000000'");
  EXPECT_FALSE(missing(w));
  // The answer is made older than the setting again, which alone would open the part. It stays
  // closed because the switch is off, so genres are not asked for at all.
  db.exec("UPDATE dlsite_work SET fetched_ms=1 WHERE code='RJ01000000'");
  db.exec("UPDATE app_setting SET value_json='false' WHERE key='dlsite.genres'");
  EXPECT_FALSE(missing(w));
  // The store code of another alias.
  EXPECT_EQ(catalog::store_code_sql("x").find("w."), std::string::npos);
  // The condition over another alias answers as over `w`.
  for (int64_t work : {w, plain, foreign, no_circle, no_voice})
    EXPECT_EQ(db.int_value("SELECT " + catalog::metadata_missing_sql("x") +
                           " FROM work x WHERE x.id=" + std::to_string(work)) == 1,
              missing(work))
        << work;
}

// The command body through the engine: albums are grouped first, and an
// error of the grouping ends the listing.
TEST(WorksListCommand, GroupsAlbumsFirstAndPassesErrorsOn) {
  // mkdtemp writes the generated name over the X characters, so it needs a writable array and not
  // a string literal.
  char tmpl[] = "/tmp/corvale-works-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  {
    // The storage lives in the inner block so that it is closed before the directory holding its
    // file is removed after the block.
    auto storage = storage::open_storage(dir + "/catalog.sqlite", storage::StorageConfig{});
    ASSERT_TRUE(storage.ok()) << storage::to_string(storage.error());
    std::vector<std::string> calls;
    // Stands in for the real grouping: it notes its call and stores one work with an item and a
    // file. That work is the whole library, so a page that contains it proves that the listing
    // read the catalogue after the grouping had finished.
    AlbumGrouper group = [&](const storage::Storage& s) -> Result<void, StorageError> {
      calls.push_back("group");
      // wait holds the grouping back until the write has ended, and its outcome becomes the
      // grouping's result. Returning earlier would let the listing start while the work may not be
      // there yet.
      return storage::write_transaction(
                 s,
                 [](sqlite3* db) -> Result<int, StorageError> {
                   sqlite3_exec(
                       db,
                       "INSERT INTO library_root(native_path,path_key,display_name) "
                       "VALUES(X'2F00',X'2F00','r');"
                       "INSERT INTO work(title) VALUES('grouped');"
                       "INSERT INTO media_item(work_id,kind,title,normalized_title,"
                       "created_ms,updated_ms) VALUES(1,'audio','t','t',1,1);"
                       "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,"
                       "display_name,byte_size,mtime_ns) VALUES(1,1,X'6100',X'6100','a',1,0);",
                       nullptr, nullptr, nullptr);
                   return 0;
                 },
                 // The first write of a new catalogue on a loaded machine can
                 // outlast the default budget; this test is not about budgets.
                 storage::kLongWriteBudget)
                     .wait()
                     .ok()
                 ? Result<void, StorageError>{}
                 : Result<void, StorageError>{Err{storage::InvalidConfiguration{"write failed"}}};
    };
    // Accepts any item and notes its call, so that the log shows where building the condition
    // falls in relation to the grouping.
    MediaFilterSqlBuilder build =
        [&](const storage::Storage&,
            const records::MediaFilter&) -> Result<MediaFilterCondition, StorageError> {
      calls.push_back("build");
      return MediaFilterCondition{"1", {}};
    };
    auto page = list_works(*storage, group, build, {}, 0, 10);
    ASSERT_TRUE(page.ok()) << storage::to_string(page.error());
    EXPECT_EQ(calls, (std::vector<std::string>{"group", "build"}));
    ASSERT_EQ(page->items.size(), 1u);
    EXPECT_EQ(page->items[0].title, "grouped");

    // Writes nothing and reports a timeout. The one item listed after it is the row stored by the
    // first grouping.
    AlbumGrouper failing = [](const storage::Storage&) -> Result<void, StorageError> {
      return Err{StorageError(storage::ReaderTimeout{})};
    };
    // A failed album pass never fails the listing.
    auto listed = list_works(*storage, failing, build, {}, 0, 10);
    ASSERT_TRUE(listed.ok()) << storage::to_string(listed.error());
    EXPECT_EQ(listed->items.size(), 1u);
    // Bounds are checked before the filter is built.
    calls.clear();
    // The limit of 0 is out of bounds. list_works_db takes no grouper, so the log could gain only
    // a build entry, and it has to stay empty.
    auto bad = list_works_db(*storage, {}, 0, 0, build);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(storage_error_text(bad.error()), "INVALID_LIMIT");
    EXPECT_TRUE(calls.empty());
  }
  std::filesystem::remove_all(dir);
}


// A library through the engine, listed by list_works_db and by a plain
// reading of the same catalogue: the works that have a present primary file
// (of the kind, outside the adult works while the all-ages switch is on), in
// id order or by release date, counted and paged by hand.
class WorksListReference : public ::testing::Test {
 protected:
  // Opens the engine and writes the library as one SQL text. Items are numbered in the order they
  // are added: work w from 1 to 10 owns 3w-2, its cover, and the tracks 3w-1 and 3w, and work 11
  // owns item 31. The tests name these numbers in their writes; item 4, for example, is the cover
  // of work 2. A change to the loops moves them.
  void SetUp() override {
    auto opened = storage::open_storage(path(), storage::StorageConfig{});
    ASSERT_TRUE(opened.ok()) << storage::to_string(opened.error());
    storage_.emplace(std::move(opened).value());
    std::string sql =
        "INSERT INTO library_root(id,native_path,path_key,display_name) VALUES(1,X'2F00',"
        "X'2F00','r');";
    // Works 1-10 with a cover and two tracks (work 3's cover is missing,
    // work 9 has no present file), work 11 with a missing item alone and
    // work 12 with none; store records for the even works, 2 and 6 adult.
    for (int w = 1; w <= 12; ++w) {
      // Works 3, 6, 9 and 12 get no date of their own, the others the month w % 9 + 1, so work 1
      // has 2020-02-01. The even works up to 10 also get a store date in 2019 with the month 10 -
      // w % 9, which is 08 for work 2 and 09 for work 10, and that one goes before their own.
      sql += "INSERT INTO work(id,title,release_date) VALUES(" + std::to_string(w) + ",'w" +
             std::to_string(w) + "'," + (w % 3 == 0 ? "NULL" : "'2020-0" + std::to_string(w % 9 + 1) + "-01'") +
             ");";
      if (w % 2 == 0 && w <= 10)
        sql += "INSERT INTO dlsite_work(code,work_id,state,fetched_ms,release_date,age_category) "
               "VALUES('RJ0100000" + std::to_string(w) + "'," + std::to_string(w) + ",'ok',1,'2019-0" +
               std::to_string(10 - w % 9) + "-01'," + (w == 2 || w == 6 ? "3" : "1") + ");";
    }
    int64_t id = 0;
    // Appends an item and its file under the same number, so the file of item 7 has the path f7.
    // The casts store the paths as blobs, the type in which the root's path is given.
    auto item = [&](int w, const char* kind, const char* role, bool present) {
      ++id;
      sql += "INSERT INTO media_item(id,work_id,kind,title,normalized_title,role,created_ms,"
             "updated_ms) VALUES(" + std::to_string(id) + "," + std::to_string(w) + ",'" + kind +
             "','t','t','" + role + "',1,1);"
             "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,"
             "byte_size,mtime_ns,state) VALUES(" + std::to_string(id) + ",1,CAST('f" +
             std::to_string(id) + "' AS BLOB),CAST('f" + std::to_string(id) +
             "' AS BLOB),'f',1,0,'" + (present ? "present" : "missing") + "');";
    };
    for (int w = 1; w <= 10; ++w) {
      // Work 3 stays listed through its tracks and is absent only when images are asked for. Work
      // 9 has no present file and is absent from every list until a write changes that.
      item(w, "image", "cover", w != 3 && w != 9);
      item(w, "audio", "track", w != 9);
      item(w, "audio", "track", w != 9);
    }
    item(11, "audio", "track", false);
    corvale::testing::writer_exec(*storage_, sql);
  }
  // Closes the engine while dir_ still exists, so that it lets go of the catalogue's file before
  // the directory object is destroyed.
  void TearDown() override { storage_.reset(); }

  std::string path() const { return dir_.path() + "/catalog.sqlite"; }

  // The reference ids of a filter, in list order. An adult work is one
  // with an adult store record bound to it or under its code or one of its
  // product codes.
  std::vector<int64_t> reference(const records::MediaFilter& f) {
    // Reads over a connection of its own and with a query written out here, so the answer shares
    // neither the engine's kept lists nor its SQL.
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    // The filter's own value decides, even when it is false. Only without one does the stored
    // switch count, and a switch that was not stored counts as off.
    const std::string switched =
        f.all_ages_only ? std::string(*f.all_ages_only ? "1" : "0")
                        : "(SELECT coalesce((SELECT value_json FROM app_setting WHERE "
                          "key='library.all_ages_only'),'false')='true')";
    // The switch is joined by AND, so with a 0 in front no work is adult and the NOT in the query
    // below lets them all through.
    const std::string adult =
        switched +
        " AND EXISTS(SELECT 1 FROM dlsite_work a WHERE (a.work_id=w.id OR a.code=w.rj_code OR "
        "a.code IN (SELECT p.code FROM work_product_code p WHERE p.work_id=w.id)) AND "
        "a.state='ok' AND a.age_category IN (2,3))";
    // The date of the ok record bound to the work goes first, then the work's own. nullif turns an
    // empty text into NULL, so that it sorts with the works without a date.
    const std::string release =
        "nullif(coalesce((SELECT d.release_date FROM dlsite_work d WHERE d.work_id=w.id AND "
        "d.state='ok'),w.release_date),'')";
    std::string sql =
        "SELECT w.id FROM work w WHERE EXISTS(SELECT 1 FROM media_item m JOIN file_entry f ON "
        "f.media_id=m.id AND f.is_primary=1 AND f.state='present' WHERE m.work_id=w.id" +
        std::string(f.kind ? " AND m.kind='" + *f.kind + "'" : "") + ") AND NOT (" + adult +
        ") ORDER BY ";
    // IS NULL yields 0 for dated works and 1 for the others, which puts the undated ones last, and
    // the id then settles equal dates. The sort release_desc is the only one known here; any other
    // value would be read as id order, so the tests pass that one or none.
    if (f.sort == "release_desc") sql += release + " IS NULL," + release + " DESC,";
    sql += "w.id DESC";
    std::vector<int64_t> ids;
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
    while (sqlite3_step(st) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(st, 0));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return ids;
  }

  // The page of `f` read whole on a plain connection of its own, in the
  // form the command writes.
  std::string plain_page(const records::MediaFilter& f, int64_t offset, uint32_t limit,
                         const MediaFilterSqlBuilder& build) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    // The builder is given the engine's storage, but the condition it returns is run on the plain
    // connection. The page thus comes from the same filter without the engine's read path.
    auto condition = build(*storage_, f);
    EXPECT_TRUE(condition.ok());
    if (!condition.ok()) {
      sqlite3_close(db);
      // Neither this text nor the one for a failed page is the JSON of a page, so the caller's
      // comparison fails as well and shows which step went wrong.
      return "(no condition)";
    }
    auto plain = list_works_page(db, f, *condition, offset, limit);
    sqlite3_close(db);
    EXPECT_TRUE(plain.ok()) << storage::to_string(plain.error());
    // Returning the written form lets the caller compare all written fields of the rows, the total
    // and the next offset at once, not just the ids.
    return plain.ok() ? write_works_page(*plain) : std::string("(no page)");
  }

  // Every page of every filter equals the reference's, through the kept
  // lists and through a plain connection alike.
  void expect_pages(const std::string& after) {
    // Goes through five filters with seven pages each and reads every page three ways: through
    // list_works_db, on a plain connection and by read_works_list. The text given as after becomes
    // part of the trace and names the write that a failure followed.
    records::MediaFilter image;
    image.kind = "image";
    records::MediaFilter by_release;
    by_release.sort = "release_desc";
    records::MediaFilter all_ages;
    all_ages.all_ages_only = true;
    records::MediaFilter all_ages_images = image;
    all_ages_images.all_ages_only = true;
    const MediaFilterSqlBuilder build = media_filter_sql_builder({});
    for (const records::MediaFilter& f :
         {records::MediaFilter{}, image, by_release, all_ages, all_ages_images}) {
      const std::vector<int64_t> all = reference(f);
      const int64_t n = static_cast<int64_t>(all.size());
      // At first n is 9 without a filter, since of the 12 works 9, 11 and 12 have no present file.
      // The last three pages are then 8, 9 and 11: the final row alone, just past the end, and
      // beyond it. The list must not be empty, or n - 1 would be a negative offset.
      for (const auto& [offset, limit] : std::vector<std::pair<int64_t, uint32_t>>{
               {0, 128}, {0, 1}, {0, 4}, {4, 4}, {n - 1, 4}, {n, 4}, {n + 2, 1}}) {
        SCOPED_TRACE(after + ", kind " + f.kind.value_or("-") + ", sort " +
                     f.sort.value_or("-") + ", all ages " +
                     (f.all_ages_only ? std::to_string(*f.all_ages_only) : "-") + ", offset " +
                     std::to_string(offset) + ", limit " + std::to_string(limit));
        auto kept = list_works_db(*storage_, f, offset, limit, build);
        ASSERT_TRUE(kept.ok()) << storage::to_string(kept.error());
        std::vector<int64_t> want;
        // The wanted page is cut from the reference list by hand and ends at the limit or at the
        // end of the list, whichever comes first.
        for (int64_t i = offset; i < n && i < offset + limit; ++i) want.push_back(all[i]);
        std::vector<int64_t> got;
        for (const auto& w : kept->items) got.push_back(w.id);
        EXPECT_EQ(got, want);
        EXPECT_EQ(kept->total, n);
        // There is a next page only while rows remain. With n at 9 the page at 4 with limit 4
        // names 8, and the page at 8 names none.
        EXPECT_EQ(kept->next_offset,
                  offset + limit < n ? std::optional<int64_t>(offset + limit) : std::nullopt);
        // The same page read whole on a connection of its own.
        const std::string plain = plain_page(f, offset, limit, build);
        EXPECT_EQ(write_works_page(*kept), plain);
        // And read anew, as a list that is not kept.
        auto anew = catalog::read_works_list(*storage_, f, offset, limit, build);
        ASSERT_TRUE(anew.ok()) << storage::to_string(anew.error());
        EXPECT_EQ(write_works_page(*anew), plain);
      }
    }
  }

  // Declared before storage_ and so destroyed after it, which keeps the directory in place for as
  // long as the engine may use it.
  corvale::testing::TempDir dir_;
  std::optional<storage::Storage> storage_;
};

TEST_F(WorksListReference, KeptListsFollowEveryWrite) {
  expect_pages("first read");
  // Nothing was written in between, so the same pages are asked of lists that the first call has
  // already read.
  expect_pages("kept");
  // The writes build on each other and their order matters. Item 31 is the missing file of work
  // 11, which thereby enters the list. Item 2 leaves work 1, which keeps its other items, and
  // brings in work 12. The all-ages switch has to come on before the adult records: work 8 then
  // goes by its bound record, work 1 by its own code and work 5 by a product code, while work 2
  // comes back and later work 1 as well.
  const std::pair<const char*, const char*> writes[] = {
      {"a favourite mark", "UPDATE media_item SET favorite=1 WHERE id=4"},
      {"a work's last present file gone", "UPDATE file_entry SET state='missing' WHERE media_id "
                                          "IN (SELECT id FROM media_item WHERE work_id=4)"},
      {"a file present again", "UPDATE file_entry SET state='present' WHERE media_id=31"},
      {"an item moved to a work without items", "UPDATE media_item SET work_id=12 WHERE id=2"},
      {"a work removed", "DELETE FROM work WHERE id=7"},
      {"the all-ages switch on",
       "INSERT INTO app_setting(key,value_json,updated_ms) VALUES('library.all_ages_only',"
       "'true',1)"},
      {"a store record now adult", "UPDATE dlsite_work SET age_category=3 WHERE work_id=8"},
      {"a work given an adult record's code",
       "INSERT INTO dlsite_work(code,state,fetched_ms,age_category) VALUES('RJ09000001','ok',1,"
       "2);UPDATE work SET rj_code='RJ09000001' WHERE id=1"},
      {"a product code of an adult record",
       "INSERT INTO dlsite_work(code,state,fetched_ms,age_category) VALUES('RJ09000005','ok',1,"
       "3);INSERT INTO work_product_code(code,work_id,confirmed_by) VALUES('RJ09000005',5,"
       "'path')"},
      {"an adult record now all-ages", "UPDATE dlsite_work SET age_category=1 WHERE work_id=2"},
      {"an adult work's code taken away", "UPDATE work SET rj_code=NULL WHERE id=1"},
      {"a work's own release date", "UPDATE work SET release_date='2030-01-01' WHERE id=5"},
      {"a work's date the same as another's",
       "UPDATE work SET release_date='2020-02-01' WHERE id=3"},
      {"a work's title", "UPDATE work SET title='renamed' WHERE id=1"},
      {"a work's date taken away", "UPDATE work SET release_date=NULL WHERE id=5"},
      {"a store record's release date",
       "UPDATE dlsite_work SET release_date='1999-01-01' WHERE work_id=10"},
      {"a new work with an item",
       "INSERT INTO work(id,title) VALUES(13,'new');INSERT INTO media_item(id,work_id,kind,title,"
       "normalized_title,created_ms,updated_ms) VALUES(40,13,'image','n','n',2,2);INSERT INTO "
       "file_entry(media_id,root_id,relative_path,path_key,display_name,byte_size,mtime_ns) "
       "VALUES(40,1,X'6E',X'6E','n',1,0)"},
      {"the all-ages switch off", "UPDATE app_setting SET value_json='false'"},
  };
  for (const auto& [what, sql] : writes) {
    corvale::testing::writer_exec(*storage_, sql);
    expect_pages(what);
  }
}


// A commit that changed one work's own row (its circle, its code, its date)
// brings a kept list up to date by testing that work alone against the
// list's condition; a list in a release order places it again by the kept
// release order, which reads that work's date again. The pages answer as a
// fresh read of the catalogue does, and no list is read whole.
TEST_F(WorksListReference, AWorkRowWriteReadsThatWorkAgain) {
  const MediaFilterSqlBuilder build = media_filter_sql_builder({});
  records::MediaFilter by_release;
  by_release.sort = "release_desc";
  corvale::testing::writer_exec(*storage_,
                                "INSERT INTO organization(id,name,kind) VALUES(1,'S','circle')");
  // Both lists are read once before the writes so that they are already kept. Otherwise the first
  // read after a write would have to read the whole list, and the limit on the counts below would
  // not hold.
  for (const records::MediaFilter& f : {records::MediaFilter{}, by_release})
    ASSERT_TRUE(list_works_db(*storage_, f, 0, 128, build).ok());
  // Work 7 first moves to the head of the release order with 2031-01-01, then among the undated
  // works at its end. The circle and the code change no list's membership or order, but they
  // change what the row shows, which the comparison with plain_page covers.
  const std::pair<const char*, const char*> writes[] = {
      {"a circle given", "UPDATE work SET organization_id=1 WHERE id=5"},
      {"a circle taken away", "UPDATE work SET organization_id=NULL WHERE id=5"},
      {"a work's own release date, first now", "UPDATE work SET release_date='2031-01-01' WHERE "
                                               "id=7"},
      {"a work's own release date taken away", "UPDATE work SET release_date=NULL WHERE id=7"},
      {"a work's code", "UPDATE work SET rj_code='RJ09000007' WHERE id=7"},
  };
  for (const auto& [what, sql] : writes) {
    corvale::testing::writer_exec(*storage_, sql);
    for (const records::MediaFilter& f : {records::MediaFilter{}, by_release}) {
      SCOPED_TRACE(std::string(what) + ", sort " + f.sort.value_or("-"));
      // The counts run on across reads, so only the difference between two snapshots belongs to
      // this call. reference and plain_page are called after the second snapshot and therefore
      // cannot add to it.
      const catalog::WorksReadCounts before = catalog::works_read_counts();
      auto got = list_works_db(*storage_, f, 0, 128, build);
      const catalog::WorksReadCounts after = catalog::works_read_counts();
      ASSERT_TRUE(got.ok()) << storage::to_string(got.error());
      std::vector<int64_t> ids;
      for (const auto& w : got->items) ids.push_back(w.id);
      EXPECT_EQ(ids, reference(f));
      // In id order the work itself; in a release order the work for the
      // list's works and the work for its place.
      EXPECT_LE(after.listed_ids - before.listed_ids, f.sort ? 2u : 1u);
      // One work row is read for each item on the page, whichever order the list has. The limit of
      // 128 covers the small library, so the page is the whole list.
      EXPECT_EQ(after.work_rows - before.work_rows, got->items.size());
      EXPECT_EQ(write_works_page(*got), plain_page(f, 0, 128, build));
    }
  }
}

// A commit that changed one work's credits or shelf brings a kept list up
// to date by testing that work alone (two reads in a release order: the
// work for the list's works, then its place); a person renamed or merged
// into another reads the works crediting them, a shelf removed the works
// on it. Lists by a voice actor, by another, without one, by a person's
// name, by shelf, without one, under the all-ages value and unfiltered
// answer as a fresh read of the catalogue does, in id order and by release
// date.
TEST_F(WorksListReference, ACreditOrShelfWriteReadsThatWorkAgain) {
  const MediaFilterSqlBuilder build = media_filter_sql_builder({});
  // Person 1 voices works 1, 2 and 4. Person 2 voices 4 and 5 and illustrates 8, which a filter on
  // the voice role must not list. Shelf 1 holds works 1 and 5, shelf 2 holds work 8. This is
  // written before the first reads, so the lists start from it.
  corvale::testing::writer_exec(
      *storage_,
      "INSERT INTO contributor(id,name,kind) VALUES(1,'Aoi','person'),(2,'Sora','person');"
      "INSERT INTO work_credit(work_id,contributor_id,role) VALUES(1,1,'voice_actor'),"
      "(2,1,'voice_actor'),(4,1,'voice_actor'),(4,2,'voice_actor'),(5,2,'voice_actor'),"
      "(8,2,'illustrator');"
      "INSERT INTO shelf(id,name,created_ms) VALUES(1,'a',1),(2,'b',1);"
      "INSERT INTO shelf_work(work_id,shelf_id,added_ms) VALUES(1,1,1),(5,1,1),(8,2,1)");
  // The first filter stays as it is and gives the unfiltered list. A shelf_id of 0 asks for the
  // works on no shelf, which is different from leaving it unset.
  std::vector<records::MediaFilter> filters(8);
  filters[1].person_id = 1;
  filters[2].person_id = 2;
  filters[2].person_role = "voice_actor";
  filters[3].missing = "voice_actor";
  filters[4].query = "aoi";
  filters[5].all_ages_only = true;
  filters[6].shelf_id = 1;
  filters[7].shelf_id = 0;
  // Adds a twin by release date for each of the eight filters, which makes sixteen. n is fixed
  // before the loop because the vector grows inside it, and a test against the current size would
  // not come to an end.
  for (size_t i = 0, n = filters.size(); i < n; ++i) {
    filters.push_back(filters[i]);
    filters.back().sort = "release_desc";
  }
  // Every list is read once before the first write. The limits below are about bringing a kept
  // list up to date, not about reading one for the first time.
  for (const records::MediaFilter& f : filters)
    ASSERT_TRUE(list_works_db(*storage_, f, 0, 128, build).ok());
  // One commit and the number of works it may cause to be read again. The limit is stated for a
  // list in id order; the check doubles it for a release order.
  struct Case {
    const char* what;
    const char* sql;
    uint64_t works;  // read again, at most, by a list in id order
  };
  // The limits follow from the writes before them. When person 2 is renamed, works 1, 4, 5 and 8
  // credit them, since work 1 was moved to them and work 5 changed only the role: that makes 4.
  // Shelf 1 holds works 1 and 4 when it is removed, as 5 has moved away: that makes 2. In the
  // merge, work 4 already credits person 1 in the same role, so OR IGNORE skips the copy that
  // would repeat that credit.
  const Case writes[] = {
      {"a voice actor given to a work",
       "INSERT INTO work_credit(work_id,contributor_id,role) VALUES(6,1,'voice_actor')", 1},
      {"a voice actor taken from a work", "DELETE FROM work_credit WHERE work_id=2", 1},
      {"a credit moved to another voice actor",
       "UPDATE work_credit SET contributor_id=2 WHERE work_id=1", 1},
      {"a credit's role changed", "UPDATE work_credit SET role='writer' WHERE work_id=5", 1},
      {"a new person credited",
       "INSERT INTO contributor(id,name,kind) VALUES(3,'Aoi Mori','person');"
       "INSERT INTO work_credit(work_id,contributor_id,role) VALUES(7,3,'voice_actor')",
       1},
      {"a person's store id and aliases",
       "UPDATE contributor SET dlsite_id='1',aliases_json='[\"A\"]' WHERE id=1", 0},
      {"a person renamed", "UPDATE contributor SET name='Sora Aoi' WHERE id=2", 4},
      {"a person merged into another",
       "INSERT OR IGNORE INTO work_credit(work_id,contributor_id,role) SELECT work_id,1,role FROM "
       "work_credit WHERE contributor_id=2;DELETE FROM contributor WHERE id=2",
       4},
      {"a work put on a shelf",
       "INSERT INTO shelf_work(work_id,shelf_id,added_ms) VALUES(4,1,2)", 1},
      {"a work moved to another shelf", "UPDATE shelf_work SET shelf_id=2 WHERE work_id=5", 1},
      {"a shelf removed", "DELETE FROM shelf WHERE id=1", 2},
      {"a work's credits and shelf gone with its work", "DELETE FROM work WHERE id=8", 1},
  };
  for (const Case& c : writes) {
    corvale::testing::writer_exec(*storage_, c.sql);
    for (const records::MediaFilter& f : filters) {
      SCOPED_TRACE(std::string(c.what) + ", person " + std::to_string(f.person_id.value_or(0)) +
                   ", missing " + f.missing.value_or("-") + ", query " + f.query + ", shelf " +
                   std::to_string(f.shelf_id.value_or(-1)) + ", all ages " +
                   std::to_string(f.all_ages_only.value_or(false)) + ", sort " +
                   f.sort.value_or("-"));
      // Two snapshots around the call separate its reads from those of the other fifteen lists and
      // of earlier writes.
      const catalog::WorksReadCounts before = catalog::works_read_counts();
      auto got = list_works_db(*storage_, f, 0, 128, build);
      const catalog::WorksReadCounts after = catalog::works_read_counts();
      ASSERT_TRUE(got.ok()) << storage::to_string(got.error());
      // Renaming the person allows 4 works in id order and 8 by release date. The change of store
      // id and aliases allows 0, so after it no work at all may be tested again.
      EXPECT_LE(after.listed_ids - before.listed_ids, f.sort ? 2 * c.works : c.works);
      EXPECT_EQ(write_works_page(*got), plain_page(f, 0, 128, build));
    }
  }
}

// A release order's first read takes its works from what is kept: the
// whole library's list in id order (kept by read_works_list itself, so that
// it is brought up to date by that read) and a kept list of the same filter
// in id order (the list open before the order was switched). After writes
// that change which works are listed, and after item-only commits that do
// not, it answers as a fresh read of the catalogue does.
TEST_F(WorksListReference, ReleaseOrderTakesKeptWorks) {
  const MediaFilterSqlBuilder build = media_filter_sql_builder({});
  records::MediaFilter by_release;
  by_release.sort = "release_desc";
  records::MediaFilter all_ages = by_release;
  all_ages.all_ages_only = true;
  records::MediaFilter images = by_release;
  images.kind = "image";
  // Takes the finished result and not the way to get it, so the same checks serve read_works_list
  // and list_works_db. The ASSERT leaves only this lambda; the caller goes on with its next
  // reading.
  auto expect_list = [&](const records::MediaFilter& f, const Result<WorksPage, StorageError>& got,
                         const char* how) {
    SCOPED_TRACE(std::string(how) + ", kind " + f.kind.value_or("-") + ", all ages " +
                 (f.all_ages_only ? std::to_string(*f.all_ages_only) : "-"));
    ASSERT_TRUE(got.ok()) << storage::to_string(got.error());
    std::vector<int64_t> ids;
    for (const auto& w : got->items) ids.push_back(w.id);
    const std::vector<int64_t> want = reference(f);
    EXPECT_EQ(ids, want);
    EXPECT_EQ(got->total, static_cast<int64_t>(want.size()));
    EXPECT_EQ(write_works_page(*got), plain_page(f, 0, 128, build));
  };
  // The order of the four readings is the point of this step. The first happens before the
  // matching list in id order has been asked for after this write. The second asks for that list,
  // so the third can take its works from it. The last one checks the list that list_works_db
  // itself keeps. Asking in id order first would leave the first case untested.
  auto expect_all = [&](const std::string& after) {
    SCOPED_TRACE(after);
    for (const records::MediaFilter& f : {by_release, all_ages, images}) {
      expect_list(f, catalog::read_works_list(*storage_, f, 0, 128, build), "read anew");
      // A copy of the filter without its sort: the same works in id order.
      records::MediaFilter by_id = f;
      by_id.sort.reset();
      expect_list(by_id, list_works_db(*storage_, by_id, 0, 128, build), "in id order");
      expect_list(f, catalog::read_works_list(*storage_, f, 0, 128, build),
                  "read anew after the list in id order");
      expect_list(f, list_works_db(*storage_, f, 0, 128, build), "kept");
    }
  };
  expect_all("first read");
  // The writes build on each other. Item 50 brings work 12 in and its removal takes it out again,
  // until item 2 is moved there. The items of work 10 go to work 11, which had just a missing
  // file, so one leaves and the other enters in a single commit. The last write adds an item to
  // work 6, which is adult while the switch is on, so the new item must not bring it into the
  // list.
  const std::pair<const char*, const char*> writes[] = {
      {"an item added to a work without items",
       "INSERT INTO media_item(id,work_id,kind,title,normalized_title,role,created_ms,"
       "updated_ms) VALUES(50,12,'image','n','n','cover',2,2);INSERT INTO file_entry(media_id,"
       "root_id,relative_path,path_key,display_name,byte_size,mtime_ns) VALUES(50,1,X'6E',"
       "X'6E','n',1,0)"},
      {"a favourite mark", "UPDATE media_item SET favorite=1 WHERE id=4"},
      {"a work's last present files missing",
       "UPDATE file_entry SET state='missing' WHERE media_id IN (SELECT id FROM media_item WHERE "
       "work_id=4)"},
      {"a work's only item removed", "DELETE FROM media_item WHERE id=50"},
      {"a work's items moved to a work without present ones",
       "UPDATE media_item SET work_id=11 WHERE work_id=10"},
      {"one item moved", "UPDATE media_item SET work_id=12 WHERE id=2"},
      {"files present again",
       "UPDATE file_entry SET state='present' WHERE media_id IN (SELECT id FROM media_item WHERE "
       "work_id=4)"},
      {"a work removed", "DELETE FROM work WHERE id=7"},
      {"the all-ages switch on",
       "INSERT INTO app_setting(key,value_json,updated_ms) VALUES('library.all_ages_only',"
       "'true',1)"},
      {"an item added to an adult work",
       "INSERT INTO media_item(id,work_id,kind,title,normalized_title,role,created_ms,"
       "updated_ms) VALUES(51,6,'image','n','n','cover',2,2);INSERT INTO file_entry(media_id,"
       "root_id,relative_path,path_key,display_name,byte_size,mtime_ns) VALUES(51,1,X'6F',"
       "X'6F','o',1,0)"},
  };
  // After each write all three filters are read again in their four ways, so a list that missed
  // one commit shows up at that commit and not at the end.
  for (const auto& [what, sql] : writes) {
    corvale::testing::writer_exec(*storage_, sql);
    expect_all(what);
  }
}

// The list's ordered ids are read with the condition's whole-list form, and
// from the matching items when the filter leads to few of them; a page reads
// the same works in the same order as the item-by-item form tested work by
// work. A varied library: titles in upper and lower case, full width and
// both kana, works without a circle or a code, store records (adult, not
// found, with kana titles), product codes, credits, tags (a tagger's rating
// among them), documents, OCR candidates, favourites, shelves, missing
// files, items without a work.
class WorksListForms : public ::testing::Test {
 protected:
  // Derives the library from remainders of the work and item numbers. Different divisors make the
  // properties overlap in many combinations, and the numbers stay the same from run to run, which
  // lets the tests name rows directly.
  void SetUp() override {
    auto opened = storage::open_storage(dir_.path() + "/catalog.sqlite", storage::StorageConfig{});
    ASSERT_TRUE(opened.ok()) << storage::to_string(opened.error());
    storage_.emplace(std::move(opened).value());
    const char* titles[] = {"Whisper Night",   "whisper rain",        "ＷＨＩＳＰＥＲ　full",
                            "ささやき の 夜",  "ササヤキ カフェ",     "[Circle A] story",
                            "RJ01234567",      "ocean sleep",         "Ocean SLEEP two",
                            "雨の音",          "cafe ab",             "ÀÉÎ accents"};
    std::string sql =
        "INSERT INTO library_root(id,native_path,path_key,display_name) VALUES(1,X'2F00',X'2F00',"
        "'r');"
        "INSERT INTO organization(id,name,kind) VALUES(1,'Circle Whisp','circle'),(2,'雨工房',"
        "'circle');"
        "INSERT INTO contributor(id,name,kind) VALUES(1,'Voice One','person'),(2,'さくら まい',"
        "'person'),(3,'WHISPY','person');"
        "INSERT INTO tag(id,namespace,canonical_key,display_name) VALUES(1,'user','asmr','ASMR'),"
        "(2,'wd14','explicit','explicit'),(3,'user','rain','Rain whisper'),(4,'wd14','cat','Cat');"
        "INSERT INTO shelf(id,name,created_ms) VALUES(1,'s',1);";
    for (int w = 1; w <= 36; ++w) {
      const std::string id = std::to_string(w);
      // The twelve titles repeat through three rounds. From work 13 on the number is appended, so
      // no two works share a title, while a search for a title's words still finds one work in
      // each round.
      const std::string title = titles[w % 12];
      // Every fifth work has no code. Adding the number to 1000000 keeps all codes at the same
      // length: work 14 gets RJ01000014, which the test of title writes names.
      const std::string code = w % 5 == 0 ? "NULL" : "'RJ0" + std::to_string(1000000 + w) + "'";
      sql += "INSERT INTO work(id,title,rj_code,organization_id,release_date) VALUES(" + id +
             "," + lit(title + (w > 12 ? " " + id : "")) + "," + code + "," +
             (w % 4 == 0 ? "NULL" : std::to_string(1 + w % 2)) + "," +
             (w % 3 == 0 ? "NULL" : "'2021-0" + std::to_string(1 + w % 9) + "-01'") + ");";
      // The first test keeps out works without a code, as the record is stored under it. Records
      // of even works are bound to their work; those of odd works have a NULL work_id and can be
      // reached through the code alone. Works 11 and 33 get a not_found answer.
      if (w % 5 != 0 && w % 3 != 1)
        sql += "INSERT INTO dlsite_work(code,work_id,state,fetched_ms,title,title_kana,"
               "release_date,work_type,age_category) VALUES(" + code + "," +
               (w % 2 == 0 ? id : "NULL") + "," + (w % 11 == 0 ? "'not_found'" : "'ok'") + "," +
               id + "," + lit(w % 7 == 0 ? "ウィスパー 店" : "store " + id) + "," +
               (w % 7 == 0 ? lit("ういすぱー") : "NULL") + ",'2019-1" + std::to_string(w % 3) +
               "-01'," + (w % 2 == 0 ? "'SOU'" : "'ADV'") + "," + (w % 3 == 0 ? "3" : "1") +
               ");";
      // These codes differ from the works' own in the leading digits. The search rj02000 therefore
      // tests the product codes: work 6 gets RJ02000006 while its own code is RJ01000006.
      if (w % 6 == 0)
        sql += "INSERT INTO work_product_code(code,work_id,confirmed_by) VALUES('RJ0" +
               std::to_string(2000000 + w) + "'," + id + ",'path');";
      sql += "INSERT INTO work_credit(work_id,contributor_id,role) VALUES(" + id + "," +
             std::to_string(1 + w % 3) + "," + (w % 4 == 1 ? "'writer'" : "'voice_actor'") + ");";
      if (w % 8 == 0) sql += "INSERT INTO shelf_work(work_id,shelf_id,added_ms) VALUES(" + id + ",1,1);";
    }
    // Four items a work (a cover and three tracks) and four without a work.
    for (int m = 1; m <= 148; ++m) {
      const std::string id = std::to_string(m);
      // Items 1 to 4 belong to work 1 and items 141 to 144 to work 36. For 145 to 148 the result
      // is 37, a work that does not exist, so they are stored without one.
      const int w = (m - 1) / 4 + 1;
      const bool cover = m % 4 == 1;
      // Every tenth file is missing, and so are all four of work 17, items 65 to 68. The first
      // leaves works with gaps, the second a work that has no present file.
      sql += "INSERT INTO media_item(id,work_id,kind,title,normalized_title,role,created_ms,"
             "updated_ms,favorite) VALUES(" + id + "," + (w <= 36 ? std::to_string(w) : "NULL") +
             "," + (cover ? "'image'" : "'audio'") + "," +
             lit(m % 9 == 0 ? "Whisper track" : m % 13 == 0 ? "ウィスパー" : "t" + id) + ",'t','" +
             (cover ? "cover" : "track") + "'," + id + "," + id + "," +
             (m % 7 == 0 ? "1" : "0") + ");"
             "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,"
             "byte_size,mtime_ns,state) VALUES(" + id + ",1,CAST('f" + id + "' AS BLOB),CAST('f" +
             id + "' AS BLOB),'f',1,0,'" + (m % 10 == 0 || (w == 17) ? "missing" : "present") +
             "');";
      // Items 2, 17 and 32, and so on in steps of 15, carry a refused tag, the other chosen ones
      // an accepted one. Item 7, for example, has tag 4 accepted. A filter by tag has to tell the
      // two apart.
      if (m % 5 == 2)
        sql += "INSERT INTO manual_tag(media_id,tag_id,accepted,updated_ms) VALUES(" + id + "," +
               std::to_string(1 + m % 4) + "," + (m % 15 == 2 ? "0" : "1") + ",1);";
      if (m % 11 == 3)
        sql += "INSERT INTO search_document(media_id,source_key,text) VALUES(" + id + ",'t'," +
               lit(m % 2 ? "spoken WHISPER words" : "雨 と ささやき") + ");";
      // Only the covers of works 4, 13, 22 and 31 get a candidate, and that of work 4 is rejected.
      // The search RJ03000 is about these codes.
      if (cover && w % 9 == 4)
        sql += "INSERT INTO product_candidate(media_id,raw_text,normalized_code,source,"
               "confidence_bp,evidence_key,status) VALUES(" + id + ",'x','RJ0" +
               std::to_string(3000000 + w) + "','ocr',9000,'ocr:1'," +
               (w == 4 ? "'rejected'" : "'suggested'") + ");";
    }
    corvale::testing::writer_exec(*storage_, sql);
  }

  // The list's ids in order, through every page of `limit` (the total must
  // match), with the condition as built or in its item-by-item form alone.
  std::vector<int64_t> list_ids(sqlite3* db, const records::MediaFilter& f, bool walk_form) {
    // The condition is built by the engine in both forms, so the two lists differ only in how the
    // condition is run and not in the filter it stands for.
    auto built = catalog::media_filter_sql_builder({})(*storage_, f);
    EXPECT_TRUE(built.ok());
    if (!built.ok()) return {};
    MediaFilterCondition condition = std::move(built).value();
    if (walk_form) {
      // Without these two parts the condition has just its test of single items left. That slower
      // way is the reference for the others.
      condition.whole_sql.clear();
      condition.from_items = false;
    }
    std::vector<int64_t> ids;
    // Steps of 7 take the walk across page borders, where a work could be lost or listed twice.
    // The unfiltered library lists 35 works while the switch is off, all but work 17, so the fifth
    // page at 28 is the last: 28 + 7 is not below 35.
    for (int64_t offset = 0;; offset += 7) {
      auto page = list_works_page(db, f, condition, offset, 7);
      EXPECT_TRUE(page.ok()) << storage::to_string(page.error());
      // A failed page has no next_offset to test, so the walk ends here with the ids found so far.
      if (!page.ok()) break;
      for (const auto& w : page->items) ids.push_back(w.id);
      if (!page->next_offset) {
        // The total is compared at the last page, because only then does ids hold the whole list.
        EXPECT_EQ(page->total, static_cast<int64_t>(ids.size()));
        break;
      }
    }
    return ids;
  }

  // The same through the engine, read anew (catalog::read_works_list).
  std::vector<int64_t> anew_ids(const records::MediaFilter& f) {
    // Walks in the same steps of 7 as list_ids, so the two results can be compared directly. Each
    // page is a separate read, and nothing may be written between them, or the offsets would refer
    // to different lists.
    std::vector<int64_t> ids;
    for (int64_t offset = 0;; offset += 7) {
      auto page = catalog::read_works_list(*storage_, f, offset, 7, media_filter_sql_builder({}));
      EXPECT_TRUE(page.ok()) << storage::to_string(page.error());
      if (!page.ok()) break;
      for (const auto& w : page->items) ids.push_back(w.id);
      if (!page->next_offset) break;
    }
    return ids;
  }

  // This fixture has no TearDown and relies on the order of its members: storage_ is declared
  // later, so it is destroyed first and the directory outlives the open catalogue.
  corvale::testing::TempDir dir_;
  std::optional<storage::Storage> storage_;
};

TEST_F(WorksListForms, WholeListReadMatchesItemByItemTests) {
  // Applies the given change to a default filter, so that a case names just the fields it sets and
  // all others keep their defaults.
  auto f = [](auto set) {
    records::MediaFilter filter;
    set(filter);
    return filter;
  };
  // The checks at the end pick cases by position: 6 is the person and 17 the text of five
  // characters. A case inserted before them shifts these positions.
  const std::vector<std::pair<const char*, records::MediaFilter>> cases = {
      {"none", {}},
      {"all ages", f([](auto& x) { x.all_ages_only = true; })},
      {"all ages off", f([](auto& x) { x.all_ages_only = false; })},
      {"kind", f([](auto& x) { x.kind = "image"; })},
      {"favourites", f([](auto& x) { x.favorite = true; })},
      {"favourites, release", f([](auto& x) { x.favorite = true; x.sort = "release_asc"; })},
      {"person", f([](auto& x) { x.person_id = 2; })},
      {"person, role", f([](auto& x) { x.person_id = 1; x.person_role = "writer"; })},
      {"person, release", f([](auto& x) { x.person_id = 3; x.sort = "release_desc"; })},
      {"tag", f([](auto& x) { x.tag_id = 1; })},
      {"tag, kind", f([](auto& x) { x.tag_id = 3; x.kind = "audio"; })},
      {"shelf", f([](auto& x) { x.shelf_id = 1; })},
      {"no shelf", f([](auto& x) { x.shelf_id = 0; })},
      {"work type", f([](auto& x) { x.work_type = "SOU"; })},
      {"circle", f([](auto& x) { x.circle_id = 2; })},
      {"missing voice actor", f([](auto& x) { x.missing = "voice_actor"; })},
      {"text, 2 characters", f([](auto& x) { x.query = "ab"; })},
      {"text, 5 characters", f([](auto& x) { x.query = "whisp"; })},
      {"text, upper case", f([](auto& x) { x.query = " WHISPER "; })},
      {"text, full width", f([](auto& x) { x.query = "ｗｈｉｓ"; })},
      {"text, hiragana", f([](auto& x) { x.query = "ささやき"; })},
      {"text, katakana", f([](auto& x) { x.query = "ウィスパー"; })},
      {"text, store kana", f([](auto& x) { x.query = "ういすぱ"; })},
      {"text, accents", f([](auto& x) { x.query = "àéî"; })},
      {"text, code", f([](auto& x) { x.query = "rj02000"; })},
      {"text, candidate", f([](auto& x) { x.query = "RJ03000"; })},
      {"text, circle", f([](auto& x) { x.query = "雨工房"; })},
      {"text, person spaced", f([](auto& x) { x.query = "さくらまい"; })},
      {"text, tag", f([](auto& x) { x.query = "asmr"; })},
      {"text, rating tag", f([](auto& x) { x.query = "explicit"; })},
      {"text, document", f([](auto& x) { x.query = "spoken"; })},
      {"text, none", f([](auto& x) { x.query = "zzzz"; })},
      {"text, favourites", f([](auto& x) { x.query = "whisper"; x.favorite = true; })},
      {"text, all ages, release",
       f([](auto& x) { x.query = "store"; x.all_ages_only = true; x.sort = "release_desc"; })},
      {"release", f([](auto& x) { x.sort = "release_desc"; })},
  };
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2((dir_.path() + "/catalog.sqlite").c_str(), &db, SQLITE_OPEN_READONLY,
                            nullptr),
            SQLITE_OK);
  // In SQLite a function belongs to the connection it was registered on. This connection was
  // opened by hand, so it needs the text folding registered for itself before the text cases run.
  ASSERT_TRUE(catalog::register_text_fold(db).ok());
  // The stored switch applies to the cases that leave all_ages_only unset. Both values are run so
  // that those lists are compared with and without the adult works.
  for (const char* setting : {"false", "true"}) {
    // The second round finds the row of the first, so the setting is replaced and not just
    // inserted.
    corvale::testing::writer_exec(
        *storage_, std::string("INSERT OR REPLACE INTO app_setting(key,value_json,updated_ms) "
                               "VALUES('library.all_ages_only','") + setting + "',1)");
    for (const auto& [name, filter] : cases) {
      SCOPED_TRACE(std::string(name) + ", all-ages setting " + setting);
      // The item-by-item list is read once for each case, and both other readings are held against
      // it: the condition as built on this connection, and the engine's fresh read.
      const std::vector<int64_t> walked = list_ids(db, filter, true);
      EXPECT_EQ(list_ids(db, filter, false), walked);
      EXPECT_EQ(anew_ids(filter), walked);
    }
  }
  // The fixture is varied enough that the lists differ.
  EXPECT_FALSE(list_ids(db, cases[17].second, false).empty());
  EXPECT_FALSE(list_ids(db, cases[6].second, false).empty());
  sqlite3_close(db);
}


// The kept folded titles follow the writes that change a title, a work's
// code or a store record, or add or remove an item (whose titles alone are
// read again), and a text search then lists what the item-by-item test
// lists.
TEST_F(WorksListForms, TextSearchFollowsTitleWrites) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2((dir_.path() + "/catalog.sqlite").c_str(), &db, SQLITE_OPEN_READONLY,
                            nullptr),
            SQLITE_OK);
  ASSERT_TRUE(catalog::register_text_fold(db).ok());
  records::MediaFilter search;
  search.query = "NewTitle";
  // No title or code contains the text yet, so whatever is found later comes from the writes
  // below. This also matches before, which starts out empty.
  EXPECT_TRUE(list_ids(db, search, false).empty());
  // The expected path of the list: work 6 through item 22, then 30 and 6, then 30 alone by its new
  // code. Back on the title it is 14 and 6, 14 alone once item 22 is gone, 14 and 5, then 40, 14
  // and 5, and at last 14 and 5 again. Each write changes the result, which the check against
  // before depends on.
  const std::pair<const char*, const char*> writes[] = {
      {"an item's title", "UPDATE media_item SET title='NEWTITLE x' WHERE id=22"},
      {"a work's title", "UPDATE work SET title='a newtitle' WHERE id=30"},
      {"a work's code", "UPDATE work SET title='w', rj_code='RJ09999999' WHERE id=30"},
      {"a store title", "UPDATE dlsite_work SET title='Newtitle shop' WHERE code='RJ01000014'"},
      {"an item gone", "DELETE FROM media_item WHERE id=22"},
      {"an item added",
       "INSERT INTO media_item(id,work_id,kind,title,normalized_title,role,created_ms,updated_ms) "
       "VALUES(149,5,'audio','NewTitle added','t','track',149,149);INSERT INTO file_entry("
       "media_id,root_id,relative_path,path_key,display_name,byte_size,mtime_ns,state) VALUES("
       "149,1,CAST('f149' AS BLOB),CAST('f149' AS BLOB),'f',1,0,'present')"},
      {"a work added",
       "INSERT INTO work(id,title) VALUES(40,'the NEWTITLE work');INSERT INTO media_item(id,"
       "work_id,kind,title,normalized_title,role,created_ms,updated_ms) VALUES(150,40,'audio',"
       "'t150','t','track',150,150);INSERT INTO file_entry(media_id,root_id,relative_path,"
       "path_key,display_name,byte_size,mtime_ns,state) VALUES(150,1,CAST('f150' AS BLOB),"
       "CAST('f150' AS BLOB),'f',1,0,'present')"},
      {"a work removed", "DELETE FROM work WHERE id=40"},
  };
  std::vector<int64_t> before;
  for (const auto& [what, sql] : writes) {
    SCOPED_TRACE(what);
    corvale::testing::writer_exec(*storage_, sql);
    const std::vector<int64_t> walked = list_ids(db, search, true);
    EXPECT_EQ(list_ids(db, search, false), walked);
    EXPECT_EQ(anew_ids(search), walked);
    // The comparisons above would also pass if none of the readings noticed the write. This one
    // demands that the write changed the list.
    EXPECT_NE(walked, before);
    before = walked;
    // The next write changes a code and not a title, so the search is switched to that code for
    // one round. The following line switches it back. Both depend on the exact names in the table
    // above.
    if (std::string(what) == "a work's title") search.query = "rj09999";
    if (std::string(what) == "a work's code") search.query = "newtitle";
  }
  sqlite3_close(db);
}

TEST(FoldedTitles, MatchesAsInstrSteps) {
  using catalog::instr_found;
  // "\xE3\x81\x82" is あ; its last byte alone is no match at a continuation byte.
  EXPECT_TRUE(instr_found("abc", "bc"));
  EXPECT_TRUE(instr_found("\xE3\x81\x82x", "\xE3\x81\x82"));
  EXPECT_FALSE(instr_found("\xE3\x81\x82", "\x82"));
  // The bytes 82 82 do occur here, but they begin inside the character あ. A match has to begin
  // where a character begins, so a plain byte search would answer differently.
  EXPECT_FALSE(instr_found("\xE3\x81\x82\x82", "\x82\x82"));
  EXPECT_FALSE(instr_found("ab", "abc"));
  // Stray continuation bytes after a and after b are no starting points either. The literal is
  // split because b is a hex digit and would be read as part of the escape.
  EXPECT_FALSE(instr_found("a\x82" "b\x82", "\x82"));
}

}  // namespace
}  // namespace corvale::commands
