#include "roots/drop_grants.h"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <optional>

#include "runtime/blocking.h"
#include "scan/paths.h"

namespace corvale::roots {

// Every awaited call and every lambda handed to one is made a named object
// first: GCC 12 mishandles temporaries with destructors inside a co_await
// operand.

namespace {

std::optional<std::string> canonical_path(const std::string& path) {
  std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

bool is_existing_folder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

void record_drop_grants(const DropGrants& grants, const std::vector<std::string>& paths) {
  if (paths.empty() || paths.size() > kDropGrantMaxPaths) return;
  // The file-system checks run before the lock is taken.
  std::vector<bool> grant;
  grant.reserve(paths.size());
  for (const std::string& p : paths) grant.push_back(is_existing_folder(p) || is_subtitle_file(p));

  auto guard = grants.grants->lock();
  if (guard.poisoned()) return;
  const Clock::Monotonic now = grants.clock->monotonic();
  std::erase_if(*guard, [&](const auto& entry) { return entry.second <= now; });
  for (size_t i = 0; i < paths.size(); ++i) {
    if (grant[i]) (*guard)[std::filesystem::path(paths[i])] = now + kDropGrantLifetime;
  }
}

std::vector<std::string> live_drop_grants(const DropGrants& grants) {
  std::vector<std::string> out;
  auto guard = grants.grants->lock();
  if (guard.poisoned()) return out;
  const Clock::Monotonic now = grants.clock->monotonic();
  for (const auto& [path, expiry] : *guard)
    if (expiry > now) out.push_back(path.native());
  return out;
}

std::optional<std::string> match_granted_path(const std::vector<std::string>& granted,
                                              std::string_view path) {
  for (const std::string& g : granted) {
    auto resolved = canonical_path(g);
    if (resolved && scan::path_equal(*resolved, path)) return g;
  }
  return std::nullopt;
}

bool peek_drop_grant(const DropGrants& grants, std::string_view path) {
  return match_granted_path(live_drop_grants(grants), path).has_value();
}

asio::awaitable<bool> recent_paths(DropGrants grants, std::string path) {
  std::vector<std::string> granted = live_drop_grants(grants);
  if (granted.empty()) co_return false;
  std::optional<std::string> match;
  try {
    auto job = [granted = std::move(granted), path] { return match_granted_path(granted, path); };
    auto match_call = runtime::run_blocking(std::move(job));
    match = co_await std::move(match_call);
  } catch (...) {
    co_return false;
  }
  if (!match) co_return false;
  auto guard = grants.grants->lock();
  if (guard.poisoned()) co_return false;
  auto it = guard->find(std::filesystem::path(*match));
  if (it == guard->end()) co_return false;
  const bool live = it->second > grants.clock->monotonic();
  guard->erase(it);
  co_return live;
}

}  // namespace corvale::roots
