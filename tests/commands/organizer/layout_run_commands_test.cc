// organize_apply and organize_undo through the dispatcher: the scan test in
// front, the layout gate around the run, one progress publication behind
// it, and the batch view as the answer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "commands/organizer/layout_commands.h"
#include "json/value.h"
#include "organizer_test_support.h"

namespace corvale::commands {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::blob_literal;
using testing::exec_write;
using testing::insert_file;
using testing::insert_media;
using testing::insert_root;
using testing::make_file;
using testing::OrganizerFixture;

// Runs the two layout commands against a temporary library root and checks their effect in three
// places: the answer text, the batch row in the database and the files on disk. The fixture's
// member initialisers make the root folder, its database row and one work, in that order, since
// later ones use earlier ones. A test then pairs file(), which makes both a row and a real file,
// with batch(), which writes only planned moves as rows. Commands go out through call(), or
// through call_async() when two must overlap, and view_state() and move_states() read the JSON
// that comes back.
struct RunCommandsFixture : OrganizerFixture {
  std::string root = (fs::path(dir.path()) / "lib").string();
  int64_t root_id = [this] {
    fs::create_directories(root);
    return insert_root(storage, root);
  }();
  int64_t w = work("W");

  void file(const std::string& rel, const std::string& body) {
    insert_file(storage, root_id, insert_media(storage, w), rel);
    make_file(fs::path(root) / rel, body);
  }
  // Writes a batch row and one move_file op per pair, numbered from 0 in list order; nothing moves
  // on disk. The state is pasted into the SQL without escaping, so it must stay a plain word. An
  // empty list gives a batch with no ops.
  int64_t batch(const std::vector<std::pair<std::string, std::string>>& moves, const std::string& state = "planned") {
    exec_write(storage, "INSERT INTO organize_batch(created_ms,template,state) VALUES(1,'{title}','" + state + "')");
    const int64_t id = value("SELECT max(id) FROM organize_batch");
    int seq = 0;
    for (const auto& [from, to] : moves)
      exec_write(storage, "INSERT INTO organize_op(batch_id,seq,kind,work_id,root_id,from_rel,to_rel) VALUES(" +
                              std::to_string(id) + "," + std::to_string(seq++) + ",'move_file'," +
                              std::to_string(w) + "," + std::to_string(root_id) + "," + blob_literal(from) +
                              "," + blob_literal(to) + ")");
    return id;
  }
  std::string args(int64_t id) { return "{\"batchId\":" + std::to_string(id) + "}"; }
  std::string state_of(int64_t id) { return text("SELECT state FROM organize_batch WHERE id=" + std::to_string(id)); }
  bool on_disk(const std::string& rel) { return fs::exists(fs::path(root) / rel); }

