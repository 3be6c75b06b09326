// A catalogue, its desktop state and a credential store, with calls of the
// external translation commands through the dispatcher.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "commands/external_translation/external_translation_commands.h"
#include "credentials/credential_store.h"
#include "dispatch_test_support.h"
#include "storage/connection.h"
#include "storage/storage.h"
#include "support/sql_literals.h"

namespace corvale::commands::testing {

// Declaration order matters here. `storage` is initialised from `dir`, so `dir` has to come first,
// and since members are destroyed in reverse, the directory object outlives `storage`.
struct ExternalFixture {
  TempDir dir;
  storage::Storage storage = open_test_storage(dir);
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<ManagedObjects> objects = std::make_shared<ManagedObjects>();

  // A null `store` is allowed and leaves `objects` without a credential store. A setup error is
  // thrown because a constructor has no return value to report it with.
  explicit ExternalFixture(std::shared_ptr<credentials::CredentialStore> store) {
    DesktopStateOptions options;
    options.clock = clock;
    auto state = new_desktop_state(storage, dir.path() / "preview-cache", std::move(options));
    if (!state) throw std::runtime_error(state.error());
    manage_desktop_state(*objects, std::make_shared<DesktopState>(std::move(state).value()));
    if (store) objects->manage(std::move(store));
  }

  // "ok <json>" or "err <text>"; `args` is the JSON object's text.
  std::string call(const std::string& name, const std::string& args = "{}") {
    return call_command(family_registry<register_external_translation_commands>(), objects, name,
                        json::parse(args).value());
  }

  // The stored text of "translation.external", or "" when there is no row.
  std::string stored_config() {
    // The scalar subquery inside coalesce makes the SELECT yield exactly one row, so a missing
    // setting reads as "" instead of as an empty result. A row that holds empty text gives the
    // same answer.
    auto r =
        storage::write_transaction(storage, [](sqlite3* db) {
          return storage::query_text(db,
                                     "SELECT coalesce((SELECT value_json FROM app_setting WHERE "
                                     "key='translation.external'),'')");
        }).wait();
    if (!r) throw std::runtime_error(storage::to_string(r.error()));
    return *r;
  }

  void store_raw_config(const std::string& text) {
    // `text` goes in without any JSON check, so a test can plant a malformed setting. The lambda
    // captures its own copy, and sql_text turns it into a literal because the statement is passed
    // as one finished string. The wait makes the row visible to the next call.
    auto r = storage::write_transaction(storage, [text](sqlite3* db) {
               return storage::exec_batch(
                   db,
                   "INSERT OR REPLACE INTO app_setting(key,value_json,updated_ms) "
                   "VALUES('translation.external'," +
                       corvale::testing::sql_text(text) + ",0)");
             }).wait();
    if (!r) throw std::runtime_error(storage::to_string(r.error()));
  }
};

}  // namespace corvale::commands::testing
