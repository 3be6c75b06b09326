/*
 * Carries a picker's single answer from the window shell back to the coroutine that asked.
 * ask_dialog suspends its caller and gives the provider a DialogReply; answering it, or dropping
 * its last copy, posts the result to the caller's executor. The blocking provider does the same
 * for a picker that holds its thread, by running it on the blocking pool.
 */
#include "commands/dialogs.h"

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <mutex>
#include <utility>

#include "commands/error_text.h"
#include "json/json.h"
#include "runtime/blocking.h"

namespace corvale::commands {

// Shared by all copies of one DialogReply, so the closed-channel call in the destructor comes when
// the last copy goes, and only if callback is still set.
struct DialogReply::State {
  explicit State(Callback cb) : callback(std::move(cb)) {}
  ~State() {
    // Dropped unanswered: the channel closed.
    if (callback) callback(std::nullopt);
  }
  std::mutex mu;
  Callback callback;
};

DialogReply::DialogReply(Callback callback)
    : state_(std::make_shared<State>(std::move(callback))) {}

void DialogReply::answer(DialogSelection selection) const {
  Callback cb;
  {
    std::lock_guard lock(state_->mu);
    cb = std::move(state_->callback);
    // A moved-from std::function has no specified value, so it is cleared explicitly; later
    // answers and the destructor test it. The callback is then called outside the lock, so it may
    // use the reply again without deadlock.
    state_->callback = nullptr;
  }
  if (cb) cb(std::move(selection));
}

DialogFilter media_zip_filter() {
  return DialogFilter{"Media / ZIP",
                      {"zip", "mp3", "m4a", "wav", "flac", "ogg", "opus", "aac", "mp4", "m4v",
                       "mov", "mkv", "webm", "jpg", "jpeg", "png", "webp"}};
}

namespace {

class BlockingDialogProvider final : public DialogProvider {
 public:
  explicit BlockingDialogProvider(BlockingPicker pick) : pick_(std::move(pick)) {}
  void show(DialogRequest request, DialogReply reply) override {
    runtime::post_blocking([pick = pick_, request = std::move(request), reply = std::move(reply)] {
      std::optional<std::vector<std::string>> chosen;
      try {
        chosen = pick(request);
      } catch (...) {
        // A throwing picker counts as one that could not be shown. An empty list is different: it
        // is answered as a selection without entries, meaning cancelled.
        chosen.reset();
      }
      if (!chosen) return;  // the reply goes unanswered: the channel closes
      DialogSelection selection;
      for (std::string& path : *chosen)
        selection.entries.push_back(DialogEntry{std::move(path), ""});
      reply.answer(std::move(selection));
    });
  }

 private:
  BlockingPicker pick_;
};

// Shows the picker and waits for its one answer (none: the channel closed).
// Not a coroutine itself: the request moves straight into the initiation.
auto ask(std::shared_ptr<DialogProvider> provider, DialogRequest request) {
  return asio::async_initiate<decltype(asio::use_awaitable), void(std::optional<DialogSelection>)>(
      [provider = std::move(provider), request = std::move(request)](auto handler) mutable {
        auto executor = asio::get_associated_executor(handler);
        // The completion handler can only be moved, while std::function needs a copyable callable,
        // hence the shared pointer.
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        DialogReply reply([shared, executor](std::optional<DialogSelection> answer) {
          // The answer may arrive on another thread or while show is still running; posting
          // resumes the coroutine on its own executor, never inside the provider's call.
          asio::post(executor, [shared, answer = std::move(answer)]() mutable {
            std::move (*shared)(std::move(answer));
          });
        });
        provider->show(std::move(request), std::move(reply));
      },
      asio::use_awaitable);
}

}  // namespace

asio::awaitable<std::optional<DialogSelection>> ask_dialog(std::shared_ptr<DialogProvider> provider,
                                                           DialogRequest request) {
  auto answer_call = ask(std::move(provider), std::move(request));
  co_return co_await std::move(answer_call);
}

std::shared_ptr<DialogProvider> blocking_dialog_provider(BlockingPicker pick) {
  return std::make_shared<BlockingDialogProvider>(std::move(pick));
}

CommandError dialog_closed_error() { return CommandError{codes::DIALOG_CLOSED, {}}; }

CommandError not_local_path_error(std::string_view uri) {
  return CommandError{codes::NOT_LOCAL_PATH, error_params({{"uri", uri}})};
}

}  // namespace corvale::commands
