// Putting a file in place whole: its bytes go to a new temporary file beside
// it, which a rename then moves onto the final name, so a reader sees the old
// file or the complete new one and never half of either.
//
//   TRY(write_new_file(partial, bytes, FileSync::on));   // O_EXCL, no link followed
//   TRY(move_into_place(partial, target, FileSync::on));
//
// Both remove the temporary file when they fail, so a folder never collects
// leftovers. Error texts name the operation, the path and the system's text:
// "create P: ...", "write P: ...", "move P to T: ...", "sync P: ...".
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace corvale {

// Whether the bytes are flushed to the disk: the file before it is renamed,
// its folder after the rename (so a power cut never leaves a named empty file).
enum class FileSync : bool { off = false, on = true };

// Creates `path` (O_CREAT | O_EXCL | O_NOFOLLOW, mode 0600) and writes every
// byte; with FileSync::on the file is synced before it is closed. An existing
// file or link at `path` is never opened. A file this made is removed again
// on failure.
Result<void, std::string> write_new_file(const std::filesystem::path& path,
                                         std::string_view bytes, FileSync sync);

// Renames `partial` onto `target`, replacing a file of that name; with
// FileSync::on the target's folder is synced afterwards. `partial` is removed
// when the rename fails.
Result<void, std::string> move_into_place(const std::filesystem::path& partial,
                                          const std::filesystem::path& target, FileSync sync);

// The 32 lower-case hex digits of a random version-4 UUID (getrandom), or
// empty when the system gives no random bytes.
std::string random_uuid_hex();

}  // namespace corvale
