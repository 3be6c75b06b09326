/*
 * Checks a pack's files against their stated sizes and digests, hashing just those that the cache
 * of earlier passes does not cover. The one-argument verify_pack_files supplies the real hash
 * check to the other overload, which reads the old entries once, builds a fresh list in file order
 * and stores it after the loop.
 */
#include "translation/engine/pack_verify.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "inference/engine/file_digest.h"
#include "translation/engine/verified_cache.h"

namespace corvale::translation {

namespace {

std::string in_pack(const std::string& dir, std::string_view name) {
  std::string path = dir;
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

}  // namespace

Result<void, records::InferenceError> verify_pack_files(const records::EngineConfig& config) {
  return verify_pack_files(config, inference::verify_file_sha256_of_size);
}

Result<void, records::InferenceError> verify_pack_files(const records::EngineConfig& config,
                                                        const FileDigestCheck& check) {
  const std::string cache_path = in_pack(config.pack_dir, kVerifiedCacheName);
  const std::vector<Verified> old_cache = read_verified_cache(cache_path);
  std::vector<Verified> new_cache;
  for (const records::PackFile& file : config.spec.files) {
    const std::string path = in_pack(config.pack_dir, file.name);
    // Lower-cased so that a digest's letter case alone never causes a cache miss.
    const std::string digest = ascii_lower(file.sha256);
    const std::optional<FileStamp> before = file_stamp(path);
    if (before && before->bytes == file.bytes) {
      const Verified seen{file.name, digest, before->bytes, before->mtime_ns};
      if (std::ranges::find(old_cache, seen) != old_cache.end()) {
        new_cache.push_back(seen);
        continue;
      }
    }
    TRY(check(path, file.sha256, file.bytes));
    const std::optional<FileStamp> after = file_stamp(path);
    // Equal stamps on both sides of the hashing tie the entry to the content that was hashed.
    if (before && after == before) {
      new_cache.push_back(Verified{file.name, digest, after->bytes, after->mtime_ns});
    }
  }
  // The fresh list also drops entries of files the pack no longer lists.
  if (new_cache != old_cache) write_verified_cache(cache_path, new_cache);
  return {};
}

}  // namespace corvale::translation
