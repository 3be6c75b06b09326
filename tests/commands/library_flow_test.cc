// The path from a folder dropped on the window to its files in the media
// list: drop grant and import, the scan queue, the driver and the scanner,
// the catalogue rows, and the list command over them.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "commands/browse/browse_commands.h"
#include "commands/desktop_state.h"
#include "commands/dispatcher.h"
#include "commands/library_scan/after_scan.h"
#include "commands/library_scan/library_scan_commands.h"
#include "commands/library_scan/scan_service.h"
#include "commands/library_scan/sidecar_requests.h"
#include "commands/media/media_commands.h"
#include "commands/roots/root_commands.h"
#include "commands/roots/window_drop.h"
#include "dispatch_test_support.h"
#include "jobs/media_queue/media_enqueue.h"
#include "json/json.h"
#include "storage/statement.h"
#include "support/ticking_clock.h"

namespace corvale::commands {
namespace {

using namespace std::chrono_literals;

// The stream is a temporary, so the file is flushed and closed when the statement ends, before a
// scan can look at it.
void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Dispatches one call and waits for its answer.
CommandResult call(const std::shared_ptr<ManagedObjects>& objects, std::string name,
                   std::string args_json) {
  // The promise is shared with the responder, so an answer that arrives after the timeout still
  // has a live object to write to. As this function holds it too, a responder that disappears
  // without answering ends in the timeout, not in a broken promise.
  auto promise = std::make_shared<std::promise<CommandResult>>();
  auto answer = promise->get_future();
  CommandRequest request;
  request.name = std::move(name);
  request.args = json::parse(args_json).value();
  request.context.objects = objects;
  request.responder = Responder([promise](CommandResult r) { promise->set_value(std::move(r)); });
  EXPECT_TRUE(dispatch_command(
      testing::family_registry<register_roots_commands, register_library_scan_commands,
                               register_media_commands, register_browse_commands>(),
      std::move(request)));
  // The limit turns a lost answer into an ordinary error result, so the test fails with a message
  // instead of hanging.
  if (answer.wait_for(30s) != std::future_status::ready)
    return command_error(codes::MESSAGE, "no answer");
  return answer.get();
}

// The folder dropped is "library", one level above the work folder. Of its three files the two
// images must be listed and notes.txt must not.
TEST(LibraryFlow, DroppedFolderIsScannedAndListed) {
  testing::TempDir dir;
  const auto library = dir.path() / "library" / "RJ01234567 Rain";
  write_file(library / "cover.jpg", "not really a jpeg");
  write_file(library / "scans" / "page 1.png", "not really a png");
  write_file(library / "notes.txt", "not media");

  DesktopStateOptions options;
  options.scan_driver = library_scan_driver({}, make_after_scan({}));
  auto state = new_desktop_state(
      testing::open_test_storage(dir, std::make_shared<corvale::testing::UnhurriedClock>()),
      dir.path() / "data" / "preview-cache", std::move(options));
  ASSERT_TRUE(state.ok()) << state.error();
  auto objects = std::make_shared<ManagedObjects>();
  auto shared_state = std::make_shared<DesktopState>(std::move(state).value());
  manage_desktop_state(*objects, shared_state);

  handle_window_drop(objects,
                     WindowEvent{WindowEvent::Kind::Drop, {library.parent_path().string()}});

  // The scan ends "completed" with both images indexed.
  records::LibraryProgress progress;
  // Allows 3000 × 10 ms = 30 s. "Completed" alone does not end the wait, because work may still be
  // pending; a failed scan stops the test at once with its error. If time runs out, the assertion
  // after the loop reports it.
  for (int i = 0; i < 3000; ++i) {
    auto read = read_scan_progress(*shared_state);
    ASSERT_TRUE(read.ok());
    progress = *read;
    if (progress.status == records::LibraryStatus::Completed && progress.pending == 0) break;
    ASSERT_NE(progress.status, records::LibraryStatus::Failed) << progress.error.value_or("");
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(progress.status, records::LibraryStatus::Completed);
  // cover.jpg and page 1.png count although their bytes are not real images, so being indexed does
  // not depend on decoding them.
  EXPECT_EQ(progress.indexed, 2u);
  // The receipt is written beside the preview cache, in the parent of the path given to
  // new_desktop_state.
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "data" / "native-drop-receipt.json"));

