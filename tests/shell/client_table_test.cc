// The interface's list of command names (ui/src/ipc/command-table.json,
// which the interface's own tests hold its API objects against) equals the
// dispatcher's table: a name missing on either side fails here.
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
  ASSERT_TRUE(parsed->is_array());
  std::set<std::string> ui;
  for (const json::Value& v : *parsed->as_array()) {
    ASSERT_TRUE(v.is_string());
    ui.insert(*v.as_string());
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
