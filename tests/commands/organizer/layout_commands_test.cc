// The layout plan, preset and batch commands over a real catalogue and a
// library folder: which works are taken, why a work is skipped, how a work
// moves (whole folder or file by file), how targets are made unique against
// the plan and the disk, what the batch write stores, and the batch views.
#include "commands/organizer/layout_commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "commands/command_errors.h"
#include "json/value.h"
#include "organize/layout/layout_batch.h"
#include "organize/layout/layout_plan.h"
#include "organizer_test_support.h"

namespace corvale::commands {
namespace {

namespace fs = std::filesystem;
namespace layout = organize::layout;
using testing::await_value;
using testing::blob_literal;
using testing::exec_write;
using testing::insert_file;
using testing::insert_media;
using testing::insert_root;
using testing::make_file;
using testing::OrganizerFixture;
using testing::id_list;
using testing::quoted;

// A plan's answer taken apart: moves as "kind work from -> to", skipped as
// "work|title|reason".
struct Plan {
  std::string error;  // the error text, or "" for an answer
  int64_t batch_id = 0;
  std::string tpl;
  std::vector<std::string> moves;
  std::vector<std::string> skipped;
  std::vector<int64_t> move_works;
};

// Strips "ok " (3 characters) or "err " (4). An answer with neither prefix is kept whole as the
// error, so a failing test prints it.
Plan read_plan(const std::string& answer) {
  Plan p;
  if (answer.rfind("ok ", 0) != 0) {
    p.error = answer.rfind("err ", 0) == 0 ? answer.substr(4) : answer;
    return p;
  }
  auto v = json::parse(answer.substr(3)).value();
  // The lookups are used without a check, so the answer must hold every key read here; a missing
  // one would break the test run instead of failing an expectation.
  v.find("batch_id")->get_i64(p.batch_id);
  p.tpl = *v.find("template")->as_string();
  for (const auto& m : *v.find("moves")->as_array()) {
    int64_t work = 0;
    m.find("work_id")->get_i64(work);
    p.move_works.push_back(work);
    p.moves.push_back(*m.find("kind")->as_string() + " " + std::to_string(work) + " " +
                      *m.find("from")->as_string() + " -> " + *m.find("to")->as_string());
  }
  for (const auto& s : *v.find("skipped")->as_array()) {
    int64_t work = 0;
    s.find("work_id")->get_i64(work);
    p.skipped.push_back(std::to_string(work) + "|" + *s.find("title")->as_string() + "|" +
                        *s.find("reason")->as_string());
  }
  return p;
}

struct LayoutFixture : OrganizerFixture {
  // Must stay declared before root_id: members are initialised in order of declaration, and the
  // initialiser of root_id reads this path.
  std::string root = (dir.path() / "lib").string();
  int64_t root_id = [this] {
    fs::create_directories(root);
    return insert_root(storage, root);
  }();

  // A work with one media item for each of the files `rels` under the root (made on
  // disk too); its id.
  int64_t work_files(const std::string& title, const std::vector<std::string>& rels,
                     const std::string& file_state = "present") {
    const int64_t w = work(title);
    for (const auto& rel : rels) {
      // file_state goes into the catalogue row only. The file is made on disk in either case, so a
      // "missing" file is missing by its row and not by the disk.
      insert_file(storage, root_id, insert_media(storage, w), rel, file_state);
      make_file(fs::path(root) / rel);
    }
    return w;
  }
  // A file of a media item that belongs to no work.
  void foreign_file(const std::string& rel) {
    // The file is known to the catalogue as well as to the disk, but its media item has no work;
    // this is what makes a folder shared.
    insert_file(storage, root_id, insert_media(storage, std::nullopt), rel);
    make_file(fs::path(root) / rel);
  }
  void circle_of(int64_t work_id, const std::string& name) {
    // The name goes into the SQL unescaped, so it must hold no single quote. The update then finds
    // the new organization by the highest id, which holds as long as nothing else inserts one in
    // between.
    exec_write(storage, "INSERT INTO organization(name,kind) VALUES('" + name + "','circle')");
    exec_write(storage, "UPDATE work SET organization_id=(SELECT max(id) FROM organization) "
                        "WHERE id=" + std::to_string(work_id));
  }
  std::string plan_answer(const std::vector<int64_t>& ids, const std::string& tpl) {
    return call("organize_plan", "{\"workIds\":" + id_list(ids) + ",\"template\":" + quoted(tpl) + "}");
  }
  Plan plan(const std::vector<int64_t>& ids, const std::string& tpl) {
    return read_plan(plan_answer(ids, tpl));
  }
  int64_t batch_count() { return value("SELECT count(*) FROM organize_batch"); }
};

TEST(LayoutPlan, TakesIdsAboveZeroOnceInOrderAndTheTemplateBeforeThem) {
  LayoutFixture f;
  std::vector<int64_t> w;
  // A new database numbers works from 1, so the ids equal the loop counter; the assertion after it
  // guards the literal ids used in the rest of the test.
  for (int i = 1; i <= 5; ++i) w.push_back(f.work_files("W" + std::to_string(i), {"in" + std::to_string(i) + "/01.mp3"}));
  ASSERT_EQ(w, (std::vector<int64_t>{1, 2, 3, 4, 5}));

  // The second 3 is dropped, as are -1 and 0, which leaves 3 and then 5.
  const Plan p = f.plan({3, 3, -1, 0, 5}, "Out/{title}");
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.moves, (std::vector<std::string>{"move_dir 3 in3 -> Out/W3", "move_dir 5 in5 -> Out/W5"}));
  EXPECT_TRUE(p.skipped.empty());

