// verify_file_sha256: the integrity check of every model pack file (models,
// tag lists, tokenizers, dictionaries, the ONNX Runtime library).
//
// The file is streamed through one 1 MiB buffer into SHA-256; its digest as
// 64 lower-case hexadecimal characters must have the length of `expected`
// and equal it ignoring ASCII letter case. Only a regular file is hashed: it
// is opened without blocking (a FIFO cannot stall the open) and checked
// with fstat before the first read, so a device such as /dev/zero is never
// read for ever. Where the configuration states the file's size,
// verify_file_sha256_of_size reads at most one byte past it, and a file of
// another size is a mismatch. Errors (InferenceError):
//
//   the file cannot be opened   ModelPackUnavailable "<path>: <system text>"
//   it is no regular file       ModelPackUnavailable "<path>: not a regular file"
//   a read fails                ModelPackUnavailable "<system text>"
//   the digest or size differs  ModelPackIntegrityMismatch "<path>"
//
// Paths are shown with U+FFFD for bytes that are not UTF-8; the expected
// digest is never echoed. The file is only read, and held open only while
// it is hashed.
#pragma once  // Map: docs/architecture.md#inference

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "records/inference_error.h"

namespace corvale::inference {

inline constexpr size_t kDigestBufferBytes = 1'048'576;

inline constexpr std::string_view kNotARegularFile = "not a regular file";

Result<void, records::InferenceError> verify_file_sha256(std::string_view path,
                                                         std::string_view expected);

Result<void, records::InferenceError> verify_file_sha256_of_size(std::string_view path,
                                                                 std::string_view expected,
                                                                 uint64_t stated_bytes);

}  // namespace corvale::inference
