// The pack commands through the dispatcher over a scripted pack machinery:
// the busy check, which packs a download fetches, the install dialog,
// cancelling, every stop of the delete (digest and engine waits on the
// packs' manual clock, a failed removal), the after-install retry on real
// queue steps, and one download of both packs from the loopback HTTPS
// stand-in.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/watch.h"
#include "commands/translation/pack_commands.h"
#include "commands/translation/pack_tasks.h"
#include "fake_picker.h"
#include "pack_stand_in.h"
#include "scripted_packs.h"
#include "service_fixture.h"
#include "support/files.h"
#include "translation/pack/pack_marker.h"

namespace corvale::commands::testing {
namespace {

using corvale::testing::read_file;

// Both ids must match the spec ids of the fixture's packs, because scripts, recorded calls and the
// choice of pack body go by them.
const std::string kTranslationId = "tiny-mt";
const std::string kAsrId = "tiny-asr";

// Puts the pack commands on scripted steps and a fake dialog. Commands answer as soon as their
// task is started, so a test calls `tasks()` before it looks at the result of a download or an
// install. The delete does its work before it answers and needs no such wait.
class PackCommands : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    objects->manage(packs.steps());
    // Cast to the interface so that the object is registered as a `DialogProvider` and not under
    // the fake's own type.
    objects->manage(std::static_pointer_cast<DialogProvider>(picker));
  }

  bool installed(const std::shared_ptr<pack::PackHandle>& p) {
    return pack::read_installed_pack(*p);
  }
  // Differs from `installed`: a delete takes the mark away before it waits and the folder
  // afterwards, so one that stops halfway leaves a folder that no longer counts as installed.
  bool folder_present(const std::shared_ptr<pack::PackHandle>& p) {
    return std::filesystem::exists(p->root);
  }
  void high_quality(bool on) { set_setting("asr.high_quality", on ? "true" : "false"); }
  // Waits for the detached tasks, then their labels.
  std::vector<std::string> tasks() {
    EXPECT_TRUE(packs.tasks.wait_idle());
    return packs.tasks.labels();
  }
  static std::vector<std::string> labels(std::initializer_list<const char*> names) {
    return {names.begin(), names.end()};
  }
  // A stage record whose worker status reads `running`.
  Watch<bool>& engine_watch(bool running) {
    // `emplace` replaces an earlier watch, and the new stage record gets a subscription to it. The
    // sending side stays in the fixture, so a test can publish a later value or drop it with
    // `reset()`.
    auto stage = with_stage();
    watch.emplace(running);
    *stage->worker_status.lock() = watch->subscribe();
    return *watch;
  }

  // The effect of a scripted fetch that succeeds: the pack is written with the body that belongs
  // to its id. A scripted error leaves the pack uninstalled.
  ScriptedPacks packs{[](const pack::PackHandle& p) {
    install(p, p.spec.id == kTranslationId ? kModelBody : kAsrBody);
  }};
  std::shared_ptr<FakePicker> picker = std::make_shared<FakePicker>();
  std::optional<Watch<bool>> watch;
};

TEST_F(PackCommands, EitherPackBusyRefusesDownloadAndInstall) {
  // One busy pack is enough to refuse both commands, whichever it is. The refusal comes before a
  // task is started and before the dialog is shown.
  for (bool translation_busy : {true, false}) {
    (translation_busy ? service->pack : asr->pack)->busy.store(true);
    EXPECT_EQ(call("download_translation_pack"), "err PACK_BUSY");
    EXPECT_EQ(call("install_translation_pack"), "err PACK_BUSY");
    (translation_busy ? service->pack : asr->pack)->busy.store(false);
  }
  EXPECT_TRUE(tasks().empty());
  EXPECT_EQ(picker->shown, 0);
}

TEST_F(PackCommands, WithTheSwitchOffOnlyTheTranslationPackIsFetched) {
  const uint64_t before = epoch();
  EXPECT_EQ(call("download_translation_pack"), "ok null");
  EXPECT_EQ(tasks(), labels({"download_packs_task", "after_install"}));
  EXPECT_EQ(packs.calls(), (std::vector<PackCall>{{"download", kTranslationId, ""}}));
  EXPECT_TRUE(installed(service->pack));
  EXPECT_FALSE(installed(asr->pack));
  // The epoch stays, since the speech pack was not touched; the next test shows it rising by one
  // when that pack arrives.
  EXPECT_EQ(epoch(), before);
}

