// ScopedCwd: makes a folder the working folder for one scope and goes back
// to the previous one afterwards, for code that resolves bare file names.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

namespace corvale::testing {

class ScopedCwd {
 public:
  explicit ScopedCwd(const std::string& folder) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~ScopedCwd() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
  }
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;

 private:
  std::filesystem::path old_;
};

}  // namespace corvale::testing
