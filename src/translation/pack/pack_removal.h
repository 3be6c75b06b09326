// Removing a pack: unmarking it (the first step of a delete), deleting its
// files, and deleting the folders of superseded revisions at set-up.
// Deleting never follows a symbolic link: a link is removed itself and what
// it points at stays.
//
//   co_await unmark_installed_pack(pack);          // cancels running work first
//   PackOutcome removed = remove_pack_files(*pack); // on a blocking task
//   size_t gone = remove_superseded_packs(*pack);
#pragma once

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <memory>

#include "translation/pack/pack_handle.h"
#include "translation/pack/pack_work.h"

namespace corvale::translation {

inline constexpr std::chrono::seconds kUnmarkWait{30};
inline constexpr std::chrono::milliseconds kUnmarkPoll{50};

// Raises the cancel flag (it stays raised until the next pack work starts),
// waits while the busy flag is set, looking every 50 ms for at most 30 s
// (the handle's clock and sleep), then deletes the marker; errors ignored.
asio::awaitable<void> unmark_installed_pack(std::shared_ptr<PackHandle> pack);

// Deletes `root` with everything below it (every revision of this pack
// kind). Nothing there is success; any other failure is PackIo with the
// system's text and leaves the stored state alone. On success the stored
// phase becomes idle with 0 bytes, published at once.
PackOutcome remove_pack_files(PackHandle& pack);

// Deletes every folder directly under `root` (not a link, not a file) whose
// name differs from `spec.dir` and whose marker (read up to the marker size
// limit) is a JSON object with a string "revision" that starts with
// `spec.id` + "@". Returns how many were deleted; a root that cannot be
// listed gives 0.
size_t remove_superseded_packs(const PackHandle& pack);

}  // namespace corvale::translation
