#include "translation/pack/pack_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include "base/child_process.h"
#include "base/hash.h"

namespace corvale::translation {
namespace {

// The size of the regular file at `path` (links followed); none otherwise.
std::optional<uint64_t> regular_file_size(const std::filesystem::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

}  // namespace

std::filesystem::path partial_path(const std::filesystem::path& path) {
  std::filesystem::path out = path;
  out += ".partial";
  return out;
}

Result<std::string, std::error_code> pack_file_sha256(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return Err{std::error_code(errno, std::generic_category())};
  Sha256 hash;
  std::vector<uint8_t> buffer(kPackHashBufferBytes);
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err{std::error_code(errno, std::generic_category())};
    }
    if (n == 0) break;
    hash.update(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(n)));
  }
  return to_hex(hash.finish());
}

uint64_t pack_bytes_present(const PackHandle& pack) {
  const std::filesystem::path folder = pack_folder(pack);
  uint64_t present = 0;
  for (const records::PackFile& f : pack.spec.files) {
    const std::filesystem::path path = folder / f.name;
    if (regular_file_size(path) == f.bytes) {
      present += f.bytes;
      continue;
    }
    if (auto partial = regular_file_size(partial_path(path))) present += std::min(*partial, f.bytes);
  }
  return present;
}

}  // namespace corvale::translation
