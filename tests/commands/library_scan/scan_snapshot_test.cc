/*
 * Drives the scan snapshot against a temporary catalogue to check when an analysis warning is
 * kept, cleared or answered untouched. The tests write files, jobs and runs through the storage
 * writer, put a warning into the shared progress record, then take a snapshot and compare its JSON
 * with that record and with the events in the recording sink. A warning about partial analysis
 * makes the snapshot count the files whose analysis still stands failed, and a count of zero
 * clears it. The state's scheduler is manual, so a test has to run it before it reads a published
 * event.
 */
#include "commands/library_scan/scan_snapshot.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include "commands/command_errors.h"
#include "commands/dispatcher.h"
#include "commands/library_scan/library_scan_commands.h"
#include "dispatch_test_support.h"
#include "jobs/media_queue/failed_analysis_files.h"
#include "support/writer_sql.h"

namespace corvale::commands {
namespace {

using records::LibraryProgress;

// A catalogue with one root, and files added with a revision, a state and
// jobs / analysis runs as each case needs.
class ScanSnapshotTest : public ::testing::Test {
 protected:
  // Opens the storage in dir_ and builds the state on it with a manual scheduler and a recording
  // sink. The root row gets id 1 and the processor row id 'test' because add_file and add_run
  // write those two values into their own rows.
  ScanSnapshotTest() : storage_(testing::open_test_storage(dir_)) {
    DesktopStateOptions options;
    options.schedule = scheduler_.scheduler();
    state_ = std::make_shared<DesktopState>(
        new_desktop_state(storage_, dir_.path() / "preview-cache", options).value());
    set_progress_sink(*state_, library_progress_emitter(sink_));
    exec(
        "INSERT INTO library_root(id,native_path,path_key,display_name) "
        "VALUES(1,X'2F00',X'2F00','lib')");
    exec(
        "INSERT OR IGNORE INTO processor(id,engine,model_name,model_revision,license_spdx,"
        "manifest_json) VALUES('test','native','m','1','MIT','{}')");
  }

  // Runs the SQL in one write transaction and waits for it, so the next helper or snapshot sees
  // the rows. The ASSERT leaves only this helper when the write fails; the calling test records
  // the failure but goes on.
  void exec(const std::string& sql) {
    auto r = storage::write_transaction(
                 storage_,
                 [sql](sqlite3* db) -> Result<int64_t, storage::StorageError> {
                   char* message = nullptr;
                   int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
                   // The text is copied before sqlite3_free releases the buffer, and the free
                   // comes before the check on rc so that both outcomes release it. SQLite leaves
                   // the pointer null on success, which the free accepts.
                   std::string text = message ? message : "";
                   sqlite3_free(message);
                   if (rc != SQLITE_OK)
                     return Err{storage::StorageError{storage::sqlite_failure(rc, text)}};
                   return sqlite3_last_insert_rowid(db);
                 },
                 corvale::testing::kFixtureWriteBudget)
                 .wait();
    ASSERT_TRUE(r.ok()) << sql << ": " << storage::to_string(r.error());
  }

  int64_t add_file(const std::string& name, int revision, const std::string& state = "present") {
    exec(
        "INSERT INTO media_item(kind,title,normalized_title,created_ms,updated_ms) "
        "VALUES('audio','" +
        name + "','" + name + "',1,1)");
    // max(id) picks the media row inserted just above, which holds as long as ids only grow and
    // nothing else inserts media between the two writes.
    exec(
        "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,byte_size,"
        "mtime_ns,revision,state) SELECT max(id),1,CAST('" +
        name + "' AS BLOB),CAST('" + name + "' AS BLOB),'" + name + "',0,0," +
        std::to_string(revision) + ",'" + state + "' FROM media_item");
    // The id is counted, not read back: the first file in the fresh catalogue is 1, the second 2.
    // Adding file_entry rows by another way would put the counter out of step with the table.
    return ++files_;
  }
  // The revision is that of the job's input and may differ from the file's own. The counter gives
  // the keys 'k1', 'k2' and so on, so two jobs for one file and stage do not share an idempotency
  // key.
  void add_job(int64_t file, const std::string& stage, int revision, const std::string& state) {
    exec("INSERT INTO job(idempotency_key,file_id,input_revision,stage,state) VALUES('k" +
         std::to_string(++jobs_) + "'," + std::to_string(file) + "," + std::to_string(revision) +
         ",'" + stage + "','" + state + "')");
  }
  // Takes the revision and the active flag freely, so a case can add a run that does not count as
  // a finished analysis. The counter keeps the config digests of repeated runs distinct.
  void add_run(int64_t file, const std::string& stage, int revision, bool active) {
    exec(
        "INSERT INTO analysis_run(file_id,file_revision,stage,processor_id,config_digest,provider,"
        "precision,active,completed_ms,elapsed_ms) VALUES(" +
        std::to_string(file) + "," + std::to_string(revision) + ",'" + stage + "','test','d" +
        std::to_string(++runs_) + "','cpu','fp32'," + (active ? "1" : "0") + ",1,1)");
  }

