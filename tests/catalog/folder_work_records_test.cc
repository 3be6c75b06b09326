/*
 * Exercises the records behind folder works directly in the catalogue's SQLite tables. A folder is
 * linked to a work, a plan's files are attached to that work, files that dropped out of the plan
 * are released again, and folder works left empty are deleted. The tests concentrate on what must
 * survive this: titles and links changed elsewhere, media that belongs to a code work, and works
 * that carry user data. Results are read back with plain SQL, so the stored rows are checked as
 * well as the returned values.
 */
#include "catalog/folder_work_records.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "catalog/stored_path.h"
#include "catalog_fixture.h"
#include "linking_rows.h"

namespace corvale::catalog {
namespace {

using testing::insert_file;
using testing::insert_root;
using testing::query_int;
using testing::query_text;
using testing::run_sql;

class FolderWorkRecordsTest : public ::testing::Test {
 protected:
  sqlite3* db() { return fixture_.db(); }
  std::string s(int64_t v) { return std::to_string(v); }
  std::optional<int64_t> work_of(int64_t media) {
    return query_int(db(), "SELECT work_id FROM media_item WHERE id=" + s(media));
  }

  // Must stay the first member: root_ is initialised through db(), and members are built in the
  // order of their declaration.
  testing::CatalogFixture fixture_;
  ManualClock clock_{1000};
  int64_t root_ = insert_root(db(), "/lib");
  std::vector<uint8_t> folder_ = encode_stored_path("Work");
};

TEST_F(FolderWorkRecordsTest, LinkFolderWorkCreatesRetitlesAndAttachesCircle) {
  auto first = link_folder_work(db(), root_, folder_, "Work", std::nullopt);
  ASSERT_TRUE(first.ok());
  const std::string w = s(*first);
  // Joins four columns into one text, so a single comparison checks 'other', 'local', 'folder' and
  // the title 'Work'.
  EXPECT_EQ(query_text(db(),
                       "SELECT work_type||catalog_state||metadata_source||title FROM work "
                       "WHERE id=" +
                           w),
            "otherlocalfolderWork");
  // Same folder: same work, new title, circle attached once.
  auto again = link_folder_work(db(), root_, folder_, "Work 2", std::string("Circle"));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *first);
  EXPECT_EQ(query_text(db(), "SELECT title FROM work WHERE id=" + w), "Work 2");
  const auto org = query_int(db(), "SELECT organization_id FROM work WHERE id=" + w);
  ASSERT_TRUE(org);
  // A circle that is already set is not replaced by a later one.
  ASSERT_TRUE(link_folder_work(db(), root_, folder_, "Work 2", std::string("Other")).ok());
  EXPECT_EQ(query_int(db(), "SELECT organization_id FROM work WHERE id=" + w), org);
  // A work whose metadata source changed keeps its title.
  run_sql(db(), "UPDATE work SET metadata_source='user' WHERE id=" + w);
  // The title belongs to the folder only while metadata_source is 'folder'. After the change to
  // 'user' the call still succeeds but leaves "Work 2" in place.
  ASSERT_TRUE(link_folder_work(db(), root_, folder_, "Work 3", std::string("")).ok());
  EXPECT_EQ(query_text(db(), "SELECT title FROM work WHERE id=" + w), "Work 2");
  // The empty folder blob (the root itself) is a distinct folder work.
  auto root_work = link_folder_work(db(), root_, {}, "Root", std::nullopt);
  ASSERT_TRUE(root_work.ok());
  EXPECT_NE(*root_work, *first);
  // length() of NULL is NULL, so a result of 0 shows that an empty blob was stored and not a
  // missing path.
  EXPECT_EQ(query_int(db(), "SELECT length(relative_path) FROM folder_work WHERE work_id=" +
                                s(*root_work)),
            0);
}

TEST_F(FolderWorkRecordsTest, ApplyPlanMovesOnlyFreeOrFolderMedia) {
  const int64_t a = insert_file(db(), root_, "audio", "Work/01.mp3");
  const int64_t b = insert_file(db(), root_, "audio", "Work/02.mp3");
  const int64_t c = insert_file(db(), root_, "image", "Work/cover.jpg");
  run_sql(db(), "INSERT INTO work(title) VALUES('coded')");
  const int64_t coded = query_int(db(), "SELECT max(id) FROM work").value();
  // Puts b into a work that has no folder behind it, which the plan must not take it from.
  run_sql(db(), "UPDATE media_item SET work_id=" + s(coded) + " WHERE id=" + s(b));

  const std::vector<FolderAssignment> batch = {
      {"track", a, 1, {}}, {"track", b, 2, {}}, {"cover", c, std::nullopt, {}}};
  auto first =
      apply_folder_plan(db(), clock_, std::nullopt, root_, folder_, "Work", std::nullopt, batch);
  ASSERT_TRUE(first.ok());
  // Only a and c are written. The skipped b is missing from media_ids too, so a caller can tell
  // which files really belong to the folder work.
  EXPECT_EQ(first->changed, 2u);
  EXPECT_EQ(first->media_ids, (std::vector<int64_t>{a, c}));
  EXPECT_EQ(work_of(b), coded);
  EXPECT_EQ(query_int(db(), "SELECT track_number FROM media_item WHERE id=" + s(a)), 1);
  EXPECT_EQ(query_text(db(), "SELECT role FROM media_item WHERE id=" + s(c)), "cover");
  EXPECT_EQ(query_int(db(), "SELECT updated_ms FROM media_item WHERE id=" + s(a)), 1000);

  // The same batch again: nothing written, still reported, updated_ms kept.
  clock_.set_ms(2000);
  // Here the work id is handed in from the first run instead of being left open.
  auto second =
      apply_folder_plan(db(), clock_, first->work_id, root_, folder_, "Work", std::nullopt, batch);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->changed, 0u);
  // changed counts writes while media_ids lists membership, so a repeated plan gives 0 changes but
  // the same ids.
  EXPECT_EQ(second->media_ids, (std::vector<int64_t>{a, c}));
  // The clock stands at 2000 by now; a rewrite of the same values would show up as a new time.
  EXPECT_EQ(query_int(db(), "SELECT updated_ms FROM media_item WHERE id=" + s(a)), 1000);

