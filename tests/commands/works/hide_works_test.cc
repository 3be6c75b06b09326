// hide_works: through the dispatcher for its arguments and answer, and
// directly for the scan check, the subtitle withdrawal and focus, the roads
// of each plan and failures of one work among others.
#include "commands/works/hide_works.h"

#include <gtest/gtest.h>

#include <future>

#include "commands/dispatcher.h"
#include "commands/works/works_commands.h"
#include "works_test_support.h"

namespace corvale::commands {
namespace {

using namespace std::chrono_literals;
using testing::count_rows;
using testing::RootsFixture;

// Stand-ins for the subtitle queue and the focus, counting their calls.
struct Subtitles {
  // Held by shared_ptr because services() copies the pointers into its callbacks: the callbacks
  // stay valid after this struct is gone, as in call(), and a test still reads the values they
  // wrote.
  std::shared_ptr<std::atomic<int64_t>> focus = std::make_shared<std::atomic<int64_t>>(0);
  std::shared_ptr<std::vector<std::vector<int64_t>>> cancelled =
      std::make_shared<std::vector<std::vector<int64_t>>>();
  // services() copies this when it is called, so it must be set before that; a later change does
  // not reach callbacks already made. When set, the withdrawal answers with this text and the real
  // steps do not run.
  std::optional<std::string> cancel_error;

