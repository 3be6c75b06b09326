// One call of a command from the interface, and its answer.
//
// The window shell (or a test) builds a CommandRequest for every call: the
// command name, the JSON object of arguments (camelCase keys), the calling
// web view, the response channel and the call's context with the managed
// objects. The handler answers with a CommandResult: the JSON text of its
// result record, or a CommandError, which the shell writes as the error text
// of the command error convention ("MEDIA_MISSING", "CODE {\"k\":\"v\"}",
// "STORAGE_ERROR: ...") with encode_error_text (commands/error_text.h).
//
//   CommandResult r = json_answer(records);            // any type with a JSON codec
//   CommandResult e = command_error(codes::MEDIA_MISSING);
//   // The object registered under its type: Result<shared_ptr<T>, CommandError>
//   auto catalogue = managed<storage::Storage>(request, "catalogue");
//
// The response channel answers at most once; later answers are ignored.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>

#include "base/result.h"
#include "json/json.h"

namespace corvale::commands {

// The encoded JSON value a command answers with.
struct JsonText {
  std::string text;
  friend bool operator==(const JsonText&, const JsonText&) = default;
};

// A command error's code: the name the interface looks up in its message
// table, and how the error's text is made from it and the detail.
struct ErrorCode {
  enum class Form {
    Code,      // the name; with a detail, the name, one blank and the detail
               // (a JSON object of parameters): "MEDIA_MISSING", "CODE {\"k\":\"v\"}"
    Prefixed,  // the name, a colon and a blank, then the detail: "STORAGE_ERROR: ..."
    Text,      // the detail alone: texts that carry their context themselves
  };
  std::string_view name;
  Form form = Form::Code;
  friend bool operator==(const ErrorCode&, const ErrorCode&) = default;
};

// An error a command answers with: its code and the detail the code's form
// places in the text. The codes are constants (commands/command_errors.h and
// each family's errors header).
struct CommandError {
  ErrorCode code;
  std::string detail;
  // The text the interface receives: encode_error_text (commands/error_text.h).
  std::string text() const;
  friend bool operator==(const CommandError&, const CommandError&) = default;
};

namespace codes {
// Texts made elsewhere that carry no code of this layer (another module's
// display text): the detail is the whole text.
inline constexpr ErrorCode MESSAGE{"MESSAGE", ErrorCode::Form::Text};
}  // namespace codes

using CommandResult = Result<JsonText, CommandError>;

namespace codes {
// The answer of a handler whose subsystem is not part of this build.
inline constexpr ErrorCode NOT_AVAILABLE{"NOT_AVAILABLE"};
// A managed object the handler needs is not registered.
inline constexpr ErrorCode UNMANAGED_OBJECT{"UNMANAGED_OBJECT", ErrorCode::Form::Text};
}  // namespace codes

inline CommandResult command_error(CommandError error) { return Err{std::move(error)}; }
inline CommandResult command_error(ErrorCode code, std::string detail = {}) {
  return Err{CommandError{code, std::move(detail)}};
}

// Answers the JSON form of `value` (json::Value, a record, a vector, ...).
template <class T>
CommandResult json_answer(const T& value) {
  return JsonText{json::to_json(value)};
}
// Answers JSON text that is already encoded.
inline CommandResult raw_json_answer(std::string text) { return JsonText{std::move(text)}; }

// The response channel of one call. The shell's callback receives the
// answer once; a second answer, and any answer after the channel has been
// released, goes nowhere.
class Responder {
 public:
  using Callback = std::function<void(CommandResult)>;
  Responder() = default;
  explicit Responder(Callback callback) : state_(std::make_shared<State>(std::move(callback))) {}

  // Hands `result` to the shell; true when this was the first answer.
  bool answer(CommandResult result) const;
  bool answered() const { return state_ && state_->answered.load(); }

 private:
  struct State {
    explicit State(Callback cb) : callback(std::move(cb)) {}
    std::mutex mu;
    Callback callback;
    std::atomic<bool> answered{false};
  };
  std::shared_ptr<State> state_;
};

// The registry of long-lived services that set-up hands to the commands
// (the desktop state, the store service, the LAN server state, ...), one
// object per type. Safe to use from any thread.
class ManagedObjects {
 public:
  // Registers `object` under its type, replacing an earlier one.
  template <class T>
  void manage(std::shared_ptr<T> object) {
    std::lock_guard lock(mu_);
    objects_[std::type_index(typeid(T))] = std::move(object);
  }
  // The object of type T, or null when none is registered.
  template <class T>
  std::shared_ptr<T> find() const {
    std::lock_guard lock(mu_);
    auto it = objects_.find(std::type_index(typeid(T)));
    if (it == objects_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mu_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> objects_;
};

// The calling web view, as the window shell knows it. Opaque to the
// command layer; commands that open dialogs or emit to the window hand it
// back to the shell.
class WebViewRef {
 public:
  virtual ~WebViewRef() = default;
  virtual std::string label() const = 0;
};

// The shell's context for one call: passed through to the handler.
struct CallContext {
  std::shared_ptr<ManagedObjects> objects;
};

struct CommandRequest {
  std::string name;
  json::Value args = json::Value::object();
  std::shared_ptr<WebViewRef> webview;
  Responder responder;
  CallContext context;
  // Set by an immediate handler that has handed `responder` on to work that
  // answers later (on another thread); the dispatcher then does not answer
  // with the handler's return value.
  bool answer_deferred = false;
};

// The text of an unregistered managed object: names the object and the command.
std::string unmanaged_object_text(std::string_view field, std::string_view command);

// The managed object of type T for `request`; the error names `field`
// (the handler's name for it, such as "state") and the command.
template <class T>
Result<std::shared_ptr<T>, CommandError> managed(const CommandRequest& request,
                                                 std::string_view field) {
  std::shared_ptr<T> object;
  if (request.context.objects) object = request.context.objects->find<T>();
  if (!object)
    return Err{CommandError{codes::UNMANAGED_OBJECT, unmanaged_object_text(field, request.name)}};
  return object;
}

}  // namespace corvale::commands
