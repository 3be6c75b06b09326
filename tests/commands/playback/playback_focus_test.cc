/*
 * Plays, pauses and releases assets and checks which media_item row ends up as the focus
 * (subtitle_wanted 2), which outside steps ran, and in what order. The fixture replaces those
 * steps with recorders, so a test reads the calls as a list of short words. The focus work runs in
 * tasks on other threads, so a test waits in settle() before it reads levels, calls or reported
 * lines. The recorders are shared with the focus by pointer and emptied by take(), so each check
 * sees what happened since the last one. The final test sends the same commands through the
 * dispatcher as JSON.
 */
#include "commands/playback/playback_focus.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "commands/playback/playback_activity.h"
#include "commands/playback/playback_commands.h"
#include "roots_test_support.h"

namespace corvale::commands::playback {
namespace {

using namespace std::chrono_literals;
using commands::testing::exec_write;
using commands::testing::query_int;

// The calls the focus made outside the catalogue, in order.
struct Calls {
  // Focus tasks record from their own threads while the test thread reads, so both add() and
  // take() hold this.
  std::mutex mu;
  std::vector<std::string> list;
  void add(std::string s) {
    std::lock_guard lock(mu);
    list.push_back(std::move(s));
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mu);
    // The list is moved out and left empty under one lock, so a call recorded at the same time
    // lands in this batch or in the next, not in both.
    return std::exchange(list, {});
  }
};

// A catalogue with audio items 1..3, an image 4 and their files; a registry
// on a manual clock; a focus whose steps record their calls.
struct FocusFixture {
  commands::testing::RootsFixture f;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<AssetRegistry> registry =
      std::make_shared<AssetRegistry>("http://127.0.0.1:1", clock);
  std::shared_ptr<Calls> calls = std::make_shared<Calls>();
  std::shared_ptr<Calls> lines = std::make_shared<Calls>();
  // Read again through the pointer each time the step runs, so a test can change it after the
  // focus is built. An empty optional means there is no digest.
  std::shared_ptr<std::optional<std::string>> digest =
      std::make_shared<std::optional<std::string>>(std::string(64, 'd'));
  // Members are initialised in the order they stand in, and make_focus() copies calls, lines and
  // digest, so this one has to come after them.
  std::shared_ptr<PlaybackFocus> focus = make_focus();
  // One file on disk backs every asset the tests register; asset() reads its stamp, so the
  // constructor creates it first.
  std::string file = (f.dir.path() / "a.mp3").string();

  FocusFixture() {
    commands::testing::make_file(file, "audio");
    for (int id = 1; id <= 4; ++id) {
      // subtitle_wanted is left to the column's default, which the tests read back as 0.
      exec_write(f.storage,
                 "INSERT INTO media_item(id,kind,title,normalized_title,created_ms,updated_ms) "
                 "VALUES(" +
                     std::to_string(id) + ",'" + (id == 4 ? "image" : "audio") +
                     "','t','t',1,1)");
    }
  }

  // The lambdas hold copies of the shared pointers and not `this`, so the recorders live as long
  // as the focus that calls them.
  std::shared_ptr<PlaybackFocus> make_focus() {
    auto made = std::make_shared<PlaybackFocus>();
    auto c = calls;
    auto d = digest;
    made->steps.set_budget_focus = [c](int64_t id) { c->add("budget " + std::to_string(id)); };
    made->steps.prioritize_media_translation =
        [c](const storage::Storage&,
            int64_t id) -> Result<void, translation::requests::RequestError> {
      c->add("prioritize " + std::to_string(id));
      return {};
    };
    made->steps.current_media_config_digest = [d] { return *d; };
    made->steps.enqueue_audio_jobs =
        [c](const storage::Storage&,
            const std::string&) -> Result<void, translation::requests::RequestError> {
      c->add("enqueue");
      // Fails on each call, so a list that goes on with "resync" and "wake" after "enqueue" also
      // proves that this error stops nothing.
      return Err{translation::requests::StepFailed{"enqueue failed"}};  // ignored by the task
    };
    made->steps.mark_queue_changed = [c] { c->add("resync"); };
    made->steps.wake_translation = [c] { c->add("wake"); };
    made->hold_foreground = [c](std::string_view token, bool active) {
      // Tokens differ from run to run, so four characters are kept and hold_prefix() cuts the
      // expected text in the same way.
      c->add(std::string(active ? "hold " : "drop ") + std::string(token.substr(0, 4)));
    };
    auto l = lines;
    made->report = [l](std::string_view line) { l->add(std::string(line)); };
    return made;
  }

