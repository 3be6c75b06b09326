// verify_and_mark_installed: the last step of a download or an install.
//
// Publishes the verifying phase, then hashes every spec file that was not
// already checked while it was written in this run (`pre_verified` names),
// one at a time in spec order on the blocking pool, looking at the cancel
// flag before each. A file whose digest differs is deleted (a link is
// removed itself, never its target) and the run fails with PACK_INTEGRITY
// naming it. Finally the marker is written to "installed.json.partial" and
// renamed to "installed.json". The first failure ends the run.
//
//   PackOutcome r = co_await verify_and_mark_installed(pack, {"model.gguf"}, "download");
#pragma once

#include <asio/awaitable.hpp>

#include <memory>
#include <string>
#include <vector>

#include "translation/pack/pack_handle.h"
#include "translation/pack/pack_work.h"

namespace corvale::translation {

inline constexpr std::string_view kMarkerPartialName = "installed.json.partial";

// Errors: PackCancelled (the cancel flag before a file), PackIo (a file that
// cannot be read, a hashing task that failed, a mismatching file that cannot
// be deleted, the marker that cannot be written or renamed; the temporary
// marker then stays), PackIntegrity{name}.
asio::awaitable<PackOutcome> verify_and_mark_installed(std::shared_ptr<PackHandle> pack,
                                                       std::vector<std::string> pre_verified,
                                                       std::string source);

// Writes `text` to `partial` (created or truncated, never through a link)
// and renames it to `final_path`; PackIo with the system's text on failure.
PackOutcome write_file_then_rename(const std::filesystem::path& partial,
                                   const std::filesystem::path& final_path, std::string_view text);

}  // namespace corvale::translation
