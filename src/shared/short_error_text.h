// short_error_text: an error's display text cut to its first 200 characters
// (Unicode scalar values, never inside one), for errors that are stored or
// shown where space is short (the store client's HTTP errors). A shorter
// text comes back unchanged.
#pragma once  // Map: docs/architecture.md#shared

#include <cstddef>
#include <string>
#include <string_view>

namespace corvale::shared {

inline constexpr size_t kShortErrorChars = 200;

std::string short_error_text(std::string_view text);

}  // namespace corvale::shared