  // The tests use three levels: 0 is not wanted, 1 is wanted and 2 is the focus.
  void wanted(int64_t id, int level) {
    exec_write(f.storage, "UPDATE media_item SET subtitle_wanted=" + std::to_string(level) +
                              " WHERE id=" + std::to_string(id));
  }
  int64_t level(int64_t id) {
    return query_int(f.storage,
                     "SELECT subtitle_wanted FROM media_item WHERE id=" + std::to_string(id));
  }
  // The MIME type stays audio/mpeg whatever the kind, since these tests depend on the kind alone.
  // A refused registration gives an empty token.
  std::string asset(std::optional<int64_t> media_id, const std::string& kind = "audio") {
    auto made = register_asset(*registry, media_id, file, *scan::stat_file_stamp(file),
                               "audio/mpeg", kind);
    return made ? made->token : std::string();
  }
  // Folds the result into one string, "null" on success or the error's text, so one comparison
  // covers both outcomes.
  std::string active(const std::string& token, bool on) {
    auto done = set_playback_active(*registry, focus, f.storage, token, on);
    return done ? "null" : to_string(done.error());
  }
  // Waits until every focus task started has ended.
  void settle() {
    // Waits 20000 times 1 ms, so 20 seconds or a little more, before the assertion fails. It
    // relies on a task being counted as started by the time the call that starts it returns.
    for (int i = 0; i < 20000 && focus->tasks_ended.load() != focus->tasks_started.load(); ++i)
      std::this_thread::sleep_for(1ms);
    ASSERT_EQ(focus->tasks_ended.load(), focus->tasks_started.load());
  }
  std::string hold_prefix(const std::string& token) { return token.substr(0, 4); }
};

using Steps = std::vector<std::string>;

// The levels of items 1, 2 and 3 go from 1,1,2 to 2,1,1 when the first track plays and to 1,2,1
// when the second does: the old focus falls back to wanted, not to 0.
TEST(PlaybackFocus, PlayingWantedTracksMovesTheFocusRow) {
  FocusFixture x;
  x.wanted(1, 1);
  x.wanted(2, 1);
  x.wanted(3, 2);  // an older focus
  const std::string a = x.asset(1);
  const std::string b = x.asset(2);
  EXPECT_EQ(x.active(a, true), "null");
  x.settle();
  EXPECT_EQ(x.calls->take(), (Steps{"hold " + x.hold_prefix(a), "budget 1", "prioritize 1",
                                    "enqueue", "resync", "wake"}));
  EXPECT_EQ(x.level(1), 2);
  EXPECT_EQ(x.level(3), 1);
  EXPECT_EQ(x.active(b, true), "null");
  x.settle();
  EXPECT_EQ(x.level(2), 2);
  EXPECT_EQ(x.level(1), 1);
  EXPECT_EQ(x.focus->last_focus_media.load(), 2);
  // The enqueue step failed in both tasks, and neither failure was reported.
  EXPECT_TRUE(x.lines->take().empty());
}

TEST(PlaybackFocus, UnwantedTracksAndImagesChangeNothingAndWakeNothing) {
  FocusFixture x;
  x.wanted(2, 2);
  x.wanted(4, 1);  // an image never becomes the focus
  for (int64_t id : {1, 4}) {
    // Called directly and not through set_playback_active, so no "hold" could appear in the list.
    focus_playback_media(x.focus, x.f.storage, id);
    x.settle();
    EXPECT_EQ(x.calls->take(), Steps{});
    // The id is remembered even though no row changed.
    EXPECT_EQ(x.focus->last_focus_media.load(), id);
  }
  EXPECT_EQ(x.level(1), 0);
  // The earlier focus keeps its level, because an item that cannot take the focus does not push it
  // out.
  EXPECT_EQ(x.level(2), 2);
  EXPECT_EQ(x.level(4), 1);
  EXPECT_TRUE(x.lines->take().empty());
}

TEST(PlaybackFocus, QuickSwitchesLeaveOnlyTheLastTrackAsFocus) {
  FocusFixture x;
  std::mt19937 random(20261218);
  // The engine is captured by reference and destroyed before the fixture, so each round must
  // settle before the test can return.
  x.focus->task_pause = [&random] {
    // Several tasks may ask for a pause at once, and a random engine may not be used from two
    // threads together.
    static std::mutex mu;
    std::lock_guard lock(mu);
    return std::chrono::nanoseconds(std::uniform_int_distribution<int>(0, 3'000'000)(random));
  };
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    x.wanted(1, 1);
    x.wanted(2, 1);
    // The round before left 1 here, and with that value the first call below would start no task.
    x.focus->last_focus_media = 0;
    // Three tasks pause for 0 to 3 ms each, so an earlier one can reach the catalogue after a
    // later one. Whatever the order, the last request decides.
    focus_playback_media(x.focus, x.f.storage, 1);
    focus_playback_media(x.focus, x.f.storage, 2);
    focus_playback_media(x.focus, x.f.storage, 1);
    x.settle();
    EXPECT_EQ(x.level(1), 2);
    EXPECT_EQ(x.level(2), 1);
    EXPECT_EQ(query_int(x.f.storage, "SELECT count(*) FROM media_item WHERE subtitle_wanted=2"), 1);
  }
}

