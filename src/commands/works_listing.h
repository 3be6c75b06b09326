// The works list as a service for the command families that show works
// without owning the list (the organizer's groups): the first works that a
// list filter gives, in the list's order, and how many it gives in all.
// The browse family builds it over its works list (works_listing() in
// commands/browse/works_list.h); the composition root manages one, and a
// handler finds it with managed<WorksListing>(request, ...).
//
//   auto listing = managed<WorksListing>(request, "works listing");
//   WorksSlice first = TRY((*listing)->first_works(storage, filter, 24));
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "base/result.h"
#include "records/browse_rows.h"
#include "records/media_filter.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

namespace corvale::commands {

struct WorksSlice {
  std::vector<records::WorkRow> works;
  int64_t total = 0;  // every work the filter lists, not only those in `works`
};

struct WorksListing {
  // At most `limit` (1 to 128) works from the start of the list. Blocking:
  // runs on the calling thread (a task of the catalogue's blocking pool)
  // and takes a read lease of its own for the read.
  std::function<Result<WorksSlice, storage::StorageError>(
      const storage::Storage&, const records::MediaFilter&, uint32_t limit)>
      first_works;
};

}  // namespace corvale::commands
