/*
 * Answers with a copy of the library progress, first checking whether its partial-analysis warning
 * still holds. The failed files are counted in the catalogue just when that warning is present, so
 * other snapshots skip the query.
 */
#include "commands/library_scan/scan_snapshot.h"

#include <memory>
#include <string>
#include <utility>

#include "commands/catalogue_task.h"
#include "commands/command_errors.h"
#include "commands/error_text.h"
#include "commands/partial_analysis.h"
#include "jobs/media_queue/failed_analysis_files.h"

namespace corvale::commands {

asio::awaitable<CommandResult> take_scan_snapshot(storage::Storage storage,
                                                  LibraryProgressPublisher progress) {
  auto read = read_scan_progress(progress);
  if (!read) co_return command_error(read.error());
  records::LibraryProgress copy = std::move(read).value();

  if (is_partial_analysis(copy.analysis_error)) {
    // A named task: g++ 12 destroys lambda temporaries of a co_await
    // expression twice.
    auto task = catalogue_task(
        storage,
        [](const std::shared_ptr<storage::ReadPool>& pool)
            -> Result<int64_t, storage::StorageError> {
          auto lease = storage::lease_read_connection(pool, "corvale::commands::scan_snapshot");
          if (!lease) return Err{std::move(lease).error()};
          return jobs::count_failed_analysis_files(lease->connection());
        });
    auto count = co_await std::move(task);
    // A failed count fails the whole command; the warning is neither dropped nor returned
    // unverified.
    if (!count)
      co_return command_error(storage_command_error(std::move(count).error(), std::nullopt));
    // The copy was read earlier and does not follow the shared record, so the warning is cleared
    // in both. The final false leaves the library generation as it is.
    if (*count == 0) {
      copy.analysis_error.reset();
      update_library_progress(
          progress, [](records::LibraryProgress& p) { p.analysis_error.reset(); }, false);
    }
  }
  // An exception while writing the JSON becomes a COMMAND_FAILED answer carrying its text.
  try {
    co_return raw_json_answer(records::write_library_progress(copy));
  } catch (const std::exception& e) {
    co_return command_error(codes::COMMAND_FAILED,
                            error_params({{"command", "scan_snapshot"}, {"cause", e.what()}}));
  }
}

}  // namespace corvale::commands
