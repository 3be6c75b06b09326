// Both steps end at once with an error, so a pass that reaches them fails
// and nothing is written.
#include "semantic_service/embedding/embed_file.h"
#include "semantic_service/index/sync.h"

namespace corvale::semantic_service {

namespace {
constexpr const char* kNotBuilt = "not built in this branch";
}  // namespace

asio::awaitable<Result<void, std::string>> sync(worker::SemanticService&) {
  co_return Err{std::string(kNotBuilt)};
}

asio::awaitable<Result<bool, std::string>> embed_file(std::string, jobs::JobLease,
                                                      worker::SemanticService&, int64_t) {
  co_return Err{std::string(kNotBuilt)};
}

}  // namespace corvale::semantic_service