  WorksServices services() {
    WorksServices s;
    s.subtitle_focus = [focus = focus] { return focus->load(); };
    // Ids below zero are stored as 0, the value the tests read as no focus.
    s.set_subtitle_focus = [focus = focus](int64_t id) { focus->store(std::max<int64_t>(id, 0)); };
    // The subtitle queue's own withdrawal with the real job syncs; the focus
    // is the one above and the wakes go nowhere.
    translation::SubtitleSteps steps = translation::standard_subtitle_steps();
    steps.budget_focus = s.subtitle_focus;
    steps.set_budget_focus = s.set_subtitle_focus;
    steps.wake_media = [] {};
    steps.wake_translation = [] {};
    s.cancel_subtitle_requests =
        [cancelled = cancelled, error = cancel_error, withdraw = subtitle_withdrawal(steps)](
            DesktopState state,
            std::vector<int64_t> ids) -> asio::awaitable<Result<void, CommandError>> {
      // Recorded before the error check, so a failing withdrawal counts as a call too, and copied
      // before the move further down leaves ids without its contents.
      cancelled->push_back(ids);
      if (error) co_return Err{CommandError{codes::MESSAGE, *error}};
      auto withdrawn_call = withdraw(std::move(state), std::move(ids));
      co_return co_await std::move(withdrawn_call);
    };
    return s;
  }
};

// "ok <json>" or "err <text>".
std::string hide(RootsFixture& f, std::vector<int64_t> ids, WorksServices services) {
  auto r = testing::await_value(hide_works(f.state, std::move(ids), std::move(services)));
  return r ? "ok " + json::to_json(*r) : "err " + to_string(r.error());
}

std::string call(RootsFixture& f, json::Value args) {
  return testing::call_works_command(f, "hide_works", std::move(args), Subtitles().services());
}

json::Value ids_arg(const std::vector<int64_t>& ids) {
  json::Value list = json::Value::array();
  for (int64_t id : ids) list.push(json::Value(id));
  json::Value a = json::Value::object();
  a.set("workIds", std::move(list));
  return a;
}

// A coded work in "<code> Title/mp3" of the root: planned ExcludeFolder.
int64_t coded_work(RootsFixture& f, int64_t root, const std::string& code, int tracks = 2) {
  const int64_t work = testing::insert_work(f.storage, code + " Title", code);
  // Each track is a media item of its own with one file, so with the default of two a hidden work
  // adds 2 to the files count of the answer.
  for (int i = 0; i < tracks; ++i)
    testing::insert_file(f.storage, root, testing::insert_media(f.storage, work),
                         code + " Title/mp3/" + std::to_string(i) + ".mp3");
  return work;
}

TEST(HideWorksCommand, IdsAndAnswer) {
  RootsFixture f;
  const int64_t root = testing::insert_root(f.storage, f.folder("lib"));
  const int64_t work = coded_work(f, root, "RJ01234567");

  // 501 copies of one existing id are refused, while three copies pass further down: the length is
  // judged on the list as sent, before duplicates are folded.
  std::vector<int64_t> too_many(501, work);
  // An empty list, an overlong one and one holding a 0 are refused as a whole; the valid id next
  // to the 0 is not hidden either, which the row count after the loop shows.
  for (const json::Value& bad : {ids_arg({}), ids_arg(too_many), ids_arg({work, 0})})
    EXPECT_EQ(call(f, bad), "err INVALID_WORKS");
  EXPECT_EQ(count_rows(f.storage, "work"), 1);
  EXPECT_EQ(call(f, json::Value::object()).rfind("err invalid args `workIds`", 0), 0u);

  const uint64_t before = f.state.library_generation->load();
  // Ids without a work are neither done nor failed. The library generation still goes up by
  // exactly one, and the progress reports the same number.
  EXPECT_EQ(call(f, ids_arg({998, 999})), "ok {\"done\":0,\"files\":0,\"failed\":[]}");
  EXPECT_EQ(f.state.library_generation->load(), before + 1);
  EXPECT_EQ(f.progress().generation, before + 1);

  EXPECT_EQ(call(f, ids_arg({work, work, work})), "ok {\"done\":1,\"files\":2,\"failed\":[]}");
  EXPECT_EQ(count_rows(f.storage, "work"), 0);
  // The tracks lie in RJ01234567 Title/mp3, but the exclusion is written for the coded folder
  // above it.
  EXPECT_EQ(
      count_rows(f.storage, "excluded_root",
                 "native_path=" + testing::blob_literal(f.folder("lib") + "/RJ01234567 Title")),
      1);
}

TEST(HideWorks, ARunningScanNearAPlannedRootRefusesTheWholeRequest) {
  RootsFixture f;
  const std::string music = f.folder("lib/Music");
  const int64_t root = testing::insert_root(f.storage, music);
  const int64_t other_root = testing::insert_root(f.storage, f.folder("elsewhere"));
  const int64_t near = coded_work(f, root, "RJ01234567");
  const int64_t far = coded_work(f, other_root, "RJ07654321");
  // The scanned path is in turn the root itself, its parent and a folder inside it: overlap counts
  // in both directions. The far work lies under another root and comes first in the request, yet
  // it is not hidden either.
  for (const std::string& busy : {music, f.folder("lib"), music + "/RJ01234567 Title"}) {
    f.state.scan_activity->lock()->busy_path = busy;
    Subtitles subtitles;
    EXPECT_EQ(hide(f, {far, near}, subtitles.services()), "err SCAN_IN_PROGRESS.remove") << busy;
    // The scan check has to come before the subtitle step, whose effects a later refusal would not
    // undo.
    EXPECT_TRUE(subtitles.cancelled->empty());
  }
  EXPECT_EQ(count_rows(f.storage, "work"), 2);
  EXPECT_EQ(count_rows(f.storage, "excluded_root"), 0);

  // A folder that only shares the name's start is no overlap.
  f.state.scan_activity->lock()->busy_path = music + "2";
  Subtitles subtitles;
  EXPECT_EQ(hide(f, {near}, subtitles.services()), "ok {\"done\":1,\"files\":2,\"failed\":[]}");
}

TEST(HideWorks, SubtitleRequestsAreWithdrawnAndTheFocusClearedFirst) {
  RootsFixture f;
  const int64_t root = testing::insert_root(f.storage, f.folder("lib"));
  const int64_t hidden = coded_work(f, root, "RJ01234567");
  const int64_t kept = coded_work(f, root, "RJ07654321");
  // Marks the tracks of both works, so the counts at the end can tell a withdrawal limited to the
  // hidden work from one that clears everything.
  testing::exec_write(f.storage, "UPDATE media_item SET subtitle_wanted=1");
  const int64_t hidden_media = testing::query_int(
      f.storage, "SELECT min(id) FROM media_item WHERE work_id=" + std::to_string(hidden));
  const int64_t kept_media = testing::query_int(
      f.storage, "SELECT min(id) FROM media_item WHERE work_id=" + std::to_string(kept));

  // The withdrawal fails: nothing is excluded or removed.
  Subtitles failing;
  failing.cancel_error = "STORAGE_ERROR: busy";
  failing.focus->store(hidden_media);
  EXPECT_EQ(hide(f, {hidden}, failing.services()), "err STORAGE_ERROR: busy");
  EXPECT_EQ(failing.focus->load(), hidden_media);
  EXPECT_EQ(count_rows(f.storage, "excluded_root"), 0);

  // Focus on another work stays.
  Subtitles other;
  other.focus->store(kept_media);
  const int64_t third = coded_work(f, root, "RJ01111111");
  EXPECT_EQ(hide(f, {third}, other.services()), "ok {\"done\":1,\"files\":2,\"failed\":[]}");
  EXPECT_EQ(other.focus->load(), kept_media);

  // Focus on a planned file is cleared, even when hiding that work fails.
  testing::exec_write(f.storage,
                      "CREATE TRIGGER refuse_exclusion BEFORE INSERT ON excluded_root BEGIN "
                      "SELECT RAISE(ABORT,'exclusions locked'); END");
  // A queued audio job of a hidden track is cancelled with the request.
  const int64_t hidden_file = testing::query_int(
      f.storage, "SELECT id FROM file_entry WHERE media_id=" + std::to_string(hidden_media));
  const int64_t kept_file = testing::query_int(
      f.storage, "SELECT id FROM file_entry WHERE media_id=" + std::to_string(kept_media));
  // The two jobs differ only in key and file, so their different end states below can only come
  // from whose track it is.
  testing::exec_write(f.storage,
                      "INSERT INTO job(idempotency_key,file_id,input_revision,stage) VALUES"
                      "('audio:h'," + std::to_string(hidden_file) + ",1,'audio'),('audio:k'," +
                          std::to_string(kept_file) + ",1,'audio')");
  Subtitles focused;
  focused.focus->store(hidden_media);
  // The trigger stops each insert into excluded_root, so hiding fails after the withdrawal has
  // gone through. The request as a whole still answers ok with the work listed in failed, and
  // neither the cleared focus nor the cancelled job is put back.
  EXPECT_EQ(hide(f, {hidden}, focused.services()),
            "ok {\"done\":0,\"files\":0,\"failed\":[{\"work_id\":" + std::to_string(hidden) +
                ",\"title\":\"RJ01234567 Title\",\"code\":\"STORAGE_ERROR: SQLite: exclusions "
                "locked\"}]}");
  EXPECT_EQ(focused.focus->load(), 0);
  EXPECT_EQ(*focused.cancelled, (std::vector<std::vector<int64_t>>{{hidden}}));
  EXPECT_EQ(count_rows(f.storage, "job", "idempotency_key='audio:h' AND state='cancelled' AND "
                                        "error_code='not_wanted'"),
            1);
  EXPECT_EQ(count_rows(f.storage, "job", "idempotency_key='audio:k' AND state='queued'"), 1);
  // The withdrawal cleared the hidden work's requests only.
  EXPECT_EQ(count_rows(f.storage, "media_item",
                       "subtitle_wanted=1 AND work_id=" + std::to_string(hidden)),
            0);
  EXPECT_EQ(
      count_rows(f.storage, "media_item", "subtitle_wanted=1 AND work_id=" + std::to_string(kept)),
      2);
}

TEST(HideWorks, OneFailureAmongOthersAndEveryRoad) {
  RootsFixture f;
  const std::string lib = f.folder("lib");
  const int64_t root = testing::insert_root(f.storage, lib);
  const int64_t first = coded_work(f, root, "RJ01111111", 3);
  const int64_t broken = coded_work(f, root, "RJ02222222");
  const int64_t unsafe = testing::insert_work(f.storage, "Unsafe");
  // The .. segment leads out of the root, so the plan refuses this work with WORK_UNSAFE before
  // the withdrawal is called.
  testing::insert_file(f.storage, root, testing::insert_media(f.storage, unsafe), "../x.mp3");
  // A work without files can still be hidden: it counts as done and adds 0 files.
  const int64_t empty = testing::insert_work(f.storage, "Empty");
  // A folder work alone on its own root: the root goes.
  const std::string album_path = f.folder("album");
  const int64_t album_root = testing::insert_root(f.storage, album_path);
  const int64_t album = testing::insert_work(f.storage, "Album");
  testing::insert_folder_work(f.storage, album, album_root, "");
  for (int i = 0; i < 4; ++i)
    testing::insert_file(f.storage, album_root, testing::insert_media(f.storage, album),
                         std::to_string(i) + ".flac");
  const int64_t last = coded_work(f, root, "RJ03333333");
  testing::exec_write(f.storage,
                      "CREATE TRIGGER refuse_exclusion BEFORE INSERT ON excluded_root WHEN "
                      "new.native_path=" +
                          testing::blob_literal(lib + "/RJ02222222 Title") +
                          " BEGIN SELECT RAISE(ABORT,'refused'); END");

  Subtitles subtitles;
  // Done counts first, empty, album and last; files is 3 + 0 + 4 + 2 = 9. The unsafe work was
  // already refused in the plan but stands after broken, whose failure came later: failed follows
  // the order of the request, not the order in which things went wrong.
  EXPECT_EQ(hide(f, {first, broken, unsafe, empty, album, last}, subtitles.services()),
            "ok {\"done\":4,\"files\":9,\"failed\":[{\"work_id\":" + std::to_string(broken) +
                ",\"title\":\"RJ02222222 Title\",\"code\":\"STORAGE_ERROR: SQLite: refused\"},"
                "{\"work_id\":" +
                std::to_string(unsafe) + ",\"title\":\"Unsafe\",\"code\":\"WORK_UNSAFE\"}]}");
  // The refused work is not withdrawn; the others are, in plan order.
  EXPECT_EQ(*subtitles.cancelled,
            (std::vector<std::vector<int64_t>>{{first, broken, empty, album, last}}));
  for (int64_t gone : {first, empty, album, last})
    EXPECT_EQ(count_rows(f.storage, "work", "id=" + std::to_string(gone)), 0) << gone;
  for (int64_t stays : {broken, unsafe})
    EXPECT_EQ(count_rows(f.storage, "work", "id=" + std::to_string(stays)), 1) << stays;
  EXPECT_EQ(count_rows(f.storage, "library_root", "id=" + std::to_string(album_root)), 0);
  EXPECT_EQ(
      count_rows(f.storage, "excluded_root", "native_path=" + testing::blob_literal(album_path)),
      1);
  // The three are the folders of first and last and the root of the album. The empty work has no
  // folder to exclude, and the insert for broken was aborted.
  EXPECT_EQ(count_rows(f.storage, "excluded_root"), 3);
}

TEST(HideWorks, AllRefusedTouchesNeitherRequestsNorFocus) {
  RootsFixture f;
  const int64_t root = testing::insert_root(f.storage, f.folder("lib"));
  const int64_t a = testing::insert_work(f.storage, "A");
  const int64_t b = testing::insert_work(f.storage, "B");
  const int64_t media = testing::insert_media(f.storage, a);
  testing::insert_file(f.storage, root, media, "/abs.mp3");
  testing::insert_file(f.storage, root, testing::insert_media(f.storage, b), "");
  Subtitles subtitles;
  subtitles.focus->store(media);
  // b is listed first although a was created first, so the order of failed is not that of the ids.
  EXPECT_EQ(hide(f, {b, a}, subtitles.services()),
            "ok {\"done\":0,\"files\":0,\"failed\":[{\"work_id\":" + std::to_string(b) +
                ",\"title\":\"B\",\"code\":\"WORK_UNSAFE\"},{\"work_id\":" + std::to_string(a) +
                ",\"title\":\"A\",\"code\":\"WORK_UNSAFE\"}]}");
  // There is not even a call with an empty list: with nothing left to hide, the withdrawal is
  // skipped.
  EXPECT_TRUE(subtitles.cancelled->empty());
  // The focused track belongs to a, a work of this request; being named is not enough to clear the
  // focus, the work has to be planned.
  EXPECT_EQ(subtitles.focus->load(), media);
  EXPECT_EQ(count_rows(f.storage, "file_entry"), 2);
}

TEST(HideWorks, PlanFailureIsTheStorageCode) {
  RootsFixture f;
  const int64_t work = testing::insert_work(f.storage, "W");
  // Renaming the column makes the planning query fail for the request as a whole, so the answer is
  // an err line and not an ok with a failed entry, as it is when a single work fails.
  testing::exec_write(f.storage, "ALTER TABLE work RENAME COLUMN rj_code TO old_code");
  Subtitles subtitles;
  const std::string answer = hide(f, {work}, subtitles.services());
  EXPECT_EQ(answer.rfind("err STORAGE_ERROR: SQLite: no such column: w.rj_code", 0), 0u) << answer;
  EXPECT_TRUE(subtitles.cancelled->empty());
}

}  // namespace
}  // namespace corvale::commands
