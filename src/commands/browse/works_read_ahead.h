// The works list read ahead at start. Once set-up has built the command
// objects, the list the works grid asks for first on a fresh page (the top
// shelf level of the whole library, in the order works were added, all-ages
// as the app setting says) is read on the catalogue's blocking pool through
// the list_works command's own body, so that its kept list
// (catalog/kept_work_lists.h) is in memory by the time the page asks. The
// answer is thrown away: the page's call reads its own page from the kept
// list. A list_works call of that filter that comes while the read runs
// waits for it rather than reading the library a second time; one that
// comes before the read has started simply reads.
//
//   read_works_ahead(objects, storage);                 // end of set-up
//   // in list_works' blocking task:
//   wait_for_works_read_ahead(objects.get(), filter);
//   auto page = run_list_works(storage, services, filter, offset, limit);
#pragma once

#include <cstdint>
#include <future>
#include <memory>

#include "base/result.h"
#include "catalog/works_list.h"
#include "commands/browse/browse_services.h"
#include "commands/command_request.h"
#include "records/media_filter.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

namespace corvale::commands {

// The filter of the works grid's first list_works on a fresh page: nothing
// set but the top shelf level (shelf 0).
records::MediaFilter first_grid_filter();

// The browse services of `objects` with the defaults of browse_services.h
// filled in (the near-duplicate grouper of a managed NearDuplicateService).
BrowseServices resolved_browse_services(const ManagedObjects* objects);

// The list_works command's catalogue task: groups albums (a failed pass is
// logged), then lists. Blocking.
Result<catalog::WorksPage, storage::StorageError> run_list_works(
    const storage::Storage& storage, const BrowseServices& services,
    const records::MediaFilter& filter, int64_t offset, uint32_t limit);

// Registers the read-ahead's state in `objects` and posts the read of the
// first grid list to the blocking pool; returns at once, with a future
// that is ready once the read has ended (set-up does not wait for it).
std::shared_future<void> read_works_ahead(const std::shared_ptr<ManagedObjects>& objects,
                      const storage::Storage& storage);

// Blocks while the read ahead of `filter` is running (no read ahead
// registered, another filter, or the read not started or done: returns at
// once). Called on a blocking task, never on a runtime thread.
void wait_for_works_read_ahead(const ManagedObjects* objects, const records::MediaFilter& filter);

}  // namespace corvale::commands
