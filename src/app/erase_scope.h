// What the app-data erase may touch.
//
// The program keeps its own data in per-user folders named after its
// application identifier, directly below the XDG base folders:
//   $XDG_DATA_HOME/<id>   (data; logs in its "logs" folder)
//   $XDG_CACHE_HOME/<id>  (cache)
//   $XDG_CONFIG_HOME/<id> (configuration)
// An `EraseScope` holds the identifier and those base folders; a path may be
// erased only when it is exactly one of the identifier's folders directly
// below one of them. The desktop process checks its list with these rules
// before it starts the eraser, and the eraser checks every path again.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace corvale::app {

// The base identifier; an application identifier is it or a dotted
// extension of it.
inline constexpr std::string_view kBaseIdentifier = "com.quillory.organizer";

// True for the base identifier, or the base identifier followed by a dot and
// one or more ASCII letters, digits or hyphens.
bool is_app_identifier(std::string_view identifier);

struct EraseScope {
  std::string identifier;
  // Distinct base folders in first-seen order: data, cache, configuration.
  std::vector<std::string> roots;
};

// The XDG base folders: the variable when it holds an absolute path, else
// the default below the home folder ($HOME, else the password database).
struct XdgBaseFolders {
  std::string data;    // XDG_DATA_HOME or ~/.local/share
  std::string cache;   // XDG_CACHE_HOME or ~/.cache
  std::string config;  // XDG_CONFIG_HOME or ~/.config
};
Result<XdgBaseFolders, Error> xdg_base_folders();

// The scope for `identifier`; empty when the identifier is not accepted or a
// base folder cannot be found.
std::optional<EraseScope> erase_scope_roots(std::string_view identifier);

// The five folders the program defines for `identifier`, in this order:
// data, local data, cache, configuration, logs. Fails when a base folder
// cannot be found.
Result<std::vector<std::string>, Error> erase_data_paths(std::string_view identifier);

// The per-folder safety rule.
bool is_erasable_path(const EraseScope& scope, std::string_view path);

// The planned folders that need erasing, in planned order: folders inside
// another planned folder and repeats are dropped. Fails with the first
// folder that breaks the safety rule.
Result<std::vector<std::string>, std::string> check_erase_paths(
    const EraseScope& scope, const std::vector<std::string>& planned);

// Path comparison by whole components: "/" separates, repeated separators
// do not count.
std::vector<std::string_view> path_components(std::string_view path);
bool same_path(std::string_view a, std::string_view b);
// True when `ancestor`'s components begin `path`'s and `path` has more.
bool is_proper_ancestor(std::string_view ancestor, std::string_view path);

}  // namespace corvale::app
