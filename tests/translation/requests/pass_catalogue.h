// A catalogue engine for the tests of the queue's passes that need the
// writer and the read pool but nothing of the commands: a temporary folder
// whose engine runs on a clock that never moves (so no write budget cuts a
// fixture short), with its writer-side SQL helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.h"
#include "storage/storage.h"
#include "support/await_task.h"
#include "support/temp_dir.h"
#include "support/writer_sql.h"

namespace corvale::commands::translation::testing {

struct PassCatalogue {
  corvale::testing::TempDir dir;
  std::optional<storage::Storage> engine = open();

  std::optional<storage::Storage> open() {
    storage::StorageConfig config;
    config.clock = std::make_shared<ManualClock>();
    auto s = storage::open_storage(dir.path() + "/catalog.sqlite", config);
    EXPECT_TRUE(s.ok()) << storage::to_string(s.error());
    if (!s.ok()) return std::nullopt;
    return std::move(s).value();
  }
  const storage::Storage& storage() const { return *engine; }
  void exec(const std::string& sql) { corvale::testing::writer_exec(storage(), sql); }
  int64_t q(const std::string& sql) { return corvale::testing::writer_query_int64(storage(), sql); }
};

// Awaits a pass or read on the shared runtime.
template <class T>
T await_value(asio::awaitable<T> task) {
  auto wrapped = [](asio::awaitable<T> t) -> asio::awaitable<std::optional<T>> {
    co_return std::optional<T>(co_await std::move(t));
  };
  return *corvale::testing::await_on_runtime(wrapped(std::move(task)));
}

}  // namespace corvale::commands::translation::testing
