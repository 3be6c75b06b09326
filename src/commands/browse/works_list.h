// The works list as the service the other families call (the organizer's
// groups): the catalogue's works list (catalog/works_list.h) from offset 0,
// answering the first works and the total. The composition root manages
// one built over the media filter builder.
//
//   auto listing = works_listing(media_filter_sql_builder(grouper));
#pragma once

#include "catalog/works_list.h"
#include "commands/works_listing.h"

namespace corvale::commands {
using catalog::media_filter_sql_builder;
using catalog::MediaFilterSqlBuilder;

// The works list as the service other families call: list_works_db from
// offset 0 with `build`, answering the page's works and total.
WorksListing works_listing(MediaFilterSqlBuilder build);

}  // namespace corvale::commands