  void set_warning(std::optional<std::string> warning) {
    update_library_progress(
        *state_, [&](LibraryProgress& p) { p.analysis_error = warning; }, false);
  }

  // For snapshots that are expected to succeed; the failure cases call take_scan_snapshot
  // themselves to look at the error. The answer is parsed back from its JSON text, so comparisons
  // cover what a caller of the command receives.
  LibraryProgress snapshot() {
    auto result = testing::await_on_runtime(take_scan_snapshot(state_->storage, *state_));
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().text());
    auto parsed = json::from_json<LibraryProgress>(result.value().text);
    EXPECT_TRUE(parsed.ok());
    return parsed.value();
  }

  // Declared before storage_, which the constructor opens inside it. Members are destroyed in
  // reverse order, so the folder also outlives the storage and the state.
  testing::TempDir dir_;
  storage::Storage storage_;
  testing::ManualScheduler scheduler_;
  std::shared_ptr<testing::RecordingSink> sink_ = std::make_shared<testing::RecordingSink>();
  std::shared_ptr<DesktopState> state_;
  int64_t files_ = 0;
  int jobs_ = 0;
  int runs_ = 0;
};

// Five files each miss the count for one reason: an older job revision, a stage that is not
// counted, a missing file, a job that is done, and a later active run. A sixth file then has to
// count.
TEST_F(ScanSnapshotTest, CountsOnlyFailedAnalysesOfPresentFilesAtTheirRevision) {
  int64_t old_revision = add_file("old.mp3", 2);
  add_job(old_revision, "audio", 1, "failed");  // made for an older revision
  int64_t other_stage = add_file("stage.mp3", 1);
  add_job(other_stage, "transcode", 1, "failed");
  int64_t missing = add_file("gone.mp3", 1, "missing");
  add_job(missing, "ocr", 1, "failed");
  int64_t done = add_file("done.mp3", 1);
  add_job(done, "audio", 1, "done");
  int64_t rerun = add_file("rerun.mp3", 1);
  add_job(rerun, "vision.wd14", 1, "failed");
  add_run(rerun, "vision.wd14", 1, true);  // retried and analysed since

  // The lease lives inside the task, so the read connection is held just for the count, and get()
  // blocks until the number is there.
  auto count = storage::run_storage_task(storage_,
                                         [](const std::shared_ptr<storage::ReadPool>& pool)
                                             -> Result<int64_t, storage::StorageError> {
                                           auto lease =
                                               TRY(storage::lease_read_connection(pool, "test"));
                                           return jobs::count_failed_analysis_files(lease.connection());
                                         })
                   .get();
  ASSERT_TRUE(count.ok()) << storage::to_string(count.error());
  EXPECT_EQ(*count, 0);

  int64_t failing = add_file("fail.mp3", 3);
  add_job(failing, "audio", 3, "failed");
  add_job(failing, "ocr", 3, "failed");
  add_run(failing, "audio", 3, false);  // an inactive run does not count as analysed
  count = storage::run_storage_task(storage_,
                                    [](const std::shared_ptr<storage::ReadPool>& pool)
                                        -> Result<int64_t, storage::StorageError> {
                                      auto lease =
                                          TRY(storage::lease_read_connection(pool, "test"));
                                      return jobs::count_failed_analysis_files(lease.connection());
                                    })
              .get();
  ASSERT_TRUE(count.ok());
  // Two failed jobs, for audio and ocr, give 1 and not 2, because files are counted and not jobs.
  EXPECT_EQ(*count, 1);
}

TEST_F(ScanSnapshotTest, KeepsTheWarningWhileAFailedAnalysisRemains) {
  int64_t file = add_file("a.mp3", 1);
  add_job(file, "audio", 1, "failed");
  set_warning("analysis_partial_media");
  // Read after the warning is set, so a later difference in the record can come only from the
  // snapshot.
  auto before = read_scan_progress(*state_).value();
  size_t events = sink_->named("library-progress").size();

  LibraryProgress answer = snapshot();
  EXPECT_EQ(answer, before);
  EXPECT_EQ(sink_->named("library-progress").size(), events);
  EXPECT_EQ(read_scan_progress(*state_).value(), before);
}

// The file still has its failed job, but the active run for the same stage and revision brings the
// count to zero, which makes the warning stale.
TEST_F(ScanSnapshotTest, ClearsAStaleWarningAndPublishes) {
  int64_t file = add_file("a.mp3", 1);
  add_job(file, "audio", 1, "failed");
  add_run(file, "audio", 1, true);
  set_warning("analysis_partial_media");
  auto before = read_scan_progress(*state_).value();

  LibraryProgress answer = snapshot();
  EXPECT_FALSE(answer.analysis_error.has_value());
  // With the shared record at sequence n, the answer carries n with the warning already removed,
  // while the shared record and the event move to n + 1. The event is therefore newer than the
  // answer.
  EXPECT_EQ(answer.sequence, before.sequence);  // the sequence it was read with
  EXPECT_EQ(answer.generation, before.generation);
  auto shared = read_scan_progress(*state_).value();
  EXPECT_FALSE(shared.analysis_error.has_value());
  EXPECT_EQ(shared.sequence, before.sequence + 1);
  // Work handed to the manual scheduler waits for this call, so the events are read after it.
  scheduler_.run_all();
  auto events = sink_->named("library-progress");
  ASSERT_FALSE(events.empty());
  auto last = json::from_json<LibraryProgress>(events.back().payload).value();
  EXPECT_EQ(last.sequence, before.sequence + 1);
  EXPECT_FALSE(last.analysis_error.has_value());
}

TEST_F(ScanSnapshotTest, OtherWarningsAreAnsweredWithoutReadingTheCatalogue) {
  // With the read pool closed, any catalogue read would fail the command.
  storage::close_read_pool(*storage_.read_pool());
  // The last two words are near misses: one is a cut-off prefix, the other has the full prefix
  // with an unknown ending. Both have to come back unchanged, so matching on the prefix alone
  // would fail here.
  for (std::optional<std::string> warning :
       {std::optional<std::string>{}, std::optional<std::string>{"analysis_failed"},
        std::optional<std::string>{"analysis_partia"},
        std::optional<std::string>{"analysis_partial_x"}}) {
    set_warning(warning);
    EXPECT_EQ(snapshot().analysis_error, warning);
  }
  // The counterpart to the loop: this warning does need the count, and the closed pool turns it
  // into an error. That shows the loop succeeded because it read nothing.
  set_warning("analysis_partial_image");
  auto result = testing::await_on_runtime(take_scan_snapshot(state_->storage, *state_));
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().text().starts_with("STORAGE_ERROR: ")) << result.error().text();
}

TEST_F(ScanSnapshotTest, BrokenProgressLockFailsWithStateLock) {
  state_->progress->poison();
  auto result = testing::await_on_runtime(take_scan_snapshot(state_->storage, *state_));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(), "STATE_LOCK");
}

TEST_F(ScanSnapshotTest, TheCommandReadsTheManagedState) {
  std::promise<CommandResult> answer;
  auto objects = std::make_shared<ManagedObjects>();
  manage_desktop_state(*objects, state_);
  CommandRequest request;
  request.name = "scan_snapshot";
  request.context.objects = objects;
  // The responder refers to the promise on this stack frame. Waiting on the future below keeps the
  // frame alive until the answer has been given.
  request.responder = Responder([&](CommandResult r) { answer.set_value(std::move(r)); });
  ASSERT_TRUE(dispatch_command(testing::family_registry<register_library_scan_commands>(),
                               std::move(request)));
  CommandResult result = answer.get_future().get();
  ASSERT_TRUE(result.ok()) << result.error().text();
  EXPECT_EQ(result.value().text,
            records::write_library_progress(read_scan_progress(*state_).value()));
}

}  // namespace
}  // namespace corvale::commands
