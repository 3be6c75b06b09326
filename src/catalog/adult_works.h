// The works the all-ages condition keeps out of listings and the state of
// the all-ages switch, kept in memory while the columns they come from are
// unchanged, so that a works list under the condition reads the adult works
// once instead of listing them again in every statement.
//
//   AdultWorks adult = TRY(adult_works(storage));
//   // adult.ids_json: the ids all_ages_clause's NOT IN list holds
//   // adult.setting_on: what all_ages_setting_sql() reads
//
// The answer is read on a read lease and kept under the catalogue token read
// before it; it holds under a later token while the all-ages watch
// (storage::Watch::AgeListing: the store records, the works' codes, the
// product codes and the app settings) saw no commit since.
#pragma once

#include <string>

#include "base/result.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

namespace corvale::catalog {

struct AdultWorks {
  // The ids of the works matched by a store record in state 'ok' with age
  // category 2 or 3 (catalog/store_work_sql.h), ascending, as a JSON array.
  std::string ids_json;
  // Whether the library.all_ages_only setting is on.
  bool setting_on = false;
  // The catalogue held this answer under this token (it may hold later too):
  // what is read with it is kept under this token at the latest.
  storage::CatalogueToken token;
};

Result<AdultWorks, storage::StorageError> adult_works(const storage::Storage& storage);

}  // namespace corvale::catalog
