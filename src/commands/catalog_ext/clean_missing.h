// The missing-file clean-up: the catalogue's missing-file sweep
// (catalog/missing_files.h), then the library progress published so the
// lists refetch.
//
//   clean_missing {remove?: bool} -> {"checked":n,"missing":n,"restored":n,"removed":n}
//
// A storage error ends the pass with its error; what was written before it
// stays written, and no progress is published.
#pragma once

#include <asio/awaitable.hpp>

#include <string>

#include "base/result.h"
#include "catalog/missing_files.h"
#include "commands/command_registry.h"
#include "commands/desktop_state.h"
#include "storage/storage_error.h"

namespace corvale::commands {

using catalog::CleanMissingReport;
using catalog::CleanMissingTrace;

asio::awaitable<Result<CleanMissingReport, storage::StorageError>> run_clean_missing(
    storage::Storage storage, LibraryProgressPublisher progress, bool remove,
    CleanMissingTrace* trace = nullptr);

std::string write_clean_missing_report(const CleanMissingReport& report);

void register_clean_missing_command(CommandRegistry& registry);

}  // namespace corvale::commands
