// The work removal plan on a catalogue whose roots are real folders.
#include "roots/work_removal_plan.h"

#include <gtest/gtest.h>

#include <functional>

#include "commands/works/works_test_support.h"

namespace corvale::commands {
namespace {

using namespace ::corvale::roots;

using testing::RootsFixture;

// A plan sits behind two layers: a storage error, and an empty optional when there is no such
// work. Both become exceptions, so a test either gets a real plan or fails with the reason.
WorkRemovalPlan plan_of(RootsFixture& f, int64_t work_id) {
  auto r = testing::await_value(plan_db(f.storage, work_id));
  if (!r) throw std::runtime_error(storage::to_string(r.error()));
  if (!*r) throw std::runtime_error("no plan");
  return std::move(**r);
}

// Keeps the plan's order, so comparing the result also checks the order of the files.
std::vector<int64_t> file_ids(const WorkRemovalPlan& plan) {
  std::vector<int64_t> out;
  for (const PlannedFile& file : plan.files) out.push_back(file.file_id);
  return out;
}

// A coded work whose two tracks lie in "RJ01234567 Title/mp3" of one root,
// beside a file of no work.
struct CodeFolderScene {
  // Members are initialised in the order they are declared, and this order matters: lib needs f,
  // root needs lib, and add() uses all three. Moving a file id above them would use members that
  // do not exist yet.
  RootsFixture f;
  std::string lib = f.folder("lib");
  int64_t root = testing::insert_root(f.storage, lib);
  int64_t work = testing::insert_work(f.storage, "Title", "RJ01234567");
  int64_t first = add("RJ01234567 Title/mp3/01.mp3", work);
  int64_t second = add("RJ01234567 Title/mp3/02.mp3", work);
  int64_t loose = add("RJ01234567 Title/readme.txt", std::nullopt);