TEST_F(PackCommands, WithTheSwitchOnTheSpeechPackComesFirst) {
  high_quality(true);
  // A failure left from before must not outlive the pack it concerned: the arrival of a new speech
  // pack clears it.
  asr->init_failure.set();
  const uint64_t before = epoch();
  EXPECT_EQ(call("download_translation_pack"), "ok null");
  EXPECT_EQ(tasks(), labels({"download_packs_task", "after_install"}));
  EXPECT_EQ(packs.calls(),
            (std::vector<PackCall>{{"download", kAsrId, ""}, {"download", kTranslationId, ""}}));
  EXPECT_FALSE(asr->init_failure.is_set());
  EXPECT_EQ(epoch(), before + 1);
  EXPECT_NE(call("translation_status").find(R"("active":true,"unusable":false}})"),
            std::string::npos);
}

TEST_F(PackCommands, WithBothInstalledTheTaskDoesNothing) {
  high_quality(true);
  install_translation();
  install_asr();
  EXPECT_EQ(call("download_translation_pack"), "ok null");
  // The task itself looks for missing packs, so it is started even when there are none. Without a
  // fetch there is no "after_install".
  EXPECT_EQ(tasks(), labels({"download_packs_task"}));
  EXPECT_TRUE(packs.calls().empty());
}

TEST_F(PackCommands, AFailedSpeechDownloadLeavesTheTranslationPackAlone) {
  high_quality(true);
  // One scripted failure for the speech pack, which is fetched first. It ends the task, so the
  // translation pack is not asked for and the epoch does not move.
  packs.script(kAsrId, {Err{pack::PackError{pack::PackNetwork{"connection refused"}}}});
  const uint64_t before = epoch();
  EXPECT_EQ(call("download_translation_pack"), "ok null");
  EXPECT_EQ(tasks(), labels({"download_packs_task"}));
  EXPECT_EQ(packs.calls(), (std::vector<PackCall>{{"download", kAsrId, ""}}));
  EXPECT_FALSE(installed(service->pack));
  EXPECT_EQ(epoch(), before);
  const std::string status = call("translation_status");
  EXPECT_NE(status.find(R"("state":"failed")"), std::string::npos) << status;
  // The error text is a string inside the status JSON, so the quotes of its own detail object
  // arrive escaped.
  EXPECT_NE(status.find(R"(PACK_NETWORK {\"detail\":\"connection refused\"})"), std::string::npos)
      << status;
}

TEST_F(PackCommands, TheDialogChoosesWhereTheTranslationPackComesFrom) {
  const std::string model = dir_ / "downloads/Hy-MT2-1.8B-Q4_K_M.gguf";
  corvale::testing::write_file(model, "weights");
  picker->choose(model);
  EXPECT_EQ(call("install_translation_pack"), "ok true");
  EXPECT_EQ(tasks(), labels({"install_pack_task", "after_install"}));
  // The dialog returned a file, but the install is given the folder that holds it.
  EXPECT_EQ(packs.calls(),
            (std::vector<PackCall>{{"install", kTranslationId, dir_ / "downloads"}}));
  ASSERT_TRUE(picker->last);
  EXPECT_EQ(picker->last->kind, DialogKind::Files);
  EXPECT_FALSE(picker->last->multiple);
  EXPECT_TRUE(picker->last->filters.empty());
  EXPECT_EQ(picker->last->title, translation::kInstallPackTitle);

  // A folder is taken as it is; the title is the caller's.
  picker->choose(dir_ / "downloads");
  EXPECT_EQ(call("install_translation_pack", R"({"title":"Pick"})"), "ok true");
  EXPECT_EQ(picker->last->title, "Pick");
  // Called just for its wait: the second install must have been recorded before `back()` is read.
  tasks();
  EXPECT_EQ(packs.calls().back(), (PackCall{"install", kTranslationId, dir_ / "downloads"}));
  EXPECT_FALSE(installed(asr->pack));
}

