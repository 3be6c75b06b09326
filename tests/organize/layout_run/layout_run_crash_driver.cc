// The crash driver of the layout run tests. One fixture library (folder
// moves by rename, a 401-entry rewrite, folder and file moves forced to
// copy across volumes, a file move by rename), applied or undone in a
// process of its own that kills itself with SIGKILL at a chosen fault
// point, so that the next process finds exactly what a crash leaves. The
// files belong to folder works on a shelf; each finish starts as the
// program does (recovery, then the folder-work rebuild) and checks that
// every file keeps its work and every shelf entry its work.
//
//   driver crash DIR apply|undo N   fresh fixture in DIR (for undo: applied
//                                   first), then the run, killed at the
//                                   N-th fault point; N = 0 runs to the end
//                                   and prints "points <count>"
//   driver finish DIR apply|undo    the run again to its end (it recovers
//                                   first); for apply, a check of the moved
//                                   library, then the undo; then a check of
//                                   the original library. Prints each
//                                   problem on a line, then "checked".
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "catalog/folder_works_reconcile.h"
#include "layout_run_fixture.h"
#include "support/await_task.h"

namespace fs = std::filesystem;
using namespace corvale::organize::layout;
using corvale::organize::layout::testing::LayoutLibrary;

namespace {

std::atomic<long> g_points{0};
long g_kill_at = 0;
std::mutex g_kinds_mu;
std::set<std::string> g_kinds;  // the points passed, without their paths

struct Fixture {
  std::map<std::string, std::string> files;  // original path -> bytes
  std::vector<testing::PlannedStep> steps;
};

Fixture fixture() {
  Fixture f;
  for (int i = 0; i < 401; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "old/Big/f%03d.mp3", i);
    f.files[name] = "big " + std::to_string(i);
  }
  f.files["old/Copy/a.mp3"] = std::string(200 * 1024, 'a');
  f.files["old/Copy/sub/b.mp3"] = "bee";
  f.files["old/Copy/sub/c.txt"] = "";
  f.files["loose/one.mp3"] = std::string(70 * 1024, '1');
  f.files["loose/two.mp3"] = "two";
  // A folder work of the root itself, moved file by file.
  for (int i = 1; i <= 5; ++i) f.files["r" + std::to_string(i) + ".mp3"] = "root " + std::to_string(i);
  f.steps = {{"move_dir", "old/Big", "Circle/Big"},
             {"move_dir", "old/Copy", "Circle/Copy"},
             {"move_file", "loose/one.mp3", "Circle/Single/one.mp3"},
             {"move_file", "loose/two.mp3", "Circle/Single/two.mp3"}};
  for (int i = 1; i <= 5; ++i) {
    const std::string name = "r" + std::to_string(i) + ".mp3";
    f.steps.push_back({"move_file", name, "Deep/A/B/Root/" + name});
  }
  return f;
}

// Where an original path lies after the whole batch was applied.
std::string moved(const Fixture& f, const std::string& rel) {
  for (const auto& s : f.steps) {
    if (rel == s.from) return s.to;
    if (s.kind == "move_dir" && rel.starts_with(s.from + "/")) return s.to + rel.substr(s.from.size());
  }
  return rel;
}

RunOptions options_of(const LayoutLibrary& lib, bool counting) {
  RunOptions o = lib.options();
  if (counting) {
    o.probe = [](std::string_view point) {
      {
        std::string kind(point);
        for (const char* step : {"copy ", "remove "})
          if (const size_t at = kind.find(step); at != std::string::npos) kind = kind.substr(0, at + std::strlen(step) - 1);
        std::lock_guard lock(g_kinds_mu);
        g_kinds.insert(kind);
      }
      const long n = ++g_points;
      if (g_kill_at != 0 && n == g_kill_at) {
        ::kill(::getpid(), SIGKILL);
        ::pause();
      }
    };
  }
  o.cross_volume = [](const LayoutOp& op) { return op.from == "old/Copy" || op.from == "loose/one.mp3"; };
  return o;
}

