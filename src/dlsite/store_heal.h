// Keeping stored store rows in step with the catalogue: every dlsite_work
// and dlsite_queue row carries the work that held its code when it was
// written, and the catalogue moves under them. The carrier of a code is the
// work whose rj_code it is, else the work its product code is assigned to,
// else none.
//
//   auto changed = co_await apply_stored_transaction(storage, code, clock);
//
// The heal pass (Service::heal) runs once per start, 20 s after the service
// is made: it relinks every row to its carrier (a failed relink is passed
// over), picks at most 5000 codes by code whose carrier still lacks store
// facts (a failed pick ends the pass), applies each picked code's stored
// facts in its own write (a failed code is skipped) and sends one
// LibraryChanged when any code changed something. It reports nothing else.
// Consent is never read here.
#pragma once  // Map: docs/architecture.md#dlsite

#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "dlsite/product.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

struct sqlite3;

namespace corvale::dlsite {

// Codes one heal pass handles at most.
inline constexpr size_t kHealLimit = 5000;
// The wait from the service's creation to the heal pass.
inline constexpr std::chrono::milliseconds kHealDelay{20'000};

// The carrier of the row's code for the table alias `alias`, as SQL.
std::string store_carrier_sql(std::string_view alias);

// Sets work_id of every dlsite_work and then every dlsite_queue row to its
// carrier (NULL without one); a row already right is not written.
Result<void, storage::StorageError> relink_store_rows(sqlite3* db);
// The relink as one 50 ms write transaction.
asio::awaitable<Result<void, storage::StorageError>> relink_transaction(storage::Storage storage);

// A stored JSON array of texts; anything else reads as the empty list.
std::vector<std::string> stored_text_list(const std::string& text);

// The code's stored row: its work id and its facts as a product. A JSON
// column that does not read gives an empty list. None without a row.
struct StoredProduct {
  std::optional<int64_t> work_id;
  DlsiteProduct product;
};
Result<std::optional<StoredProduct>, storage::StorageError> load_stored_product(sqlite3* db,
                                                                               std::string_view code);

// Relinks the code's row to its carrier, then applies its facts to that work
// when the row is 'ok' or 'not_found'. True when the catalogue changed; a
// relink alone is never a change.
Result<bool, storage::StorageError> apply_stored_product(sqlite3* db, std::string_view code,
                                                         bool genres_on, const Clock& clock);
// apply_stored_product as one 500 ms write transaction, with the genres
// setting read inside it; raises the tag generation after the commit when
// the apply created a tag.
asio::awaitable<Result<bool, storage::StorageError>> apply_stored_transaction(
    storage::Storage storage, std::string code, std::shared_ptr<const Clock> clock);

namespace store {

// The codes the heal pass applies: rows in state 'ok' or 'not_found' that
// hold a fact, whose carrier has no store evidence or still lacks store
// facts; at most 5000 by code.
Result<std::vector<std::string>, storage::StorageError> to_heal(sqlite3* db);

}  // namespace store
}  // namespace corvale::dlsite