  // A media item in another folder work is taken over; a vanished one is
  // neither an error nor reported.
  auto other = apply_folder_plan(
      db(), clock_, std::nullopt, root_, encode_stored_path("Other"), "Other", std::nullopt,
      std::vector<FolderAssignment>{{"track", a, 1, {}}, {"track", 9999, 2, {}}});
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(other->changed, 1u);
  EXPECT_EQ(other->media_ids, (std::vector<int64_t>{a}));
  EXPECT_EQ(work_of(a), other->work_id);
}

TEST_F(FolderWorkRecordsTest, StaleLinksAndUnlink) {
  // The maps lead from media id to work id. Media 1 keeps its work, 2 moved from 10 to 12 and 3 is
  // gone, so the stale pairs are the old ones, {2, 10} and {3, 11}.
  const FolderLinkMap old_links = {{1, 10}, {2, 10}, {3, 11}};
  const FolderLinkMap new_links = {{1, 10}, {2, 12}};
  auto stale = stale_folder_links(old_links, new_links);
  // Sorted because the test does not depend on the order in which stale links are returned.
  std::sort(stale.begin(), stale.end());
  EXPECT_EQ(stale, (std::vector<std::pair<int64_t, int64_t>>{{2, 10}, {3, 11}}));

  const int64_t a = insert_file(db(), root_, "image", "Work/old cover.jpg");
  const int64_t b = insert_file(db(), root_, "audio", "Work/moved.mp3");
  auto w =
      apply_folder_plan(db(), clock_, std::nullopt, root_, folder_, "Work", std::nullopt,
                        std::vector<FolderAssignment>{{"cover", a, std::nullopt, {}}, {"track", b, 1, {}}});
  ASSERT_TRUE(w.ok());
  run_sql(db(), "INSERT INTO work(title) VALUES('coded')");
  // Moves b to another work after the plan was applied, so the pair {b, w} no longer describes the
  // row. Unlinking has to compare the current work and not go by the media id alone.
  run_sql(db(), "UPDATE media_item SET work_id=(SELECT max(id) FROM work) WHERE id=" + s(b));
  const std::vector<std::pair<int64_t, int64_t>> pairs = {{a, w->work_id}, {b, w->work_id}};
  auto unlinked = unlink_stale_folder_media(db(), clock_, pairs);
  ASSERT_TRUE(unlinked.ok());
  EXPECT_EQ(*unlinked, 1u);  // b belongs to the code work now and stays there
  // Released media loses its work and track number, and its role falls back from 'cover' to
  // 'main'.
  EXPECT_EQ(query_text(db(),
                       "SELECT coalesce(work_id,'none')||role||coalesce(track_number,'-') "
                       "FROM media_item WHERE id=" +
                           s(a)),
            "nonemain-");
  EXPECT_NE(work_of(b), std::nullopt);
}