std::string run(LayoutLibrary& lib, int64_t batch, bool forward, bool counting) {
  auto view = forward ? corvale::testing::await_on_runtime(apply(lib.storage, batch, options_of(lib, counting)))
                      : corvale::testing::await_on_runtime(undo(lib.storage, batch, options_of(lib, counting)));
  return view ? view->state : corvale::storage::to_string(view.error());
}

void check(LayoutLibrary& lib, const Fixture& f, bool is_moved, std::vector<std::string>& problems) {
  const std::string where = is_moved ? "moved: " : "original: ";
  std::map<std::string, std::string> want;
  for (const auto& [rel, bytes] : f.files) want[is_moved ? moved(f, rel) : rel] = bytes;
  const auto have = testing::tree_files(lib.root);
  for (const auto& [rel, bytes] : want) {
    auto it = have.find(rel);
    if (it == have.end()) problems.push_back(where + "missing " + rel);
    else if (it->second != bytes) problems.push_back(where + "changed bytes " + rel);
  }
  for (const auto& [rel, bytes] : have)
    if (!want.count(rel)) problems.push_back(where + "extra file " + rel);
  // Every entry names where its file is.
  for (const std::string& row : testing::sql_rows(
           lib.storage, "SELECT m.title,f.relative_path FROM file_entry f JOIN media_item m ON m.id=f.media_id")) {
    const std::string original = row.substr(0, row.find('|'));
    const std::string path = row.substr(row.find('|') + 1);
    const std::string expected = is_moved ? moved(f, original) : original;
    if (path != expected) problems.push_back(where + "entry of " + original + " at " + path);
  }
  const auto works = lib.folder_works();
  const std::vector<std::string> want_works =
      is_moved ? std::vector<std::string>{"Circle/Big", "Circle/Copy", "Circle/Copy/sub", "Circle/Single", "Deep/A/B/Root"}
               : std::vector<std::string>{"old/Big", "old/Copy", "old/Copy/sub", "loose", ""};
  if (works != want_works) problems.push_back(where + "folder works differ");
  if (lib.marker_count() != 0) problems.push_back(where + std::to_string(lib.marker_count()) + " markers left");
  const std::string state = lib.batch_state(1);
  if (state != (is_moved ? "done" : "undone")) problems.push_back(where + "batch " + state);
  for (const std::string& s : lib.steps(1))
    if (s != (is_moved ? "done|<null>" : "undone|<null>")) problems.push_back(where + "op " + s);
  if (!is_moved) {
    const std::set<std::string> folders = testing::tree_folders(lib.root);
    const std::set<std::string> want_folders = {"old", "old/Big", "old/Copy", "old/Copy/sub", "loose"};
    for (const std::string& d : folders)
      if (!want_folders.count(d)) problems.push_back(where + "extra folder " + d);
  }
}

// The folder work (by the order they are made) each original path belongs to.
int64_t work_of(const std::string& rel) {
  if (rel.starts_with("old/Big/")) return 2;
  if (rel.starts_with("old/Copy/sub/")) return 4;
  if (rel.starts_with("old/Copy/")) return 3;
  if (rel.starts_with("loose/")) return 5;
  return 6;
}

void make_works(LayoutLibrary& lib) {
  lib.folder_work("old/Big");
  lib.folder_work("old/Copy");
  lib.folder_work("old/Copy/sub");
  lib.folder_work("loose");
  lib.folder_work("");
  std::string sql =
      "UPDATE media_item SET work_id=CASE WHEN title LIKE 'old/Big/%' THEN 2 WHEN title LIKE 'old/Copy/sub/%' THEN 4 "
      "WHEN title LIKE 'old/Copy/%' THEN 3 WHEN title LIKE 'loose/%' THEN 5 ELSE 6 END;"
      "INSERT INTO shelf(name,created_ms) VALUES('Kept',1);";
  for (int w = 2; w <= 6; ++w) sql += "INSERT INTO shelf_work(work_id,shelf_id,added_ms) VALUES(" + std::to_string(w) + ",1,1);";
  testing::sql_exec(lib.storage, sql);
}

