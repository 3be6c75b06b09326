// ScratchDir: a temporary folder of a benchmark, removed with the object.
//
// Held by a function-local static, the folder goes when that static is
// destroyed at exit. (A clean-up registered with atexit from inside the
// static's own initializer runs after the static is gone, and reads a
// destroyed path: the tree is left behind.)
//
//   const ScratchDir& dir() { static const ScratchDir d("corvale-walk"); return d; }
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

namespace corvale::bench {

class ScratchDir {
 public:
  // A new folder "<stem>-XXXXXX" under $TMPDIR (or /tmp); aborts on failure.
  explicit ScratchDir(const char* stem) {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/" + stem + "-XXXXXX";
    if (!::mkdtemp(tmpl.data())) std::abort();
    path_ = std::move(tmpl);
  }
  ScratchDir(ScratchDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  ScratchDir& operator=(ScratchDir&&) = delete;
  ScratchDir(const ScratchDir&) = delete;
  ~ScratchDir() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace corvale::bench
