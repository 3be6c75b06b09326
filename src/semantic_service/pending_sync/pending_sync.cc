// The vector outbox sync is built by the index library; until it is linked
// here, a sync reports that it is missing.
#include "semantic_service/index/sync.h"

namespace corvale::semantic_service {

asio::awaitable<Result<void, std::string>> sync(worker::SemanticService&) {
  co_return Err{std::string("not built in this branch")};
}

}  // namespace corvale::semantic_service
