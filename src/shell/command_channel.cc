/*
 * Checks a page message, then either runs a built-in command on the spot or gives the dispatcher a
 * reply handle. Failures before dispatch and built-in results go straight to the sink; a
 * dispatched call answers through a shared state that holds the sink and lets only one answer out.
 * That state also answers by itself when an accepted call's last handle is dropped.
 */
#include "shell/command_channel.h"

#include <atomic>
#include <mutex>

#include "shell/app_context.h"

namespace corvale::shell {

std::string envelope_text(const CommandOutcome& outcome) {
  json::Writer w;
  w.begin_object();
  w.key("ok");
  w.write_bool(outcome.ok);
  if (outcome.ok) {
    w.key("value");
    // The body is already JSON and goes in raw, while an error text is written as a JSON string;
    // an empty success gives {"ok":true,"value":null}.
    w.write_raw(outcome.body.empty() ? std::string_view("null") : std::string_view(outcome.body));
  } else {
    w.key("error");
    w.write_string(outcome.body);
  }
  w.end_object();
  return w.take();
}

struct CommandReply::State {
  ReplySink sink;
  std::string name;
  std::atomic<bool> done{false};
  std::atomic<bool> armed{false};

  bool deliver(const CommandOutcome& outcome) {
    bool expected = false;
    // The exchange lets one of several racing senders through; the others return false without
    // touching the sink.
    if (!done.compare_exchange_strong(expected, true)) return false;
    sink(envelope_text(outcome));
    return true;
  }
  ~State() {
    if (armed.load() && !done.load())
      deliver(CommandOutcome::failure("Command " + name + " did not answer"));
  }
};

void CommandReply::send(CommandOutcome outcome) const {
  if (state_) state_->deliver(outcome);
}

// An empty handle counts as answered, since it has no call to answer.
bool CommandReply::answered() const { return !state_ || state_->done.load(); }

CommandRouter::CommandRouter(CommandDispatcher dispatcher, WindowControl* window,
                             std::string frame_token)
    : dispatcher_(std::move(dispatcher)), window_(window), frame_token_(std::move(frame_token)) {}

void CommandRouter::route(const MessageSource& source, std::string_view message,
                          ReplySink sink) const {
  auto answer = [&](CommandOutcome outcome) { sink(envelope_text(outcome)); };
  if (!is_trusted_source(source)) return answer(CommandOutcome::failure("ipc_forbidden"));

  auto parsed = json::parse(message, kCommandMessageReadOptions);
  // With a token set, this check comes before the shape check, so text that does not parse is
  // answered "ipc_forbidden"; without a token it gets "ipc_malformed".
  if (!frame_token_.empty()) {
    const json::Value* frame = parsed.ok() ? parsed->find("frame") : nullptr;
    if (!frame || !frame->is_string() || *frame->as_string() != frame_token_)
      return answer(CommandOutcome::failure("ipc_forbidden"));
  }
  if (!parsed.ok() || !parsed->is_object()) return answer(CommandOutcome::failure("ipc_malformed"));
  const json::Value* cmd = parsed->find("cmd");
  const json::Value* args = parsed->find("args");
  if (!cmd || !cmd->is_string() || (args && !args->is_null() && !args->is_object()))
    return answer(CommandOutcome::failure("ipc_malformed"));
  std::string name = *cmd->as_string();
  // Absent and null args both become {}, so handlers always get an object; any other type was
  // refused above.
  json::Value arg_object = (args && args->is_object()) ? *args : json::Value::object();

  if (name.starts_with("plugin:")) return answer(run_builtin(name, arg_object));

  auto state = std::make_shared<CommandReply::State>();
  // `answer` refers to the same sink, so it must not be used after this move; later answers go
  // through the state.
  state->sink = std::move(sink);
  state->name = name;
  // An empty dispatcher counts as not knowing the name.
  bool handled =
      dispatcher_ && dispatcher_(CommandCall{name, std::move(arg_object)}, CommandReply(state));
  if (!handled) {
    state->deliver(CommandOutcome::failure("Command " + name + " not found"));
    return;
  }
  // Armed only once the call is accepted: before that, a dropped handle must not produce "did not
  // answer", which would take the place of "not found".
  state->armed.store(true);
  // Dropping our handle here answers the call when the handler already
  // dropped its own without answering.
}

namespace {
json::Value string_value(std::string_view s) { return json::Value(std::string(s)); }
std::string to_text(const json::Value& v) { return json::to_json(v); }
}  // namespace

CommandOutcome CommandRouter::run_builtin(std::string_view name, const json::Value& args) const {
  auto command = find_builtin_command(name);
  if (!command) return CommandOutcome::failure("Command " + std::string(name) + " not allowed");
  // Version and name need no window, so they are answered before the null check and work even when
  // `window_` is null.
  switch (*command) {
    case BuiltinCommand::kAppVersion:
      return CommandOutcome::success(to_text(string_value(app_version())));
    case BuiltinCommand::kAppName:
      return CommandOutcome::success(to_text(string_value(kProductTitle)));
    default: break;
  }
  if (!window_) return CommandOutcome::failure("window_unavailable");
  switch (*command) {
    case BuiltinCommand::kWindowSetTitle: {
      const json::Value* title = args.find("value");
      // A value of the wrong type gets the same text as a missing one.
      if (!title || !title->is_string())
        return CommandOutcome::failure("invalid args `value` for command " + std::string(name) +
                                       ": missing required key value");
      window_->set_title(*title->as_string());
      return CommandOutcome::success("null");
    }
    case BuiltinCommand::kWindowTitle:
      return CommandOutcome::success(to_text(string_value(window_->title())));
    case BuiltinCommand::kWindowSetFullscreen: {
      const json::Value* on = args.find("value");
      if (!on || !on->is_bool())
        return CommandOutcome::failure("invalid args `value` for command " + std::string(name) +
                                       ": missing required key value");
      window_->set_fullscreen(*on->as_bool());
      return CommandOutcome::success("null");
    }
    case BuiltinCommand::kWindowIsFullscreen:
      return CommandOutcome::success(window_->is_fullscreen() ? "true" : "false");
    case BuiltinCommand::kWindowHide: window_->hide(); return CommandOutcome::success("null");
    case BuiltinCommand::kWindowHasTray:
      return CommandOutcome::success(window_->has_tray() ? "true" : "false");
    default: return CommandOutcome::failure("Command " + std::string(name) + " not allowed");
  }
}

}  // namespace corvale::shell
