// The table calls of a sync pass and of the index step, behind an interface
// so that tests can record them (order, arguments) or make them fail. Every
// call is blocking and is run on the runtime's blocking pool by the pass.
//
// run_sync_pass(service, calls) and run_index_step(calls) are sync_locked and
// the index step of sync over `calls`; run_sync(service, wrap) is sync with
// the opened table's calls made by `wrap`. sync_locked and sync use
// StoreCalls, the calls of one vector table.
#pragma once  // Map: docs/architecture.md#semantic_service

#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "semantic/vecstore/vecstore.h"
#include "worker/semantic_client/semantic_service.h"

namespace corvale::semantic_service {

// Tables of fewer rows get no search index.
inline constexpr std::int64_t kIndexThreshold = 100'000;
inline constexpr std::string_view kInvalidStoredLength = "invalid stored embedding length";

// The search index: an inverted file of the full vectors on `vector`, 128
// partitions trained on 64 vectors a partition in 20 rounds, replacing any
// index of the same table.
semantic::vecstore::IvfOptions search_index_options();

class TableCalls {
 public:
  virtual ~TableCalls() = default;
  // Keyed on embedding_id: rows present are replaced whole, others inserted.
  virtual Result<void, std::string> merge(std::span<const semantic::vecstore::VectorRow> rows) = 0;
  // `ids` ascending.
  virtual Result<void, std::string> remove(std::span<const std::int64_t> ids) = 0;
  virtual Result<std::int64_t, std::string> count_rows() = 0;
  virtual Result<std::size_t, std::string> index_count() = 0;
  // Waits until the index is built.
  virtual Result<void, std::string> create_index(const semantic::vecstore::IvfOptions& options) = 0;
};

class StoreCalls final : public TableCalls {
 public:
  explicit StoreCalls(semantic::vecstore::Table& table) : table_(table) {}
  Result<void, std::string> merge(std::span<const semantic::vecstore::VectorRow> rows) override;
  Result<void, std::string> remove(std::span<const std::int64_t> ids) override;
  Result<std::int64_t, std::string> count_rows() override;
  Result<std::size_t, std::string> index_count() override;
  Result<void, std::string> create_index(const semantic::vecstore::IvfOptions& options) override;

 private:
  semantic::vecstore::Table& table_;
};

asio::awaitable<Result<bool, std::string>> run_sync_pass(worker::SemanticService& service,
                                                         TableCalls& calls);

// Counts the rows; from kIndexThreshold rows on lists the indices, and
// builds the search index when there is none.
asio::awaitable<Result<void, std::string>> run_index_step(TableCalls& calls);

using WrapTable = std::function<std::unique_ptr<TableCalls>(semantic::vecstore::Table&)>;

asio::awaitable<Result<void, std::string>> run_sync(worker::SemanticService& service,
                                                    WrapTable wrap);

}  // namespace corvale::semantic_service
