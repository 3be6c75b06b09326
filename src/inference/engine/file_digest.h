// verify_file_sha256: the integrity check of every model pack file (models,
// tag lists, tokenizers, dictionaries, the ONNX Runtime library).
//
// The file is streamed through one 1 MiB buffer into SHA-256; its digest as
// 64 lower-case hexadecimal characters must have the length of `expected`
// and equal it ignoring ASCII letter case. Errors (InferenceError):
//
//   the file cannot be opened   ModelPackUnavailable "<path>: <system text>"
//   a read fails                ModelPackUnavailable "<system text>"
//   the digest differs          ModelPackIntegrityMismatch "<path>"
//
// Paths are shown with U+FFFD for bytes that are not UTF-8; the expected
// digest is never echoed. The file is only read, and held open only while
// it is hashed.
#pragma once  // Map: docs/architecture.md#inference

#include <cstddef>
#include <string_view>

#include "base/result.h"
#include "records/inference_error.h"

namespace corvale::inference {

inline constexpr size_t kDigestBufferBytes = 1'048'576;

Result<void, records::InferenceError> verify_file_sha256(std::string_view path,
                                                         std::string_view expected);

}  // namespace corvale::inference
