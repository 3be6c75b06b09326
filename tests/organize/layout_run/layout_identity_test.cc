// Works keep who they are while a layout moves their files: a library whose
// folder works the program's own rebuild made, with every work on a shelf
// and credited, is laid out, restarted (layout recovery, then the folder
// work rebuild over every root, as at start-up), undone and restarted
// again. Work ids, shelf places, credits and the files themselves must be
// what they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "catalog/folder_works_reconcile.h"
#include "layout_run_fixture.h"
#include "organize/layout/layout_plan.h"
#include "organize/layout_run/layout_run.h"
#include "support/await_task.h"
#include "support/temp_dir.h"

namespace corvale::organize::layout {
namespace {

namespace fs = std::filesystem;
using corvale::testing::await_on_runtime;
using corvale::testing::TempDir;
using testing::blob_sql;
using testing::PlannedStep;
using testing::sql_exec;
using testing::sql_one;
using testing::sql_rows;
using Rows = std::vector<std::string>;

struct Library {
  TempDir dir;
  fs::path base{dir.path()};
  std::string root{(base / "lib").string()};
  storage::Storage storage{testing::open_layout_storage(base)};
  int64_t root_id = 0;

  Library() {
    fs::create_directories(root);
    fs::create_directories(base / "data");
    sql_exec(storage, "INSERT INTO library_root(native_path,path_key,display_name,access_state) VALUES(" +
                          blob_sql(root) + "," + blob_sql(root) + ",'lib','available')");
    root_id = std::stoll(sql_one(storage, "SELECT max(id) FROM library_root"));
  }

  RunOptions options() const {
    RunOptions o;
    o.marker_folder = base / "data" / "layout-journal";
    return o;
  }

  // A file on disk with its media item (no work yet) and primary entry; the
  // media title keeps the first path.
  void file(const std::string& rel, const std::string& kind) {
    testing::write_bytes(fs::path(root) / rel, "bytes of " + rel);
    sql_exec(storage,
             "INSERT INTO media_item(kind,title,normalized_title,created_ms,updated_ms) VALUES('" + kind + "','" +
                 rel + "','t',1,1);"
                 "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,byte_size,mtime_ns,"
                 "is_primary,state) VALUES(last_insert_rowid()," +
                 std::to_string(root_id) + "," + blob_sql(rel) + "," + blob_sql(rel) + ",'x',1,1,1,'present')");
  }

  void rebuild() {
    auto report = catalog::folder_works::reconcile(storage, std::nullopt);
    ASSERT_TRUE(report.ok()) << storage::to_string(report.error());
  }
  // What a start of the program does to the catalogue before the user sees it.
  void restart() {
    auto recovered = await_on_runtime(recover_layout_runs(storage, options()));
    ASSERT_TRUE(recovered.ok()) << storage::to_string(recovered.error());
    rebuild();
  }

