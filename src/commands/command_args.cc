#include "commands/command_args.h"

namespace corvale::commands {

std::string invalid_arg_text(std::string_view key, std::string_view command,
                             std::string_view detail) {
  std::string text = "invalid args `";
  text.append(key);
  text.append("` for command `");
  text.append(command);
  text.append("`: ");
  text.append(detail);
  return text;
}

std::string missing_arg_text(std::string_view key, std::string_view command) {
  std::string detail = "command ";
  detail.append(command);
  detail.append(" missing required key ");
  detail.append(key);
  return invalid_arg_text(key, command, detail);
}

const json::Value* find_arg(const CommandRequest& request, std::string_view key) {
  return request.args.find(key);
}

}  // namespace corvale::commands
