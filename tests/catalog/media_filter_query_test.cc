// What the filter's conditions select on a small catalogue, read through
// list_media_db.
#include <gtest/gtest.h>

#include "catalog/media_list.h"
#include "media_browse_fixture.h"

namespace corvale::commands {
using catalog::list_media_db;
using catalog::MediaPage;

namespace {

using records::MediaFilter;
using testing::q;

class MediaFilterQuery : public testing::MediaBrowseFixture {
 protected:
  // Reads a single page of up to 128 items from the start of the list. A failed read returns an
  // empty list but also records a failure, so it cannot pass for an expected V{}.
  std::vector<int64_t> ids(const MediaFilter& f) {
    auto page = list_media_db(store(), f, std::nullopt, 128);
    EXPECT_TRUE(page.ok()) << storage::to_string(page.error());
    std::vector<int64_t> out;
    if (page.ok())
      for (const auto& row : page->items) out.push_back(row.id);
    // Every list here fits one page: its count, which reads the whole list
    // in its own form, holds exactly the items the page walked.
    if (page.ok()) {
      EXPECT_EQ(page->total, out.size()) << "query \"" << f.query << "\"";
    }
    return out;
  }
  MediaFilter query(std::string text) {
    MediaFilter f;
    f.query = std::move(text);
    return f;
  }
  using V = std::vector<int64_t>;
};

TEST_F(MediaFilterQuery, InjectionTextIsAPlainValue) {
  add_media("plain", 1);
  EXPECT_EQ(ids(query("');DROP TABLE work;--")), V{});
  // Run as SQL, OR 1=1 would select the item "plain"; an empty list shows the text was only
  // compared.
  EXPECT_EQ(ids(query("\"')) OR 1=1 --")), V{});
  // count(*) yields a row even for an empty table, so this holds as long as the table work still
  // exists.
  EXPECT_TRUE(int_value("SELECT count(*) FROM work").has_value());
}

// Stored title and query must go through the same folding. The full-width letters and É matter
// because SQLite's built-in lower() changes ASCII letters only, which would leave these searches
// without a match.
TEST_F(MediaFilterQuery, TitleSearchFoldsCaseTheSameOnBothSides) {
  const int64_t asmr = add_media("癒しＡＳＭＲ集", 1);
  const int64_t latin = add_media("ÉTÉ Rain", 2);
  add_media("other", 3);
  EXPECT_EQ(ids(query("ａｓｍ")), V{asmr});
  EXPECT_EQ(ids(query("ＡＳｍｒ")), V{asmr});
  EXPECT_EQ(ids(query("été")), V{latin});
  EXPECT_EQ(ids(query("rain")), V{latin});
}

TEST_F(MediaFilterQuery, DocumentsAreSearchedBySubstringOrFullText) {
  const int64_t a = add_media("a", 1);
  const int64_t b = add_media("b", 2);
  exec("INSERT INTO search_document(media_id,source_key,text) VALUES(" + std::to_string(a) +
       ",'k','Hello Wörld'),(" + std::to_string(b) + ",'k','say \"quoted\" words')");
  EXPECT_EQ(ids(query("wö")), V{a});     // two characters: substring
  // The match starts in the middle of "Hello" and runs across the space, so neither whole words
  // nor word starts are required.
  EXPECT_EQ(ids(query("LLO W")), V{a});  // full text, phrase prefix
  // A double quote also delimits phrases in SQLite's full-text query syntax, so one typed by the
  // user has to reach the search as an ordinary character.
  EXPECT_EQ(ids(query("\"quo")), V{b});  // a quote inside the phrase
  EXPECT_EQ(ids(query("zzz")), V{});
}

TEST_F(MediaFilterQuery, SearchReachesWorksCodesCreditsCirclesStoreAndCandidates) {
  const int64_t org = insert("INSERT INTO organization(name,kind) VALUES('Circle Moon','circle')");
  const int64_t w1 =
      insert("INSERT INTO work(title,rj_code,organization_id) VALUES('Night Talk','RJ01234567'," +
             std::to_string(org) + ")");
  const int64_t w2 = add_work("second");
  exec("INSERT INTO work_product_code(code,work_id,confirmed_by) VALUES('VJ998877'," +
       std::to_string(w2) + ",'user')");
  const int64_t w3 = add_work("third");
  const int64_t person = insert("INSERT INTO contributor(name,kind) VALUES('Aoi Sora','person')");
  exec("INSERT INTO work_credit(work_id,contributor_id,role) VALUES(" + std::to_string(w3) + "," +
       std::to_string(person) + ",'voice_actor')");
  const int64_t w4 = add_work("fourth");
  exec(
      "INSERT INTO dlsite_work(code,work_id,state,fetched_ms,title,title_kana) "
      "VALUES('RJ07777777'," +
      std::to_string(w4) + ",'ok',1,'Store Title','ストアタイトル')");
  // The titles x1 to x6 contain none of the texts searched below, so each hit has to come through
  // a linked row: the work, its code, credit, circle or store entry, or the item's own candidate.
  const int64_t m1 = add_media("x1", 1, "audio", w1);
  const int64_t m2 = add_media("x2", 2, "audio", w2);
  const int64_t m3 = add_media("x3", 3, "audio", w3);
  const int64_t m4 = add_media("x4", 4, "audio", w4);
  const int64_t m5 = add_media("x5", 5, "audio", w2);
  const int64_t m6 = add_media("x6", 6);
  exec(
      "INSERT INTO product_candidate(media_id,raw_text,normalized_code,source,evidence_key) "
      "VALUES(" +
      std::to_string(m6) + ",'bj','BJ5555555','filename','f'),(" + std::to_string(m1) +
      ",'x','BJ6666666','filename','g')");
  // Only the status changes; the candidate row and its code stay, so the empty result for bj666
  // comes from the rejection.
  exec("UPDATE product_candidate SET status='rejected' WHERE normalized_code='BJ6666666'");
  EXPECT_EQ(ids(query("night")), V{m1});
  EXPECT_EQ(ids(query("rj0123")), V{m1});
  // Both items of the second work are found through its one code, the later item first.
  EXPECT_EQ(ids(query("vj998")), (V{m5, m2}));
  // The name is stored as "Aoi Sora"; the query leaves the space out and must still find it.
  EXPECT_EQ(ids(query("aoisora")), V{m3});
  EXPECT_EQ(ids(query("moon")), V{m1});
  EXPECT_EQ(ids(query("store ti")), V{m4});
  EXPECT_EQ(ids(query("すとあ")), V{m4});  // hiragana finds the katakana reading
  EXPECT_EQ(ids(query("bj555")), V{m6});
  EXPECT_EQ(ids(query("bj666")), V{});  // rejected candidate
}

TEST_F(MediaFilterQuery, TagSearchAndTagFilterSkipHiddenTags) {
  const int64_t a = add_media("a", 1);
  const int64_t b = add_media("b", 2);
  const int64_t rain = add_tag("user", "rain", "Rain Sound");
  const int64_t rating = add_tag("wd14", "explicit", "explicit");
  add_manual_tag(a, rain);
  // The tag is accepted by hand on b, yet searching its name finds nothing: being hidden outweighs
  // the manual tag.
  add_manual_tag(b, rating);
  EXPECT_EQ(ids(query("rain")), V{a});
  EXPECT_EQ(ids(query("explicit")), V{});
  MediaFilter f;
  f.tag_id = rain;
  EXPECT_EQ(ids(f), V{a});
  // b now has a manual row for rain, but a rejecting one; the filter must look at acceptance and
  // not just at the row's presence.
  add_manual_tag(b, rain, false);
  EXPECT_EQ(ids(f), V{a});
}

TEST_F(MediaFilterQuery, TranscriptTagsCountForTheTagFilterUnlessRejected) {
  const int64_t a = add_media("a", 1);
  const int64_t t = add_tag("transcript", "sleep", "sleep");
  // The evidence is merely "suggested", and nobody has accepted the tag; for a transcript tag that
  // is enough for the tag filter.
  add_evidence(add_run(a), t, 5000, "suggested");
  MediaFilter f;
  f.tag_id = t;
  EXPECT_EQ(ids(f), V{a});
  MediaFilter review;
  review.needs_review = true;
  // The transcript suggestion alone does not put the item up for review.
  EXPECT_EQ(ids(review), V{});
  // Rejecting the tag turns both results round: the item leaves the tag's list and enters the
  // review list.
  add_manual_tag(a, t, false);
  EXPECT_EQ(ids(f), V{});
  EXPECT_EQ(ids(review), V{a});
}

TEST_F(MediaFilterQuery, KindFavoriteMissingFilesAndRoots) {
  // Root 2 is grouped under root 1; root 3 lies below root 1's path; root 4
  // only shares a name prefix with it.
  exec(
      "INSERT INTO library_root(id,native_path,path_key,display_name,parent_root_id) VALUES"
      "(2,X'2F007800',X'2F007800','x',1),"
      "(3,X'2F006C002F006100',X'2F006C002F006100','a',NULL),"
      "(4,X'2F006C006C00',X'2F006C006C00','ll',NULL)");
  const int64_t in1 = add_media("in1", 1, "video");
  const int64_t in2 = add_media("in2", 2, "audio", std::nullopt, 2);
  const int64_t in3 = add_media("in3", 3, "audio", std::nullopt, 3);
  const int64_t in4 = add_media("in4", 4, "audio", std::nullopt, 4);
  // The file's state is "missing", which keeps this item out of the unfiltered list as well as out
  // of root 1's.
  add_media("gone", 5, "audio", std::nullopt, 1, "missing");
  exec("UPDATE media_item SET favorite=1 WHERE id=" + std::to_string(in2));
  EXPECT_EQ(ids(MediaFilter{}), (V{in4, in3, in2, in1}));
  MediaFilter root;
  root.root_id = 1;
  // Root 1 brings in in2 through the parent link and in3 through the path; in4 stays out because a
  // shared name prefix is not a parent folder.
  EXPECT_EQ(ids(root), (V{in3, in2, in1}));
  // An unknown root gives an empty list, not an error and not the whole catalogue.
  root.root_id = 99;
  EXPECT_EQ(ids(root), V{});
  MediaFilter kind;
  kind.kind = "video";
  EXPECT_EQ(ids(kind), V{in1});
  MediaFilter fav;
  fav.favorite = true;
  EXPECT_EQ(ids(fav), V{in2});
}

TEST_F(MediaFilterQuery, WorkConditions) {
  const int64_t org = insert("INSERT INTO organization(name,kind) VALUES('c','circle')");
  const int64_t w1 =
      insert("INSERT INTO work(title,organization_id) VALUES('w1'," + std::to_string(org) + ")");
  const int64_t w2 = add_work("w2");
  const int64_t person = insert("INSERT INTO contributor(name,kind) VALUES('p','person')");
  exec("INSERT INTO work_credit(work_id,contributor_id,role) VALUES(" + std::to_string(w1) + "," +
       std::to_string(person) + ",'writer')");
  exec("INSERT INTO shelf(id,name,created_ms) VALUES(7,'s',1)");
  exec("INSERT INTO shelf_work(work_id,shelf_id,added_ms) VALUES(" + std::to_string(w1) + ",7,1)");
  exec("INSERT INTO dlsite_work(code,work_id,state,fetched_ms,work_type) VALUES('RJ01000000'," +
       std::to_string(w2) + ",'ok',1,'SOU')");
  const int64_t m1 = add_media("m1", 1, "audio", w1);
  const int64_t m2 = add_media("m2", 2, "audio", w2);
  const int64_t loose = add_media("loose", 3);
  // This item has no work; its circle is set on the item itself, which the circle filter must also
  // consult.
  exec("UPDATE media_item SET organization_id=" + std::to_string(org) +
       " WHERE id=" + std::to_string(loose));
  MediaFilter f;
  f.person_id = person;
  EXPECT_EQ(ids(f), V{m1});
  // The same person is credited on w1 only as writer, so adding another role empties the list:
  // person and role must match in one credit.
  f.person_role = "voice_actor";
  EXPECT_EQ(ids(f), V{});
  MediaFilter shelf;
  shelf.shelf_id = 7;
  EXPECT_EQ(ids(shelf), V{m1});
  // Zero is not a shelf's id here but selects works that are on no shelf. w1 is on shelf 7, which
  // leaves m2.
  shelf.shelf_id = 0;
  EXPECT_EQ(ids(shelf), V{m2});  // never media without a work
  MediaFilter circle;
  circle.circle_id = org;
  EXPECT_EQ(ids(circle), (V{loose, m1}));
  MediaFilter missing;
  missing.missing = "circle";
  // m1 has a circle through its work and loose has one of its own.
  EXPECT_EQ(ids(missing), V{m2});
  missing.missing = "voice_actor";
  // m1 is listed although its work has a credit, since that credit is for a writer. loose is
  // absent: without a work it does not count as lacking a voice actor.
  EXPECT_EQ(ids(missing), (V{m2, m1}));
  MediaFilter type;
  type.work_type = "SOU";
  EXPECT_EQ(ids(type), V{m2});
}

TEST_F(MediaFilterQuery, AgeConditionFollowsTheSettingOnlyWhenAbsent) {
  const int64_t adult_work = add_work("adult");
  exec("INSERT INTO dlsite_work(code,work_id,state,fetched_ms,age_category) VALUES('RJ02000000'," +
       std::to_string(adult_work) + ",'ok',1,3)");
  const int64_t adult = add_media("adult", 1, "audio", adult_work);
  const int64_t loose = add_media("loose", 2);
  // The condition has three states: absent, on and off. Absent means the library setting decides,
  // while an explicit false must win over a setting of true.
  MediaFilter absent;
  MediaFilter on;
  on.all_ages_only = true;
  MediaFilter off;
  off.all_ages_only = false;
  EXPECT_EQ(ids(absent), (V{loose, adult}));
  // An item without a work, and so without an age category, stays in the all-ages list.
  EXPECT_EQ(ids(on), V{loose});
  exec(
      "INSERT INTO app_setting(key,value_json,updated_ms) "
      "VALUES('library.all_ages_only','true',1)");
  // The filter object is unchanged since the first check; only the stored setting differs, so it
  // has to be read anew for this call.
  EXPECT_EQ(ids(absent), V{loose});
  EXPECT_EQ(ids(off), (V{loose, adult}));
}

TEST_F(MediaFilterQuery, ExactDuplicatesNeedAnotherMediaItem) {
  const int64_t a = add_media("a", 1);
  const int64_t b = add_media("b", 2);
  const int64_t c = add_media("c", 3);
  const int64_t d = add_media("d", 4);
  // These two primary files are the only ones of different items that share a blake3 digest, so a
  // and b are the whole expected result.
  add_fingerprint(primary_file(a), "blake3", "AA");
  add_fingerprint(primary_file(b), "blake3", "AA");
  // c's second file shares c's digest: no duplicate of another item.
  add_fingerprint(primary_file(c), "blake3", "CC");
  add_fingerprint(add_file(c, 1, false), "blake3", "CC");
  // An oshash match alone never counts.
  add_fingerprint(primary_file(d), "oshash-v1", "DD");
  add_fingerprint(primary_file(c), "oshash-v1", "DD");
  MediaFilter f;
  f.duplicates = true;
  EXPECT_EQ(ids(f), (V{b, a}));
}

// A page of the duplicates tests each item; its count reads the whole list
// from the full digests: both find the same items, and the items that only
// look like duplicates (a second file of their own, a twin that is missing
// or of another size) are older than the newest duplicate, inside the
// list's bound.
TEST_F(MediaFilterQuery, DuplicatesAreCountedAsTheyAreListed) {
  const int64_t own = add_media("own", 1);
  add_fingerprint(primary_file(own), "blake3", "11");
  add_fingerprint(add_file(own, 1, false), "blake3", "11");
  const int64_t lone = add_media("lone", 2);
  add_fingerprint(primary_file(lone), "blake3", "22");
  const int64_t missing = add_media("missing twin", 3, "audio", std::nullopt, 1, "missing");
  // Shares its digest with "lone", but the file is missing, so neither of the two counts as a
  // duplicate.
  add_fingerprint(primary_file(missing), "blake3", "22");
  const int64_t a = add_media("a", 4);
  const int64_t big = add_media("big", 5);
  const int64_t b = add_media("b", 6);
  // big gets the same digest as a and b below; its differing size alone must keep it out.
  exec("UPDATE file_entry SET byte_size=200 WHERE id=" + std::to_string(primary_file(big)));
  for (int64_t m : {a, big, b}) add_fingerprint(primary_file(m), "blake3", "33");
  MediaFilter f;
  f.duplicates = true;
  // The page holds one item while the total must be 2, so the count cannot be taken from the
  // page's length.
  auto first = list_media_db(store(), f, std::nullopt, 1);  // counted, then kept
  ASSERT_TRUE(first.ok()) << storage::to_string(first.error());
  EXPECT_EQ(first->total, 2u);
  EXPECT_EQ(ids(f), (V{b, a}));
}

// A page of a sparse duplicates list reads its items by id; of a dense one,
// walks the list's order testing each item against the ids. Paged forward
// and back, both give the items of the filter's own condition, in order.
TEST_F(MediaFilterQuery, DuplicatesPageAlikeSparseOrDense) {
  // Every seventh item gets the creation time of the one before it: items 6 and 7 both get 1006.
  // Ties like this make the id decide the order, so a cursor that compared times alone would skip
  // or repeat items.
  exec(
      "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM k WHERE i<1200) INSERT INTO "
      "media_item(kind,title,normalized_title,created_ms,updated_ms) SELECT 'audio','t'||i,"
      "'t'||i,1000+i-(i%7=0),1 FROM k");
  exec(
      "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,byte_size,"
      "mtime_ns) SELECT id,1,CAST('p'||id AS BLOB),CAST('p'||id AS BLOB),'p',1,0 FROM "
      "media_item");
  auto digests = [&](const std::string& where) {
    exec(
        "INSERT INTO fingerprint(file_id,file_revision,algorithm,digest,is_full_file) SELECT id,"
        "revision,'blake3',CAST('d'||(media_id/100) AS BLOB),1 FROM file_entry WHERE " +
        where);
  };
  MediaFilter f;
  f.duplicates = true;
  // An absent age condition would depend on the stored setting; stating it keeps the paged list
  // and the directly built SQL on the same terms.
  f.all_ages_only = false;
  // A near pair, one of whose items has no file by the end.
  const catalog::NearDuplicateGrouper near = [](sqlite3*, const catalog::NearDuplicateOptions&)
      -> Result<catalog::NearDuplicateGroups, storage::StorageError> {
    return catalog::NearDuplicateGroups{{5, 407}};
  };
  // The reference result: the filter's own condition run as one plain query, newest first with the
  // id breaking ties, without pages or cursors. The near pair is passed as a flat list of ids.
  auto expected = [&] {
    auto sql = catalog::build_media_filter_sql(f, {5, 407});
    EXPECT_TRUE(sql.ok());
    auto lease = storage::lease_read_connection(store().read_pool(), "tests::expected");
    EXPECT_TRUE(lease.ok());
    auto stmt =
        storage::Statement::prepare_bound(lease->connection(),
                                          "SELECT m.id FROM media_item m WHERE " + sql->where_sql +
                                              " ORDER BY m.created_ms DESC,m.id DESC",
                                          sql->params);
    EXPECT_TRUE(stmt.ok());
    V out;
    while (stmt->step().value_or(false)) out.push_back(stmt->integer(0).value_or(0));
    return out;
  };
  // Collects the list in pages of two by following cursors, and checks the total on each page it
  // keeps. "previous" first walks forward to reach the last page, then returns by prev_cursor, so
  // both directions depend on the forward cursors.
  auto paged = [&](const char* direction) {
    V out;
    auto page = list_media_db(store(), f, std::nullopt, 2, near);
    EXPECT_TRUE(page.ok()) << storage::to_string(page.error());
    std::vector<MediaPage> pages{*page};
    while (pages.back().next_cursor) {
      auto next = list_media_db(store(), f, pages.back().next_cursor, 2, near);
      EXPECT_TRUE(next.ok()) << storage::to_string(next.error());
      // Stops at a failed page; otherwise the last page kept would still hold the same cursor and
      // the loop would ask for it forever.
      if (!next.ok()) break;
      pages.push_back(*next);
    }
    if (std::string(direction) == "previous") {
      // Back from the last page to the first.
      std::vector<MediaPage> back{pages.back()};
      while (back.back().prev_cursor) {
        auto prev = list_media_db(store(), f, back.back().prev_cursor, 2, near);
        EXPECT_TRUE(prev.ok()) << storage::to_string(prev.error());
        if (!prev.ok()) break;
        back.push_back(*prev);
      }
      // The way back gathers pages from last to first, so their order is reversed here. The items
      // inside a page are left alone, which means a backward page must already be in list order.
      pages.assign(back.rbegin(), back.rend());
    }
    for (const MediaPage& p : pages) {
      EXPECT_EQ(p.total, expected().size());
      for (const auto& row : p.items) out.push_back(row.id);
    }
    return out;
  };
  // One exact pair (and a lone digest): with the near pair, 4 of 1200 items.
  digests("media_id IN (101,150,301)");
  // 101 and 150 share a digest, 5 and 407 are the near pair, and 301 is alone in its hundred and
  // so left out.
  ASSERT_EQ(expected(), (V{407, 150, 101, 5}));
  EXPECT_EQ(paged("next"), expected());
  EXPECT_EQ(paged("previous"), expected());
  // Two in every hundred items, the lone digest's among them; one of them
  // without its file.
  digests("media_id%100 IN (7,8)");
  exec("UPDATE file_entry SET state='missing' WHERE media_id=407");
  // By hundreds: 2 items from the first, then 4 (101, 107, 108, 150), 2 and 3 (301, 307, 308),
  // none from the 400s, where 408 lost its twin 407, and 2 from each of the last seven. That makes
  // 25, and item 5 from the near pair is the 26th.
  ASSERT_EQ(expected().size(), 26u);
  EXPECT_EQ(paged("next"), expected());
  EXPECT_EQ(paged("previous"), expected());
}

TEST_F(MediaFilterQuery, SubtitleReadyNeedsAFinishedAudioJobAndTheTranslations) {
  const int64_t a = add_media("a", 1);
  const int64_t b = add_media("b", 2);
  const int64_t fa = primary_file(a);
  const int64_t job = insert(
      "INSERT INTO job(idempotency_key,file_id,input_revision,stage,state) VALUES('audio-a'," +
      std::to_string(fa) + ",1,'audio','done')");
  MediaFilter f;
  f.subtitle_ready = true;
  // With no translation rule stored, the finished audio job is enough; b has no job and is left
  // out.
  EXPECT_EQ(ids(f), V{a});
  exec(
      "INSERT INTO app_setting(key,value_json,updated_ms) VALUES('translation.ready_rule',"
      "'{\"targets\":[\"en\"],\"revision\":\"r1\"}',1)");
  // The rule now asks for a finished translation into en, which a does not have yet.
  EXPECT_EQ(ids(f), V{});
  // The key ties the translation to its source: file id, 1, the audio job's id, target and rule
  // revision. The last two must agree with the "en" and "r1" in the setting.
  exec("INSERT INTO job(idempotency_key,stage,state) VALUES('translate:" + std::to_string(fa) +
       ":1:" + std::to_string(job) + ":en:r1','translate','done')");
  EXPECT_EQ(ids(f), V{a});
  (void)b;
}

TEST_F(MediaFilterQuery, SemanticIdsKeepTheirOrder) {
  const int64_t a = add_media("a", 1);
  const int64_t b = add_media("b", 2);
  const int64_t c = add_media("c", 3, "video");
  MediaFilter f;
  // b before c differs from the newest-first order of the other lists, so the given order must
  // survive. 999 names no item and is dropped, from the total as well.
  f.semantic_ids = V{b, c, 999, a};
  EXPECT_EQ(ids(f), (V{b, c, a}));
  // The other conditions still apply to the given ids: c is a video and falls out without
  // disturbing the rest.
  f.kind = "audio";
  EXPECT_EQ(ids(f), (V{b, a}));
  // A list that is present but empty selects nothing; it must not be treated like an absent one,
  // which would set no condition.
  f.semantic_ids = V{};
  EXPECT_EQ(ids(f), V{});
}

}  // namespace
}  // namespace corvale::commands
