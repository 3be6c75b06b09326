// Fixtures of the catalogue extension command tests: the root fixtures'
// catalogue and desktop state, calls through the dispatcher, and reads of
// single values.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "commands/catalog_ext/catalog_ext_commands.h"
#include "commands/dispatcher.h"
#include "roots_test_support.h"

namespace corvale::commands::testing {

struct CatalogExtFixture : RootsFixture {
  std::shared_ptr<ManagedObjects> objects = [this] {
    auto o = std::make_shared<ManagedObjects>();
    o->manage(std::make_shared<DesktopState>(state));
    return o;
  }();

  // "ok <json>" or "err <text>"; `args` is the JSON object's text.
  std::string call(const std::string& name, const std::string& args = "{}") {
    using namespace std::chrono_literals;
    std::promise<CommandResult> answered;
    CommandRequest r;
    r.name = name;
    r.args = json::parse(args).value();
    r.responder = Responder([&](CommandResult result) { answered.set_value(std::move(result)); });
    r.context.objects = objects;
    EXPECT_TRUE(dispatch_command(family_registry<register_catalog_ext_commands>(), std::move(r)));
    auto future = answered.get_future();
    if (future.wait_for(30s) != std::future_status::ready) return "timeout";
    CommandResult result = future.get();
    return result ? "ok " + result->text : "err " + result.error().text();
  }

  int64_t value(const std::string& sql) { return query_int(storage, sql); }

  // The text of the first column of the first row, "<none>" without a
  // row, "<null>" for NULL.
  std::string text(const std::string& sql) {
    auto r = storage::write_transaction(
                 storage,
                 [sql](sqlite3* db) -> Result<std::string, storage::StorageError> {
                   sqlite3_stmt* st = nullptr;
                   if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
                     throw std::runtime_error(sqlite3_errmsg(db));
                   std::string out = "<none>";
                   if (sqlite3_step(st) == SQLITE_ROW) {
                     const auto* t = sqlite3_column_text(st, 0);
                     out = t ? reinterpret_cast<const char*>(t) : "<null>";
                   }
                   sqlite3_finalize(st);
                   return out;
                 })
                 .wait();
    if (!r) throw std::runtime_error("text: " + storage::to_string(r.error()));
    return *r;
  }
};

}  // namespace corvale::commands::testing
