/*
 * Decides which paths a walk skips, from compiled regular expressions and from ignore files picked
 * up as folders are entered. Compiling yields a WalkRules, loading appends matchers to it, and the
 * path test only reads it. That test relies on the append order: patterns first, then matchers
 * from the newest back. A folder's ignore files must therefore be loaded before its contents are
 * tested.
 */
#include "scan/walk_rules.h"

#include <fcntl.h>
#include <re2/re2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/utf8.h"
#include "json/writer.h"
#include "scan/path_blob.h"
#include "scan/paths.h"

namespace corvale::scan {
namespace {

std::string pattern_error(std::string_view message, std::string_view pattern) {
  json::Writer w;
  w.begin_object();
  w.key("error");
  w.write_string(utf8_lossy(message));
  w.key("pattern");
  w.write_string(utf8_lossy(pattern));
  w.end_object();
  return "exclude_pattern_error " + w.take();
}

// The content of a regular file (links followed), or none when it cannot be
// read. Opened non-blocking so that a FIFO under an ignore file's name
// cannot stall the walk. At most `limit` bytes are read; `too_large` says
// whether the file holds more (then the content is none too).
std::optional<std::string> read_regular_file(const std::string& path, size_t limit,
                                             bool& too_large) {
  too_large = false;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> out;
  struct stat st;
  // Checking the open descriptor rather than the path means the type and size belong to the very
  // file that is read.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    if (static_cast<uint64_t>(st.st_size) > limit) {
      too_large = true;
    } else {
      // Reading on past the limit tells a file that grew since fstat.
      std::string data;
      data.reserve(static_cast<size_t>(st.st_size));
      char buf[8192];
      for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        // The content is handed out only at end of file, so a read error yields none rather than a
        // truncated rule set.
        if (n == 0) {
          out = std::move(data);
          break;
        }
        // Tested before appending, so data never exceeds the limit. With 1048576, 128 full buffers
        // still fit; one more byte makes 1048577 and sets too_large.
        if (data.size() + static_cast<size_t>(n) > limit) {
          too_large = true;
          break;
        }
        data.append(buf, static_cast<size_t>(n));
      }
    }
  }
  close(fd);
  return out;
}

}  // namespace

Result<WalkRules, std::string> compile_exclude_patterns(const std::vector<std::string>& patterns) {
  WalkRules rules;
  for (const std::string& pattern : patterns) {
    RE2::Options options;
    options.set_log_errors(false);
    // RE2 gives about two thirds of max_mem to the compiled program.
    options.set_max_mem(kExcludePatternSizeLimit * 3 / 2);
    auto re = std::make_shared<RE2>(pattern, options);
    // The first bad pattern drops those already compiled, so the caller gets all of them or none.
    if (!re->ok()) {
      if (re->error_code() == RE2::ErrorPatternTooLarge)
        return err(pattern_error("Compiled regex exceeds size limit of 1048576 bytes.", pattern));
      return err(pattern_error(re->error(), pattern));
    }
    rules.patterns.push_back(std::move(re));
  }
  return rules;
}

std::optional<std::string> load_ignore_files(WalkRules& rules, std::string_view root,
                                             std::string_view folder) {
  std::optional<std::string> over_limit;
  std::vector<std::string> chain;
  std::optional<std::string> current{std::string(folder)};
  while (current) {
    chain.push_back(*current);
    if (path_equal(*current, root)) break;
    current = path_parent(*current);
  }
  // The chain was built innermost first; walking it backwards appends outer folders before inner
  // ones, which is_path_excluded needs for precedence.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const std::string& dir = *it;
    const std::string dir_text = normalize_path(utf8_lossy(dir));
    bool known = false;
    for (const IgnoreMatcher& m : rules.ignore_matchers) {
      // Names with different invalid bytes can share one lossy text, so the paths must match too.
      if (m.folder_text() == dir_text && path_equal(m.folder(), dir)) {
        known = true;
        break;
      }
    }
    if (known) continue;
    for (std::string_view name : kIgnoreFileNames) {
      const std::string candidate = path_join(dir, name);
      struct stat st;
      // A missing file is not recorded as unusable, so it is looked for again on the next call.
      if (stat(candidate.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
      if (rules.unusable_ignore_files.count(candidate) > 0) continue;
      bool too_large = false;
      const auto content = read_regular_file(candidate, kMaxIgnoreFileBytes, too_large);
      bool past_limits = false;
      auto matcher = content ? IgnoreMatcher::parse(dir, *content, &past_limits) : std::nullopt;
      if (matcher) {
        rules.ignore_matchers.push_back(std::move(*matcher));
        continue;
      }
      rules.unusable_ignore_files.insert(candidate);
      // Unreadable or invalid files are recorded but not reported. As recorded files are skipped
      // above, each one is reported at most once per WalkRules.
      if ((too_large || past_limits) && !over_limit) over_limit = candidate;
    }
  }
  return over_limit;
}

std::string ignore_file_limit_notice(std::string_view path) {
  json::Writer w;
  w.begin_object();
  w.key("path");
  w.write_string(utf8_lossy(path));
  w.end_object();
  return "ignore_file_too_large " + w.take();
}

bool is_path_excluded(const WalkRules& rules, std::string_view path, bool is_dir) {
  const std::string text = utf8_lossy(path);
  for (const auto& re : rules.patterns)
    if (RE2::PartialMatch(text, *re)) return true;
  if (rules.ignore_matchers.empty()) return false;
  const std::string normalized = normalize_path(text);
  for (auto it = rules.ignore_matchers.rbegin(); it != rules.ignore_matchers.rend(); ++it) {
    if (it->empty()) continue;
    // Component prefix on normalised texts: the folder's text, then '/'.
    const std::string& folder = it->folder_text();
    std::string_view relative;
    // The root's text already ends in the separator, so "/a" gives "a" here; the general branch
    // would look for a second slash.
    if (folder == "/") {
      if (normalized.size() <= 1 || normalized[0] != '/') continue;
      relative = std::string_view(normalized).substr(1);
    } else {
      // For folder "/m/a", "/m/a/x" gives "x", "/m/ab/x" fails at the slash test, and "/m/a"
      // itself is too short, so a folder's own files do not judge it.
      if (normalized.size() <= folder.size() + 1 ||
          normalized.compare(0, folder.size(), folder) != 0 || normalized[folder.size()] != '/')
        continue;
      relative = std::string_view(normalized).substr(folder.size() + 1);
    }
    // Keep ends the search, letting a deeper file re-include what an outer one ignores; None moves
    // on to the next older matcher.
    switch (it->matched_path_or_any_parents(relative, is_dir)) {
      case IgnoreDecision::Ignore: return true;
      case IgnoreDecision::Keep: return false;
      case IgnoreDecision::None: break;
    }
  }
  return false;
}

}  // namespace corvale::scan
