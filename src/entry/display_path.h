// path_text_or_dot: a path as display text through utf8_lossy (each
// ill-formed part of the bytes becomes one U+FFFD); an empty path gives ".".
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace corvale::entry {

std::string path_text_or_dot(const std::filesystem::path& path);
// The same for raw path bytes.
std::string path_text_or_dot(std::string_view bytes);

}  // namespace corvale::entry
