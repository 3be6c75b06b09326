#include "inference/engine/file_digest.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/child_process.h"
#include "base/hash.h"
#include "base/utf8.h"

namespace corvale::inference {
namespace {

using records::InferenceError;
using records::InferenceErrorKind;

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

}  // namespace

Result<void, InferenceError> verify_file_sha256(std::string_view path, std::string_view expected) {
  const std::string p(path);
  UniqueFd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid())
    return Err{InferenceError{InferenceErrorKind::ModelPackUnavailable,
                              utf8_lossy(path) + ": " + std::strerror(errno)}};
  std::vector<uint8_t> buffer(kDigestBufferBytes);
  Sha256 hash;
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err{InferenceError{InferenceErrorKind::ModelPackUnavailable, std::strerror(errno)}};
    }
    if (n == 0) break;
    hash.update(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(n)));
  }
  if (!equal_ignoring_ascii_case(to_hex(hash.finish()), expected))
    return Err{InferenceError{InferenceErrorKind::ModelPackIntegrityMismatch, utf8_lossy(path)}};
  return {};
}

}  // namespace corvale::inference