TEST_F(PackCommands, ADismissedOrDroppedDialogStartsNothing) {
  picker->cancel();
  EXPECT_EQ(call("install_translation_pack"), "ok false");
  // No answer at all is an error, while a dismissed dialog above is a normal "false".
  picker->answer.reset();
  EXPECT_EQ(call("install_translation_pack"), "err DIALOG_CLOSED");
  // An entry with a URI and no local path. It is refused before a task starts, and the URI goes
  // back to the caller in the error.
  picker->answer = DialogSelection{{DialogEntry{std::nullopt, "smb://host/model.gguf"}}};
  EXPECT_EQ(call("install_translation_pack"),
            R"(err NOT_LOCAL_PATH {"uri":"smb://host/model.gguf"})");
  EXPECT_TRUE(tasks().empty());
  EXPECT_TRUE(packs.calls().empty());
}

TEST_F(PackCommands, CancelRaisesBothFlagsAndTheNextWorkClearsThem) {
  EXPECT_EQ(call("cancel_translation_pack"), "ok null");
  EXPECT_TRUE(service->pack->cancel.load());
  EXPECT_TRUE(asr->pack->cancel.load());
  // A flag left raised by a cancel with nothing running would stop the next download at once, so
  // new work has to lower it first.
  EXPECT_EQ(call("download_translation_pack"), "ok null");
  tasks();
  EXPECT_FALSE(service->pack->cancel.load());
  EXPECT_TRUE(installed(service->pack));
}

TEST_F(PackCommands, DeletingNothingSucceedsAndAsksTheEngineToStop) {
  auto stage = with_stage();
  const uint64_t before = epoch();
  EXPECT_EQ(call("delete_translation_pack"), "ok null");
  // The epoch rises and the engine is asked to restart even though neither pack was there; both
  // removals are attempted too, speech first.
  EXPECT_EQ(epoch(), before + 1);
  EXPECT_TRUE(stage->restart_requested.load());
  // A wait of zero does not block: it tells whether the wake had already been given.
  EXPECT_TRUE(stage::translation_wake()->wait_for(std::chrono::nanoseconds(0)));
  EXPECT_EQ(packs.calls(),
            (std::vector<PackCall>{{"remove", kAsrId, ""}, {"remove", kTranslationId, ""}}));
}

TEST_F(PackCommands, DeletingRemovesBothPacksWithoutWaitingWhenSpeechIsOff) {
  install_translation();
  install_asr();
  packs.set_digest(std::string(64, 'a'));  // never changes
  const auto start = clock->monotonic();
  EXPECT_EQ(call("delete_translation_pack"), "ok null");
  // The clock is a manual one that moves when the code sleeps, so less than a second passed means
  // that the delete did not poll for the digest, which here would have run into its time limit.
  EXPECT_LT(clock->monotonic() - start, std::chrono::seconds(1));
  EXPECT_FALSE(folder_present(service->pack));
  EXPECT_FALSE(folder_present(asr->pack));
  // Settings and jobs stay.
  EXPECT_TRUE(call("translation_status").starts_with(R"(ok {"pack":{"state":"missing")"));
}

TEST_F(PackCommands, TheDeleteWaitsForTheAnalysisToLetGoOfTheSpeechPack) {
  install_translation();
  install_asr();
  high_quality(true);
  // With speech on, an unchanged digest means that the analysis still uses the pack. The value
  // stays the same here, so the first delete runs to its limit.
  packs.set_digest(std::string(64, 'a'));
  const auto start = clock->monotonic();
  EXPECT_EQ(call("delete_translation_pack"), "err PACK_IN_USE");
  EXPECT_GE(clock->monotonic() - start, std::chrono::seconds(120));
  // The upper bound allows the last poll to overshoot the 120 seconds by less than one.
  EXPECT_LT(clock->monotonic() - start, std::chrono::seconds(121));
  EXPECT_FALSE(installed(asr->pack));      // unmarked before the wait
  EXPECT_TRUE(folder_present(asr->pack));  // not removed
  EXPECT_TRUE(installed(service->pack));   // not reached

  // The analysis reconfigures after a few polls: the delete goes through.
  install_asr();
  // The failed delete had taken the mark, hence the new install above. `on_sleep` runs at each
  // sleep, so the third one swaps the digest while the delete is waiting; the changed value lets
  // it go on to both folders.
  int polls = 0;
  on_sleep = [&] {
    if (++polls == 3) packs.set_digest(std::string(64, 'b'));
  };
  EXPECT_EQ(call("delete_translation_pack"), "ok null");
  EXPECT_GE(polls, 3);
  EXPECT_FALSE(folder_present(asr->pack));
  EXPECT_FALSE(folder_present(service->pack));
}

TEST_F(PackCommands, TheDeleteWaitsForTheEngineToStop) {
  install_translation();
  // The status keeps reading true, so the delete waits its full 60 seconds for the engine, half
  // the limit of the wait for the analysis.
  engine_watch(true);
  const auto start = clock->monotonic();
  EXPECT_EQ(call("delete_translation_pack"), "err PACK_IN_USE");
  EXPECT_GE(clock->monotonic() - start, std::chrono::seconds(60));
  EXPECT_LT(clock->monotonic() - start, std::chrono::seconds(61));
  // As with the speech pack, the mark goes before the wait and the folder would go after it.
  EXPECT_FALSE(installed(service->pack));
  EXPECT_TRUE(folder_present(service->pack));

  // The engine stops while the delete waits.
  on_sleep = [this] { watch->publish(false); };
  // The pack is already unmarked from the first try. The delete must still remove its folder, or a
  // timed-out delete could not be repeated.
  EXPECT_EQ(call("delete_translation_pack"), "ok null");
  EXPECT_FALSE(folder_present(service->pack));
}

TEST_F(PackCommands, AWatchWhoseEngineSideWentWhileRunningIsInUse) {
  install_translation();
  engine_watch(true);
  // Drops the sending side while the last value is true. No later value can arrive, so the delete
  // answers at once and does not wait out the 60 seconds.
  watch.reset();
  const auto start = clock->monotonic();
  EXPECT_EQ(call("delete_translation_pack"), "err PACK_IN_USE");
  EXPECT_LT(clock->monotonic() - start, std::chrono::seconds(1));
  // A stopped engine whose side went is no obstacle.
  engine_watch(false);
  // Here the last value is false, which already says that the engine has stopped.
  watch.reset();
  EXPECT_EQ(call("delete_translation_pack"), "ok null");
}

TEST_F(PackCommands, AFolderThatCannotBeRemovedGivesThePackError) {
  install_translation();
  packs.fail_removal(kTranslationId, pack::PackError{pack::PackIo{"Permission denied"}});
  EXPECT_EQ(call("delete_translation_pack"), R"(err PACK_IO {"detail":"Permission denied"})");
  // The mark was taken before the removal failed, so a folder that may be partly gone is not used
  // as an installed pack.
  EXPECT_FALSE(installed(service->pack));
  // The speech pack is removed first, so its error ends the delete and becomes the answer.
  packs.fail_removal(kAsrId, pack::PackError{pack::PackIo{"Read-only file system"}});
  EXPECT_EQ(call("delete_translation_pack"), R"(err PACK_IO {"detail":"Read-only file system"})");
}

TEST_F(PackCommands, AnArrivedPackRequeuesTheFailedJobsOfTheConfiguration) {
  // Requeued are failed and blocked jobs with the current revision and a target in this list. The
  // zh job misses the target, the "old+prompt2" job the revision, and the cancelled job was
  // dropped on purpose, so these three keep their states.
  set_setting("translation.targets", R"(["ko","en"])");
  const int64_t failed = translate_job(kRevision, "ko", "failed", "attempt_budget");
  const int64_t blocked = translate_job(kRevision, "en", "blocked", "translation_error");
  const int64_t not_wanted = translate_job(kRevision, "ko", "cancelled", "not_wanted");
  const int64_t other_target = translate_job(kRevision, "zh", "failed", "attempt_budget");
  const int64_t old = translate_job("old+prompt2", "ko", "failed", "attempt_budget");
  EXPECT_EQ(call("download_translation_pack"), "ok null");
  tasks();
  EXPECT_EQ(job_state(failed), "queued");
  EXPECT_EQ(job_state(blocked), "queued");
  EXPECT_EQ(job_state(not_wanted), "cancelled");
  EXPECT_EQ(job_state(other_target), "failed");
  EXPECT_EQ(job_state(old), "failed");
  EXPECT_TRUE(stage_woken());

  // The same after an install from a folder.
  exec("UPDATE job SET state='failed' WHERE id=" + std::to_string(failed));
  picker->choose(dir_.path());
  EXPECT_EQ(call("install_translation_pack"), "ok true");
  tasks();
  EXPECT_EQ(job_state(failed), "queued");
  EXPECT_EQ(job_state(not_wanted), "cancelled");
  EXPECT_TRUE(stage_woken());
}

TEST_F(PackCommands, AFailedInstallRunsNoAfterInstall) {
  packs.script(kTranslationId, {Err{pack::PackError{pack::PackMissing{"model.gguf"}}}});
  picker->choose(dir_.path());
  // "ok true" says that a source was chosen and the task started; the failure comes later, inside
  // the task, and so cannot change the answer.
  EXPECT_EQ(call("install_translation_pack"), "ok true");
  EXPECT_EQ(tasks(), labels({"install_pack_task"}));
  EXPECT_FALSE(stage_woken());
}

// Both packs from the loopback stand-in of the model hub, through the
// standard steps with the test authority and the hub names sent to it.
TEST_F(ServiceTest, DownloadsBothPacksFromTheHub) {
  corvale::testing::TempDir files;
  corvale::testing::write_file(files / "repo/model.gguf", kModelBody);
  corvale::testing::write_file(files / "repo/ggml-tiny.bin", kAsrBody);
  pack::testing::PackStandIn hub(files.path(), clock);
  TaskLog tasks;
  // The standard steps do the real download; just `spawn` is replaced, so that the test can wait
  // for the detached task. The test uses `ServiceTest` directly because `PackCommands` would
  // register the scripted steps.
  auto steps = std::make_shared<translation::PackSteps>(
      translation::standard_pack_steps(hub.client_settings()));
  steps->spawn = [&tasks](asio::awaitable<void> task, std::string_view label) {
    tasks.spawn(std::move(task), label);
  };
  objects->manage(steps);
  set_setting("asr.high_quality", "true");

  EXPECT_EQ(call("download_translation_pack"), "ok null");
  ASSERT_TRUE(tasks.wait_idle());
  EXPECT_EQ(read_file(pack::pack_folder(*service->pack) / "model.gguf"), kModelBody);
  const std::string status = call("translation_status");
  // Position 3 is the length of "ok ", so the pack's state must open the status object. Equal done
  // and total bytes show a complete download.
  EXPECT_EQ(status.find(R"({"pack":{"state":"installed","done_bytes":28,"total_bytes":28,)"), 3u)
      << status;
  EXPECT_NE(status.find(R"("asr":{"pack":{"state":"installed","done_bytes":15,"total_bytes":15,)"),
            std::string::npos)
      << status;
  EXPECT_NE(status.find(R"("enabled":true,"default_enabled":false,"active":true,)"),
            std::string::npos);
  bool translation_event = false, asr_event = false;
  // Progress events may come in any number; one of each name is enough.
  for (const auto& e : sent.events()) {
    translation_event |= e.name == "translation-pack";
    asr_event |= e.name == "asr-pack";
  }
  EXPECT_TRUE(translation_event);
  EXPECT_TRUE(asr_event);
  // Each file was requested exactly once, so neither was fetched again by a retry or a second
  // pass.
  EXPECT_EQ(hub.log_of("/repo/model.gguf").size(), 1u);
  EXPECT_EQ(hub.log_of("/repo/ggml-tiny.bin").size(), 1u);
}

}  // namespace
}  // namespace corvale::commands::testing
