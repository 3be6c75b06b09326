// The paths files had before the folder layouts that still stand: every
// "done" move is taken back newest first, a folder move reaches the folder
// and what lies below it, byte for byte, and undone or skipped moves count
// no more.
#include "catalog/layout_origins.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog_fixture.h"
#include "scan/path_blob.h"
#include "support/sql_literals.h"

namespace corvale::catalog {
namespace {

using testing::CatalogFixture;

std::string blob(const std::string& path) { return scan::encode_path_blob(path); }

struct Move {
  int64_t batch;
  int seq;
  std::string kind, from, to, state;
};

void add_moves(CatalogFixture& f, int64_t root, const std::vector<Move>& moves) {
  for (const Move& m : moves) {
    f.exec("INSERT OR IGNORE INTO organize_batch(id,created_ms,template,state) VALUES(" + std::to_string(m.batch) +
           ",1,'{title}','done')");
    f.exec("INSERT INTO organize_op(batch_id,seq,kind,work_id,root_id,from_rel,to_rel,state) VALUES(" +
           std::to_string(m.batch) + "," + std::to_string(m.seq) + ",'" + m.kind + "',NULL," + std::to_string(root) +
           "," + corvale::testing::sql_blob(blob(m.from)) + "," + corvale::testing::sql_blob(blob(m.to)) + ",'" +
           m.state + "')");
  }
}

TEST(LayoutOrigins, StandingMovesAreTakenBackNewestFirst) {
  CatalogFixture f;
  const int64_t root = f.add_root();
  add_moves(f, root,
            {{1, 0, "move_dir", "old/W", "Circle/W T", "done"},
             {1, 1, "move_file", "loose/a.mp3", "Circle/S/a.mp3", "done"},
             {1, 2, "move_file", "gone.mp3", "Circle/S/gone.mp3", "skipped"},
             {1, 3, "move_dir", "back", "Circle/B", "undone"},
             // A later batch moved the folder again.
             {2, 0, "move_dir", "Circle/W T", "CV/Circle - W T", "done"}});
  auto moves = standing_moves_of_roots(f.db(), root);
  ASSERT_TRUE(moves.ok());
  ASSERT_EQ(moves->size(), 3u);
  EXPECT_EQ((*moves)[0].to, blob("CV/Circle - W T"));  // newest first

  struct Case {
    std::string now, before;
  } cases[] = {
      {"CV/Circle - W T/01.mp3", "old/W/01.mp3"},  // back through both batches
      {"CV/Circle - W T", "old/W"},
      {"CV/Circle - W T/sub/x.mp3", "old/W/sub/x.mp3"},
      {"CV/Circle - W Tx/01.mp3", "CV/Circle - W Tx/01.mp3"},  // a longer name is another folder
      {"cv/circle - w t/01.mp3", "cv/circle - w t/01.mp3"},    // letter case counts
      {"Circle/S/a.mp3", "loose/a.mp3"},
      {"Circle/S/a.mp3/x", "Circle/S/a.mp3/x"},  // a file move reaches its path alone
      {"Circle/S/gone.mp3", "Circle/S/gone.mp3"},  // skipped: no more standing
      {"Circle/B/01.mp3", "Circle/B/01.mp3"},      // undone
      {"elsewhere/01.mp3", "elsewhere/01.mp3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scan::decode_path_blob(origin_path_blob(*moves, root, blob(c.now))).value(), c.before) << c.now;
    EXPECT_EQ(scan::decode_path_blob(origin_path_blob(*moves, std::nullopt, blob(c.now))).value(), c.before) << c.now;
  }
  // Another root's paths are not reached by this root's moves.
  EXPECT_EQ(origin_path_blob(*moves, root + 1, blob("Circle/S/a.mp3")), blob("Circle/S/a.mp3"));
}

TEST(LayoutOrigins, AWorksMovesAreItsOwnOps) {
  CatalogFixture f;
  const int64_t root = f.add_root();
  f.exec("INSERT INTO work(id,title) VALUES(40,'A'),(41,'B')");
  add_moves(f, root, {{1, 0, "move_dir", "a", "x/a", "done"}, {1, 1, "move_dir", "b", "x/b", "done"}});
  f.exec("UPDATE organize_op SET work_id=CASE seq WHEN 0 THEN 40 ELSE 41 END");
  auto moves = standing_moves_of_work(f.db(), 41);
  ASSERT_TRUE(moves.ok());
  ASSERT_EQ(moves->size(), 1u);
  EXPECT_EQ((*moves)[0].from, blob("b"));
  EXPECT_FALSE((*moves)[0].root_path.empty());
  EXPECT_TRUE((*moves)[0].folder);
  EXPECT_EQ(origin_path_blob_in(*moves, (*moves)[0].root_path, blob("x/b/1.mp3")), blob("b/1.mp3"));
  EXPECT_EQ(origin_path_blob_in(*moves, "elsewhere", blob("x/b/1.mp3")), blob("x/b/1.mp3"));
}

}  // namespace
}  // namespace corvale::catalog
