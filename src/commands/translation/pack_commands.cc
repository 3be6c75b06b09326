/*
 * Starts, cancels and deletes work on two model packs, the translation pack held by
 * objects.service and the speech pack held by objects.asr, with the effects supplied through
 * PackSteps. Download and install turn away when either pack is busy, then spawn a task and return
 * without waiting for it. Delete does its work inside the call: for each pack it unmarks first,
 * gives the users of the files time to let go, and only then removes the folder. Those waits end
 * in an error at their deadline instead of removing files still in use.
 */
#include "commands/translation/pack_commands.h"

#include <utility>

#include "commands/dialogs.h"
#include "commands/translation/pack_tasks.h"
#include "resources_budget/asr_epoch.h"
#include "runtime/blocking.h"
#include "translation/pack/pack_error.h"
#include "translation/stage/stage_runtime.h"
#include "translation/stage/stage_signals.h"

namespace corvale::commands::translation {

namespace pack = corvale::translation;
namespace stage = corvale::translation::stage;

namespace {

// Covers both packs, so work on one also blocks a download or install meant for the other. It only
// reads the flags and does not set them.
bool either_busy(const ServiceObjects& objects) {
  return objects.service->pack->busy.load() || objects.asr->pack->busy.load();
}

CommandError busy() { return CommandError{codes::PACK_BUSY, {}}; }
CommandError in_use() { return CommandError{codes::PACK_IN_USE, {}}; }

// Removes the pack's folder on the blocking pool; the pack error's text.
asio::awaitable<Result<void, CommandError>> remove_folder(const PackSteps& steps,
                                                          std::shared_ptr<pack::PackHandle> p) {
  // Copies the remove step and the shared handle, so the job on the pool thread does not depend on
  // references held by this coroutine.
  auto job = [remove = steps.remove, p] { return remove(*p); };
  pack::PackOutcome removed = pack::PackOutcome{};
  try {
    auto call = runtime::run_blocking(std::move(job));
    removed = co_await std::move(call);
  } catch (const runtime::BlockingTaskFailed& e) {
    // A job that failed to run is recast as a pack error, so it leaves through the same branch as
    // a removal that reported failure.
    removed = Err{pack::PackError{pack::PackIo{e.what()}}};
  }
  if (!removed)
    co_return Err{CommandError{commands::codes::MESSAGE, pack::to_string(removed.error())}};
  co_return Result<void, CommandError>{};
}

// Polls the media configuration digest until it moves away from `seen`.
asio::awaitable<Result<void, CommandError>> wait_for_media_reconfigure(const PackSteps& steps,
                                                                       const pack::PackHandle& p,
                                                                       const std::string& seen) {
  const Clock::Monotonic deadline = p.clock->monotonic() + kMediaReconfigureWait;
  for (;;) {
    // An absent digest also differs from `seen`, so a configuration that is gone ends the wait
    // too. The digest is read before the deadline is tested, so a change seen on the last poll
    // still counts. At 200 ms a poll, 120 s allows about 600 rounds.
    if (steps.media_digest() != seen) co_return Result<void, CommandError>{};
    if (p.clock->monotonic() >= deadline) co_return Err{in_use()};
    co_await p.sleep(kMediaReconfigurePoll);
  }
}

// Waits until the running watch reads false.
asio::awaitable<Result<void, CommandError>> wait_for_engine_stop(WatchReceiver<bool> running,
                                                                 const pack::PackHandle& p) {
  const Clock::Monotonic deadline = p.clock->monotonic() + kEngineStopWait;
  for (;;) {
    // A zero wait reads the value and the closed mark together.
    const WatchWait seen =
        running.wait_until([](bool value) { return !value; }, std::chrono::milliseconds(0));
    // Tested before the deadline, so an engine found stopped on the last poll counts as success.
    // At 50 ms a poll, 60 s allows about 1200 rounds.
    if (seen == WatchWait::Ready) co_return Result<void, CommandError>{};
    if (seen == WatchWait::Closed || p.clock->monotonic() >= deadline) co_return Err{in_use()};
    co_await p.sleep(kEngineStopPoll);
  }
}

}  // namespace

Result<void, CommandError> download_translation_pack(const ServiceObjects& objects,
                                                     std::shared_ptr<const PackSteps> steps) {
  if (either_busy(objects)) return Err{busy()};
  // The reference is taken before `steps` is moved into the task; after that move `steps` itself
  // must not be dereferenced.
  const PackSteps& s = *steps;
  s.spawn(download_packs_task(objects, std::move(steps)), "download_packs_task");
  return {};
}

asio::awaitable<Result<bool, CommandError>> install_translation_pack(
    ServiceObjects objects, std::shared_ptr<const PackSteps> steps,
    std::shared_ptr<DialogProvider> dialogs, std::shared_ptr<WebViewRef> owner,
    std::optional<std::string> title) {
  // Comes before the dialog, so the user is not asked to pick a file while a pack is already busy.
  if (either_busy(objects)) co_return Err{busy()};
  DialogRequest dialog;
  dialog.kind = DialogKind::Files;
  dialog.multiple = false;
  dialog.title = title ? std::move(*title) : std::string(kInstallPackTitle);
  dialog.owner = std::move(owner);
  auto ask = ask_dialog(std::move(dialogs), std::move(dialog));
  auto answer = co_await std::move(ask);
  if (!answer) co_return Err{dialog_closed_error()};
  if (answer->entries.empty()) co_return false;
  const DialogEntry& chosen = answer->entries.front();
  if (!chosen.path)
    co_return Err{not_local_path_error(chosen.uri)};
  const PackSteps& s = *steps;
  s.spawn(install_pack_task(std::move(objects), std::move(steps), *chosen.path),
          "install_pack_task");
  // True says that the task was started, not that the pack is installed.
  co_return true;
}

// Only raises the flags and returns at once; it does not wait for running work to end.
void cancel_translation_pack(const ServiceObjects& objects) {
  objects.service->pack->cancel.store(true);
  objects.asr->pack->cancel.store(true);
}

asio::awaitable<Result<void, CommandError>> delete_translation_pack(
    ServiceObjects objects, std::shared_ptr<const PackSteps> steps) {
  // Read before the speech pack is unmarked, because afterwards the answer could change and the
  // wait below would be skipped.
  auto active_read = objects.asr->enabled();
  const bool speech_active = co_await std::move(active_read);
  auto unmark_speech = steps->unmark(objects.asr->pack);
  co_await std::move(unmark_speech);
  // Advanced only after the unmarking has finished, so a setup that reacts to the new epoch finds
  // the pack already unmarked.
  resources_budget::asr_setup_epoch().advance();
  if (speech_active) {
    if (std::optional<std::string> digest = steps->media_digest()) {
      auto wait = wait_for_media_reconfigure(*steps, *objects.asr->pack, *digest);
      CO_TRY(co_await std::move(wait));
    }
  }
  auto remove_speech = remove_folder(*steps, objects.asr->pack);
  // A failure here returns with the speech pack unmarked and the translation pack not yet touched.
  CO_TRY(co_await std::move(remove_speech));

  auto unmark_translation = steps->unmark(objects.service->pack);
  co_await std::move(unmark_translation);
  // Stays empty when there is no stage or the stage publishes no status; the folder is then
  // removed without a wait.
  std::optional<WatchReceiver<bool>> running;
  if (objects.stage) {
    stage::request_translation_restart(*objects.stage);
    // Taken under the stage's lock, which is let go before the wait.
    running = stage::translation_worker_status(*objects.stage);
  } else {
    stage::translation_wake()->notify();
  }
  if (running) {
    auto wait = wait_for_engine_stop(std::move(*running), *objects.service->pack);
    // On a time-out the translation pack is already unmarked, but its folder stays on disk.
    CO_TRY(co_await std::move(wait));
  }
  auto remove_translation = remove_folder(*steps, objects.service->pack);
  CO_TRY(co_await std::move(remove_translation));
  co_return Result<void, CommandError>{};
}

}  // namespace corvale::commands::translation
