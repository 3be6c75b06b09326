// path_text_or_dot: a path as display text. Bytes that are not UTF-8 (the
// stand-ins of unpaired UTF-16 surrogates) become U+FFFD, one per byte; an
// empty path gives ".".
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace corvale::entry {

std::string path_text_or_dot(const std::filesystem::path& path);
// The same for raw path bytes.
std::string path_text_or_dot(std::string_view bytes);

}  // namespace corvale::entry
