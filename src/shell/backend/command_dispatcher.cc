/*
 * Turns a page call into a CommandRequest and its result back into a reply. The returned function
 * keeps the registry, the objects and one web view alive for as long as it exists, and all calls
 * share them. Name and arguments are moved out of the call.
 */
#include "shell/backend/command_dispatcher.h"

#include <string>
#include <utility>

#include "commands/dispatcher.h"
#include "commands/error_text.h"

namespace corvale::shell {

namespace {

// The label is the same text as kMainWindowLabel in app_context.h, but is written out here, so a
// change there does not reach it.
class MainWebView final : public commands::WebViewRef {
 public:
  std::string label() const override { return "main"; }
};

}  // namespace

CommandDispatcher command_dispatcher(std::shared_ptr<const commands::CommandRegistry> registry,
                                     std::shared_ptr<commands::ManagedObjects> objects) {
  auto webview = std::make_shared<MainWebView>();
  return [registry = std::move(registry), objects = std::move(objects), webview](
             CommandCall call, CommandReply reply) {
    commands::CommandRequest request;
    request.name = std::move(call.name);
    request.args = std::move(call.args);
    request.webview = webview;
    request.context.objects = objects;
    // The responder owns a copy of the reply, so a command may answer after this function has
    // returned. A success passes on only the result's text.
    request.responder = commands::Responder([reply](commands::CommandResult result) {
      if (result.ok())
        reply.ok(std::move(result).value().text);
      else
        reply.fail(commands::encode_error_text(result.error()));
    });
    return commands::dispatch_command(*registry, std::move(request));
  };
}

}  // namespace corvale::shell
