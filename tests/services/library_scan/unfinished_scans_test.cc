// Unfinished scans: the marks file, the roots a start resumes, and a kill
// during the first of three roots' scans made good by the next start.
#include "services/library_scan/unfinished_scans.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "commands/library_scan/scan_service.h"
#include "commands/roots_errors.h"
#include "dispatch_test_support.h"
#include "roots/root_operations.h"
#include "storage/read_pool.h"
#include "storage/statement.h"
#include "support/await_task.h"
#include "support/ticking_clock.h"

// Checks the marks file alone, then the choice of roots that a start scans again, then both across
// a real process kill. The last test writes a small library to disk, spawns a child that imports
// it and hangs in its first scan, kills the child and opens the same catalogue in this process.
// The catalogue and the marks file carry the state from one process to the other, so the child has
// to be reaped before the catalogue is opened here. The variable declared here passes this
// process's environment on to the child.
extern char** environ;

namespace corvale::commands {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using services::LibraryScanOptions;
using services::roots_to_resume;
using services::unfinished_scans_path;
using services::UnfinishedScans;

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(UnfinishedScans, MarksAreKeptInTheFileAndGarbageIsIgnored) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "catalog.sqlite.unfinished-scans";
  UnfinishedScans marks(file);
  EXPECT_TRUE(marks.marked().empty());  // no file yet
  marks.mark(7);
  marks.mark(3);
  marks.mark(7);
  EXPECT_EQ(read_text(file), "3\n7\n");
  // Another object over the same file (the next start) reads them.
  EXPECT_EQ(UnfinishedScans(file).marked(), (std::set<int64_t>{3, 7}));
  marks.clear(3);
  EXPECT_EQ(marks.marked(), (std::set<int64_t>{7}));
  marks.clear(7);
  EXPECT_FALSE(fs::exists(file));  // nothing marked: no file
  EXPECT_FALSE(fs::exists(file.string() + ".part"));

  // The stream is a temporary, so the file is flushed and closed before the next line reads it.
  // The same marks object must now report ids it never marked itself, so it has to read the file
  // again. A line counts only when all of it is a positive number: -4, 0, the 5 after a space and
  // 9x are dropped one by one, and 40 after them is still read.
  std::ofstream(file) << "12\nnot an id\n-4\n0\n 5\n9x\n40\n";
  EXPECT_EQ(marks.marked(), (std::set<int64_t>{12, 40}));
}

// Registered roots: which a start scans again.
TEST(UnfinishedScans, AStartResumesMarkedRootsAndRootsNeverScanned) {
  testing::TempDir dir;
  storage::Storage storage = testing::open_test_storage(dir);
  auto write =
      storage::write_transaction(storage, [](sqlite3* db) -> Result<bool, storage::StorageError> {
        // Each pair is a root id and its last scan epoch. Root 2 alone has epoch 0, which stands
        // for never scanned.
        for (auto [id, epoch] : std::vector<std::pair<int, int>>{{1, 2}, {2, 0}, {3, 1}, {4, 5}}) {
          const std::string path = "/lib/" + std::to_string(id);
          auto stmt = TRY(storage::Statement::prepare(
              db,
              "INSERT INTO library_root(id,native_path,path_key,display_name,last_scan_epoch)"
              " VALUES(?1,?2,?2,?3,?4)"));
          // The path is declared before the statement, so the bytes bound by pointer outlive it.
          // Parameter 2 fills both native_path and path_key.
          stmt.bind(1, int64_t{id})
              .bind_blob(2, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(path.data()),
                                                     path.size()))
              .bind(3, std::string_view(path))
              .bind(4, int64_t{epoch});
          TRY(stmt.step());
        }
        return true;
      });
  ASSERT_TRUE(std::move(write).wait().ok());
  UnfinishedScans marks(unfinished_scans_path(storage));
  marks.mark(3);
  marks.mark(99);  // a root removed since: not resumed
  auto roots = roots_to_resume(storage, marks);
  ASSERT_TRUE(roots.ok()) << storage::to_string(roots.error());
  // Root 2 comes from its epoch 0 and root 3 from its mark, although its epoch is 1. Roots 1 and 4
  // are scanned and unmarked, and 99 has no row.
  EXPECT_EQ(*roots, (std::vector<int64_t>{2, 3}));
}

