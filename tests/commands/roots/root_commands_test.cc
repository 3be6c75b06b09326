// The root commands through the dispatcher, the drop target, the guarded
// removal and rescan, the pickers and dropped paths.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "commands/dialogs.h"
#include "commands/dispatcher.h"
#include "commands/library_scan/after_scan.h"
#include "commands/roots/root_commands.h"
#include "commands/roots/window_drop.h"
#include "roots/drop_grants.h"
#include "roots/root_operations.h"
#include "roots_test_support.h"

namespace corvale::commands {
namespace {

using namespace std::chrono_literals;
using testing::RootsFixture;

// A picker that answers with what the test set, and remembers the request.
class FakeDialogs final : public DialogProvider {
 public:
  std::optional<DialogSelection> answer;  // none: drop the reply unanswered
  std::optional<DialogRequest> last;
  // With no answer set, the reply is destroyed unanswered when the call ends; the picker commands
  // then report DIALOG_CLOSED. An empty selection is different: it is an answer and gives an empty
  // list.
  void show(DialogRequest request, DialogReply reply) override {
    last = request;
    if (answer) reply.answer(*answer);
  }
};

// Sends a command by name through the dispatcher and waits for its answer as text. The fixture is
// held by reference and must outlive this object. The managed DesktopState is a copy of f.state,
// yet the tests see what a command changes because the copy shares state such as drop_target and
// scan_activity with it.
struct Calls {
  RootsFixture& f;
  std::shared_ptr<ManagedObjects> objects = std::make_shared<ManagedObjects>();
  std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();

  explicit Calls(RootsFixture& fixture) : f(fixture) {
    manage_desktop_state(*objects, std::make_shared<DesktopState>(f.state));
    objects->manage<DialogProvider>(dialogs);
  }