TEST(PlaybackFocus, WithoutADigestThePriorityStillRisesAndTheStageWakes) {
  FocusFixture x;
  *x.digest = std::nullopt;
  x.wanted(1, 1);
  focus_playback_media(x.focus, x.f.storage, 1);
  x.settle();
  EXPECT_EQ(x.calls->take(), (Steps{"budget 1", "prioritize 1", "resync", "wake"}));
}

TEST(PlaybackFocus, AFailedPrioritisationIsReportedAndStopsTheFollowUps) {
  FocusFixture x;
  x.wanted(1, 1);
  auto c = x.calls;
  x.focus->steps.prioritize_media_translation =
      [](const storage::Storage&, int64_t) -> Result<void, translation::requests::RequestError> {
    return Err{translation::requests::StepFailed{"STORAGE_ERROR: database is locked"}};
  };
  focus_playback_media(x.focus, x.f.storage, 1);
  x.settle();
  // Neither "enqueue" nor "resync" nor "wake" follows the failed step.
  EXPECT_EQ(x.calls->take(), Steps{"budget 1"});
  EXPECT_EQ(x.lines->take(),
            Steps{"playback focus 1: SUBTITLE_STEP_FAILED {\"cause\":\"STORAGE_ERROR: database is "
                  "locked\"}\n"});
  // The row was raised before the prioritisation ran, and the failure does not take that back.
  EXPECT_EQ(x.level(1), 2);
}

TEST(PlaybackFocus, AFailedWriteWritesOneLineAndKeepsTheLastFocus) {
  FocusFixture x;
  x.wanted(1, 1);
  // Created after wanted(), because the trigger would refuse that update as well.
  exec_write(x.f.storage,
             "CREATE TRIGGER no_focus BEFORE UPDATE OF subtitle_wanted ON media_item "
             "BEGIN SELECT RAISE(ABORT,'focus refused'); END");
  focus_playback_media(x.focus, x.f.storage, 1);
  x.settle();
  const Steps lines = x.lines->take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("playback focus 1: STORAGE_ERROR: ")) << lines[0];
  EXPECT_NE(lines[0].find("focus refused"), std::string::npos) << lines[0];
  EXPECT_TRUE(lines[0].ends_with("\n"));
  EXPECT_EQ(x.calls->take(), Steps{});
  EXPECT_EQ(x.focus->last_focus_media.load(), 1);
  // The same media starts no new task until the focus moves.
  focus_playback_media(x.focus, x.f.storage, 1);
  EXPECT_EQ(x.focus->tasks_started.load(), 1u);
}

TEST(PlaybackActivity, OnlyLiveAudioOrVideoEntriesCanBeActive) {
  FocusFixture x;
  const std::string image = x.asset(std::nullopt, "image");
  EXPECT_EQ(x.active(image, true), "ASSET_UNAVAILABLE");
  EXPECT_EQ(x.active("0123456789abcdef0123456789abcdef", true), "ASSET_UNAVAILABLE");
  const std::string video = x.asset(1, "video");
  // The clock lands exactly on the expiry, so reaching the moment already counts as expired.
  x.clock->advance(kAssetLifetime);  // expired, not yet swept
  EXPECT_EQ(x.active(video, true), "ASSET_UNAVAILABLE");
  EXPECT_EQ(x.active(video, false), "ASSET_UNAVAILABLE");
  {
    auto guard = x.registry->entries.lock();
    ASSERT_EQ(guard->count(video), 1u);
    // The refused calls have not extended the entry's life.
    EXPECT_EQ(guard->at(video).expiry, Clock::Monotonic{} + kAssetLifetime);
  }
  EXPECT_EQ(x.calls->take(), Steps{});  // no hold, no focus
  EXPECT_EQ(x.focus->tasks_started.load(), 0u);
}

