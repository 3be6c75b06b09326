// Fixtures of the catalogue extension command tests: the root fixtures'
// catalogue and desktop state, calls through the dispatcher, and reads of
// single values.
#pragma once

#include <memory>
#include <string>

#include "commands/catalog_ext/catalog_ext_commands.h"
#include "roots_test_support.h"
#include "storage/connection.h"

namespace corvale::commands::testing {

struct CatalogExtFixture : RootsFixture {
  std::shared_ptr<ManagedObjects> objects = [this] {
    auto o = std::make_shared<ManagedObjects>();
    manage_desktop_state(*o, std::make_shared<DesktopState>(state));
    return o;
  }();

  // "ok <json>" or "err <text>"; `args` is the JSON object's text.
  std::string call(const std::string& name, const std::string& args = "{}") {
    return call_command(family_registry<register_catalog_ext_commands>(), objects, name,
                        json::parse(args).value());
  }

  int64_t value(const std::string& sql) { return query_int(storage, sql); }

  // The text `sql` selects (one row, one TEXT column); a failure throws.
  std::string text(const std::string& sql) {
    auto r = storage::write_transaction(storage, [sql](sqlite3* db) {
               return storage::query_text(db, sql);
             }).wait();
    if (!r) throw std::runtime_error("text: " + storage::to_string(r.error()) + " in " + sql);
    return *r;
  }
};

}  // namespace corvale::commands::testing