  // The command dispatched without waiting for its answer.
  std::future<std::string> call_async(const std::string& name, const std::string& arguments) {
    // The answer may arrive after this function has returned, so the callback shares ownership of
    // the promise and keeps it alive.
    auto answered = std::make_shared<std::promise<std::string>>();
    CommandRequest r;
    r.name = name;
    r.args = json::parse(arguments).value();
    // Uses the "ok " prefix that view_state() and move_states() look for before they parse.
    r.responder = Responder([answered](CommandResult result) {
      answered->set_value(result ? "ok " + result->text : "err " + result.error().text());
    });
    r.context.objects = objects;
    EXPECT_TRUE(dispatch_command(testing::family_registry<register_organizer_commands>(), std::move(r)));
    return answered->get_future();
  }
};

// A failed answer comes back whole, so a comparison with "done" fails and shows the error text
// instead of tripping over JSON that isn't there.
std::string view_state(const std::string& answer) {
  if (!answer.starts_with("ok ")) return answer;
  auto v = json::parse(answer.substr(3)).value();
  return *v.find("state")->as_string();
}

// Gives an empty list both for a failed answer and for a batch without moves, so check
// view_state() as well to tell them apart.
std::vector<std::string> move_states(const std::string& answer) {
  std::vector<std::string> out;
  if (!answer.starts_with("ok ")) return out;
  auto v = json::parse(answer.substr(3)).value();
  for (const auto& m : *v.find("moves")->as_array()) out.push_back(*m.find("state")->as_string());
  return out;
}

// Sleeps 1 ms between tries, up to 10000 times, so it gives up after ten seconds or a little more.
// The condition is evaluated once more after the loop, so it must be repeatable and free of side
// effects.
bool eventually(const std::function<bool()>& test) {
  for (int i = 0; i < 10000 && !test(); ++i) std::this_thread::sleep_for(1ms);
  return test();
}

TEST(LayoutRunCommands, ApplyAndUndoMoveTheBatchAnswerItsViewAndPublishOnce) {
  RunCommandsFixture f;
  f.file("a/1.mp3", "one");
  const int64_t b = f.batch({{"a/1.mp3", "B/1.mp3"}});
  const uint64_t before = f.published();
  const std::string applied = f.call("organize_apply", f.args(b));
  EXPECT_EQ(view_state(applied), "done") << applied;
  EXPECT_EQ(move_states(applied), std::vector<std::string>{"done"});
  // Exact equality fails for a missing publication as well as for a second one.
  EXPECT_EQ(f.published_at_answer, before + 1);
  EXPECT_TRUE(f.on_disk("B/1.mp3"));
  // The move emptied folder "a", and the folder itself has to be gone, not just the file in it.
  EXPECT_FALSE(f.on_disk("a"));

  const std::string undone = f.call("organize_undo", f.args(b));
  EXPECT_EQ(view_state(undone), "undone") << undone;
  // The apply already accounts for one, so + 2 means the undo added exactly one of its own.
  EXPECT_EQ(f.published_at_answer, before + 2);
  EXPECT_TRUE(f.on_disk("a/1.mp3"));
  // The markers' folder is private to the user and left empty.
  struct stat st;
  // Must be an ASSERT: st is uninitialised unless stat succeeds, and the next check reads it.
  ASSERT_EQ(::stat(f.state.layout_markers.c_str(), &st), 0);
  // The mask 07777 keeps the setuid, setgid and sticky bits too, so 0700 also requires that none
  // of them is set.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(f.state.layout_markers, fs::path(f.dir.path()) / "data" / "layout-journal");
  EXPECT_TRUE(fs::is_empty(f.state.layout_markers));
}

TEST(LayoutRunCommands, BatchErrorsAreTheCommandsAndPublishNothing) {
  RunCommandsFixture f;
  const int64_t done = f.batch({}, "done");
  const uint64_t before = f.published();
  // The fixture holds a single batch, so an id five higher has no row.
  EXPECT_EQ(f.call("organize_apply", f.args(done + 5)), "err BATCH_MISSING");
  EXPECT_EQ(f.call("organize_apply", f.args(done)), "err BATCH_NOT_PLANNED");
  // Only the prefix is compared, which leaves the wording of the argument error free to change.
  EXPECT_EQ(f.call("organize_apply", "{}").rfind("err ", 0), 0u);
  EXPECT_EQ(f.published(), before);
}

TEST(LayoutRunCommands, RefuseWhileAScanOrAnIntakeRunsAndTouchNothing) {
  struct Case {
    std::string name;
    std::function<void(DesktopState&)> set;
  };
  // Each entry changes one thing in an otherwise idle state, which shows that each condition is
  // enough by itself to refuse. A poisoned progress lock counts as a running scan.
  const std::vector<Case> cases = {
      {"running", [](DesktopState& s) {
         update_library_progress(s, [](records::LibraryProgress& p) { p.status = records::LibraryStatus::Running; }, false);
       }},
      {"one pending", [](DesktopState& s) {
         update_library_progress(s, [](records::LibraryProgress& p) { p.pending = 1; }, false);
       }},
      {"intake", [](DesktopState& s) {
         update_library_progress(s, [](records::LibraryProgress& p) { p.intake = "drop"; }, false);
       }},
      {"broken lock", [](DesktopState& s) { s.progress->poison(); }},
  };
  for (const Case& c : cases) {
    for (const std::string command : {"organize_apply", "organize_undo"}) {
      // A new fixture for each of the eight combinations, because a progress change or a poisoned
      // lock would carry over into the next case.
      RunCommandsFixture f;
      f.file("a/1.mp3", "one");
      const int64_t b = f.batch({{"a/1.mp3", "B/1.mp3"}});
      c.set(f.state);
      EXPECT_EQ(f.call(command, f.args(b)), "err SCAN_RUNNING") << c.name << " " << command;
      EXPECT_EQ(f.state_of(b), "planned") << c.name << " " << command;
      EXPECT_TRUE(f.on_disk("a/1.mp3")) << c.name << " " << command;
    }
  }
}

TEST(LayoutRunCommands, AnApplyAndAnUndoStartedTogetherRunOneAfterTheOther) {
  RunCommandsFixture f;
  f.file("a/1.mp3", "one");
  f.file("a/2.mp3", "two");
  const int64_t b = f.batch({{"a/1.mp3", "B/1.mp3"}, {"a/2.mp3", "B/2.mp3"}});
  // Something else holds the gate (a root scan, say): both runs wait.
  std::optional<runtime::SemaphorePermit> other = f.state.layout_gate->try_acquire();
  // Without this permit the gate would be open and the apply could start at once, so the waiting
  // counts below would prove nothing.
  ASSERT_TRUE(other.has_value());
  auto applied = f.call_async("organize_apply", f.args(b));
  // The apply has to be queued before the undo is sent; otherwise thread timing would decide which
  // of them waits first.
  ASSERT_TRUE(eventually([&] { return f.state.layout_gate->waiting() == 1; }));
  auto undone = f.call_async("organize_undo", f.args(b));
  ASSERT_TRUE(eventually([&] { return f.state.layout_gate->waiting() == 2; }));
  // With both runs queued, neither the batch row nor the file may have changed yet.
  EXPECT_EQ(f.state_of(b), "planned");
  EXPECT_TRUE(f.on_disk("a/1.mp3"));

  other->release();
  // The limited wait turns a hung run into a test failure; get() on its own would block for ever.
  ASSERT_EQ(applied.wait_for(60s), std::future_status::ready);
  ASSERT_EQ(undone.wait_for(60s), std::future_status::ready);
  const std::string apply_answer = applied.get();
  const std::string undo_answer = undone.get();
  // The undo saw every op the apply had finished.
  EXPECT_EQ(view_state(apply_answer), "done") << apply_answer;
  EXPECT_EQ(move_states(apply_answer), (std::vector<std::string>{"done", "done"}));
  EXPECT_EQ(view_state(undo_answer), "undone") << undo_answer;
  EXPECT_EQ(move_states(undo_answer), (std::vector<std::string>{"undone", "undone"}));
  EXPECT_TRUE(f.on_disk("a/1.mp3"));
  EXPECT_TRUE(f.on_disk("a/2.mp3"));
  EXPECT_FALSE(f.on_disk("B"));
  // The single permit is back, so neither run kept it after answering.
  EXPECT_EQ(f.state.layout_gate->available(), 1u);
}

}  // namespace
}  // namespace corvale::commands
