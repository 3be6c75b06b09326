// The composition root's registry covers the command table: every name has
// the handler of its kind. (A registration outside the table, of the wrong
// kind or twice stops the program while the registry is built.)
#include <gtest/gtest.h>

#include "commands/command_table.h"
#include "shell/backend/command_backend.h"

namespace corvale::shell {
namespace {

TEST(CommandRegistryTest, EveryTableNameHasItsHandler) {
  const auto registry = command_registry();
  for (const auto& entry : commands::command_table()) {
    const bool task = registry->task_handler(entry) != nullptr;
    const bool immediate = registry->immediate_handler(entry) != nullptr;
    EXPECT_EQ(task, entry.kind == commands::CommandKind::Task) << entry.name;
    EXPECT_EQ(immediate, entry.kind == commands::CommandKind::Immediate) << entry.name;
  }
}

}  // namespace
}  // namespace corvale::shell
