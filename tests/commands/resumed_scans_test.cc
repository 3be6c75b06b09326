// Scans resumed at start-up: the library progress says "resuming" from
// before the start-up pass until the driver takes the roots, and never
// "idle" while one of them is left.
#include "commands/resumed_scans.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "roots_test_support.h"

namespace corvale::commands {
namespace {

using records::LibraryStatus;
using testing::RootsFixture;

TEST(ResumedScans, ResumingUntilTheDriverTakesTheRootsNeverIdle) {
  RootsFixture f;
  const int64_t a = testing::insert_root(f.storage, f.folder("A"));
  const int64_t b = testing::insert_root(f.storage, f.folder("B"));
  const int64_t gone = 99;  // removed meanwhile: its rescan is refused

  mark_scans_resuming(f.state, {a, b, gone});
  records::LibraryProgress p = f.progress();
  EXPECT_EQ(p.status, LibraryStatus::Resuming);
  EXPECT_EQ(library_status_text(p.status), "resuming");
  EXPECT_EQ(p.pending, 3u);
  EXPECT_EQ(p.queued_roots, (std::vector<int64_t>{a, b, gone}));

  std::vector<std::string> log;
  testing::await_void(queue_resumed_scans(f.state, {a, b, gone},
                                          [&](const std::string& line) { log.push_back(line); }));
  // Both roots are queued and counted once each; the refused one is gone.
  std::vector<int64_t> requested;
  for (const services::ScanRequest& r : f.take_scans()) requested.push_back(r.root_id);
  EXPECT_EQ(requested, (std::vector<int64_t>{a, b}));
  p = f.progress();
  EXPECT_EQ(p.status, LibraryStatus::Resuming);
  EXPECT_EQ(p.pending, 2u);
  EXPECT_EQ(p.queued_roots, (std::vector<int64_t>{a, b}));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind("unfinished scan of root 99 not queued: ", 0), 0u) << log[0];
}

TEST(ResumedScans, NothingToResumeLeavesTheStatusAndARefusedListGoesBackToIdle) {
  RootsFixture f;
  mark_scans_resuming(f.state, {});
  EXPECT_EQ(f.progress().status, LibraryStatus::Idle);
  EXPECT_EQ(f.progress().pending, 0u);

  mark_scans_resuming(f.state, {41, 42});
  testing::await_void(queue_resumed_scans(f.state, {41, 42}, [](const std::string&) {}));
  const records::LibraryProgress p = f.progress();
  EXPECT_EQ(p.status, LibraryStatus::Idle);
  EXPECT_EQ(p.pending, 0u);
  EXPECT_TRUE(p.queued_roots.empty());
  EXPECT_TRUE(f.take_scans().empty());

  // A scan already running keeps its status; the roots are still counted.
  update_library_progress(
      f.state, [](records::LibraryProgress& q) { q.status = LibraryStatus::Running; }, false);
  mark_scans_resuming(f.state, {43});
  EXPECT_EQ(f.progress().status, LibraryStatus::Running);
  EXPECT_EQ(f.progress().pending, 1u);
}

}  // namespace
}  // namespace corvale::commands