  std::string run(int64_t batch_id, bool forward) {
    auto view = forward ? await_on_runtime(apply(storage, batch_id, options()))
                        : await_on_runtime(undo(storage, batch_id, options()));
    return view ? view->state : storage::to_string(view.error());
  }
};

// Everything a user made that hangs on work ids, and the files.
struct Snapshot {
  Rows media_works;  // "media title|work id"
  Rows works;        // every work id
  Rows shelves;      // "work id|shelf"
  Rows credits;      // "work id|person|role"
  Rows folders;      // "work id|folder" of the folder works
  std::map<std::string, std::string> files;
};

Snapshot snapshot(const Library& lib) {
  Snapshot s;
  s.media_works = sql_rows(lib.storage, "SELECT title,coalesce(work_id,'none') FROM media_item ORDER BY title");
  s.works = sql_rows(lib.storage, "SELECT id FROM work ORDER BY id");
  s.shelves = sql_rows(lib.storage,
                       "SELECT w.work_id,s.name FROM shelf_work w JOIN shelf s ON s.id=w.shelf_id ORDER BY 1");
  s.credits = sql_rows(lib.storage,
                       "SELECT c.work_id,p.name,c.role FROM work_credit c JOIN contributor p ON "
                       "p.id=c.contributor_id ORDER BY 1,2");
  s.folders = sql_rows(lib.storage, "SELECT work_id,relative_path FROM folder_work ORDER BY work_id");
  s.files = testing::tree_files(lib.root);
  return s;
}

struct Case {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // path, kind
  std::string code;                                        // set: one code work holds every file
  std::vector<PlannedStep> steps;                          // empty: the planner's moves
  bool split = false;  // the moves leave the work's files in two folders
};

TEST(LayoutIdentity, WorksShelvesAndCreditsSurviveApplyRestartUndoRestart) {
  const std::vector<Case> cases = {
      {"a folder work moved as a whole folder",
       {{"in/Alpha/mp3/01.mp3", "audio"}, {"in/Alpha/mp3/02.mp3", "audio"}, {"in/Alpha/cover.jpg", "image"}},
       "",
       {},
       false},
      {"a folder work with its cover beside an image of no work, moved file by file",
       {{"in/Beta/01.mp3", "audio"},
        {"in/Beta/02.mp3", "audio"},
        {"in/Beta/cover.jpg", "image"},
        {"in/Beta/back.jpg", "image"}},
       "",
       {},
       false},
      {"a code work",
       {{"in/RJ01234567 Tale/01.mp3", "audio"}, {"in/RJ01234567 Tale/cover.jpg", "image"}},
       "RJ01234567",
       {},
       false},
      {"a folder work whose files are split over two targets",
       {{"in/Gamma/01.mp3", "audio"}, {"in/Gamma/02.mp3", "audio"}, {"in/Gamma/03.mp3", "audio"}},
       "",
       {{"move_file", "in/Gamma/01.mp3", "X/Gamma/01.mp3"},
        {"move_file", "in/Gamma/02.mp3", "X/Gamma/02.mp3"},
        {"move_file", "in/Gamma/03.mp3", "Y/Gamma/03.mp3"}},
       true},
  };
  for (const Case& c : cases) {
    for (const bool restart_between : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (restart_between ? ", restarted between" : ", undone at once"));
      Library lib;
      for (const auto& [rel, kind] : c.files) lib.file(rel, kind);
      if (!c.code.empty()) {
        sql_exec(lib.storage, "INSERT INTO work(title,rj_code,work_type) VALUES('Tale','" + c.code +
                                  "','voice');UPDATE media_item SET work_id=last_insert_rowid()");
      }
      lib.rebuild();
      sql_exec(lib.storage,
               "INSERT INTO shelf(name,created_ms) VALUES('Kept',1);"
               "INSERT INTO contributor(name,kind) VALUES('Voice','person');"
               "INSERT INTO shelf_work(work_id,shelf_id,added_ms) SELECT DISTINCT work_id,1,1 FROM media_item "
               "WHERE work_id IS NOT NULL;"
               "INSERT INTO work_credit(work_id,contributor_id,role) SELECT DISTINCT work_id,1,'voice_actor' "
               "FROM media_item WHERE work_id IS NOT NULL");
      const Snapshot before = snapshot(lib);
      ASSERT_EQ(before.shelves.size(), 1u);
      const int64_t work_id = std::stoll(before.shelves.front().substr(0, before.shelves.front().find('|')));

      int64_t batch_id = 0;
      if (c.steps.empty()) {
        auto view = await_on_runtime(plan_layout(lib.storage, {work_id}, "{circle}/{code} {title}"));
        ASSERT_TRUE(view.ok()) << storage::to_string(view.error());
        ASSERT_FALSE(view->moves.empty());
        batch_id = view->batch_id;
      } else {
        sql_exec(lib.storage, "INSERT INTO organize_batch(created_ms,template,state) VALUES(1,'{title}','planned')");
        batch_id = std::stoll(sql_one(lib.storage, "SELECT max(id) FROM organize_batch"));
        for (size_t i = 0; i < c.steps.size(); ++i)
          sql_exec(lib.storage, "INSERT INTO organize_op(batch_id,seq,kind,work_id,root_id,from_rel,to_rel) VALUES(" +
                                    std::to_string(batch_id) + "," + std::to_string(i) + ",'" + c.steps[i].kind +
                                    "'," + std::to_string(work_id) + "," + std::to_string(lib.root_id) + "," +
                                    blob_sql(c.steps[i].from) + "," + blob_sql(c.steps[i].to) + ")");
      }

      ASSERT_EQ(lib.run(batch_id, true), "done");
      // Right after the apply, every folder work names a folder that is there.
      for (const std::string& folder : sql_rows(lib.storage, "SELECT relative_path FROM folder_work"))
        EXPECT_TRUE(fs::is_directory(fs::path(lib.root) / folder)) << folder;
      const Snapshot applied = snapshot(lib);
      EXPECT_EQ(applied.media_works, before.media_works);
      EXPECT_EQ(applied.works, before.works);
      EXPECT_EQ(applied.shelves, before.shelves);
      EXPECT_EQ(applied.credits, before.credits);
      auto view = await_on_runtime(batch(lib.storage, batch_id));
      ASSERT_TRUE(view.ok());
      EXPECT_EQ(view->split.size(), c.split ? 1u : 0u);
      if (!view->split.empty()) {
        EXPECT_EQ(view->split.front().work_id, work_id);
      }

      if (restart_between) {
        lib.restart();
        const Snapshot restarted = snapshot(lib);
        // A split work keeps the files moved apart from it, too.
        EXPECT_EQ(restarted.media_works, before.media_works);
        EXPECT_EQ(restarted.works, before.works);
        EXPECT_EQ(restarted.shelves, before.shelves);
        EXPECT_EQ(restarted.credits, before.credits);
      }

      ASSERT_EQ(lib.run(batch_id, false), "undone");
      lib.restart();
      const Snapshot after = snapshot(lib);
      EXPECT_EQ(after.media_works, before.media_works);
      EXPECT_EQ(after.works, before.works);
      EXPECT_EQ(after.shelves, before.shelves);
      EXPECT_EQ(after.credits, before.credits);
      EXPECT_EQ(after.files, before.files);
      EXPECT_EQ(after.folders, before.folders);
    }
  }
}

}  // namespace
}  // namespace corvale::organize::layout