  struct Refused {
    std::vector<int64_t> ids;
    std::string tpl;
    std::string error;
  };
  // The rows also fix the order of the checks. No ids with "{circle}" gives TEMPLATE_NEEDS_TITLE,
  // not NO_WORKS, so the template comes first. "{code}/{nope}" and "/{code}" lack a title too, yet
  // report the unknown token and the bad path, so those go before the title check.
  for (const Refused& c : std::vector<Refused>{
           {{0, -4}, "Out/{title}", "NO_WORKS"},
           {{}, "Out/{title}", "NO_WORKS"},
           {{}, "{circle}", "TEMPLATE_NEEDS_TITLE"},
           {{0, -4}, "{code}/{nope}", "TEMPLATE_TOKEN"},
           {{1}, "/{code}", "TEMPLATE_PATH"},
           {{1}, "   ", "TEMPLATE_LENGTH"},
       }) {
    const int64_t before = f.batch_count();
    EXPECT_EQ(f.plan(c.ids, c.tpl).error, c.error) << c.tpl;
    EXPECT_EQ(f.batch_count(), before) << c.tpl;
  }
}

TEST(LayoutPlan, PlansTheFirstFiveThousandIds) {
  LayoutFixture f;
  std::vector<int64_t> ids;
  // None of these works exists, so each planned id comes back as one skip. With 6000 ids sent, the
  // last skip is 5000: the rest is cut off without an error and without a skip of its own.
  for (int64_t i = 1; i <= 6000; ++i) ids.push_back(i);
  const Plan p = f.plan(ids, "{title}");
  ASSERT_EQ(p.error, "");
  ASSERT_EQ(p.skipped.size(), 5000u);
  EXPECT_EQ(p.skipped.front(), "1||NO_FILES");
  EXPECT_EQ(p.skipped.back(), "5000||NO_FILES");
}

TEST(LayoutPlan, SkipsWorksThatCannotMoveWithTheirReasonAndStoresTheSkipsAsTheNote) {
  LayoutFixture f;
  // The file exists on disk, but its row says missing, and a work without a present file counts as
  // one without files.
  const int64_t missing_files = f.work_files("Gone", {"gone/01.mp3"}, "missing");
  const int64_t two_roots = f.work_files("Two", {"two/01.mp3"});
  const std::string other = (f.dir.path() / "other").string();
  fs::create_directories(other);
  const int64_t other_root = insert_root(f.storage, other);
  // The second file belongs to the same work but lies under another root, and a work is moved
  // within one root only.
  insert_file(f.storage, other_root, insert_media(f.storage, two_roots), "two/02.mp3");
  const int64_t odd = f.work("Odd");
  // Raw SQL is needed to store a path no text could give: X'414243' is three bytes, and UTF-16
  // takes two for each unit, so decoding fails.
  exec_write(f.storage,
             "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,"
             "byte_size,mtime_ns) VALUES(" + std::to_string(insert_media(f.storage, odd)) + "," +
                 std::to_string(f.root_id) + ",X'414243',X'414243','odd',1,1)");
  // The template gives "circle a/rj01234567 title", which differs from the present folder in
  // letter case only. That counts as in place, so no move is planned just to change case.
  const int64_t in_place = f.work_files("rj01234567 title", {"Circle A/RJ01234567 Title/01.mp3"});

  const Plan p = f.plan({missing_files, 999, two_roots, odd, in_place}, "circle a/{title}");
  ASSERT_EQ(p.error, "");
  EXPECT_TRUE(p.moves.empty());
  // The skips keep the order of the ids sent. Only the last has its title; the refusals before it
  // come with an empty one, and the unknown id 999 reads like a work without files.
  const std::vector<std::string> expected = {
      std::to_string(missing_files) + "||NO_FILES",
      "999||NO_FILES",
      std::to_string(two_roots) + "||MULTIPLE_ROOTS",
      std::to_string(odd) + "||invalid scan configuration: invalid UTF-16 path BLOB",
      std::to_string(in_place) + "|rj01234567 title|ALREADY_IN_PLACE",
  };
  EXPECT_EQ(p.skipped, expected);
  // Every work skipped: the batch is stored all the same, without ops, and
  // its note holds the same list.
  EXPECT_EQ(f.value("SELECT count(*) FROM organize_op"), 0);
  // The note is compared as exact text, so the order of the keys is part of what is checked.
  EXPECT_EQ(f.text("SELECT note FROM organize_batch WHERE id=" + std::to_string(p.batch_id)),
            "[{\"work_id\":" + std::to_string(missing_files) +
                ",\"title\":\"\",\"reason\":\"NO_FILES\"},{\"work_id\":999,\"title\":\"\","
                "\"reason\":\"NO_FILES\"},{\"work_id\":" + std::to_string(two_roots) +
                ",\"title\":\"\",\"reason\":\"MULTIPLE_ROOTS\"},{\"work_id\":" +
                std::to_string(odd) +
                ",\"title\":\"\",\"reason\":\"invalid scan configuration: invalid UTF-16 path "
                "BLOB\"},{\"work_id\":" + std::to_string(in_place) +
                ",\"title\":\"rj01234567 title\",\"reason\":\"ALREADY_IN_PLACE\"}]");
  // The closing bracket ties the match to the last batch of the list, which is the only one here.
  EXPECT_NE(f.call("organize_batches", "{}").find("\"moves\":0,\"done\":0}]"), std::string::npos);
}

TEST(LayoutPlan, AFailedReadThatIsNoRefusalSkipsWithItsTextAndThePlanGoesOn) {
  LayoutFixture f;
  const int64_t w = f.work_files("W", {"w/01.mp3"});
  // With the table renamed, the read of the work's contributors fails inside SQLite. This stands
  // for an error that is not one of the planned reasons: it must become a skip of that work, not
  // an error of the whole plan.
  exec_write(f.storage, "ALTER TABLE contributor RENAME TO contributor_gone");
  const Plan p = f.plan({w}, "Out/{title}");
  ASSERT_EQ(p.error, "");
  ASSERT_EQ(p.skipped.size(), 1u);
  EXPECT_EQ(p.skipped[0].rfind(std::to_string(w) + "||SQLite: ", 0), 0u) << p.skipped[0];
  EXPECT_NE(p.skipped[0].find("contributor"), std::string::npos) << p.skipped[0];
}

// How a work moves: as its folder, or file by file when the folder is the
// root or holds files that are not the work's.
TEST(LayoutPlan, MovesTheWorkFolderWholeOrFileByFile) {
  struct Case {
    std::string name;
    std::vector<std::string> files;
    std::vector<std::string> foreign;  // files of a media item of no work
    std::string tpl;
    std::vector<std::string> moves;  // with "#" for the work id
    std::string skipped;             // "" or the reason
  };
  // In "folder" the file lies in mp3, yet the folder above it is moved: mp3 is too general to name
  // a work. "generic climbed" does the same with files at two depths. When a foreign file forces
  // single moves, the path below the work folder is kept, as in mp3/01.mp3 to Out/T/mp3/01.mp3.
  // "in the root" lists 02 first and expects 01 first, so moves are sorted by path. A folder A
  // cannot move into A/T, but its single files can, as A itself then stays.
  const std::vector<Case> cases = {
      {"folder", {"Circle/RJ01234567 Title/mp3/01.mp3"}, {}, "Out/{title}",
       {"move_dir # Circle/RJ01234567 Title -> Out/T"}, ""},
      {"foreign file", {"Circle/RJ01234567 Title/mp3/01.mp3", "Circle/RJ01234567 Title/mp3/02.mp3"},
       {"Circle/RJ01234567 Title/readme.txt"}, "Out/{title}",
       {"move_file # Circle/RJ01234567 Title/mp3/01.mp3 -> Out/T/mp3/01.mp3",
        "move_file # Circle/RJ01234567 Title/mp3/02.mp3 -> Out/T/mp3/02.mp3"}, ""},
      // A sibling whose name only starts with the folder's name is no part of it.
      {"sibling", {"Circle/RJ01234567 Title/01.mp3"}, {"Circle/RJ01234567 Title 2/x.txt"}, "Out/{title}",
       {"move_dir # Circle/RJ01234567 Title -> Out/T"}, ""},
      {"generic climbed", {"A/RJ01234567 x/mp3/01.mp3", "A/RJ01234567 x/mp3/SE off/02.mp3"}, {},
       "Out/{title}", {"move_dir # A/RJ01234567 x -> Out/T"}, ""},
      {"in the root", {"02.mp3", "01.mp3"}, {}, "Out/{title}",
       {"move_file # 01.mp3 -> Out/T/01.mp3", "move_file # 02.mp3 -> Out/T/02.mp3"}, ""},
      {"target inside", {"A/01.mp3"}, {}, "A/{title}", {}, "TARGET_INSIDE_WORK"},
      {"target inside, shared", {"A/01.mp3"}, {"A/other.txt"}, "A/{title}",
       {"move_file # A/01.mp3 -> A/T/01.mp3"}, ""},
  };
  for (const Case& c : cases) {
    // Each case needs its own library, since the cases reuse the same paths.
    LayoutFixture f;
    const int64_t w = f.work_files("T", c.files);
    for (const auto& rel : c.foreign) f.foreign_file(rel);
    const Plan p = f.plan({w}, c.tpl);
    ASSERT_EQ(p.error, "") << c.name;
    std::vector<std::string> moves;
    // The expected moves are written before the id is known. Every one must contain "#": without
    // it find returns npos and replace throws.
    for (std::string m : c.moves) moves.push_back(m.replace(m.find('#'), 1, std::to_string(w)));
    EXPECT_EQ(p.moves, moves) << c.name;
    if (c.skipped.empty())
      EXPECT_TRUE(p.skipped.empty()) << c.name;
    else
      EXPECT_EQ(p.skipped, std::vector<std::string>{std::to_string(w) + "|T|" + c.skipped}) << c.name;
  }
}

TEST(LayoutPlan, AnotherRootInsideTheWorkFolderKeepsTheWorkWhereItIs) {
  LayoutFixture f;
  // The file lies directly in the root, which alone would give a single file move, as in the "in
  // the root" case above. The inner library folder added below makes the plan refuse the work
  // instead.
  const int64_t w = f.work_files("T", {"01.mp3"});
  fs::create_directories(fs::path(f.root) / "inner");
  insert_root(f.storage, f.root + "/inner", f.root_id);
  const Plan p = f.plan({w}, "Out/{title}");
  ASSERT_EQ(p.error, "");
  EXPECT_TRUE(p.moves.empty());
  EXPECT_EQ(p.skipped, std::vector<std::string>{std::to_string(w) + "|T|NESTED_LIBRARY_FOLDER"});
}

TEST(LayoutPlan, TargetsAreUniqueAgainstThePlanAndTheDiskAndReuseFolderNames) {
  {
    // Neither target exists on disk, so "(2)" can only come from the first move of this same plan.
    // The literal ids 1 and 2 hold because each block starts with a new database.
    LayoutFixture f;
    const int64_t a = f.work_files("Work", {"a/01.mp3"});
    const int64_t b = f.work_files("Work", {"b/01.mp3"});
    const Plan p = f.plan({a, b}, "Circle/{title}");
    EXPECT_EQ(p.moves, (std::vector<std::string>{"move_dir 1 a -> Circle/Work",
                                                 "move_dir 2 b -> Circle/Work (2)"}));
  }
  {
    LayoutFixture f;
    const int64_t a = f.work_files("Work", {"a/01.mp3"});
    const int64_t b = f.work_files("Work", {"b/01.mp3"});
    // Now the plain name is taken on disk and "(2)" by the first move of the plan, so the second
    // work gets "(3)": both sources are checked for each candidate.
    fs::create_directories(fs::path(f.root) / "Circle/Work");
    const Plan p = f.plan({a, b}, "Circle/{title}");
    EXPECT_EQ(p.moves, (std::vector<std::string>{"move_dir 1 a -> Circle/Work (2)",
                                                 "move_dir 2 b -> Circle/Work (3)"}));
  }
  {
    // A dangling link holds the name as much as a folder does.
    LayoutFixture f;
    const int64_t a = f.work_files("Work", {"a/01.mp3"});
    fs::create_directories(fs::path(f.root) / "Circle");
    // A check that follows links would find nothing at this path and take the name as free, so the
    // link itself has to be looked at.
    ASSERT_EQ(::symlink("/nonexistent/target", (f.root + "/Circle/Work").c_str()), 0);
    const Plan p = f.plan({a}, "Circle/{title}");
    EXPECT_EQ(p.moves, std::vector<std::string>{"move_dir 1 a -> Circle/Work (2)"});
  }
  {
    LayoutFixture f;
    const int64_t a = f.work_files("Work", {"a/01.mp3"});
    const int64_t b = f.work_files("Other", {"b/01.mp3"});
    // The two circle names differ from each other and from the folder on disk in letter case only.
    // Both works must land in the existing "Circle", without a second folder or a number.
    f.circle_of(a, "circle");
    f.circle_of(b, "CIRCLE");
    fs::create_directories(fs::path(f.root) / "Circle");
    const Plan p = f.plan({a, b}, "{circle}/{title}");
    EXPECT_EQ(p.moves, (std::vector<std::string>{"move_dir 1 a -> Circle/Work",
                                                 "move_dir 2 b -> Circle/Other"}));
  }
}

TEST(LayoutPlan, StoresTheBatchInTheGivenOrderWithTheTemplateAsSent) {
  LayoutFixture f;
  // The extra works only push the ids, so that the two works with files become 5 and 7 and the
  // order 7, 5 differs from the order of ids.
  for (int i = 1; i <= 4; ++i) f.work("pad");
  const int64_t five = f.work_files("Five", {"f/01.mp3"});
  f.work("pad");
  const int64_t seven = f.work_files("Seven", {"02.mp3", "01.mp3"});
  ASSERT_EQ(five, 5);
  ASSERT_EQ(seven, 7);
  const uint64_t published = f.published();
  // The second 7 is dropped and 7 stays ahead of 5. Neither title holds a code, so "{code}" is
  // empty and the blank after it must go too: the folder is "Seven", not " Seven". The outer
  // blanks are ignored for the paths but kept in the stored template.
  const Plan p = f.plan({7, 5, 7}, "  {code} {title}  ");
  ASSERT_EQ(p.error, "");
  // A plan changes only the journal: no library progress goes out.
  EXPECT_EQ(f.published(), published);
  EXPECT_EQ(p.tpl, "  {code} {title}  ");
  EXPECT_EQ(p.moves, (std::vector<std::string>{"move_file 7 01.mp3 -> Seven/01.mp3",
                                               "move_file 7 02.mp3 -> Seven/02.mp3",
                                               "move_dir 5 f -> Five"}));
  // The inner query sorts first, so that the rows are joined by seq. The numbers run through the
  // whole batch and do not restart at the second work.
  EXPECT_EQ(f.text("SELECT group_concat(seq||':'||work_id||':'||state,',') FROM (SELECT * FROM "
                   "organize_op ORDER BY seq)"),
            "0:7:planned,1:7:planned,2:5:planned");
  // Paths are stored as UTF-16 with the low byte first: "f" is 6600, and "Five" is 4600 6900 7600
  // 6500.
  EXPECT_EQ(f.text("SELECT hex(from_rel)||' '||hex(to_rel) FROM organize_op WHERE seq=2"),
            "6600 4600690076006500");
  EXPECT_EQ(f.text("SELECT template||'|'||state FROM organize_batch"), "  {code} {title}  |planned");

  // Planning a work again makes a new batch with a higher id, even while the earlier one is still
  // planned.
  const Plan again = f.plan({5}, "{title}");
  EXPECT_GT(again.batch_id, p.batch_id);
}

TEST(LayoutPlan, ATemplateTooLongForTheJournalStoresNothing) {
  LayoutFixture f;
  const int64_t w = f.work_files("W", {"w/01.mp3"});
  const std::string spaces(60, ' ');
  // Without the outer blanks this is 7 + 193 = 200 characters, which the template check lets
  // through. As sent it is 320, and since the journal stores the text as sent, its CHECK
  // constraint is what refuses it.
  const std::string tpl = spaces + "{title}" + std::string(193, 'x') + spaces;
  const Plan p = f.plan({w}, tpl);
  // The error comes from storage and not as TEMPLATE_LENGTH, which shows that the planning itself
  // went through and only the write failed.
  EXPECT_EQ(p.error.rfind("STORAGE_ERROR: SQLite: ", 0), 0u) << p.error;
  EXPECT_NE(p.error.find("CHECK constraint"), std::string::npos) << p.error;
  // The failed write must leave neither a batch nor ops behind.
  EXPECT_EQ(f.batch_count(), 0);
  EXPECT_EQ(f.value("SELECT count(*) FROM organize_op"), 0);
}

TEST(LayoutPlan, RefusesWhileAScanOrAnIntakeRunsAndStoresNothing) {
  struct Case {
    std::string name;
    std::function<void(DesktopState&)> set;
  };
  // Any one of these marks is enough to refuse: the status, a pending count, an intake, or a
  // progress lock that is poisoned. In the last case the state cannot be read, and it counts as
  // running.
  const std::vector<Case> cases = {
      {"running", [](DesktopState& s) {
         update_library_progress(s, [](records::LibraryProgress& p) { p.status = records::LibraryStatus::Running; }, false);
       }},
      {"pending", [](DesktopState& s) {
         update_library_progress(s, [](records::LibraryProgress& p) { p.pending = 1; }, false);
       }},
      {"intake", [](DesktopState& s) {
         update_library_progress(s, [](records::LibraryProgress& p) { p.intake = "drop"; }, false);
       }},
      {"broken lock", [](DesktopState& s) { s.progress->poison(); }},
  };
  for (const Case& c : cases) {
    LayoutFixture f;
    const int64_t w = f.work_files("W", {"w/01.mp3"});
    // Checked before and after the change, so the refusal is tied to that one change; the work
    // itself has a file and could be planned.
    EXPECT_FALSE(scan_state_is_running(f.state)) << c.name;
    c.set(f.state);
    EXPECT_TRUE(scan_state_is_running(f.state)) << c.name;
    EXPECT_EQ(f.plan({w}, "{title}").error, "SCAN_RUNNING") << c.name;
    EXPECT_EQ(f.batch_count(), 0) << c.name;
  }
}

TEST(LayoutCommands, PresetsAndTheViewWrittenKeyByKey) {
  LayoutFixture f;
  // Asked twice to see that the list and its order stay the same from call to call.
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(f.call("organize_presets", "{}"),
              "ok [\"{circle}/{code} {title}\",\"{cv}/{circle} - {title}\",\"{genre}/{circle} - "
              "{title}\",\"{year}/{circle}/{code} {title}\",\"{code} {title}\"]");
  const int64_t w = f.work_files("T", {"src/01.mp3"});
  // One work that moves and one unknown id put both a move and a skip into the answer, so the text
  // below covers the keys of each.
  const std::string answer = f.plan_answer({w, 99}, "{title}");
  EXPECT_EQ(answer,
            "ok {\"batch_id\":1,\"template\":\"{title}\",\"state\":\"planned\",\"moves\":[{\"seq\":0,"
            "\"kind\":\"move_dir\",\"work_id\":1,\"title\":\"T\",\"from\":\"src\",\"to\":\"T\","
            "\"state\":\"planned\",\"error\":null}],\"skipped\":[{\"work_id\":99,\"title\":\"\","
            "\"reason\":\"NO_FILES\"}]}");
  // The view is read back from the journal and must equal the plan's answer character for
  // character, so a change to the form of one has to be made in the other too.
  EXPECT_EQ(f.call("organize_batch", "{\"batchId\":1}"), answer);
  EXPECT_EQ(f.call("organize_batch", "{\"batchId\":0}"), "err BATCH_MISSING");
  // A batchId sent as text is refused as an argument error and not converted; only the start of
  // the message is compared.
  EXPECT_EQ(f.call("organize_batch", "{\"batchId\":\"1\"}").rfind("err invalid args `batchId`", 0), 0u);
  EXPECT_EQ(f.call("organize_plan", "{\"template\":\"{title}\"}").rfind("err invalid args `workIds`", 0), 0u);
}

// Batches written by hand, as an apply or a deletion would leave them.
struct JournalFixture : LayoutFixture {
  // The note is placed between quotes as it is, so a caller must double any single quote in it.
  // The id is read back as the highest one, which is the row just inserted.
  int64_t batch(const std::string& note = "[]", int64_t created = 1) {
    exec_write(storage, "INSERT INTO organize_batch(created_ms,template,note) VALUES(" +
                            std::to_string(created) + ",'{title}','" + note + "')");
    return value("SELECT max(id) FROM organize_batch");
  }
  // work, from_blob, to_blob and error are pieces of SQL, such as "NULL", X'00D8' or a quoted
  // text, which lets tests store broken paths. state is plain text and gets its quotes here.
  void op(int64_t batch_id, int64_t seq, const std::string& work, const std::string& from_blob,
          const std::string& to_blob, const std::string& state = "planned",
          const std::string& error = "NULL") {
    exec_write(storage, "INSERT INTO organize_op(batch_id,seq,kind,work_id,root_id,from_rel,to_rel,"
                        "state,error) VALUES(" +
                            std::to_string(batch_id) + "," + std::to_string(seq) + ",'move_dir'," +
                            work + "," + std::to_string(root_id) + "," + from_blob + "," + to_blob +
                            ",'" + state + "'," + error + ")");
  }
  std::string view(int64_t id) { return call("organize_batch", "{\"batchId\":" + std::to_string(id) + "}"); }
};

TEST(LayoutBatchViews, ShowEveryStepAsStoredAndPathsAsText) {
  JournalFixture f;
  const int64_t gone = f.work("Gone");
  const int64_t kept = f.work("Kept");
  const int64_t b = f.batch();
  f.op(b, 0, std::to_string(gone), blob_literal("a"), blob_literal("b"), "done");
  // The op is written while the work exists and outlives it. Its view then has work_id 0 and an
  // empty title, but keeps its paths and its state.
  exec_write(f.storage, "DELETE FROM work WHERE id=" + std::to_string(gone));
  // The three-byte path cannot be decoded and is shown as "". An empty target is valid, means the
  // root itself and is shown as ".".
  f.op(b, 1, std::to_string(kept), "X'414243'", "X''", "failed", "'TARGET_EXISTS'");
  // X'00D8' is the unit D800, half of a surrogate pair, shown as the replacement character.
  // X'3DD800DE' is the full pair D83D DE00, shown as one character of four UTF-8 bytes. The seq
  // jumps from 1 to 3 and is shown as stored, not counted anew.
  f.op(b, 3, std::to_string(kept), "X'00D8'", "X'3DD800DE'");
  EXPECT_EQ(f.view(b),
            "ok {\"batch_id\":" + std::to_string(b) +
                ",\"template\":\"{title}\",\"state\":\"planned\",\"moves\":["
                "{\"seq\":0,\"kind\":\"move_dir\",\"work_id\":0,\"title\":\"\",\"from\":\"a\","
                "\"to\":\"b\",\"state\":\"done\",\"error\":null},"
                "{\"seq\":1,\"kind\":\"move_dir\",\"work_id\":2,\"title\":\"Kept\",\"from\":\"\","
                "\"to\":\".\",\"state\":\"failed\",\"error\":\"TARGET_EXISTS\"},"
                "{\"seq\":3,\"kind\":\"move_dir\",\"work_id\":2,\"title\":\"Kept\",\"from\":"
                "\"\xEF\xBF\xBD\",\"to\":\"\xF0\x9F\x98\x80\",\"state\":\"planned\",\"error\":null}],"
                "\"skipped\":[]}");
  EXPECT_NE(f.call("organize_batches", "{}").find("\"moves\":3,\"done\":1}"), std::string::npos);

  // The op list is what moves are made from: an undecodable path fails it.
  auto listed = await_value(layout::ops(f.storage, b));
  ASSERT_FALSE(listed.ok());
  // Here one broken path fails the whole list, where the view showed it as an empty text. The
  // cause is carried along in the error's JSON.
  EXPECT_EQ(storage_error_code(listed.error()).text(),
            R"(UNDECODABLE_PATH {"cause":"invalid scan configuration: invalid UTF-16 path BLOB"})");
  EXPECT_EQ(await_value(layout::batch_state(f.storage, b)).value(), std::optional<std::string>("planned"));
}

TEST(LayoutBatchViews, TheOpListDecodesPathsAndAnUnknownBatchIsEmptyOrMissing) {
  JournalFixture f;
  const int64_t b = f.batch();
  // Seq 1 is inserted before seq 0, so the checks below also show that the list is sorted by seq
  // and not by insertion.
  f.op(b, 1, "NULL", blob_literal("x/y"), blob_literal("z"));
  f.op(b, 0, "NULL", "X'00D8'", "X''");
  auto listed = await_value(layout::ops(f.storage, b));
  ASSERT_TRUE(listed.ok()) << storage::to_string(listed.error());
  ASSERT_EQ(listed->size(), 2u);
  // The view replaces this half pair, but a move needs the exact name, so the list keeps it as the
  // three bytes ED A0 80.
  EXPECT_EQ((*listed)[0].from, "\xED\xA0\x80");  // the lone surrogate as stored
  // An empty target stays "" here; the "." belongs to the view alone.
  EXPECT_EQ((*listed)[0].to, "");
  EXPECT_EQ((*listed)[1].root, f.root);
  EXPECT_EQ((*listed)[1].from, "x/y");
  EXPECT_EQ((*listed)[1].to, "z");
  EXPECT_EQ((*listed)[1].state, "planned");

  // An unknown batch gives an empty list and no error, just like a batch without ops. Only the
  // empty batch_state tells the two apart.
  EXPECT_TRUE(await_value(layout::ops(f.storage, 77)).value().empty());
  EXPECT_EQ(await_value(layout::batch_state(f.storage, 77)).value(), std::nullopt);
  EXPECT_EQ(f.view(77), "err BATCH_MISSING");
  EXPECT_EQ(f.view(-1), "err BATCH_MISSING");
}

TEST(LayoutBatchViews, ReadTheNoteBackOrShowNoSkips) {
  struct Case {
    std::string note;
    std::string skipped;
  };
  // A skip is read from an object, whatever its key order or extra keys, or from an array in the
  // order work_id, title, reason. The note counts as a whole: one entry without a reason, or with
  // a work_id that is text, empties the list, including the good entries before it. Outer white
  // space is allowed, but a second value after the first is not.
  const std::vector<Case> cases = {
      {"", "[]"},
      {"   ", "[]"},
      {"not json", "[]"},
      {"{}", "[]"},
      {" \t\r\n[{\"reason\":\"R\",\"extra\":1,\"title\":\"T\",\"work_id\":4}] \n",
       "[{\"work_id\":4,\"title\":\"T\",\"reason\":\"R\"}]"},
      {"[[4,\"T\",\"R\"]]", "[{\"work_id\":4,\"title\":\"T\",\"reason\":\"R\"}]"},
      {"[{\"work_id\":1,\"title\":\"a\",\"reason\":\"x\"},{\"work_id\":2,\"title\":\"b\"}]", "[]"},
      {"[{\"work_id\":\"1\",\"title\":\"a\",\"reason\":\"x\"}]", "[]"},
      {"[[4,\"T\"]]", "[]"},
      {"[] []", "[]"},
  };
  for (const Case& c : cases) {
    JournalFixture f;
    std::string quoted_note;
    // Doubles single quotes, because batch() puts the note straight into its SQL.
    for (char ch : c.note) quoted_note += ch == '\'' ? std::string("''") : std::string(1, ch);
    const int64_t b = f.batch(quoted_note);
    const std::string answer = f.view(b);
    const size_t at = answer.find("\"skipped\":");
    ASSERT_NE(at, std::string::npos) << c.note << " " << answer;
    // "skipped": with its quotes and colon is 10 characters long. Taking 11 off the remaining
    // length also drops the closing brace, which works only while skipped is the last key.
    EXPECT_EQ(answer.substr(at + 10, answer.size() - at - 11), c.skipped) << c.note;
  }
}

TEST(LayoutBatchViews, TheHistoryListsTheThirtyHighestIds) {
  JournalFixture f;
  EXPECT_EQ(f.call("organize_batches", "{}"), "ok []");
  // Higher ids get older times, 999 down to 969, so sorting by created_ms would put batch 1 first.
  // With 31 batches and room for 30, the list must run from 31 to 2 and leave out batch 1.
  for (int i = 1; i <= 31; ++i) f.batch("[]", 1000 - i);
  auto rows = await_value(layout::batches(f.storage));
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows->size(), 30u);
  EXPECT_EQ(rows->front().batch_id, 31);
  EXPECT_EQ(rows->front().created_ms, 969);
  EXPECT_EQ(rows->back().batch_id, 2);
  const std::string answer = f.call("organize_batches", "{}");
  EXPECT_EQ(answer.rfind("ok [{\"batch_id\":31,\"created_ms\":969,\"template\":\"{title}\","
                         "\"state\":\"planned\",\"moves\":0,\"done\":0},{\"batch_id\":30,",
                         0),
            0u)
      << answer;
}

}  // namespace
}  // namespace corvale::commands
