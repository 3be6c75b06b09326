// verify_pack_files: every file of an installed pack is present with its
// expected size and SHA-256 digest before the translation server loads it.
//
// Files are checked in the order of the pack's file list. A file whose size
// equals the expected size and whose size and modification time match an
// entry of verified.json for the same name and expected digest is accepted
// without being read; any other file is hashed in full. verified.json is
// rewritten (through "verified.json.partial" and a rename) only when its
// entries change; a file that changed while it was hashed, or whose time
// cannot be taken, passes but gets no entry. The first failing file ends the
// check and leaves verified.json as it was. Pack files are never modified.
//
//   if (auto ok = verify_pack_files(config); !ok)
//     fail(records::inference_error_code(ok.error()), records::to_string(ok.error()));
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "base/result.h"
#include "records/engine_config.h"
#include "records/inference_error.h"

namespace corvale::translation {

// Hashes the file at `path`, which the pack states to hold `bytes` bytes, and
// compares it with `expected`; the errors of
// inference::verify_file_sha256_of_size (which reads no further than the
// stated size and refuses anything but a regular file).
using FileDigestCheck = std::function<Result<void, records::InferenceError>(
    std::string_view path, std::string_view expected, uint64_t bytes)>;

// Errors: the first failure of the digest check, unchanged ("model_missing"
// for a file that cannot be opened or read, "model_integrity" for another
// digest or size).
Result<void, records::InferenceError> verify_pack_files(const records::EngineConfig& config);
Result<void, records::InferenceError> verify_pack_files(const records::EngineConfig& config,
                                                        const FileDigestCheck& check);

}  // namespace corvale::translation
