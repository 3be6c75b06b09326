// Stand-in scripts: the real prelude and minimal bodies, one table a version.
#include "storage/schema/scripts.h"

#include <array>
#include <string>

namespace corvale::storage {
namespace {

std::string make_script(int v) {
  std::string s;
  if (v == 1) {
    s += "-- connection prelude\n"
         "PRAGMA foreign_keys = ON;\n"
         "PRAGMA journal_mode = WAL;\n"
         "PRAGMA synchronous = FULL;\n"
         "PRAGMA busy_timeout = 3000;\n"
         "PRAGMA cache_size = -8192;\n"
         "PRAGMA temp_store = FILE;\n";
  }
  s += "BEGIN IMMEDIATE;\n";
  s += "CREATE TABLE stand_in_" + std::to_string(v) + " (id INTEGER PRIMARY KEY) STRICT;\n";
  s += "PRAGMA user_version = " + std::to_string(v) + ";\n";
  s += "COMMIT;\n";
  return s;
}

const std::array<std::string, kSchemaVersion>& scripts() {
  static const auto all = [] {
    std::array<std::string, kSchemaVersion> a;
    for (int v = 1; v <= kSchemaVersion; ++v) a[v - 1] = make_script(v);
    return a;
  }();
  return all;
}

}  // namespace

std::string_view schema_script(int version) {
  if (version < 1 || version > kSchemaVersion) return {};
  return scripts()[version - 1];
}

}  // namespace corvale::storage