  auto roots = call(objects, "list_roots", "{}");
  ASSERT_TRUE(roots.ok()) << roots.error().text();
  EXPECT_NE(roots->text.find("library"), std::string::npos) << roots->text;

  auto page = call(objects, "list_media", R"({"filter":{},"limit":10})");
  ASSERT_TRUE(page.ok()) << page.error().text();
  // Titles are the file names without their extensions.
  EXPECT_NE(page->text.find(R"("title":"cover","kind":"image")"), std::string::npos) << page->text;
  EXPECT_NE(page->text.find(R"("title":"page 1","kind":"image")"), std::string::npos) << page->text;
  EXPECT_NE(page->text.find(R"("total":2,)"), std::string::npos) << page->text;
}

// Waits for the dropped folder's scan, and its follow-up, to end.
void wait_for_scan(const DesktopState& state) {
  records::LibraryProgress progress;
  for (int i = 0; i < 3000; ++i) {
    auto read = read_scan_progress(state);
    // A fatal assertion returns from this helper only; the calling test carries on with its next
    // statement.
    ASSERT_TRUE(read.ok());
    progress = *read;
    if (progress.status == records::LibraryStatus::Completed && progress.pending == 0) break;
    ASSERT_NE(progress.status, records::LibraryStatus::Failed) << progress.error.value_or("");
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(progress.status, records::LibraryStatus::Completed);
}

// One text column of every row a query yields, joined by "|".
std::string query_column(const storage::Storage& storage, std::string sql) {
  // The query runs as a storage task and `get` blocks until it ends. `sql` is captured by value so
  // that the task owns its text.
  auto rows = storage::run_storage_task(
                  storage,
                  [sql](const std::shared_ptr<storage::ReadPool>& pool)
                      -> Result<std::string, storage::StorageError> {
                    // The lease is declared before the statement so that it is destroyed after it;
                    // the statement must not outlive its hold on the connection.
                    auto lease = TRY(storage::lease_read_connection(pool, "test::query_column"));
                    auto st = TRY(storage::Statement::prepare(lease.connection(), sql));
                    std::string out;
                    while (TRY(st.step())) {
                      // Rows "a" and "b" give "a|b", and no rows give "". Empty values at the
                      // start leave no separator, so this suits columns that are never empty.
                      if (!out.empty()) out += "|";
                      out += st.column_text(0);
                    }
                    return out;
                  })
                  .get();
  // A failed query is recorded as a test failure and then read as "", so the caller's comparison
  // still runs.
  EXPECT_TRUE(rows.ok());
  return rows.ok() ? *rows : std::string();
}

// After a scan, a track with its own subtitle file beside it is asked for
// and its audio job queued under the configuration in force (here the one
// without a speech recogniser), with no button pressed; a track without
// one, a track whose request was withdrawn and a subtitle file that holds
// no line are left alone.
TEST(LibraryFlow, TracksWithSubtitleFilesAreQueuedAfterTheScan) {
  testing::TempDir dir;
  const auto work = dir.path() / "library" / "RJ01234567 Rain";
  // The space after \x03 matters: a hex escape takes in as many hex digits as follow it.
  const std::string mp3 = "ID3\x03 not really audio";
  write_file(work / "01_start.mp3", mp3);
  write_file(work / "01_start.lrc", "[00:01.00]はじまり\n[00:04.50]おわり\n");
  write_file(work / "02_rain.mp3", mp3);
  write_file(work / "03_quiet.mp3", mp3);
  // An empty subtitle file is the case of a file that exists but holds no line.
  write_file(work / "03_quiet.srt", "");
  // This pair sits one folder deeper, so a subtitle file must also be matched to its track inside
  // a subfolder.
  write_file(work / "mp3" / "04_night.mp3", mp3);
  write_file(work / "mp3" / "04_night.vtt", "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nよる\n");

  // Written on the scan's thread once the jobs are queued, read here.
  std::mutex digests_mutex;
  // The enqueue callback holds references to this vector and its mutex. Both are declared before
  // the desktop state, so they are destroyed after the test's pointers to it.
  std::vector<std::string> digests;
  const auto queued_digests = [&] {
    std::lock_guard lock(digests_mutex);
    return digests;
  };
  AfterScanServices services;
  services.request_sidecar_tracks = [](const storage::Storage& storage, int64_t root_id) {
    auto asked = request_sidecar_tracks(storage, root_id, 1'000);
    EXPECT_TRUE(asked.ok()) << storage::to_string(asked.error());
  };
  services.current_media_config_digest = [] {
    return std::optional<std::string>(std::string(jobs::kSidecarOnlyDigest));
  };
  services.enqueue_media_jobs = [&](const storage::Storage& storage, std::string_view stage,
                                     std::string_view digest) -> Result<void, storage::StorageError> {
    // The digest is recorded after the jobs have been queued. A non-empty `digests` therefore
    // tells the test thread that the job rows can be queried.
    EXPECT_TRUE(jobs::enqueue_media_jobs(storage, stage, digest).ok());
    std::lock_guard lock(digests_mutex);
    digests.emplace_back(digest);
    return {};
  };
  DesktopStateOptions options;
  options.scan_driver = library_scan_driver({}, make_after_scan(std::move(services)));
  auto state = new_desktop_state(
      testing::open_test_storage(dir, std::make_shared<corvale::testing::UnhurriedClock>()),
      dir.path() / "data" / "preview-cache", std::move(options));
  ASSERT_TRUE(state.ok()) << state.error();
  auto objects = std::make_shared<ManagedObjects>();
  auto shared_state = std::make_shared<DesktopState>(std::move(state).value());
  manage_desktop_state(*objects, shared_state);

  handle_window_drop(objects, WindowEvent{WindowEvent::Kind::Drop, {work.parent_path().string()}});
  wait_for_scan(*shared_state);
  // The progress record does not tell whether the enqueue callback has run, so this waits
  // separately for its first digest, again for up to 30 s. A timeout shows up below as an empty
  // list.
  for (int i = 0; i < 3000 && queued_digests().empty(); ++i) std::this_thread::sleep_for(10ms);

  const storage::Storage& storage = shared_state->storage;
  EXPECT_EQ(query_column(storage, "SELECT title FROM media_item WHERE subtitle_wanted>0 ORDER BY title"),
            "01_start|04_night");
  // Jobs refer to files, not to media, so the title is reached through file_entry. The same two
  // titles as above mean that each requested track got its audio job and no other track did.
  EXPECT_EQ(query_column(storage,
                         "SELECT m.title FROM job j JOIN file_entry f ON f.id=j.file_id JOIN "
                         "media_item m ON m.id=f.media_id WHERE j.stage='audio' AND "
                         "j.state='queued' ORDER BY m.title"),
            "01_start|04_night");
  const auto seen = queued_digests();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), jobs::kSidecarOnlyDigest);

  // A request the user withdrew is not asked again by the next pass.
  ASSERT_TRUE(storage::write_transaction(storage, [](sqlite3* db) -> Result<void, storage::StorageError> {
                // `subtitle_wanted` at 0 together with a non-zero `subtitle_wanted_ms` stands here
                // for a withdrawn request. 04_night still has its subtitle file, so only this
                // state can keep the next pass from asking again.
                auto st = TRY(storage::Statement::prepare(
                    db, "UPDATE media_item SET subtitle_wanted=0,subtitle_wanted_ms=5 WHERE "
                        "title='04_night'"));
                return st.run();
              }).wait().ok());
  // One folder was dropped, so the query should yield a single id. stoll throws on "", which is
  // what no root at all would give.
  auto again = request_sidecar_tracks(storage, std::stoll(query_column(storage, "SELECT id FROM library_root")), 2'000);
  ASSERT_TRUE(again.ok());
  // The count covers new requests only: 01_start is already wanted, 04_night was withdrawn, and
  // the other two have no usable subtitle file.
  EXPECT_EQ(*again, 0u);
  EXPECT_EQ(query_column(storage, "SELECT title FROM media_item WHERE subtitle_wanted>0"), "01_start");
}

}  // namespace
}  // namespace corvale::commands
