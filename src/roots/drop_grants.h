// Drop grants: one-shot permissions for paths the user has just dropped on
// the window.
//
// The drop handler records a grant for each dropped folder and each dropped
// subtitle file, valid for 30 seconds on the monotonic clock of the
// grants. recent_paths answers whether a path holds a live grant and uses the
// grant up, so a grant is good for one successful check. Granted paths are
// resolved to their canonical form when asked (a path deleted since the
// drop no longer matches) and compared with the asked path by components.
//
//   record_drop_grants(grants, dropped);                  // window drop handler
//   bool ok = co_await recent_paths(grants, "/lib/Album"); // consumes the grant
//
// Nothing here fails: a broken lock, an unresolvable path or a failed
// blocking task answers false.
#pragma once

#include <asio/awaitable.hpp>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "roots/roots_context.h"
#include "studio/own_subtitle.h"

namespace corvale::roots {

inline constexpr std::chrono::seconds kDropGrantLifetime{30};
inline constexpr size_t kDropGrantMaxPaths = 32;

// What the drop handler records as a subtitle file is what the studio
// attaches: an existing file, not a folder and not a link, named *.srt,
// *.vtt or *.lrc in any case.
using studio::is_subtitle_file;

// For a drop of 1 to 32 paths: purges expired grants, then grants every
// dropped path that is an existing folder (links followed) or a subtitle
// file, replacing an earlier grant of the same path. Larger drops grant
// nothing. A broken lock skips the step.
void record_drop_grants(const DropGrants& grants, const std::vector<std::string>& paths);

// The live granted paths (expiry after now), as dropped.
std::vector<std::string> live_drop_grants(const DropGrants& grants);

// The first of `granted` whose canonical form equals `path` by components.
// Blocking (resolves paths).
std::optional<std::string> match_granted_path(const std::vector<std::string>& granted,
                                              std::string_view path);

// Whether `path` holds a live grant, without using it up. Blocking.
bool peek_drop_grant(const DropGrants& grants, std::string_view path);

// Whether `path` holds a live grant; the matching grant is used up.
asio::awaitable<bool> recent_paths(DropGrants grants, std::string path);

}  // namespace corvale::roots