TEST(PlaybackActivity, PausingDropsTheHoldAndRepeatsStartNoNewTask) {
  FocusFixture x;
  x.wanted(1, 1);
  const std::string a = x.asset(1);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(x.active(a, true), "null");
    x.clock->advance(5s);
  }
  x.settle();
  EXPECT_EQ(x.focus->tasks_started.load(), 1u);
  // Throws away what the activations recorded, so the next check sees the pause alone.
  x.calls->take();
  EXPECT_EQ(x.active(a, false), "null");
  EXPECT_EQ(x.calls->take(), Steps{"drop " + x.hold_prefix(a)});
  // A pause keeps the remembered media, which is why resuming below starts no second task.
  EXPECT_EQ(x.focus->last_focus_media.load(), 1);
  EXPECT_EQ(x.active(a, true), "null");  // resuming
  EXPECT_EQ(x.focus->tasks_started.load(), 1u);
}

TEST(PlaybackActivity, ReleasingTheLastAssetOfAMediaLetsItTakeTheFocusAgain) {
  FocusFixture x;
  x.wanted(1, 1);
  const std::string first = x.asset(1);
  const std::string second = x.asset(1);
  EXPECT_EQ(x.active(first, true), "null");
  x.settle();
  release_playback(*x.registry, *x.focus, first);
  EXPECT_EQ(x.focus->last_focus_media.load(), 1);  // the second asset remains
  EXPECT_EQ(x.active(second, true), "null");
  EXPECT_EQ(x.focus->tasks_started.load(), 1u);

  release_playback(*x.registry, *x.focus, second);
  // Forgotten only now that no asset of media 1 is registered, so the next activation starts a
  // task again.
  EXPECT_EQ(x.focus->last_focus_media.load(), 0);
  const std::string again = x.asset(1);
  EXPECT_EQ(x.active(again, true), "null");
  x.settle();
  EXPECT_EQ(x.focus->tasks_started.load(), 2u);

  // Releasing an asset of another media leaves the focus alone.
  const std::string other = x.asset(2);
  release_playback(*x.registry, *x.focus, other);
  EXPECT_EQ(x.focus->last_focus_media.load(), 1);
}

TEST(PlaybackActivity, APoisonedRegistry) {
  FocusFixture x;
  const std::string a = x.asset(1);
  x.registry->entries.poison();
  EXPECT_EQ(x.active(a, true), "ASSET_LOCK");
  release_playback(*x.registry, *x.focus, a);
  // The list has no "hold", so the refused activation stopped before taking one.
  EXPECT_EQ(x.calls->take(), Steps{"drop " + x.hold_prefix(a)});  // the hold is still dropped
  // The entry could not be removed while the registry was poisoned.
  EXPECT_EQ(x.registry->entries.lock()->count(a), 1u);
}

TEST(PlaybackCommands, AnswersThroughTheDispatcher) {
  FocusFixture x;
  x.wanted(1, 1);
  auto objects = std::make_shared<ManagedObjects>();
  manage_desktop_state(*objects, std::make_shared<DesktopState>(x.f.state));
  // The commands find these very objects, so the test can read their effect through the fixture.
  objects->manage(x.registry);
  objects->manage(x.focus);
  const auto& registry = commands::testing::family_registry<register_playback_commands>();
  auto call = [&](const std::string& name, const std::string& args) {
    return commands::testing::call_command(registry, objects, name, json::parse(args).value());
  };
  const std::string a = x.asset(1);
  EXPECT_EQ(call("set_playback_active", R"({"token":")" + a + R"(","active":true})"), "ok null");
  x.settle();
  EXPECT_EQ(x.level(1), 2);
  EXPECT_EQ(call("set_playback_active", R"({"token":"nope","active":true})"),
            "err ASSET_UNAVAILABLE");
  // Without "active" the arguments are refused; only the start of the text is compared.
  EXPECT_TRUE(call("set_playback_active", R"({"token":")" + a + R"("})").starts_with("err "));
  EXPECT_EQ(call("release_playback", R"({"token":")" + a + R"("})"), "ok null");
  // A second release of the same token succeeds too, so a caller may repeat it.
  EXPECT_EQ(call("release_playback", R"({"token":")" + a + R"("})"), "ok null");
  EXPECT_EQ(x.focus->last_focus_media.load(), 0);
  EXPECT_EQ(x.registry->entries.lock()->count(a), 0u);
}

}  // namespace
}  // namespace corvale::commands::playback
