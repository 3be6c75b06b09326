// install_local_pack: installs a pack from files the user already has.
//
// The user picks a folder (or a file in it); every file the pack lists
// is looked for under that folder, whole or in numbered parts
// (split_part_paths), copied into the pack folder through its ".partial"
// file while its SHA-256 is computed (join_parts_hashed), checked against
// the listed digest and size and renamed into place. A listed file found
// nowhere under the folder but already in the pack folder with its size is
// kept and hashed by verify_and_mark_installed, which then writes the
// marker with source "local".
//
//   PackOutcome r = co_await install_local_pack(pack, "/home/u/Downloads/model");
//
// The run follows the protocol of pack work (pack_work.h): "PACK_BUSY"
// touches nothing; otherwise the marker is deleted first, the phases go
// installing (done rising from 0), verifying, then idle (installed), failed
// with the coded error, or idle after a cancel (missing). Files already
// renamed into place stay after any failure; a failed or cancelled copy
// leaves no ".partial" file. File work runs on the blocking pool, one task
// at a time.
#pragma once

#include <asio/awaitable.hpp>

#include <filesystem>
#include <memory>

#include "translation/pack/pack_handle.h"
#include "translation/pack/pack_work.h"

namespace corvale::translation {

inline constexpr std::string_view kLocalInstallSource = "local";

// Errors: PackBusy; PackMissing naming the chosen path (a regular file
// without a parent folder) or the first listed file found nowhere; PackIo
// (the pack folder, a copy, a rename, a failed blocking task); PackCancelled;
// PackIntegrity naming a copied file whose digest or size is wrong; and the
// errors of verify_and_mark_installed.
asio::awaitable<PackOutcome> install_local_pack(std::shared_ptr<PackHandle> pack,
                                                std::filesystem::path chosen);

}  // namespace corvale::translation