TEST_F(FolderWorkRecordsTest, DeleteEmptyFolderWorksKeepsUserData) {
  // Each folder work starts out empty; the statements below then give all but one of them
  // something that may keep it alive.
  auto make = [&](const char* folder) {
    return link_folder_work(db(), root_, encode_stored_path(folder), folder, std::nullopt).value();
  };
  const int64_t plain = make("a");
  const int64_t credited = make("b");
  const int64_t shelved = make("c");
  const int64_t projected = make("d");
  const int64_t evidenced = make("e");
  const int64_t suggested = make("f");
  const int64_t with_media = make("g");
  run_sql(db(), "UPDATE work SET catalog_state='user_confirmed' WHERE id=" + s(plain));
  run_sql(db(), "INSERT INTO contributor(name,kind) VALUES('Aoi','person')");
  // The literal 1 is the contributor inserted just above, and the shelf below works the same way.
  // Both count on tables that were empty before.
  run_sql(db(), "INSERT INTO work_credit VALUES(" + s(credited) + ",1,'voice_actor')");
  run_sql(db(), "INSERT INTO shelf(name,created_ms) VALUES('s',1)");
  run_sql(db(), "INSERT INTO shelf_work VALUES(" + s(shelved) + ",1,1)");
  run_sql(db(),
          "INSERT INTO subtitle_project(work_id,target_lang,rights,created_ms,updated_ms) "
          "VALUES(" +
              s(projected) + ",'en','personal',1,1)");
  run_sql(db(),
          "INSERT INTO work_evidence(work_id,field,value,value_key,source,confidence_bp,"
          "updated_ms) VALUES(" +
              s(evidenced) + ",'genre','x','x','user',10000,1)");
  // Differs from the evidence above in its source: a value derived from the folder is no user data
  // and does not protect the work.
  run_sql(db(),
          "INSERT INTO work_evidence(work_id,field,value,value_key,source,confidence_bp,"
          "updated_ms) VALUES(" +
              s(suggested) + ",'genre','x','x','folder',5000,1)");
  const int64_t m = insert_file(db(), root_, "audio", "g/1.mp3");
  run_sql(db(), "UPDATE media_item SET work_id=" + s(with_media) + " WHERE id=" + s(m));
  const int64_t other_root = insert_root(db(), "/other");
  // Has the same folder name as plain but lies under another root, so deletion must go by root and
  // not by path alone.
  const int64_t elsewhere =
      link_folder_work(db(), other_root, encode_stored_path("a"), "a", std::nullopt).value();

  // The roots come as a JSON array of ids. An empty array means no root at all, not every root.
  auto none = delete_empty_folder_works(db(), "[]");
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(*none, 0u);
  auto removed = delete_empty_folder_works(db(), "[" + s(root_) + "]");
  ASSERT_TRUE(removed.ok());
  EXPECT_EQ(*removed, 2u);  // plain (whatever its state) and suggested
  for (int64_t gone : {plain, suggested})
    EXPECT_EQ(query_int(db(), "SELECT count(*) FROM work WHERE id=" + s(gone)), 0);
  // The folder_work row must go along with its work, or the folder would still point at a deleted
  // id.
  EXPECT_EQ(query_int(db(), "SELECT count(*) FROM folder_work WHERE work_id=" + s(plain)), 0);
  // One survivor for each reason to stay: a credit, a shelf, a subtitle project, user evidence,
  // attached media and a root that was not named.
  for (int64_t kept : {credited, shelved, projected, evidenced, with_media, elsewhere})
    EXPECT_EQ(query_int(db(), "SELECT count(*) FROM work WHERE id=" + s(kept)), 1) << kept;
}

}  // namespace
}  // namespace corvale::catalog
