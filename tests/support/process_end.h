// process_ended: waits (up to about ten seconds) until a process that a
// test made is gone, or is only a zombie waiting for a parent that is not
// the test, and says whether it got there.
//
//   EXPECT_TRUE(testing::process_ended(grandchild_pid));
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/files.h"

namespace corvale::testing {

inline bool process_ended(pid_t pid) {
  for (int i = 0; i < 1000; ++i) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (stat.empty() || (close != std::string::npos && stat.compare(close + 2, 1, "Z") == 0)) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace corvale::testing