  // Creates the file on disk and its catalogue row under the same relative path. An owner of
  // nullopt gives media that belongs to no work.
  int64_t add(const std::string& rel, std::optional<int64_t> owner) {
    testing::make_file(std::filesystem::path(lib) / rel);
    return testing::insert_file(f.storage, root, testing::insert_media(f.storage, owner), rel);
  }
};

TEST(WorkRemovalPlan, CodeFolderAboveAGenericFolderIsExcludedWhole) {
  CodeFolderScene s;
  const WorkRemovalPlan plan = plan_of(s.f, s.work);
  EXPECT_EQ(plan.work_id, s.work);
  EXPECT_EQ(plan.title, "Title");
  // The tracks lie in "mp3", which carries no code, so the plan goes one folder up to the name
  // that holds it. The action names the root path, the folder relative to it and the root id.
  EXPECT_EQ(plan.action, RemovalAction(ExcludeFolder{s.lib, "RJ01234567 Title", s.root}));
  // The folder's file of no work goes with it.
  EXPECT_EQ(file_ids(plan), (std::vector<int64_t>{s.first, s.second, s.loose}));
  // The loose file was inserted last and so comes third. Its path is relative to the root, not to
  // the excluded folder.
  EXPECT_EQ(plan.files[2].relative_path, "RJ01234567 Title/readme.txt");
  EXPECT_EQ(plan.files[2].root_path, s.lib);
}

TEST(WorkRemovalPlan, AnythingElseUnderTheCodeFolderFallsBackToFiles) {
  struct Case {
    std::string name;
    std::function<void(CodeFolderScene&)> add;
    bool folder;
  };
  // Each case changes the scene of the previous test; folder says whether excluding the whole
  // folder must still be possible afterwards.
  const std::vector<Case> cases = {
      {"another work's media",
       [](CodeFolderScene& s) {
         // Excluding the folder would take away a file of a different work. A file of no work,
         // like the loose one, does not stop it.
         s.add("RJ01234567 Title/extra.mp3", testing::insert_work(s.f.storage, "Other"));
       },
       false},
      {"another root inside",
       [](CodeFolderScene& s) {
         // The second root is the tracks' own folder, so excluding the folder above would reach
         // into another root.
         testing::insert_root(s.f.storage, s.lib + "/RJ01234567 Title/mp3");
       },
       false},
      {"the folder itself is another root",
       [](CodeFolderScene& s) { testing::insert_root(s.f.storage, s.lib + "/RJ01234567 Title"); },
       false},
      {"an exclusion inside",
       [](CodeFolderScene& s) {
         testing::insert_exclusion(s.f.storage, s.lib + "/RJ01234567 Title/bonus", 5);
       },
       false},
      {"an exclusion of a sibling sharing the name's start",
       [](CodeFolderScene& s) {
         // "RJ01234567 Title2" begins with the same text as the work's folder. Neither an
         // exclusion inside it nor a root on it may count as lying under "RJ01234567 Title".
         testing::insert_exclusion(s.f.storage, s.lib + "/RJ01234567 Title2/bonus", 5);
         testing::insert_root(s.f.storage, s.lib + "/RJ01234567 Title2");
       },
       true},
      {"a file of the work elsewhere in the root",
       [](CodeFolderScene& s) { s.add("elsewhere/03.mp3", s.work); }, false},
  };
  for (const Case& c : cases) {
    // A fresh scene for each case, so that rows added by one cannot affect the next.
    CodeFolderScene s;
    c.add(s);
    const WorkRemovalPlan plan = plan_of(s.f, s.work);
    if (c.folder) {
      EXPECT_TRUE(std::holds_alternative<ExcludeFolder>(plan.action)) << c.name;
      continue;
    }
    // In the fallback the loose file drops out of the plan: it was there only because the whole
    // folder was to go.
    EXPECT_EQ(plan.action, RemovalAction(ExcludeFiles{})) << c.name;
    // Only the work's own files.
    for (const PlannedFile& file : plan.files) EXPECT_NE(file.file_id, s.loose) << c.name;
  }
}

TEST(WorkRemovalPlan, FilesInTwoRootsOrWithoutACodeAreExcludedOneByOne) {
  RootsFixture f;
  const int64_t a = testing::insert_root(f.storage, f.folder("a"));
  const int64_t b = testing::insert_root(f.storage, f.folder("b"));
  // The folder has the same coded name in both roots, but one folder exclusion covers a single
  // root, so the files are listed one by one.
  const int64_t split = testing::insert_work(f.storage, "Split", "RJ111111");
  const int64_t f1 = testing::insert_file(f.storage, a, testing::insert_media(f.storage, split),
                                          "RJ111111/01.mp3");
  const int64_t f2 = testing::insert_file(f.storage, b, testing::insert_media(f.storage, split),
                                          "RJ111111/02.mp3");
  WorkRemovalPlan plan = plan_of(f, split);
  EXPECT_EQ(plan.action, RemovalAction(ExcludeFiles{}));
  EXPECT_EQ(file_ids(plan), (std::vector<int64_t>{f1, f2}));
  EXPECT_EQ(plan.files[1].root_path, f.folder("b"));

  // Here the folder name has a code but the work has none, so there is nothing to match it
  // against.
  const int64_t uncoded = testing::insert_work(f.storage, "No code");
  testing::insert_file(f.storage, a, testing::insert_media(f.storage, uncoded), "RJ222222/01.mp3");
  EXPECT_EQ(plan_of(f, uncoded).action, RemovalAction(ExcludeFiles{}));

  // Directly in the root: the empty folder has no name to match.
  const int64_t top = testing::insert_work(f.storage, "Top", "RJ333333");
  // The code is in the file name, which does not help: only the folder part of the path is
  // searched.
  testing::insert_file(f.storage, a, testing::insert_media(f.storage, top), "RJ333333.mp3");
  EXPECT_EQ(plan_of(f, top).action, RemovalAction(ExcludeFiles{}));

  // A work without media still gets a plan, with no files in it. That differs from an unknown id,
  // which gives no plan at all.
  const int64_t empty = testing::insert_work(f.storage, "Empty", "RJ444444");
  plan = plan_of(f, empty);
  EXPECT_EQ(plan.action, RemovalAction(ExcludeFiles{}));
  EXPECT_TRUE(plan.files.empty());

  auto missing = testing::await_value(plan_db(f.storage, 999));
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing->has_value());
}

TEST(WorkRemovalPlan, FolderWorkOnItsOwnRootRemovesTheRootOnlyWhenNothingElseIsThere) {
  struct Case {
    std::string name;
    std::function<void(RootsFixture&, int64_t root, const std::string& path)> add;
    bool remove;
  };
  // RemoveRoot takes everything under the root, so any other content or root tied to it must turn
  // the plan into single file exclusions.
  const std::vector<Case> cases = {
      {"alone", [](RootsFixture&, int64_t, const std::string&) {}, true},
      {"a sibling root sharing the name's start",
       [](RootsFixture& f, int64_t, const std::string& path) {
         // Makes "lib/Music2" next to "lib/Music", which is not inside it.
         testing::insert_root(f.storage, path + "2");
       },
       true},
      {"media of no work",
       [](RootsFixture& f, int64_t root, const std::string&) {
         // Stricter than for a code folder, where media of no work goes along with the work: here
         // it is enough to keep the root.
         testing::insert_file(f.storage, root, testing::insert_media(f.storage, std::nullopt),
                              "loose.jpg");
       },
       false},
      {"a child root",
       [](RootsFixture& f, int64_t root, const std::string&) {
         // The child's folder is somewhere else; it is tied to this root only by the stored parent
         // id.
         testing::insert_root(f.storage, f.folder("elsewhere"), root);
       },
       false},
      {"a root inside its folder",
       [](RootsFixture& f, int64_t, const std::string& path) {
         testing::insert_root(f.storage, path + "/inner");
       },
       false},
  };
  for (const Case& c : cases) {
    RootsFixture f;
    const std::string path = f.folder("lib/Music");
    const int64_t root = testing::insert_root(f.storage, path);
    const int64_t work = testing::insert_work(f.storage, "Album");
    // An empty relative path means that the work's folder is the root itself.
    testing::insert_folder_work(f.storage, work, root, "");
    const int64_t file =
        testing::insert_file(f.storage, root, testing::insert_media(f.storage, work), "01.flac");
    c.add(f, root, path);
    const WorkRemovalPlan plan = plan_of(f, work);
    if (c.remove) {
      EXPECT_EQ(plan.action, RemovalAction(RemoveRoot{root})) << c.name;
    } else {
      EXPECT_EQ(plan.action, RemovalAction(ExcludeFiles{})) << c.name;
    }
    // In both outcomes the plan lists just the work's own track, so "loose.jpg" does not appear in
    // its case.
    EXPECT_EQ(file_ids(plan), (std::vector<int64_t>{file})) << c.name;
  }
}

TEST(WorkRemovalPlan, FolderWorkInASubfolderNeedsNoCode) {
  RootsFixture f;
  const std::string lib = f.folder("lib");
  const int64_t root = testing::insert_root(f.storage, lib);
  const int64_t work = testing::insert_work(f.storage, "Live set");
  // The stored folder settles what belongs to the work, so the plan needs no code in the name and
  // excludes "Live set", not the deeper "CD1" that holds the track.
  testing::insert_folder_work(f.storage, work, root, "Live set");
  const int64_t file = testing::insert_file(f.storage, root, testing::insert_media(f.storage, work),
                                            "Live set/CD1/01.flac");
  const WorkRemovalPlan plan = plan_of(f, work);
  EXPECT_EQ(plan.action, RemovalAction(ExcludeFolder{lib, "Live set", root}));
  EXPECT_EQ(file_ids(plan), (std::vector<int64_t>{file}));
}

TEST(WorkRemovalPlan, UntrustedStoredPathsRefuseTheWork) {
  struct Case {
    std::string name;
    std::function<void(RootsFixture&, int64_t root, int64_t work)> add;
  };
  // Every case adds one bad row to a work that also has a well-formed file, to show that a single
  // bad path is enough to refuse the whole work.
  const std::vector<Case> cases = {
      {"climbs out",
       [](RootsFixture& f, int64_t root, int64_t work) {
         testing::insert_file(f.storage, root, testing::insert_media(f.storage, work), "../x.mp3");
       }},
      {"absolute",
       [](RootsFixture& f, int64_t root, int64_t work) {
         testing::insert_file(f.storage, root, testing::insert_media(f.storage, work), "/x.mp3");
       }},
      {"empty",
       [](RootsFixture& f, int64_t root, int64_t work) {
         testing::insert_file(f.storage, root, testing::insert_media(f.storage, work), "");
       }},
      {"odd blob",
       [](RootsFixture& f, int64_t root, int64_t work) {
         // The row is written with plain SQL so that the path can be one byte long, half of a
         // two-byte unit, which cannot be decoded.
         const int64_t media = testing::insert_media(f.storage, work);
         testing::exec_write(f.storage,
                             "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,"
                             "display_name,byte_size,mtime_ns,is_primary,state) VALUES(" +
                                 std::to_string(media) + "," + std::to_string(root) +
                                 ",X'41',X'41','a',1,1,1,'present')");
       }},
      {"root that does not decode",
       [](RootsFixture& f, int64_t, int64_t work) {
         testing::exec_write(f.storage,
                             "INSERT INTO library_root(native_path,path_key,display_name) "
                             "VALUES(X'2F',X'2F','odd')");
         // The broken root was inserted last, so it has the highest id. The file's own path is
         // fine; it is the root it belongs to that cannot be read.
         const int64_t odd = testing::query_int(f.storage, "SELECT max(id) FROM library_root");
         testing::insert_file(f.storage, odd, testing::insert_media(f.storage, work), "x.mp3");
       }},
      {"folder work that does not decode",
       [](RootsFixture& f, int64_t root, int64_t work) {
         testing::exec_write(f.storage,
                             "INSERT INTO folder_work(work_id,root_id,relative_path) VALUES(" +
                                 std::to_string(work) + "," + std::to_string(root) + ",X'41')");
       }},
      {"folder work climbing out",
       [](RootsFixture& f, int64_t root, int64_t work) {
         // The track's path is fine here, but the stored folder of the work points above the root.
         testing::insert_folder_work(f.storage, work, root, "..");
       }},
  };
  for (const Case& c : cases) {
    RootsFixture f;
    const int64_t root = testing::insert_root(f.storage, f.folder("lib"));
    const int64_t work = testing::insert_work(f.storage, "Unsafe", "RJ555555");
    testing::insert_file(f.storage, root, testing::insert_media(f.storage, work),
                         "RJ555555/01.mp3");
    c.add(f, root, work);
    const WorkRemovalPlan plan = plan_of(f, work);
    // The refusal also drops the well-formed file, so no caller can act on half a plan. The title
    // is still filled in and can be shown with the refusal.
    EXPECT_EQ(plan.action, RemovalAction(Refused{"WORK_UNSAFE"})) << c.name;
    EXPECT_TRUE(plan.files.empty()) << c.name;
    EXPECT_EQ(plan.title, "Unsafe") << c.name;
  }
}

TEST(WorkRemovalPlan, CodeTitleShowsTheCoverFolder) {
  RootsFixture f;
  const int64_t root = testing::insert_root(f.storage, f.folder("lib"));
  // The title is no more than the product code, so the plan shows the name of the folder holding
  // the cover instead. In the first test the title differs from the code and is kept.
  const int64_t work = testing::insert_work(f.storage, "RJ01234567", "RJ01234567");
  testing::insert_file(f.storage, root, testing::insert_cover(f.storage, work),
                       "Real Name/cover.jpg");
  EXPECT_EQ(plan_of(f, work).title, "Real Name");
}

TEST(WorkRemovalPlan, RootPathsSkipUndecodableRoots) {
  RootsFixture f;
  auto read = [](const std::shared_ptr<storage::ReadPool>& pool)
      -> Result<RootPathList, storage::StorageError> {
    // TRY hands a failed lease back as the task's own error; the lease stays alive until the paths
    // are loaded.
    auto lease = TRY(storage::lease_read_connection(pool, "test"));
    return load_root_paths(lease.connection());
  };
  EXPECT_TRUE(storage::run_storage_task(f.storage, read).get().value().empty());
  const int64_t a = testing::insert_root(f.storage, "/lib/a");
  // One byte cannot be decoded as a path. The row sits between two good roots, so skipping it must
  // not end the loop. The list leaves such a root out, while the plan above refuses a work that
  // has a file under one.
  testing::exec_write(f.storage,
                      "INSERT INTO library_root(native_path,path_key,display_name) "
                      "VALUES(X'2F',X'2F','odd')");
  // A lone FF byte is not valid UTF-8, but Linux allows it in a name. It has to come back from the
  // stored blob unchanged.
  const int64_t c = testing::insert_root(f.storage, "/lib/c\xff");
  const RootPathList roots = storage::run_storage_task(f.storage, read).get().value();
  EXPECT_EQ(roots, (RootPathList{{a, "/lib/a"}, {c, "/lib/c\xff"}}));
  EXPECT_EQ(find_root_entry(roots, c), "/lib/c\xff");
  // An id that is not in the list gives nullopt, and so would the id of a root that was skipped.
  EXPECT_EQ(find_root_entry(roots, 99), std::nullopt);
}

}  // namespace
}  // namespace corvale::commands
