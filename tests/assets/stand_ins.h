// A native folder of stand-in tools for one test: each script records its
// arguments, one a line, in <name>.args and prints a chosen text.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "tools/native_tools.h"

namespace corvale::assets::test {

class StandIns {
 public:
  StandIns() : env_(tools::kNativeDirVariable, dir_.path()) {}

  // `name` prints `output` and exits with `code`.
  void tool(const std::string& name, const std::string& output, int code = 0) {
    testing::write_file(dir_ / (name + ".out"), output);
    script(name, "cat '" + dir_ / (name + ".out") + "'\nexit " + std::to_string(code) + "\n");
  }
  // `name` runs `body` after recording its arguments.
  void script(const std::string& name, const std::string& body) {
    testing::write_script(dir_ / name,
                          "printf '%s\\n' \"$@\" > '" + dir_ / (name + ".args") + "'\n" + body);
  }
  // A link to a real program.
  void link(const std::string& name, const std::string& target);

  std::vector<std::string> args(const std::string& name) const {
    return testing::lines_of(testing::read_file(dir_ / (name + ".args")));
  }
  const testing::TempDir& dir() const { return dir_; }

 private:
  testing::TempDir dir_;
  testing::ScopedEnv env_;
};

inline void StandIns::link(const std::string& name, const std::string& target) {
  std::filesystem::create_symlink(target, dir_ / name);
}

}  // namespace corvale::assets::test
