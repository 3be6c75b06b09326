/*
 * Wraps the catalogue's paged works listing in a callable that asks for the first page only.
 */
#include "commands/browse/works_list.h"

#include <utility>

namespace corvale::commands {

WorksListing works_listing(MediaFilterSqlBuilder build) {
  WorksListing listing;
  // The callable owns the builder, so it stays usable after this function returns. A failed
  // listing passes through TRY unchanged.
  listing.first_works = [build = std::move(build)](
                            const storage::Storage& storage, const records::MediaFilter& filter,
                            uint32_t limit) -> Result<WorksSlice, storage::StorageError> {
    catalog::WorksPage page = TRY(catalog::list_works_db(storage, filter, 0, limit, build));
    return WorksSlice{std::move(page.items), page.total};
  };
  return listing;
}

}  // namespace corvale::commands
