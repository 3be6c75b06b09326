// A catalogue with the translation service's managed objects for the
// service and pack command tests: the desktop state, a translation pack and
// a speech-recognition pack of small files under a temporary models folder
// (a manual clock, and a sleep that only moves that clock), an optional
// stage record, and calls through the dispatcher.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/hash.h"
#include "commands/desktop_state.h"
#include "commands/translation/service_commands.h"
#include "dispatch_test_support.h"
#include "json/json.h"
#include "pack_fixture.h"
#include "resources_budget/asr_epoch.h"
#include "support/files.h"
#include "translation/pack/model_packs.h"
#include "translation/pack/pack_handle.h"
#include "translation/pack/pack_marker.h"
#include "translation/stage/stage_signals.h"
#include "translation/stage/stage_runtime.h"
#include "translation_catalogue.h"

namespace corvale::commands::testing {

namespace pack = corvale::translation;
namespace stage = corvale::translation::stage;

using pack::testing::kModelBody;
inline constexpr std::string_view kAsrBody = "whisper weights";

inline records::PackFile small_file(std::string name, std::string_view body) {
  records::PackFile f = pack::testing::pack_file(std::move(name), body);
  f.url = "https://hub.test/repo/" + f.name;
  return f;
}

// The pack tests' translation spec, with only its model file, on the hub.
inline records::PackSpec small_translation_spec() {
  records::PackSpec spec = pack::testing::two_file_spec();
  spec.files = {small_file("model.gguf", kModelBody)};
  return spec;
}

inline records::PackSpec small_asr_spec() {
  records::PackSpec spec;
  spec.id = "tiny-asr";
  spec.revision = "tiny-asr@def456";
  spec.dir = "tiny-asr-def456";
  spec.name = "Tiny ASR";
  spec.license = "MIT";
  spec.model = "ggml-tiny.bin";
  spec.files = {small_file("ggml-tiny.bin", kAsrBody)};
  return spec;
}

// The model revision of small_translation_spec().
inline const std::string kRevision = "tiny-mt@abc123:q4+prompt2";

class ServiceTest : public stage::testing::TranslationCatalogue {
 protected:
  void SetUp() override {
    TranslationCatalogue::SetUp();
    DesktopStateOptions options;
    options.clock = clock;
    auto state = new_desktop_state(storage(), std::filesystem::path(dir_ / "preview-cache"),
                                   std::move(options));
    ASSERT_TRUE(state.ok()) << state.error();
    manage_desktop_state(*objects, std::make_shared<DesktopState>(std::move(state).value()));
    const pack::PackTiming timing{clock,
                                  [this](std::chrono::nanoseconds d) -> asio::awaitable<void> {
                                    clock->advance(d);
                                    if (on_sleep) on_sleep();
                                    co_return;
                                  }};
    service = pack::new_translation_pack(
        std::filesystem::path(dir_.path()) / "models" / "translation", small_translation_spec(),
        storage(), sent.sender(), "", std::nullopt, timing);
    asr = pack::new_asr_pack(std::filesystem::path(dir_.path()) / "models" / "asr",
                             small_asr_spec(), storage(), sent.sender(), timing);
    objects->manage(service);
    objects->manage(asr);
    // Signals left by earlier cases of the same program.
    (void)stage::translation_resync_requested().take();
    (void)stage::translation_wake()->wait_for(std::chrono::nanoseconds(0));
  }

  // Manages a stage record, as the stage task's start-up does.
  std::shared_ptr<stage::TranslationState> with_stage() {
    stage_state = std::make_shared<stage::TranslationState>(storage(), nullptr);
    objects->manage(stage_state);
    return stage_state;
  }

  std::string call(const std::string& name, const std::string& args = "{}") {
    return call_command(family_registry<register_translation_service_commands>(), objects, name,
                        json::parse(args).value());
  }

  // Puts the pack's files and a valid marker in place.
  static void install(const pack::PackHandle& p, std::string_view body) {
    const std::string folder = pack::pack_folder(p).string();
    corvale::testing::write_file(folder + "/" + p.spec.files.front().name, body);
    corvale::testing::write_file(
        folder + "/" + std::string(pack::kMarkerFileName),
        pack::write_marker({p.spec.revision, pack::expected_marker_files(p.spec), 5, "download"}));
  }
  void install_translation() { install(*service->pack, kModelBody); }
  void install_asr() { install(*asr->pack, kAsrBody); }

  // A regular file standing in for the language-model server.
  void server_present() {
    const std::string path = dir_ / "llama-server";
    corvale::testing::write_file(path, "#!/bin/sh\n");
    service->server_path = path;
  }

  // A translate job of `revision` and `target` on a file of a new item.
  int64_t translate_job(const std::string& revision, const std::string& target,
                        const std::string& state, const std::string& error_code = "") {
    const int64_t file = add_file(add_media());
    const int64_t id = add_job(
        "translate:" + std::to_string(file) + ":" + revision + ":" + target, file, 1, "translate",
        state, "{\"model_revision\":\"" + revision + "\",\"target\":\"" + target + "\"}");
    if (!error_code.empty()) {
      exec("UPDATE job SET error_code='" + error_code +
           "',attempts=3 WHERE id=" + std::to_string(id));
    }
    return id;
  }
  std::string job_state(int64_t id) {
    return corvale::testing::writer_query_text(
        storage(), "SELECT state FROM job WHERE id=" + std::to_string(id));
  }

  // The stored text of `key`, or "" when there is no row.
  std::string setting(const std::string& key) {
    return corvale::testing::writer_query_text(
        storage(),
        "SELECT coalesce((SELECT value_json FROM app_setting WHERE key='" + key + "'),'')");
  }

  // Whether the stage was told to resync and woken; both are taken.
  static bool stage_woken() {
    const bool resync = stage::translation_resync_requested().take();
    const bool woken = stage::translation_wake()->wait_for(std::chrono::nanoseconds(0));
    EXPECT_EQ(resync, woken);
    return resync && woken;
  }

  static uint64_t epoch() { return resources_budget::asr_setup_epoch().current(); }

  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(stage::testing::kNow);
  // Runs after each of the packs' sleeps (which only move `clock`).
  std::function<void()> on_sleep;
  std::shared_ptr<ManagedObjects> objects = std::make_shared<ManagedObjects>();
  pack::testing::RecordingSender sent;
  std::shared_ptr<pack::TranslationPack> service;
  std::shared_ptr<pack::AsrPack> asr;
  std::shared_ptr<stage::TranslationState> stage_state;
};

}  // namespace corvale::commands::testing
