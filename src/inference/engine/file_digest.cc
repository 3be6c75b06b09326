/*
 * Compares a file's SHA-256 with an expected hexadecimal digest, optionally together with an exact
 * size. Both public functions enter one routine and differ only in whether a size is given. The
 * file is opened once, and the type check, the size check and the reads all use that descriptor,
 * so they concern the same file even if the path is replaced meanwhile.
 */
#include "inference/engine/file_digest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "base/child_process.h"
#include "base/hash.h"
#include "base/utf8.h"

namespace corvale::inference {
namespace {

using records::InferenceError;
using records::InferenceErrorKind;

Result<void, InferenceError> verify_digest(std::string_view path, std::string_view expected,
                                           std::optional<uint64_t> stated_bytes) {
  const std::string p(path);
  UniqueFd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.valid())
    return Err{InferenceError{InferenceErrorKind::ModelPackUnavailable,
                              utf8_lossy(path) + ": " + std::strerror(errno)}};
  struct stat st;
  if (::fstat(fd.get(), &st) != 0)
    return Err{InferenceError{InferenceErrorKind::ModelPackUnavailable,
                              utf8_lossy(path) + ": " + std::strerror(errno)}};
  if (!S_ISREG(st.st_mode))
    return Err{InferenceError{InferenceErrorKind::ModelPackUnavailable,
                              utf8_lossy(path) + ": " + std::string(kNotARegularFile)}};
  const InferenceError mismatch{InferenceErrorKind::ModelPackIntegrityMismatch, utf8_lossy(path)};
  // Refuses a wrong size before reading anything. The loop still counts for itself, as the file
  // can change after this point.
  if (stated_bytes && static_cast<uint64_t>(st.st_size) != *stated_bytes) return Err{mismatch};
  std::vector<uint8_t> buffer(kDigestBufferBytes);
  Sha256 hash;
  uint64_t total = 0;
  for (;;) {
    // With 10 bytes stated and 10 read, want becomes 1: the read returns 0 at the true end, or one
    // byte that proves growth. The total never passes the stated size here, so the subtraction
    // cannot wrap and want is never 0.
    size_t want = buffer.size();
    // A file that grows while it is hashed is read one byte past its stated
    // size at most.
    if (stated_bytes) want = static_cast<size_t>(std::min<uint64_t>(want, *stated_bytes + 1 - total));
    const ssize_t n = ::read(fd.get(), buffer.data(), want);
    if (n < 0) {
      // A signal interrupted the read before any data arrived; nothing was counted, so it is
      // repeated.
      if (errno == EINTR) continue;
      return Err{InferenceError{InferenceErrorKind::ModelPackUnavailable, std::strerror(errno)}};
    }
    if (n == 0) break;
    total += static_cast<uint64_t>(n);
    if (stated_bytes && total > *stated_bytes) return Err{mismatch};
    hash.update(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(n)));
  }
  // Catches a file that shrank after fstat.
  if (stated_bytes && total != *stated_bytes) return Err{mismatch};
  if (!ascii_iequals(to_hex(hash.finish()), expected)) return Err{mismatch};
  return {};
}

}  // namespace

Result<void, InferenceError> verify_file_sha256(std::string_view path, std::string_view expected) {
  return verify_digest(path, expected, std::nullopt);
}

Result<void, InferenceError> verify_file_sha256_of_size(std::string_view path,
                                                        std::string_view expected,
                                                        uint64_t stated_bytes) {
  return verify_digest(path, expected, stated_bytes);
}

}  // namespace corvale::inference
