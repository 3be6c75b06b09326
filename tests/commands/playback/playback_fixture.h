// Files and requests for the registry and responder tests: files of a known
// byte pattern (sparse when large), their registration, and the whole body
// of an answer (its lead bytes and its streamed file part).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "commands/playback/asset_registry.h"
#include "commands/playback/media_responder.h"
#include "support/temp_dir.h"

namespace corvale::commands::playback::test {

inline char pattern_byte(uint64_t i) { return static_cast<char>((i * 7 + 3) % 251); }

// A file of `size` pattern bytes; with `sparse` only its length is set
// (every byte reads 0), for files of gigabytes.
inline void make_file(const std::string& path, uint64_t size, bool sparse = false) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (sparse) {
    [[maybe_unused]] int rc = ::ftruncate(fd, static_cast<off_t>(size));
  } else {
    std::string chunk;
    for (uint64_t done = 0; done < size;) {
      uint64_t n = std::min<uint64_t>(size - done, 1 << 20);
      chunk.resize(n);
      for (uint64_t i = 0; i < n; ++i) chunk[i] = pattern_byte(done + i);
      [[maybe_unused]] ssize_t w = ::write(fd, chunk.data(), n);
      done += n;
    }
  }
  ::close(fd);
}

inline std::string pattern(uint64_t start, uint64_t count) {
  std::string out(count, '\0');
  for (uint64_t i = 0; i < count; ++i) out[i] = pattern_byte(start + i);
  return out;
}

inline std::string register_file(AssetRegistry& registry, const std::string& path,
                                 const std::string& kind, const std::string& mime) {
  auto stamp = scan::stat_file_stamp(path);
  if (!stamp.ok()) return {};
  auto asset = register_asset(registry, std::nullopt, path, *stamp, mime, kind);
  return asset.ok() ? asset->token : std::string();
}

inline MediaResponse request(AssetRegistry& registry, const std::string& method,
                             const std::string& target,
                             std::optional<std::string> range = std::nullopt) {
  MediaRequest r;
  r.method = method;
  r.uri = target;
  if (range) r.headers.emplace_back("Range", *range);
  return serve_media_request(registry, r);
}

inline std::optional<std::string> header(const MediaResponse& r, const std::string& name) {
  for (const auto& [n, v] : r.headers)
    if (n == name) return v;
  return std::nullopt;
}

// The lead bytes and the streamed part read back from the answer's file.
inline std::string whole_body(const MediaResponse& r) {
  std::string out = r.body;
  if (r.file) {
    std::string rest(r.file->length, '\0');
    ssize_t n = ::pread(r.file->file->get(), rest.data(), rest.size(),
                        static_cast<off_t>(r.file->offset));
    rest.resize(n < 0 ? 0 : static_cast<size_t>(n));
    out += rest;
  }
  return out;
}

}  // namespace corvale::commands::playback::test
