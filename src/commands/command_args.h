// Reading a command's arguments from its JSON object.
//
// A command declares its arguments as one record with the JSON kit's
// descriptor (json/codec.h), fields in the order they are checked, keyed by
// the interface's camelCase names, and reads them with one decode_args call:
//
//   struct ListTracksArgs {
//     int64_t workId = 0;
//     std::optional<int64_t> afterId;
//     uint32_t limit = 0;
//   };
//   CORVALE_JSON_RECORD(ListTracksArgs, "ListTracksArgs", CORVALE_FIELD(workId),
//                       CORVALE_FIELD(afterId), CORVALE_FIELD(limit));
//   auto args = decode_args<ListTracksArgs>(request);   // Result<ListTracksArgs, CommandError>
//
// A field that is not a std::optional and has no default is required. The
// first field in declaration order that fails gives the argument error.
// Values are read from the argument object itself: numbers, booleans,
// strings and arrays of them directly; a type with a reader of its own
// (ArgReader<T>, such as the media filter) through that reader; anything
// else, and any value that does not read directly, through the type's JSON
// codec, whose error text the argument error carries.
//
// Any type with a JSON codec (see json/codec.h) can be read. A required
// argument that is absent or null, or a value of the wrong shape, gives the
// argument error, which names the key and the command:
//   "invalid args `mediaId` for command `get_media`: command get_media missing required key
//   mediaId" "invalid args `limit` for command `list_works`: invalid type: ..."
// An optional argument is empty when its key is absent or null.
//
//   CO_TRY(int64_t id, arg<int64_t>(request, "mediaId"));
//   CO_TRY(std::optional<uint32_t> limit, optional_arg<uint32_t>(request, "limit"));
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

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

// True for std::vector.
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

// How an argument of type T is read from its JSON value: by default
// directly where the value is of the plain expected shape, else through
// T's JSON codec (which also words every refusal). Specialise for a type
// that has a reader over json::Value of its own.
template <class T, class Enable = void>
struct ArgReader {
  static Result<T, json::JsonError> read(const json::Value& v) {
    T out{};
    if (read_plain(v, out)) return out;
    return json::from_value<T>(v);
  }

 private:
  template <class U>
  static bool read_plain(const json::Value& v, U& out) {
    if constexpr (std::is_same_v<U, bool>) {
      if (const bool* b = v.as_bool()) {
        out = *b;
        return true;
      }
      return false;
    } else if constexpr (std::is_integral_v<U> && std::is_signed_v<U>) {
      int64_t n = 0;
      if (!v.get_i64(n) || n < std::numeric_limits<U>::min() || n > std::numeric_limits<U>::max())
        return false;
      out = static_cast<U>(n);
      return true;
    } else if constexpr (std::is_integral_v<U>) {
      uint64_t n = 0;
      if (!v.get_u64(n) || n > std::numeric_limits<U>::max()) return false;
      out = static_cast<U>(n);
      return true;
    } else if constexpr (std::is_same_v<U, std::string>) {
      if (const std::string* text = v.as_string()) {
        out = *text;
        return true;
      }
      return false;
    } else if constexpr (IsVector<U>::value) {
      const json::Value::Array* items = v.as_array();
      if (items == nullptr) return false;
      out.clear();
      out.reserve(items->size());
      for (const json::Value& item : *items) {
        typename U::value_type element{};
        if (!read_plain(item, element)) return false;
        out.push_back(std::move(element));
      }
      return true;
    } else {
      return false;
    }
  }
};

namespace detail {

template <class Args, class Field>
Result<void, CommandError> decode_arg_field(const CommandRequest& request, const Field& field,
                                            Args& out) {
  using Member = typename Field::Member;
  auto& member = out.*(field.member);
  const json::Value* v = find_arg(request, field.key);
  if (v == nullptr || v->is_null()) {
    if constexpr (json::IsOptional<Member>::value) {
      member.reset();
      return {};
    } else {
      if (field.explicit_default) {
        member = *field.explicit_default;
        return {};
      }
      if (field.has_default) return {};
      return Err{CommandError{codes::INVALID_ARGS, missing_arg_text(field.key, request.name)}};
    }
  }
  using Value = typename std::conditional_t<json::IsOptional<Member>::value, Member,
                                            std::optional<Member>>::value_type;
  auto read = ArgReader<Value>::read(*v);
  if (!read)
    return Err{CommandError{codes::INVALID_ARGS,
                            invalid_arg_text(field.key, request.name, read.error().to_string())}};
  member = std::move(read).value();
  return {};
}

}  // namespace detail

// The arguments of `request` as the record Args (declared with
// CORVALE_JSON_RECORD), or the argument error of the first field that is
// missing or does not read.
template <class Args>
Result<Args, CommandError> decode_args(const CommandRequest& request) {
  Args out{};
  const auto& desc = corvale_json_record(static_cast<const Args*>(nullptr));
  Result<void, CommandError> status;
  std::apply(
      [&](const auto&... field) {
        ((status.ok() ? void(status = detail::decode_arg_field(request, field, out)) : void()),
         ...);
      },
      desc.fields);
  if (!status) return Err{std::move(status).error()};
  return out;
}

template <class T>
Result<std::optional<T>, CommandError> optional_arg(const CommandRequest& request,
                                                    std::string_view key) {
  const json::Value* v = find_arg(request, key);
  if (v == nullptr || v->is_null()) return std::optional<T>{};
  auto decoded = ArgReader<T>::read(*v);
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
  auto decoded = ArgReader<T>::read(*v);
  if (!decoded)
    return Err{CommandError{codes::INVALID_ARGS,
                            invalid_arg_text(key, request.name, decoded.error().to_string())}};
  return std::move(decoded).value();
}

}  // namespace corvale::commands
