/*
 * Runs the requests that move the subtitle focus and that pause or resume subtitles against a test
 * storage, with the surrounding steps replaced by recording ones. Each replaced step adds a short
 * text to one shared log, so a test compares both which steps ran and their order, while SQL
 * queries show what was stored. Taking the log also empties it, so a later check sees just the
 * calls made since. The last test sends the same requests through the command registry to check
 * argument parsing and the form of the answers.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "commands/desktop_state.h"
#include "commands/translation/translation_commands.h"
#include "request_fixture.h"
#include "roots_test_support.h"
#include "translation/requests/queue_controls.h"

namespace corvale::commands::translation {
namespace {

using testing::Recorder;

struct ControlsFixture {
  commands::testing::RootsFixture f;
  std::shared_ptr<Recorder> rec = std::make_shared<Recorder>();
  // Read when `steps()` builds the step table, so a test changes it before the call it should
  // affect; an empty value stands for no known configuration.
  std::optional<std::string> digest = "d1";
  std::optional<std::string> prioritize_error;

  SubtitleSteps steps() {
    SubtitleSteps s = standard_subtitle_steps();
    auto r = rec;
    s.set_budget_focus = [r](int64_t id) { r->add("focus " + std::to_string(id)); };
    s.store_playing_media = [r](int64_t id) { r->add("playing " + std::to_string(id)); };
    // Fails on each call. A request that still answers "null" therefore shows that this failure
    // does not stop it; the enqueue step below fails for the same reason.
    s.sync_wanted_translation_jobs =
        [r](const storage::Storage&) -> Result<void, requests::RequestError> {
      r->add("sync");
      return Err{testing::step_failed("sync failed")};
    };
    // The error is copied into the closure when the table is built. While it is unset the step
    // succeeds, unlike sync and enqueue, because a failure here ends the request.
    s.prioritize_media_translation = [r, e = prioritize_error](
                                         const storage::Storage&,
                                         int64_t id) -> Result<void, requests::RequestError> {
      r->add("prioritize " + std::to_string(id));
      if (e) return Err{testing::step_failed(*e)};
      return {};
    };
    s.current_media_config_digest = [d = digest] { return d; };
    s.enqueue_audio_jobs = [r](const storage::Storage&,
                               const std::string& d) -> Result<void, requests::RequestError> {
      r->add("enqueue " + d);
      return Err{testing::step_failed("enqueue failed")};
    };
    // The standard step is kept and called by the wrapper, so the setting row is really written or
    // removed. The log gets "changed" or "same" from its result, and nothing when the write fails.
    auto store = s.store_subtitles_paused;
    s.store_subtitles_paused = [r, store](const storage::Storage& st,
                                          bool paused) -> Result<bool, requests::RequestError> {
      auto changed = store(st, paused);
      if (changed) r->add(std::string("store ") + (*changed ? "changed" : "same"));
      return changed;
    };
    s.mark_queue_changed = [r] { r->add("flag"); };
    s.wake_translation = [r] { r->add("wake"); };
    s.clock = f.clock;
    return s;
  }
  // Builds a new step table for each call, so changes to `digest` or `prioritize_error` between
  // calls take effect. Success becomes "null" and a failure its text, which lets tests compare
  // plain strings.
  std::string prioritize(int64_t id) {
    auto done = testing::as_command(
        commands::testing::await_value(requests::prioritize_translation(f.storage, id, steps())));
    return done ? "null" : done.error().text();
  }
  std::string pause(bool paused) {
    auto done = testing::as_command(
        commands::testing::await_value(requests::set_subtitles_paused(f.storage, paused, steps())));
    return done ? "null" : done.error().text();
  }
  int64_t q(const std::string& sql) { return commands::testing::query_int(f.storage, sql); }
  void paused_row() {
    commands::testing::exec_write(f.storage,
                                  "INSERT INTO app_setting(key,value_json,updated_ms) "
                                  "VALUES('subtitles.paused','true',1)");
  }
  int64_t paused_rows() {
    return q("SELECT count(*) FROM app_setting WHERE key='subtitles.paused'");
  }
};

TEST(SubtitleControls, PrioritizeRefusesIdsBelowOne) {
  ControlsFixture x;
  // The paused row is there to show that the id is checked before anything is resumed: it must
  // survive the refusal.
  x.paused_row();
  for (int64_t id : {0, -5}) EXPECT_EQ(x.prioritize(id), "INVALID_MEDIA");
  EXPECT_EQ(x.paused_rows(), 1);
  EXPECT_TRUE(x.rec->take().empty());
}

TEST(SubtitleControls, PrioritizeMovesTheFocus) {
  ControlsFixture x;
  x.paused_row();
  const int64_t a = commands::testing::insert_media(x.f.storage, std::nullopt);
  const int64_t b = commands::testing::insert_media(x.f.storage, std::nullopt);
  x.f.clock->set_ms(1000);
  EXPECT_EQ(x.prioritize(a), "null");
  EXPECT_EQ(x.paused_rows(), 0);  // resumed
  // The paused row went away without a "store" entry, so resuming here does not pass through the
  // pause step. "enqueue", "flag" and "wake" follow although both sync and enqueue report
  // failures.
  EXPECT_EQ(x.rec->take(), (std::vector<std::string>{"focus " + std::to_string(a), "sync",
                                                     "prioritize " + std::to_string(a),
                                                     "enqueue d1", "flag", "wake"}));
  x.f.clock->set_ms(2000);
  EXPECT_EQ(x.prioritize(b), "null");
  // Packs both columns into one number: the wanted level times 10000 plus the stamp. After the
  // move, a reads 1*10000+1000=11000, still wanted with its old stamp, and b reads
  // 2*10000+2000=22000, the focus. The stamps must stay below 10000 for this to be readable.
  const std::string row =
      "SELECT subtitle_wanted*10000+subtitle_wanted_ms FROM media_item WHERE id=";
  EXPECT_EQ(x.q(row + std::to_string(a)), 11000);
  EXPECT_EQ(x.q(row + std::to_string(b)), 22000);
  x.f.clock->set_ms(3000);
  EXPECT_EQ(x.prioritize(b), "null");  // the focus again: a new stamp
  EXPECT_EQ(x.q(row + std::to_string(b)), 23000);
}

TEST(SubtitleControls, PrioritizeAnImageOrMissingIdLeavesNoFocusRow) {
  ControlsFixture x;
  const int64_t a = commands::testing::insert_media(x.f.storage, std::nullopt);
  ASSERT_EQ(x.prioritize(a), "null");
  commands::testing::exec_write(x.f.storage,
                                "INSERT INTO media_item(kind,title,normalized_title,created_ms,"
                                "updated_ms) VALUES('image','i','i',1,1)");
  const int64_t image = x.q("SELECT max(id) FROM media_item");
  // Drops the calls of the first request, so that `front()` in the loop belongs to the request
  // under test.
  x.rec->take();
  for (int64_t id : {image, int64_t{9999}}) {
    EXPECT_EQ(x.prioritize(id), "null");
    EXPECT_EQ(x.rec->take().front(), "focus " + std::to_string(id));
    // The old focus is taken down to 1 even though the new id cannot take level 2, so the table is
    // left with no focus at all, and the request still succeeds.
    EXPECT_EQ(x.q("SELECT count(*) FROM media_item WHERE subtitle_wanted=2"), 0);
    EXPECT_EQ(x.q("SELECT subtitle_wanted FROM media_item WHERE id=" + std::to_string(a)), 1);
  }
}

// A step's own failure arrives with its code, its words the cause.
TEST(SubtitleControls, PrioritizeAnswersTheStepFailureWithItsCode) {
  ControlsFixture x;
  x.prioritize_error = "CAS mismatch: lease owner, fencing token, input revision or expiry changed";
  x.digest.reset();
  const int64_t a = commands::testing::insert_media(x.f.storage, std::nullopt);
  EXPECT_EQ(x.prioritize(a),
            R"(SUBTITLE_STEP_FAILED {"cause":"CAS mismatch: lease owner, fencing token, input )"
            R"(revision or expiry changed"})");
  // The focus was stored before the step failed and is not rolled back: the row keeps level 2
  // although the caller gets an error.
  EXPECT_EQ(x.q("SELECT subtitle_wanted FROM media_item WHERE id=" + std::to_string(a)), 2);
  const auto calls = x.rec->take();
  EXPECT_EQ(calls.back(), "prioritize " + std::to_string(a));  // no enqueue, flag or wake
}

TEST(SubtitleControls, PauseAndResume) {
  ControlsFixture x;
  EXPECT_EQ(x.pause(true), "null");
  EXPECT_EQ(x.pause(true), "null");
  // Pausing stores the setting and does no more: no enqueue, flag or wake. The second pause finds
  // the row in place and reports "same".
  EXPECT_EQ(x.rec->take(), (std::vector<std::string>{"store changed", "store same"}));
  EXPECT_EQ(x.paused_rows(), 1);
  EXPECT_EQ(x.pause(false), "null");
  EXPECT_EQ(x.paused_rows(), 0);
  EXPECT_EQ(x.pause(false), "null");  // not paused: still enqueues and wakes
  EXPECT_EQ(x.rec->take(), (std::vector<std::string>{"store changed", "enqueue d1", "flag", "wake",
                                                     "store same", "enqueue d1", "flag", "wake"}));
  // Without a digest there is nothing to enqueue for, so that step is skipped, but the flag and
  // the wake still follow.
  x.digest.reset();
  EXPECT_EQ(x.pause(false), "null");
  EXPECT_EQ(x.rec->take(), (std::vector<std::string>{"store same", "flag", "wake"}));
}

TEST(SubtitleControls, PauseStorageFailureIsItsText) {
  ControlsFixture x;
  commands::testing::exec_write(x.f.storage, "DROP TABLE app_setting");
  const std::string answer = x.pause(true);
  // `rfind` with position 0 tests for a prefix. The words after it come from the storage layer and
  // are just printed on failure.
  EXPECT_EQ(answer.rfind("STORAGE_ERROR: ", 0), 0u) << answer;
}

TEST(SubtitleControls, CommandsThroughTheDispatcher) {
  ControlsFixture x;
  auto objects = std::make_shared<ManagedObjects>();
  manage_desktop_state(*objects, std::make_shared<DesktopState>(x.f.state));
  objects->manage(std::make_shared<SubtitleSteps>(x.steps()));
  const auto& registry = commands::testing::family_registry<register_translation_commands>();
  auto call = [&](const char* name, json::Value args) {
    return commands::testing::call_command(registry, objects, name, std::move(args));
  };
  EXPECT_EQ(call("set_subtitles_paused", json::parse(R"({"paused":true})").value()), "ok null");
  EXPECT_EQ(call("prioritize_translation", json::parse(R"({"mediaId":0})").value()),
            "err INVALID_MEDIA");
  // A missing `mediaId` must give an error answer; its wording is left open.
  EXPECT_EQ(call("prioritize_translation", json::parse("{}").value()).rfind("err ", 0), 0u);
}

}  // namespace
}  // namespace corvale::commands::translation
