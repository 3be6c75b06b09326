// Walk rules: what leaves a folder or file out of a scan's walk.
//
//   auto rules = compile_exclude_patterns({"/cache/", "(?i)sample"});
//   if (!rules.ok()) { /* walk with WalkRules{} and keep rules.error() */ }
//   load_ignore_files(*rules, root, folder);       // on entering each folder
//   if (is_path_excluded(*rules, path, is_dir)) ...
//
// Exclusion patterns are the user's regular expressions (RE2, linear time,
// compiled size at most 1048576 bytes) searched unanchored in the full path
// text (invalid UTF-8 shown as U+FFFD). They beat every ignore file. Ignore
// files ".qyignore" and ".zuvarozider" (gitignore syntax, see ignore_file.h)
// apply inside their folder; a deeper folder's files beat those above it,
// and within one folder ".zuvarozider" is consulted before ".qyignore".
// An ignore file is read only up to kMaxIgnoreFileBytes, and one that is
// larger or past the pattern limits of ignore_file.h is left out, so a huge
// file (one unpacked from an archive, say) cannot exhaust memory.
//
// WalkRules is owned by one walk thread and not shared.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "scan/ignore_file.h"

namespace re2 {
class RE2;
}

namespace corvale::scan {

// The names of the ignore files, in the order they are loaded.
inline constexpr std::string_view kIgnoreFileNames[] = {".qyignore", ".zuvarozider"};
// The compiled-size limit of one exclusion pattern.
inline constexpr int64_t kExcludePatternSizeLimit = 1048576;
// The largest ignore file that is read.
inline constexpr size_t kMaxIgnoreFileBytes = 1 << 20;

struct WalkRules {
  std::vector<std::shared_ptr<const re2::RE2>> patterns;
  std::vector<IgnoreMatcher> ignore_matchers;
  // Ignore files found unusable (unreadable, invalid or past a limit); they
  // are not read again during the walk.
  std::set<std::string> unusable_ignore_files;
};

// The rules of the patterns, in order, with no ignore matchers; or the text
//   exclude_pattern_error {"error":"<engine message>","pattern":"<pattern>"}
// of the first pattern that does not compile.
Result<WalkRules, std::string> compile_exclude_patterns(const std::vector<std::string>& patterns);

// Loads the ignore files of every folder from `root` down to `folder` that
// has no matcher yet. A missing, unreadable or invalid file (or one that is
// not a regular file) adds nothing; a valid file without patterns adds a
// matcher that never matches. Never fails.
//
// Answers the path of the first file of this call that was left out for
// passing a limit (more than kMaxIgnoreFileBytes bytes, or past the pattern
// limits of ignore_file.h), so that the walk can say so; none when no file
// was.
std::optional<std::string> load_ignore_files(WalkRules& rules, std::string_view root,
                                             std::string_view folder);

// The walk's notice for an ignore file left out for passing a limit:
//   ignore_file_too_large {"path":"<the file's path as display text>"}
std::string ignore_file_limit_notice(std::string_view path);

// True when the rules leave `path` (a folder when `is_dir`) out.
bool is_path_excluded(const WalkRules& rules, std::string_view path, bool is_dir);

}  // namespace corvale::scan
