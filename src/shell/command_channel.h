// The command channel between the page and the backend.
//
// The page sends one message per call, a JSON object
//   {"cmd": "<name>", "args": {...}, "frame": "<token>"}
// ("args" may be absent or null: an empty object). "frame" is the token the
// shell gave only to its bridge script in the page's top frame, so a message
// without it did not come from the main frame. The router checks the
// sender, decodes the message and hands the call either to the granted
// window-shell commands ("plugin:<group>|<command>") or to the command
// dispatcher. Every call is answered exactly once through `ReplySink` with
// an envelope the page's client unpacks:
//   {"ok":true,"value":<result JSON>}   or   {"ok":false,"error":"<text>"}
//
// Messages are read with kCommandMessageReadOptions: at most 8 MiB (real
// calls are far smaller; the parsed tree takes many times its text) and the
// reader's usual nesting limit.
//
// Failures the router itself gives:
//   "ipc_forbidden"                 the sender is not the main frame of the app origin
//                                   (page URI, or a missing or wrong frame token)
//   "ipc_malformed"                 the message is not a JSON object with a string "cmd"
//                                   and an object (or null) "args", or is over 8 MiB
//   "Command <name> not found"      the dispatcher does not know the name
//   "Command <name> not allowed"    a window-shell command that is not granted
//   "Command <name> did not answer" a handler dropped its answer
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "json/json.h"
#include "shell/origin.h"

namespace corvale::shell {

inline constexpr json::ReadOptions kCommandMessageReadOptions{.max_bytes = size_t{8} << 20};

// One answer: the result as JSON text, or an error text.
struct CommandOutcome {
  bool ok = false;
  std::string body;
  static CommandOutcome success(std::string json_text) { return {true, std::move(json_text)}; }
  static CommandOutcome failure(std::string text) { return {false, std::move(text)}; }
};

// The envelope text sent back to the page.
std::string envelope_text(const CommandOutcome& outcome);

using ReplySink = std::function<void(std::string envelope)>;

// The answer handle a command receives. Copies share one call; the first
// `send` wins and later ones are ignored. When the last handle of an accepted call goes away
// unanswered, the call is answered "Command <name> did not answer".
// Thread-safe: a handler may answer from any thread.
class CommandReply {
 public:
  CommandReply() = default;
  void send(CommandOutcome outcome) const;
  void ok(std::string json_text) const { send(CommandOutcome::success(std::move(json_text))); }
  void fail(std::string text) const { send(CommandOutcome::failure(std::move(text))); }
  bool answered() const;

  struct State;
  explicit CommandReply(std::shared_ptr<State> state) : state_(std::move(state)) {}

 private:
  std::shared_ptr<State> state_;
};

// One call of a program command.
struct CommandCall {
  std::string name;
  json::Value args;  // always an object
};

// The command layer's entry: true when the name is known (the call now
// belongs to the handler, which answers through `reply`), false when it is
// not (the call is released unanswered).
using CommandDispatcher = std::function<bool(CommandCall call, CommandReply reply)>;

// The window operations behind the granted window-shell commands.
class WindowControl {
 public:
  virtual ~WindowControl() = default;
  virtual void set_title(const std::string& title) = 0;
  virtual std::string title() const = 0;
  virtual void set_fullscreen(bool on) = 0;
  virtual bool is_fullscreen() const = 0;
  virtual void hide() = 0;
  // True while a tray item is registered with a tray host, so that a
  // hidden window can be shown again from it.
  virtual bool has_tray() const = 0;
};

class CommandRouter {
 public:
  // `window` may be null (no window: window commands fail "window_unavailable").
  // With a non-empty `frame_token` every message must carry it as "frame".
  CommandRouter(CommandDispatcher dispatcher, WindowControl* window, std::string frame_token = {});

  // Routes one message and arranges exactly one answer through `sink`.
  // Window commands run on the calling thread (the interface thread).
  void route(const MessageSource& source, std::string_view message, ReplySink sink) const;

 private:
  CommandOutcome run_builtin(std::string_view name, const json::Value& args) const;
  CommandDispatcher dispatcher_;
  WindowControl* window_;
  std::string frame_token_;
};

}  // namespace corvale::shell
