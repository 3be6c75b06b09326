#include "commands/catalog_ext/auto_tag.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/catalog_ext/catalog_ext_errors.h"
#include "commands/command_args.h"
#include "commands/desktop_state.h"
#include "json/writer.h"

namespace corvale::commands {
namespace {

using catalog_ext::AutoTagScope;

// Member names in the order the array form takes them.
constexpr std::array<std::string_view, 5> kKeys{"performers", "studios", "tags", "media_ids",
                                                "root_id"};

std::string must_be(std::string_view key, std::string_view what) {
  return "`" + std::string(key) + "` must be " + std::string(what);
}

// One member by its position in kKeys.
Result<void, std::string> read_member(size_t index, const json::Value& v, AutoTagScope& scope) {
  const std::string_view key = kKeys[index];
  if (index < 3) {
    const bool* b = v.as_bool();
    if (b == nullptr) return Err{must_be(key, "a boolean")};
    bool* slots[3] = {&scope.performers, &scope.studios, &scope.tags};
    *slots[index] = *b;
    return {};
  }
  if (v.is_null()) return {};
  if (index == 4) {
    int64_t id = 0;
    if (!v.get_i64(id)) return Err{must_be(key, "an integer or null")};
    scope.root_id = id;
    return {};
  }
  const auto* array = v.as_array();
  if (array == nullptr) return Err{must_be(key, "a list of integers or null")};
  std::vector<int64_t> ids;
  ids.reserve(array->size());
  for (const auto& element : *array) {
    int64_t id = 0;
    if (!element.get_i64(id)) return Err{must_be(key, "a list of integers or null")};
    ids.push_back(id);
  }
  scope.media_ids = std::move(ids);
  return {};
}

}  // namespace

Result<AutoTagScope, std::string> read_auto_tag_scope(const json::Value* value) {
  AutoTagScope scope;
  if (value == nullptr || value->is_null()) return scope;
  if (const auto* object = value->as_object()) {
    std::array<bool, kKeys.size()> seen{};
    for (const auto& [key, member] : *object) {
      for (size_t i = 0; i < kKeys.size(); ++i) {
        if (key != kKeys[i]) continue;
        if (seen[i]) return Err{"duplicate field `" + key + "`"};
        seen[i] = true;
        auto read = read_member(i, member, scope);
        if (!read) return Err{std::move(read).error()};
      }
    }
    return scope;
  }
  if (const auto* array = value->as_array()) {
    if (array->size() > kKeys.size()) return Err{std::string("at most five scope values")};
    for (size_t i = 0; i < array->size(); ++i) {
      auto read = read_member(i, (*array)[i], scope);
      if (!read) return Err{std::move(read).error()};
    }
    return scope;
  }
  return Err{std::string("scope must be an object, an array or null")};
}

std::string write_auto_tag_counts(const catalog_ext::AutoTagCounts& counts) {
  json::Writer w;
  w.begin_object();
  w.key("scanned");
  w.write_u64(counts.scanned);
  w.key("performers_linked");
  w.write_u64(counts.performers_linked);
  w.key("studios_linked");
  w.write_u64(counts.studios_linked);
  w.key("tags_linked");
  w.write_u64(counts.tags_linked);
  w.end_object();
  return w.take();
}

namespace {

// The pass is built as a named local before it is awaited: g++ 12
// mishandles non-trivial temporaries inside a co_await expression.
asio::awaitable<CommandResult> auto_tag_command(CommandRequest& request) {
  auto scope = read_auto_tag_scope(find_arg(request, "scope"));
  if (!scope) {
    co_return command_error(codes::INVALID_ARGS,
                            invalid_arg_text("scope", request.name, scope.error()));
  }
  CO_TRY(auto catalogue, managed<storage::Storage>(request, "catalogue"));
  CO_TRY(auto progress, managed<LibraryProgressPublisher>(request, "progress"));
  auto pass = catalog_ext::run_auto_tag_pass(*catalogue, std::move(scope).value());
  auto counts = co_await std::move(pass);
  if (!counts) co_return command_error(catalog_ext_command_error(std::move(counts).error()));
  publish_library_progress(*progress);
  co_return raw_json_answer(write_auto_tag_counts(*counts));
}

}  // namespace

void register_auto_tag_command(CommandRegistry& registry) {
  registry.add_task("auto_tag", &auto_tag_command);
}

Result<catalog_ext::AutoTagCounts, storage::StorageError> run_auto_tag_and_wait(
    const storage::Storage& storage, catalog_ext::AutoTagScope scope) {
  return catalog_ext::run_auto_tag_pass_and_wait(storage, std::move(scope));
}

}  // namespace corvale::commands
