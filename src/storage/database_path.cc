#include "storage/database_path.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace corvale::storage {

namespace fs = std::filesystem;

std::string strip_verbatim_prefix(const std::string& path) { return path; }

Result<std::string, StorageError> resolve_database_path(const std::string& path) {
  const fs::path p(path);
  bool memory = !path.empty();
  {
    // ":memory:" compared component by component.
    auto it = p.begin();
    memory = memory && it != p.end() && *it == ":memory:" && ++it == p.end();
  }
  if (path.empty() || memory)
    return Err{StorageError{InvalidConfiguration{
        "a file-backed SQLite path is required for WAL and independent readers"}}};

  std::error_code ec;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    fs::path canonical = fs::canonical(p, ec);
    if (ec) return Err{io_error("canonicalise " + path, ec.value())};
    return strip_verbatim_prefix(canonical.string());
  }

  fs::path parent = p.parent_path();
  if (parent.empty()) parent = ".";
  fs::path name = p.filename();
  // A path ending in a separator, "." or ".." names a folder, not a file.
  if (name.empty() || name == "." || name == "..")
    return Err{StorageError{InvalidConfiguration{"database filename missing"}}};
  fs::create_directories(parent, ec);
  if (ec) return Err{io_error("create folder " + parent.string(), ec.value())};
  fs::path canonical_parent = fs::canonical(parent, ec);
  if (ec) return Err{io_error("canonicalise " + parent.string(), ec.value())};
  return (fs::path(strip_verbatim_prefix(canonical_parent.string())) / name).string();
}

}  // namespace corvale::storage
