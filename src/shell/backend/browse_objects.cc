/*
 * Puts three objects for the browsing commands into the shared container: the browse services, the
 * near-duplicate service and the works listing. The listing is built last because its filter takes
 * the grouper out of the near-duplicate service.
 */
#include "shell/backend/browse_objects.h"

#include <memory>

#include "commands/browse/browse_services.h"
#include "commands/browse/display_cue_builder.h"
#include "commands/browse/works_list.h"
#include "commands/catalog_ext/catalog_ext_commands.h"

namespace corvale::shell {

void manage_browse_objects(commands::ManagedObjects& objects) {
  auto browse = std::make_shared<commands::BrowseServices>();
  browse->transcript_cues = commands::display_cue_builder;
  objects.manage(browse);
  auto near_duplicates = commands::near_duplicate_service();
  // Passed without a move, since the works listing below still reads its grouper.
  objects.manage(near_duplicates);
  objects.manage(std::make_shared<commands::WorksListing>(commands::works_listing(
      commands::media_filter_sql_builder(near_duplicates->grouper))));
}

}  // namespace corvale::shell