// The program is killed while it scans the first of three roots it has
// just imported: the next start scans all three to the end.
TEST(UnfinishedScans, AKillDuringTheFirstOfThreeScansIsMadeGoodAtTheNextStart) {
  testing::TempDir dir;
  std::vector<std::string> roots;
  for (int r = 0; r < 3; ++r) {
    fs::path root = dir.path() / ("library " + std::to_string(r));
    for (int i = 0; i < 5; ++i) {
      fs::create_directories(root / "Work");
      std::ofstream(root / "Work" / ("track " + std::to_string(i) + ".mp3")) << "track " << r << i;
    }
    roots.push_back(root.string());
  }

  std::vector<std::string> args{UNFINISHED_SCAN_CHILD, dir.path().string()};
  args.insert(args.end(), roots.begin(), roots.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of args, so args must not change between here and the
  // spawn. The list ends with a null pointer, as posix_spawn requires.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  bool ready = false;
  // Waits up to 30 s (3000 times 10 ms). With WNOHANG, waitpid returns 0 while the child runs and
  // its pid once it has ended, so a child that gives up early fails the test at once.
  for (int i = 0; i < 3000 && !ready; ++i) {
    ready = fs::exists(dir.path() / "child-ready");
    int status = 0;
    ASSERT_NE(waitpid(child, &status, WNOHANG), child) << "the child ended: " << status;
    if (!ready) std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(ready);
  ASSERT_EQ(kill(child, SIGKILL), 0);
  // The blocking wait returns when the child is gone and its open files are closed, so nothing of
  // it still holds the catalogue opened next.
  ASSERT_EQ(waitpid(child, nullptr, 0), child);

  // The next start: the same catalogue, the driver, the marks.
  storage::Storage storage =
      testing::open_test_storage(dir, std::make_shared<corvale::testing::UnhurriedClock>());
  auto marks = std::make_shared<UnfinishedScans>(unfinished_scans_path(storage));
  EXPECT_EQ(marks->marked().size(), 1u);  // the first root's scan
  LibraryScanOptions scan_options;
  scan_options.unfinished = marks;
  DesktopStateOptions options;
  options.scan_driver = library_scan_driver(std::move(scan_options));
  auto state = new_desktop_state(storage, dir.path() / "preview-cache", std::move(options));
  ASSERT_TRUE(state.ok()) << state.error();

  auto resumed = roots_to_resume(storage, *marks);
  ASSERT_TRUE(resumed.ok());
  // One root is resumed for its mark, the other two because no scan of them ever finished.
  ASSERT_EQ(resumed->size(), 3u);
  for (int64_t id : *resumed) {
    auto queued =
        corvale::testing::await_on_runtime(roots::rescan_root(commands::roots_context(*state), id));
    ASSERT_TRUE(queued.ok()) << to_string(queued.error());
  }

  records::LibraryProgress progress;
  for (int i = 0; i < 3000; ++i) {
    progress = read_scan_progress(*state).value();
    // A completed status alone would not rule out roots still waiting, so the loop also asks for
    // no pending work, no queued roots and an empty path queue.
    if (progress.status == records::LibraryStatus::Completed && progress.pending == 0 &&
        progress.queued_roots.empty() && state->queued_scan_paths->lock()->empty())
      break;
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(progress.status, records::LibraryStatus::Completed) << progress.error.value_or("");
  EXPECT_TRUE(marks->marked().empty());

  auto lease = storage::lease_read_connection(storage.read_pool(), "test");
  ASSERT_TRUE(lease.ok());
  // The state condition stands in the join and not in a WHERE clause, so a root without present
  // files would show up with a count of 0 instead of dropping out of the result.
  auto counted = storage::Statement::prepare(
      lease->connection(),
      "SELECT r.id, COUNT(f.id) FROM library_root r LEFT JOIN file_entry f ON f.root_id=r.id"
      " AND f.state='present' GROUP BY r.id ORDER BY r.id");
  ASSERT_TRUE(counted.ok());
  std::vector<std::pair<int64_t, int64_t>> files;
  while (counted->step().value())
    files.emplace_back(counted->column_int64(0), counted->column_int64(1));
  EXPECT_EQ(files, (std::vector<std::pair<int64_t, int64_t>>{{1, 5}, {2, 5}, {3, 5}}));
}

}  // namespace
}  // namespace corvale::commands
