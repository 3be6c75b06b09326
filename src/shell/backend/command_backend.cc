#include "shell/backend/command_backend.h"

#include <filesystem>
#include <mutex>

#include "commands/app_commands.h"
#include "commands/desktop_state.h"
#include "commands/dispatcher.h"
#include "commands/events.h"
#include "commands/media_request.h"
#include "shell/app_context.h"

namespace corvale::shell {

namespace {

// Forwards command-layer events to the shell's sink until detached.
class ForwardingSink final : public commands::EventSink {
 public:
  explicit ForwardingSink(shell::EventSink* target) : target_(target) {}
  void emit(std::string_view name, std::string_view payload) override {
    std::lock_guard lock(mu_);
    if (target_) target_->emit(name, std::string(payload));
  }
  void detach() {
    std::lock_guard lock(mu_);
    target_ = nullptr;
  }

 private:
  std::mutex mu_;
  shell::EventSink* target_;
};

class MainWebView final : public commands::WebViewRef {
 public:
  std::string label() const override { return "main"; }
};

}  // namespace

BackendFactory command_layer_backend() {
  return [](const storage::Storage& storage, const SetupEnvironment& env,
            EventSink& events) -> Result<DesktopBackend, Error> {
    auto state = commands::new_desktop_state(
        storage, std::filesystem::path(env.data_dir) / "preview-cache");
    if (!state.ok()) return Err{Error{state.error()}};
    auto sink = std::make_shared<ForwardingSink>(&events);
    commands::set_progress_sink(*state, commands::library_progress_emitter(sink));

    auto objects = std::make_shared<commands::ManagedObjects>();
    auto shared_state = std::make_shared<commands::DesktopState>(std::move(state).value());
    objects->manage(shared_state);
    auto app_shell = std::make_shared<commands::AppShell>();
    app_shell->identifier = std::string(kAppIdentifier);
    app_shell->exit_app = env.quit_app;
    objects->manage(app_shell);
    auto webview = std::make_shared<MainWebView>();

    DesktopBackend backend;
    backend.dispatcher = [objects, webview](CommandCall call, CommandReply reply) {
      commands::CommandRequest request;
      request.name = std::move(call.name);
      request.args = std::move(call.args);
      request.webview = webview;
      request.context.objects = objects;
      request.responder = commands::Responder([reply](commands::CommandResult result) {
        if (result.ok()) reply.ok(std::move(result).value().text);
        else reply.fail(std::move(result).error().text);
      });
      return commands::dispatch_command(std::move(request));
    };
    backend.media_gate = [objects](MediaRequest request, MediaRespond respond) {
      commands::MediaRequest forwarded;
      forwarded.method = request.method;
      forwarded.uri = request.uri;
      if (request.range) forwarded.headers.emplace_back("Range", *request.range);
      commands::handle_media_request(
          objects->find<commands::DesktopState>(), std::move(forwarded),
          commands::MediaReply([respond](commands::MediaResponse response) {
            respond(MediaResponse{response.status, std::move(response.headers),
                                  std::move(response.body)});
          }),
          commands::MediaResponder{});
    };
    backend.shutdown = [sink] { sink->detach(); };
    return backend;
  };
}

std::vector<BackgroundService> desktop_services() {
  return {
      {"LAN server state", nullptr},
      {"semantic search", nullptr},
      {"translation", nullptr},
      {"speech-recognition packs", nullptr},
      {"analysis", nullptr},
      {"generate runner", nullptr},
      {"post-import maintenance", nullptr},
      {"store metadata", nullptr},
  };
}

}  // namespace corvale::shell