// A start of the program: recovery, then the rebuild of every folder work;
// then every file must still be in its work, and every shelf entry there.
void restart_and_check(LayoutLibrary& lib, const std::string& where, std::vector<std::string>& problems) {
  auto recovered = corvale::testing::await_on_runtime(recover_layout_runs(lib.storage, lib.options()));
  if (!recovered) problems.push_back(where + "recovery: " + corvale::storage::to_string(recovered.error()));
  auto rebuilt = corvale::catalog::folder_works::reconcile(lib.storage, std::nullopt);
  if (!rebuilt) problems.push_back(where + "rebuild: " + corvale::storage::to_string(rebuilt.error()));
  size_t wrong = 0;
  std::string first_wrong;
  for (const std::string& row :
       testing::sql_rows(lib.storage, "SELECT title,coalesce(work_id,0) FROM media_item")) {
    const std::string title = row.substr(0, row.find('|'));
    if (std::stoll(row.substr(row.find('|') + 1)) != work_of(title) && wrong++ == 0) first_wrong = row;
  }
  if (wrong != 0)
    problems.push_back(where + std::to_string(wrong) + " files in another work (first: " + first_wrong + ")");
  if (testing::sql_rows(lib.storage, "SELECT work_id FROM shelf_work ORDER BY work_id") !=
      std::vector<std::string>{"2", "3", "4", "5", "6"})
    problems.push_back(where + "shelf entries differ");
  if (testing::sql_one(lib.storage, "SELECT count(*) FROM work") != "6") problems.push_back(where + "works differ");
}

[[noreturn]] void leave(int code) {
  std::cout.flush();
  std::fflush(stdout);
  ::_exit(code);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) leave(2);
  const std::string mode = argv[1];
  const fs::path dir = argv[2];
  const bool forward = std::string(argv[3]) == "apply";
  const Fixture f = fixture();
  try {
    if (mode == "crash") {
      g_kill_at = argc > 4 ? std::atol(argv[4]) : 0;
      fs::remove_all(dir);
      fs::create_directories(dir);
      LayoutLibrary lib(dir);
      lib.files(f.files);
      make_works(lib);
      const int64_t batch = lib.batch(f.steps);
      if (batch != 1) leave(3);
      if (!forward && run(lib, batch, true, false) != "done") leave(4);
      const std::string state = run(lib, batch, forward, true);
      std::cout << "points " << g_points.load() << " " << state << "\n";
      for (const std::string& kind : g_kinds) std::cout << "point " << kind << "\n";
      leave(0);
    }
    if (mode == "finish") {
      LayoutLibrary lib(dir, LayoutLibrary::Reopen{});
      std::vector<std::string> problems;
      restart_and_check(lib, "after the crash: ", problems);
      if (forward) {
        // A run that was not cut short left the batch done already.
        const std::string state = lib.batch_state(1) == "done" ? "done" : run(lib, 1, true, false);
        if (state != "done") problems.push_back("apply ended " + state);
        check(lib, f, true, problems);
        restart_and_check(lib, "applied: ", problems);
        check(lib, f, true, problems);
      }
      const std::string state = run(lib, 1, false, false);
      if (state != "undone") problems.push_back("undo ended " + state);
      check(lib, f, false, problems);
      restart_and_check(lib, "undone: ", problems);
      check(lib, f, false, problems);
      for (const std::string& p : problems) std::cout << p << "\n";
      std::cout << "checked\n";
      leave(0);
    }
  } catch (const std::exception& e) {
    std::cout << "exception: " << e.what() << "\n";
    leave(5);
  }
  leave(2);
}
