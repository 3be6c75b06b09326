// What the probe stage works out from a path alone: the MIME type of a file
// name or of a sniffed audio container, and the one product code a path
// names. Pure functions.
//
//   mime_for_file_name("a/Cover.JPG") == "image/jpeg"
//   mime_for_sniffed_container("mp3") == "audio/mpeg"
//   unique_path_code(catalog::path_code_evidence("RJ01234567/RJ01234567.wav", {}))
//       == "RJ01234567"
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "catalog/product_code.h"

namespace corvale::jobs {

// The file name's last extension in ASCII lower case; none for a name
// without a dot, a name whose only dot is its first character, "..", an
// empty extension or one that is not UTF-8.
std::optional<std::string> lower_extension(std::string_view path);

// The MIME type of the file name's last extension (ASCII case ignored):
// jpg/jpeg, png, gif, webp, mp3, m4a, wav, ogg, flac, mp4, mov, mkv, webm.
// None for any other extension (aac among them), a name without a dot, a
// name whose only dot is its first character, or ".." .
std::optional<std::string_view> mime_for_file_name(std::string_view path);

// The MIME type of a sniffed audio container: flac, mp3, aac, wav and ogg
// by name; anything else (mp4 among them) is audio/mp4.
std::string_view mime_for_sniffed_container(std::string_view container);

// The product code the candidates name unambiguously: the strict codes
// (RJ/VJ/BJ and 6 to 10 digits, the whole normalized text) of the
// candidates without alternatives must be one single code, and every
// candidate with alternatives must list that code among them.
std::optional<std::string> unique_path_code(std::span<const catalog::CodeCandidate> candidates);

}  // namespace corvale::jobs
