#include "translation/engine/verified_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/capped_file.h"

namespace corvale::translation {

std::optional<FileStamp> file_stamp(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || st.st_size < 0) return std::nullopt;
  if (st.st_mtim.tv_sec < 0 || st.st_mtim.tv_nsec < 0) return std::nullopt;
  uint64_t ns = 0;
  if (__builtin_mul_overflow(static_cast<uint64_t>(st.st_mtim.tv_sec), uint64_t{1'000'000'000},
                             &ns) ||
      __builtin_add_overflow(ns, static_cast<uint64_t>(st.st_mtim.tv_nsec), &ns)) {
    return std::nullopt;
  }
  return FileStamp{static_cast<uint64_t>(st.st_size), ns};
}

std::vector<Verified> read_verified_cache(const std::string& path) {
  auto text = read_file_capped(path, kVerifiedCacheMaxBytes + 1);
  if (!text || text->size() > kVerifiedCacheMaxBytes) return {};
  // Entries must be objects: the record reader would also take the array form.
  auto parsed = json::parse(*text);
  if (!parsed || !parsed->is_array()) return {};
  for (const json::Value& entry : *parsed->as_array()) {
    if (!entry.is_object()) return {};
  }
  auto entries = json::from_json<std::vector<Verified>>(*text);
  if (!entries) return {};
  return std::move(*entries);
}

void write_verified_cache(const std::string& path, const std::vector<Verified>& entries) {
  const std::string text = json::to_json(entries);
  const std::string partial = path + ".partial";
  const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  bool ok = true;
  size_t done = 0;
  while (ok && done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) ok = false;
  if (!ok || ::rename(partial.c_str(), path.c_str()) != 0) ::unlink(partial.c_str());
}

}  // namespace corvale::translation
