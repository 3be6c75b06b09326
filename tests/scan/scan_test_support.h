// Shared helpers of the scan tests: the support library's temporary folder
// and file helpers, and bytes from a list of values.
#pragma once

#include <initializer_list>
#include <string>

#include "support/files.h"
#include "support/temp_dir.h"

namespace corvale::scan::testing {

using corvale::testing::read_file;
using corvale::testing::TempDir;
using corvale::testing::write_file;

inline std::string bytes(std::initializer_list<unsigned> b) {
  std::string s;
  for (unsigned x : b) s += static_cast<char>(x);
  return s;
}

}  // namespace corvale::scan::testing
