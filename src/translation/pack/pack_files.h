// The files of a pack folder: the ".partial" name a file is written under
// until it is whole, the SHA-256 of a pack file, and how many bytes of the
// pack are on disk.
//
//   partial_path("/m/translation/x/model.gguf")   // ".../model.gguf.partial"
//   auto digest = pack_file_sha256(path);         // 64 lower-case hex digits
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "base/result.h"
#include "translation/pack/pack_handle.h"

namespace corvale::translation {

inline constexpr size_t kPackHashBufferBytes = 1'048'576;

// `path` with ".partial" appended to its whole file name.
std::filesystem::path partial_path(const std::filesystem::path& path);

// The lower-case hexadecimal SHA-256 of the file at `path`, read 1 MiB at a
// time; the system's error when it cannot be opened or read.
Result<std::string, std::error_code> pack_file_sha256(const std::filesystem::path& path);

// For each spec file: its size when the final file (a regular file, links
// followed) has exactly that size; otherwise the size of its ".partial" file
// capped at the file's size, or 0 when that is missing too. Metadata that
// cannot be read counts as missing.
uint64_t pack_bytes_present(const PackHandle& pack);

}  // namespace corvale::translation