  // "ok <json>" or "err <text>".
  std::string call(const std::string& name, json::Value args = json::Value::object()) {
    // The answer may arrive after dispatch_command has returned, so it travels through a promise.
    // A command that stays silent for 30 s yields "timeout", which fails the caller's comparison
    // instead of hanging the test.
    std::promise<CommandResult> answered;
    CommandRequest r;
    r.name = name;
    r.args = std::move(args);
    r.responder = Responder([&](CommandResult result) { answered.set_value(std::move(result)); });
    r.context.objects = objects;
    EXPECT_TRUE(
        dispatch_command(testing::family_registry<register_roots_commands>(), std::move(r)));
    auto future = answered.get_future();
    if (future.wait_for(30s) != std::future_status::ready) return "timeout";
    CommandResult result = future.get();
    return result ? "ok " + result->text : "err " + result.error().text();
  }
};

json::Value args(std::string_view key, json::Value v) {
  json::Value a = json::Value::object();
  a.set(key, std::move(v));
  return a;
}

// Copies the value out under the lock. The guard is a temporary that is gone once the function
// returns, so the next command can take the lock.
std::optional<int64_t> drop_target(RootsFixture& f) { return *f.state.drop_target->lock(); }

TEST(RootCommands, SetDropTargetStoresTheTopLevelRoot) {
  RootsFixture f;
  Calls calls(f);
  const int64_t top = testing::insert_root(f.storage, "/g/top");
  const int64_t child = testing::insert_root(f.storage, "/g/child", top);
  // The child is resolved to its top-level parent before it is stored, so the target becomes top
  // and not the id that was passed.
  EXPECT_EQ(calls.call("set_drop_target", args("rootId", child)), "ok null");
  EXPECT_EQ(drop_target(f), top);
  EXPECT_EQ(calls.call("set_drop_target", args("rootId", top)), "ok null");
  EXPECT_EQ(drop_target(f), top);
  // Id 99 has no row. That is no error here: the command succeeds and clears the target that the
  // calls above had set.
  EXPECT_EQ(calls.call("set_drop_target", args("rootId", 99)), "ok null");
  EXPECT_EQ(drop_target(f), std::nullopt);
  // The null round comes last and starts from top again, so the check after the loop proves that
  // null clears the target rather than leaving it alone.
  for (json::Value v : {json::Value(top), json::Value(nullptr)}) {
    *f.state.drop_target->lock() = top;
    EXPECT_EQ(calls.call("set_drop_target", args("rootId", v)), "ok null");
  }
  EXPECT_EQ(drop_target(f), std::nullopt);
  for (int64_t none : {0, -3}) {
    *f.state.drop_target->lock() = top;
    EXPECT_EQ(calls.call("set_drop_target", args("rootId", none)), "ok null");
    EXPECT_EQ(drop_target(f), std::nullopt);
  }
  *f.state.drop_target->lock() = top;
  // Leaving rootId out counts as null: the call succeeds and clears the target.
  EXPECT_EQ(calls.call("set_drop_target"), "ok null");
  EXPECT_EQ(drop_target(f), std::nullopt);
  // A fraction is refused while the arguments are read. Just the first 18 characters, up to and
  // including the backquote, are compared, which leaves the rest of the message free to change.
  EXPECT_EQ(calls.call("set_drop_target", args("rootId", 1.5)).substr(0, 18), "err invalid args `");

  *f.state.drop_target->lock() = top;
  // Once poisoned, the lock makes the command answer ROOT_LOCK without storing anything. The test
  // can still read the old value through lock(), which shows that top was kept.
  f.state.drop_target->poison();
  EXPECT_EQ(calls.call("set_drop_target", args("rootId", child)), "err ROOT_LOCK");
  EXPECT_EQ(*f.state.drop_target->lock(), top);
}

// A lookup that fails must not be treated like an unknown root: that would clear the target, as id
// 99 does in the test above. The error is answered and the stored target stays.
TEST(RootCommands, StorageShutDownKeepsTheDropTarget) {
  RootsFixture f;
  Calls calls(f);
  const int64_t top = testing::insert_root(f.storage, "/g/top");
  *f.state.drop_target->lock() = top;
  storage::close_storage(f.storage);
  EXPECT_EQ(calls.call("set_drop_target", args("rootId", top)),
            "err STORAGE_ERROR: storage has shut down");
  EXPECT_EQ(drop_target(f), top);
  EXPECT_EQ(calls.call("list_roots"), "err STORAGE_ERROR: storage has shut down");
}

TEST(RootCommands, ListRootsAnswersTheEntries) {
  RootsFixture f;
  Calls calls(f);
  EXPECT_EQ(calls.call("list_roots"), "ok []");
  testing::insert_root(f.storage, "/m/A");
  // The whole text is compared, so this fixes the key order and the explicit nulls of the JSON as
  // well as the values.
  EXPECT_EQ(calls.call("list_roots"),
            "ok "
            "[{\"id\":1,\"name\":\"A\",\"available\":true,\"parent_id\":null,\"depth\":0,\"group_"
            "id\":null}]");
}

TEST(RootCommands, AddRootsNeedsPermissionAndAnswersIds) {
  RootsFixture f;
  Calls calls(f);
  EXPECT_EQ(calls.call("add_roots", args("paths", json::Value::array())), "err INVALID_ROOTS");
  const std::string outside = f.folder("outside");
  json::Value paths = json::Value::array();
  paths.push(outside);
  EXPECT_EQ(calls.call("add_roots", args("paths", paths)), "err ROOT_PERMISSION");
  // The same call that was refused above now passes: the recorded grant for the folder is the only
  // thing that changed between the two.
  roots::record_drop_grants(drop_grants_of(f.state), {outside});
  EXPECT_EQ(calls.call("add_roots", args("paths", paths)), "ok [1]");
  // A call without the key fails while the arguments are read, so it gives the argument error and
  // not the INVALID_ROOTS of an empty list.
  EXPECT_EQ(calls.call("add_roots"),
            "err invalid args `paths` for command `add_roots`: command add_roots "
            "missing required key paths");
}

TEST(RootCommands, PickersAskWithTheirSettingsAndImportPicked) {
  RootsFixture f;
  Calls calls(f);
  calls.dialogs->answer = DialogSelection{};
  EXPECT_EQ(calls.call("choose_files"), "ok []");
  ASSERT_TRUE(calls.dialogs->last);
  EXPECT_EQ(calls.dialogs->last->title, "파일 불러오기");
  EXPECT_EQ(calls.dialogs->last->kind, DialogKind::Files);
  ASSERT_EQ(calls.dialogs->last->filters.size(), 1u);
  EXPECT_EQ(calls.dialogs->last->filters[0].name, "Media / ZIP");
  EXPECT_EQ(calls.dialogs->last->filters[0].extensions.size(), 17u);
  EXPECT_TRUE(calls.dialogs->last->multiple);

  // An empty title is a given title and is passed on as it is; the default is used only when the
  // key is left out, as in the next call.
  EXPECT_EQ(calls.call("choose_roots", args("title", "")), "ok []");
  EXPECT_EQ(calls.dialogs->last->title, "");
  EXPECT_TRUE(calls.dialogs->last->filters.empty());
  EXPECT_EQ(calls.call("choose_roots"), "ok []");
  EXPECT_EQ(calls.dialogs->last->title, "미디어 폴더 선택");

  const std::string a = f.folder("A");
  const std::string b = f.folder("B");
  // Three entries name two folders: A with a trailing slash is the same root as A, so two ids come
  // back. Picked folders need no drop grant recorded beforehand, unlike the paths given to
  // add_roots.
  calls.dialogs->answer =
      DialogSelection{{DialogEntry{b, ""}, DialogEntry{a, ""}, DialogEntry{a + "/", ""}}};
  EXPECT_EQ(calls.call("choose_roots"), "ok [1,2]");

  // An entry with no local path fails the command with the URI in the error, rather than being
  // skipped.
  calls.dialogs->answer = DialogSelection{{DialogEntry{std::nullopt, "https://example.invalid/x"}}};
  EXPECT_EQ(calls.call("choose_files"),
            R"(err NOT_LOCAL_PATH {"uri":"https://example.invalid/x"})");
  calls.dialogs->answer.reset();
  EXPECT_EQ(calls.call("choose_files"), "err DIALOG_CLOSED");
}

TEST(RootCommands, BlockingPickerAdapter) {
  RootsFixture f;
  Calls calls(f);
  const std::string a = f.folder("A");
  // The callback captures this by reference, so changing it between calls changes what the picker
  // returns. An empty list means nothing was picked and gives "ok []"; no list at all gives
  // DIALOG_CLOSED.
  std::optional<std::vector<std::string>> chosen = std::vector<std::string>{};
  // Takes the place of the FakeDialogs that the Calls constructor registered for the same type.
  calls.objects->manage<DialogProvider>(blocking_dialog_provider([&](const DialogRequest& r) {
    EXPECT_EQ(r.kind, DialogKind::Folders);
    return chosen;
  }));
  EXPECT_EQ(calls.call("choose_roots"), "ok []");
  chosen = std::vector<std::string>{a};
  EXPECT_EQ(calls.call("choose_roots"), "ok [1]");
  chosen.reset();
  EXPECT_EQ(calls.call("choose_roots"), "err DIALOG_CLOSED");
}

TEST(RootCommands, RescanRootGuards) {
  RootsFixture f;
  Calls calls(f);
  EXPECT_EQ(calls.call("rescan_root", args("rootId", 0)), "err INVALID_ROOT");
  EXPECT_EQ(calls.call("rescan_root", args("rootId", -5)), "err INVALID_ROOT");
  // Ids of zero or below are refused as invalid, while a positive id without a row is reported as
  // missing.
  EXPECT_EQ(calls.call("rescan_root", args("rootId", 9)), "err MEDIA_MISSING");
  const std::string lib = f.folder("lib");
  const int64_t root = testing::insert_root(f.storage, lib);
  const std::string id = std::to_string(root);
  EXPECT_EQ(calls.call("rescan_root", args("rootId", root)), "ok null");
  // Taking the scan requests does not release the root: its path is still in queued_scan_paths, so
  // the next rescan is refused and queues nothing. It takes the clear() below to let the root be
  // asked for again.
  EXPECT_EQ(f.take_scans().size(), 1u);
  EXPECT_EQ(calls.call("rescan_root", args("rootId", root)), "err SCAN_IN_PROGRESS");
  EXPECT_TRUE(f.take_scans().empty());
  f.state.queued_scan_paths->lock()->clear();  // the driver is done with it
  std::filesystem::remove(lib);
  EXPECT_EQ(calls.call("rescan_root", args("rootId", root)), "err FOLDER_OFFLINE");
  // The path BLOB has three bytes, and UTF-16 needs an even number, so it cannot be read as a
  // path. The lib root was the only row before, which makes this one root + 1.
  testing::exec_write(f.storage,
                      "INSERT INTO library_root(native_path,path_key,display_name) "
                      "VALUES(X'2F0041',X'2F0041','bad')");
  EXPECT_EQ(calls.call("rescan_root", args("rootId", root + 1)),
            "err SCAN_CONFIG: invalid UTF-16 path BLOB");
}

TEST(RootCommands, RemoveRootChildrenFirstAndProgress) {
  RootsFixture f;
  Calls calls(f);
  EXPECT_EQ(calls.call("remove_root", args("rootId", 0)), "err INVALID_ROOT");
  EXPECT_EQ(calls.call("remove_root", args("rootId", 4)), "err MEDIA_MISSING");
  // The refused removals above must leave no mark behind.
  EXPECT_TRUE(f.state.scan_activity->lock()->removal_marks.empty());

  const int64_t top = testing::insert_root(f.storage, "/g/top");
  testing::insert_root(f.storage, "/g/one", top);
  testing::insert_root(f.storage, "/g/two", top);
  const uint64_t before = f.state.library_generation->load();
  const uint64_t sequence = f.progress().sequence;
  // One command removes the whole subtree as separate removals: two children and the top make 3,
  // which is why there are 3 excluded_root rows and why generation and sequence each rise by 3.
  EXPECT_EQ(calls.call("remove_root", args("rootId", top)), "ok null");
  EXPECT_EQ(testing::query_int(f.storage, "SELECT count(*) FROM library_root"), 0);
  EXPECT_EQ(testing::query_int(f.storage, "SELECT count(*) FROM excluded_root"), 3);
  const auto after = f.progress();
  EXPECT_EQ(after.generation, before + 3);  // one per removed root
  EXPECT_EQ(after.sequence, sequence + 3);
  EXPECT_EQ(after.root_id, std::nullopt);
  // After a successful removal the mark stays, whereas a failed one takes its mark away again, as
  // the next test checks.
  EXPECT_TRUE(f.state.scan_activity->lock()->removal_marks.contains(top));
}

TEST(RootCommands, RemoveRootFailingChildKeepsParentAndClearsItsMark) {
  RootsFixture f;
  Calls calls(f);
  const int64_t top = testing::insert_root(f.storage, "/g/top");
  const int64_t one = testing::insert_root(f.storage, "/g/one", top);
  const int64_t two = testing::insert_root(f.storage, "/g/two", top);
  {
    // The block ends the guard's life before the command runs, since the command needs the same
    // lock. The busy path lies inside /g/two, so only that child and its parent are blocked by it.
    auto activity = f.state.scan_activity->lock();
    activity->running_root = 77;  // an unmarked root scanning inside child two
    activity->busy_path = std::filesystem::path("/g/two/deep");
  }
  // The children go first: one is removed, then two is refused because of the busy path, and the
  // command stops before top. The removal of one is not undone, so a failed call can leave the
  // tree partly removed.
  EXPECT_EQ(calls.call("remove_root", args("rootId", top)), "err SCAN_IN_PROGRESS.remove");
  EXPECT_EQ(testing::query_int(f.storage,
                               "SELECT count(*) FROM library_root WHERE id=" + std::to_string(one)),
            0);
  EXPECT_EQ(
      testing::query_int(f.storage, "SELECT count(*) FROM library_root WHERE id IN (" +
                                        std::to_string(top) + "," + std::to_string(two) + ")"),
      2);
  // Copies the marks, so the checks below work on one snapshot without holding the lock.
  auto marks = f.state.scan_activity->lock()->removal_marks;
  EXPECT_FALSE(marks.contains(top));
  EXPECT_FALSE(marks.contains(two));

  // A scan in a sibling whose name only starts with the root's name.
  f.state.scan_activity->lock()->busy_path = std::filesystem::path("/g/top2");
  EXPECT_EQ(calls.call("remove_root", args("rootId", two)), "ok null");
  f.state.scan_activity->poison();
  EXPECT_EQ(calls.call("remove_root", args("rootId", top)), "err SCAN_LOCK");
}

// Here the running scan belongs to the root being removed, so the command raises the scan's cancel
// flag and waits for it to end, instead of refusing at once as it does for the unrelated running
// root above.
TEST(RootCommands, RemovingARootDuringItsOwnScanCancelsThenPurges) {
  RootsFixture f;
  Calls calls(f);
  const int64_t root = testing::insert_root(f.storage, "/g/scanning");
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  {
    auto activity = f.state.scan_activity->lock();
    activity->running_root = root;
    activity->busy_path = std::filesystem::path("/g/scanning/sub");
    activity->cancel = cancel;
  }
  // The scan stops when asked.
  std::thread scan([&] {
    while (!cancel->load()) std::this_thread::sleep_for(1ms);
    // Clearing busy_path is what tells the waiting command that the scan has ended; the flag alone
    // does not let it go on.
    f.state.scan_activity->lock()->busy_path.reset();
  });
  EXPECT_EQ(calls.call("remove_root", args("rootId", root)), "ok null");
  scan.join();
  EXPECT_EQ(testing::query_int(f.storage, "SELECT count(*) FROM library_root"), 0);

  // A scan that never stops: given up after 60 s of the state's clock.
  const int64_t stuck = testing::insert_root(f.storage, "/g/stuck");
  auto never = std::make_shared<std::atomic<bool>>(false);
  {
    auto activity = f.state.scan_activity->lock();
    activity->running_root = stuck;
    activity->busy_path = std::filesystem::path("/g/stuck");
    activity->cancel = never;
  }
  // Waits for the command to raise the flag before moving the clock. Time that passed before the
  // command ran would not count towards its limit. The 61 s step goes past the 60 s limit at once,
  // so the test need not wait for real.
  std::thread clock([&] {
    while (!never->load()) std::this_thread::sleep_for(1ms);
    f.clock->advance(61s);
  });
  EXPECT_EQ(calls.call("remove_root", args("rootId", stuck)), "err SCAN_IN_PROGRESS.remove");
  clock.join();
  // Giving up takes the mark away and keeps the row, so the one root left is the stuck one.
  EXPECT_FALSE(f.state.scan_activity->lock()->removal_marks.contains(stuck));
  EXPECT_EQ(testing::query_int(f.storage, "SELECT count(*) FROM library_root"), 1);
}

TEST(WindowDrop, ReceiptGrantsAndImports) {
  RootsFixture f;
  const std::string a = f.folder("A");
  const std::string b = f.folder("B");
  testing::make_file(f.files / "ep.SRT");
  const std::string srt = (f.files / "ep.SRT").string();
  std::vector<std::vector<std::string>> started;
  // The callback stands in for the import and only collects its paths. All three dropped paths go
  // into the receipt and get a grant, but just the two folders reach the import, in the order they
  // were dropped; the upper-case extension does not let the subtitle file through.
  handle_dropped_paths(f.state, {a, srt, b}, [&](DesktopState, std::vector<std::string> paths) {
    started.push_back(std::move(paths));
  });
  std::ifstream in(f.dir.path() / "data" / "native-drop-receipt.json");
  std::string receipt((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(receipt, drop_receipt_json({a, srt, b}, 1'700'000'000'000));
  EXPECT_NE(receipt.find("\"paths_count\":3,\"received_ms\":1700000000000}"), std::string::npos);
  EXPECT_EQ(roots::live_drop_grants(drop_grants_of(f.state)).size(), 3u);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0], (std::vector<std::string>{a, b}));

  // Only a subtitle file: granted, nothing imported.
  started.clear();
  handle_dropped_paths(f.state, {srt},
                       [&](DesktopState, std::vector<std::string> p) { started.push_back(p); });
  EXPECT_TRUE(started.empty());

  // The digest is over the UTF-16LE bytes: case matters.
  EXPECT_EQ(
      drop_receipt_json({"/a"}, 0),
      "{\"path_sha256\":[\"b678bdd84e6d95bdd25d6010579f0b3cf92b3c58b940d5cb26cf0714b66a0707\"],"
      "\"paths_count\":1,\"received_ms\":0}");
  EXPECT_NE(drop_receipt_json({"/A"}, 0), drop_receipt_json({"/a"}, 0));
}

TEST(WindowDrop, BeforeSetUpNothingHappensAndFailuresReachProgress) {
  RootsFixture f;
  auto objects = std::make_shared<ManagedObjects>();
  // No desktop state has been put into these objects, so the handler has nothing to work with and
  // must return without writing a receipt.
  handle_window_drop(objects, WindowEvent{WindowEvent::Kind::Drop, {f.folder("A")}});
  EXPECT_FALSE(std::filesystem::exists(f.dir.path() / "data" / "native-drop-receipt.json"));

  testing::make_file(f.files / "notes.txt");
  // A drop has no caller to answer, so the import reports its failure through the error field of
  // the library progress.
  testing::await_void(import_dropped_paths_task(f.state, {(f.files / "notes.txt").string()}));
  EXPECT_EQ(f.progress().error, std::optional<std::string>("DROP_NOTHING"));
}

TEST(AfterScan, AnalysisAutoTagAndAudioJobs) {
  RootsFixture f;
  std::vector<std::string> calls;
  AfterScanServices services;
  // Runs the spawned work at once on the calling thread, so the list of calls is complete and in a
  // fixed order when after_scan returns.
  services.spawn = [](std::function<void()> fn) { fn(); };
  services.analyze_root = [&](DesktopState, int64_t root) {
    calls.push_back("analyze " + std::to_string(root));
  };
  // Captured by reference, like digest below, so that later runs can change what the same services
  // report.
  uint64_t linked = 0;
  services.run_auto_tag = [&](const storage::Storage&,
                              AutoTagScope scope) -> Result<AutoTagCounts, storage::StorageError> {
    // A scope without a root would show up as "autotag 0", so the expected "autotag 3" also proves
    // that the pass was limited to the scanned root.
    calls.push_back("autotag " + std::to_string(scope.root_id.value_or(0)));
    return AutoTagCounts{.scanned = 5, .tags_linked = linked};
  };
  std::optional<std::string> digest = "d1";
  services.current_media_config_digest = [&] { return digest; };
  services.enqueue_media_jobs = [&](const storage::Storage&, std::string_view stage,
                                    std::string_view d) -> Result<void, storage::StorageError> {
    calls.push_back(std::string(stage) + " " + std::string(d));
    return {};
  };
  const uint64_t generation = f.state.library_generation->load();
  after_scan(f.state, 3, services);
  EXPECT_EQ(calls, (std::vector<std::string>{"analyze 3", "autotag 3", "audio d1"}));
  EXPECT_EQ(f.state.library_generation->load(), generation);  // nothing linked

  linked = 2;
  calls.clear();
  after_scan(f.state, 3, services);
  // Two linked tags raise the generation by 1, not by 2: it counts a change of the library, not
  // the tags.
  EXPECT_EQ(f.state.library_generation->load(), generation + 1);

  // Two steps are switched off in separate ways: the setting skips tagging, and the absent digest
  // skips the audio jobs. The analysis depends on neither and still runs.
  testing::exec_write(f.storage, "INSERT INTO app_setting VALUES('autotag.on_scan','false',1)");
  calls.clear();
  digest.reset();
  after_scan(f.state, 4, services);
  EXPECT_EQ(calls, (std::vector<std::string>{"analyze 4"}));
}

// The real tagging pass behind the step: it covers the scanned root only
// and is skipped when the setting is off.
TEST(AfterScan, TaggingPassFollowsTheSetting) {
  RootsFixture f;
  const int64_t scanned = testing::insert_root(f.storage, f.folder("A"));
  const int64_t other = testing::insert_root(f.storage, f.folder("B"));
  testing::exec_write(f.storage, "INSERT INTO contributor(name,kind) VALUES('Nana Mi','person')");
  // Both files sit in a folder named after the contributor, one under each root. They match
  // equally well, so only the scope of the pass can explain a credit on one and none on the other.
  const int64_t here = testing::insert_media(f.storage, std::nullopt);
  testing::insert_file(f.storage, scanned, here, "Nana Mi/01.wav");
  const int64_t there = testing::insert_media(f.storage, std::nullopt);
  testing::insert_file(f.storage, other, there, "Nana Mi/02.wav");
  AfterScanServices services;
  services.run_auto_tag = &catalog_ext::run_auto_tag_pass_and_wait;
  auto credits = [&](int64_t media) {
    return testing::query_int(
        f.storage, "SELECT count(*) FROM media_credit WHERE media_id=" + std::to_string(media));
  };

  testing::exec_write(f.storage, "INSERT INTO app_setting VALUES('autotag.on_scan','false',1)");
  const uint64_t generation = f.state.library_generation->load();
  after_scan(f.state, scanned, services);
  EXPECT_EQ(credits(here), 0);
  EXPECT_EQ(f.state.library_generation->load(), generation);

  // With no row for the setting, tagging is on; only the stored false above held it back.
  testing::exec_write(f.storage, "DELETE FROM app_setting WHERE key='autotag.on_scan'");
  after_scan(f.state, scanned, services);
  EXPECT_EQ(credits(here), 1);
  EXPECT_EQ(credits(there), 0);
  EXPECT_EQ(f.state.library_generation->load(), generation + 1);
  after_scan(f.state, scanned, services);  // nothing new: the generation stays
  EXPECT_EQ(f.state.library_generation->load(), generation + 1);
}

}  // namespace
}  // namespace corvale::commands
