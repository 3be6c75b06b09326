#include "commands/command_request.h"

#include "commands/error_text.h"

namespace corvale::commands {

std::string CommandError::text() const { return encode_error_text(*this); }

bool Responder::answer(CommandResult result) const {
  if (!state_) return false;
  Callback callback;
  {
    std::lock_guard lock(state_->mu);
    if (state_->answered.load()) return false;
    state_->answered = true;
    callback = std::move(state_->callback);
    state_->callback = nullptr;
  }
  if (callback) callback(std::move(result));
  return true;
}

std::string unmanaged_object_text(std::string_view field, std::string_view command) {
  std::string text = "state not managed for field `";
  text.append(field);
  text.append("` on command `");
  text.append(command);
  text.append("`");
  return text;
}

}  // namespace corvale::commands
