// The subtitle-step fakes of the queue command tests: a recorder of the
// steps in the order they ran, and a catalogue with a desktop state whose
// steps record, fail where asked and read the focus, playback and hold the
// test sets.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "commands/subtitle_steps.h"
#include "roots_test_support.h"
#include "translation/requests/request_steps.h"

namespace corvale::commands::translation::testing {

// Records the steps in order.
struct Recorder {
  std::mutex mu;
  std::vector<std::string> calls;
  void add(std::string s) {
    std::lock_guard lock(mu);
    calls.push_back(std::move(s));
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mu);
    return std::exchange(calls, {});
  }
};

// A pass's answer with its failure as the command error its handler
// answers.
template <class T>
Result<T, CommandError> as_command(Result<T, requests::RequestError> done) {
  if (!done) return Err{request_command_error(std::move(done).error())};
  if constexpr (std::is_void_v<T>) {
    return Result<void, CommandError>{};
  } else {
    return std::move(done).value();
  }
}

// A failure of a fake step.
inline requests::RequestError step_failed(std::string text) {
  return requests::StepFailed{std::move(text)};
}

// The values the fake steps read; shared so a step can change them.
struct FakeShell {
  std::atomic<int64_t> focus{0};
  std::atomic<int64_t> playing{0};
  std::atomic<bool> foreground{false};
};

struct RequestFixture {
  commands::testing::RootsFixture f;
  std::shared_ptr<Recorder> rec = std::make_shared<Recorder>();
  std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>();
  std::optional<std::string> digest = "d1";

  // The standard steps with every step outside the catalogue recording;
  // both job syncs fail (their failures must not matter).
  SubtitleSteps steps() {
    SubtitleSteps s = standard_subtitle_steps();
    auto r = rec;
    auto sh = shell;
    s.set_budget_focus = [r, sh](int64_t id) {
      sh->focus = id;
      r->add("focus " + std::to_string(id));
    };
    s.budget_focus = [sh] { return sh->focus.load(); };
    s.playing_media = [sh] { return sh->playing.load(); };
    s.foreground_active = [sh] { return sh->foreground.load(); };
    s.store_playing_media = [r](int64_t id) { r->add("playing " + std::to_string(id)); };
    s.sync_audio_jobs = [r](const storage::Storage&) -> Result<void, requests::RequestError> {
      r->add("audio sync");
      return Err{step_failed("audio sync failed")};
    };
    s.sync_wanted_translation_jobs =
        [r](const storage::Storage&) -> Result<void, requests::RequestError> {
      r->add("translation sync");
      return Err{step_failed("translation sync failed")};
    };
    s.prioritize_media_translation = [r](const storage::Storage&,
                                         int64_t id) -> Result<void, requests::RequestError> {
      r->add("prioritize " + std::to_string(id));
      return {};
    };
    s.current_media_config_digest = [d = digest] { return d; };
    s.enqueue_audio_jobs = [r](const storage::Storage&,
                               const std::string& d) -> Result<void, requests::RequestError> {
      r->add("enqueue " + d);
      return Err{step_failed("enqueue failed")};
    };
    s.mark_queue_changed = [r] { r->add("flag"); };
    s.wake_translation = [r] { r->add("wake translation"); };
    s.wake_media = [r] { r->add("wake media"); };
    s.clock = f.clock;
    return s;
  }

  int64_t q(const std::string& sql) { return commands::testing::query_int(f.storage, sql); }
  void exec(const std::string& sql) { commands::testing::exec_write(f.storage, sql); }

  // `count` items of `work` ("NULL": none) from id `first` on.
  void items(int64_t first, int64_t count, const std::string& work = "NULL",
             const std::string& kind = "audio", int wanted = 0,
             const std::string& wanted_ms = "NULL") {
    exec("WITH RECURSIVE n(i) AS (SELECT " + std::to_string(first) +
         " UNION ALL SELECT i+1 FROM n WHERE i<" + std::to_string(first + count - 1) +
         ") INSERT INTO media_item(id,work_id,kind,title,normalized_title,created_ms,updated_ms,"
         "subtitle_wanted,subtitle_wanted_ms) SELECT i," +
         work + ",'" + kind + "','t','t',1,1," + std::to_string(wanted) + "," + wanted_ms +
         " FROM n");
  }
  void works(int64_t first, int64_t last) {
    exec("WITH RECURSIVE n(i) AS (SELECT " + std::to_string(first) +
         " UNION ALL SELECT i+1 FROM n WHERE i<" + std::to_string(last) +
         ") INSERT INTO work(id,title) SELECT i,'w'||i FROM n");
  }
  void setting(const std::string& key, const std::string& value_json) {
    exec("INSERT OR REPLACE INTO app_setting(key,value_json,updated_ms) VALUES('" + key + "','" +
         value_json + "',1)");
  }
  void paused() { setting("subtitles.paused", "true"); }
  int64_t paused_rows() {
    return q("SELECT count(*) FROM app_setting WHERE key='subtitles.paused'");
  }
  // "wanted:ms" of one item ("-" for no time).
  std::string request(int64_t id) {
    const int64_t wanted =
        q("SELECT subtitle_wanted FROM media_item WHERE id=" + std::to_string(id));
    const int64_t has =
        q("SELECT subtitle_wanted_ms IS NOT NULL FROM media_item WHERE id=" + std::to_string(id));
    const int64_t ms =
        q("SELECT coalesce(subtitle_wanted_ms,0) FROM media_item WHERE id=" + std::to_string(id));
    return std::to_string(wanted) + ":" + (has ? std::to_string(ms) : "-");
  }
};

}  // namespace corvale::commands::translation::testing
