// Reading a command's arguments from its JSON object, by key.
//
// Any type with a JSON codec (see json/codec.h) can be read. A required
// argument that is absent or null, or a value of the wrong shape, gives the
// argument error, which names the key and the command:
//   "invalid args `mediaId` for command `get_media`: command get_media missing required key
//   mediaId" "invalid args `limit` for command `list_works`: invalid type: ..."
// An optional argument is empty when its key is absent or null.
//
//   auto id = arg<int64_t>(request, "mediaId");                 // Result<int64_t, CommandError>
//   auto limit = optional_arg<uint32_t>(request, "limit");      // Result<std::optional<uint32_t>,
//   ...> if (!id) co_return Err{id.error()};
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "commands/command_errors.h"
#include "commands/command_request.h"
#include "json/json.h"

namespace corvale::commands {

std::string missing_arg_text(std::string_view key, std::string_view command);
std::string invalid_arg_text(std::string_view key, std::string_view command,
                             std::string_view detail);

// The member `key` of the arguments, or null when absent or when the
// arguments are not an object.
const json::Value* find_arg(const CommandRequest& request, std::string_view key);

template <class T>
Result<std::optional<T>, CommandError> optional_arg(const CommandRequest& request,
                                                    std::string_view key) {
  const json::Value* v = find_arg(request, key);
  if (v == nullptr || v->is_null()) return std::optional<T>{};
  auto decoded = json::from_json<T>(json::to_json(*v));
  if (!decoded)
    return Err{CommandError{codes::INVALID_ARGS,
                            invalid_arg_text(key, request.name, decoded.error().to_string())}};
  return std::optional<T>{std::move(decoded).value()};
}

template <class T>
Result<T, CommandError> arg(const CommandRequest& request, std::string_view key) {
  const json::Value* v = find_arg(request, key);
  if (v == nullptr || v->is_null())
    return Err{CommandError{codes::INVALID_ARGS, missing_arg_text(key, request.name)}};
  auto decoded = json::from_json<T>(json::to_json(*v));
  if (!decoded)
    return Err{CommandError{codes::INVALID_ARGS,
                            invalid_arg_text(key, request.name, decoded.error().to_string())}};
  return std::move(decoded).value();
}

}  // namespace corvale::commands
