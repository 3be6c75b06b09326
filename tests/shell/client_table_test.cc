// The interface's command table (ui/src/ipc/command-table.json: every
// command's argument and answer records, from which the interface's
// TypeScript types are generated) names exactly the dispatcher's commands: a
// name missing on either side fails here. scripts/check_command_args.py
// holds the table's argument keys against the keys the handlers read.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "commands/command_table.h"
#include "json/json.h"

namespace corvale::shell {
namespace {

TEST(ClientTableTest, InterfaceNamesEqualTheDispatcherTable) {
  std::ifstream in(std::string(CORVALE_SOURCE_DIR) + "/ui/src/ipc/command-table.json");
  ASSERT_TRUE(in.good());
  std::stringstream text;
  text << in.rdbuf();
  auto parsed = json::parse(text.str());
  ASSERT_TRUE(parsed.ok());
  const json::Value* commands = parsed->find("commands");
  ASSERT_NE(commands, nullptr);
  ASSERT_NE(commands->as_object(), nullptr);
  std::set<std::string> ui;
  for (const auto& [name, entry] : *commands->as_object()) {
    ASSERT_NE(entry.find("args"), nullptr) << name;
    ASSERT_NE(entry.find("answer"), nullptr) << name;
    ui.insert(name);
  }
  std::set<std::string> table;
  for (const auto& entry : commands::command_table()) table.insert(std::string(entry.name));
  std::set<std::string> only_ui, only_table;
  for (const auto& n : ui)
    if (!table.count(n)) only_ui.insert(n);
  for (const auto& n : table)
    if (!ui.count(n)) only_table.insert(n);
  EXPECT_TRUE(only_ui.empty()) << "interface names missing in the dispatcher: " << *only_ui.begin();
  EXPECT_TRUE(only_table.empty()) << "dispatcher names missing in the interface: "
                                  << *only_table.begin();
  EXPECT_EQ(ui.size(), commands::kCommandCount);
}

}  // namespace
}  // namespace corvale::shell
