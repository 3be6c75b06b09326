// Parsing of absolute web addresses by the rules of the WHATWG URL Standard,
// as far as the address checks need them: whether a text is an absolute URL,
// its scheme, its credentials and its host. Paths, queries and fragments are
// accepted as the standard accepts them and are not kept.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvale::app {

struct UrlParts {
  std::string scheme;    // lower case, without the colon
  std::string username;  // as written (not decoded)
  std::optional<std::string> password;
  std::optional<std::string> host;  // serialised host; empty optional: none
};

// Parses `input` (UTF-8) as an absolute URL with no base. Empty when the
// standard's parser fails on it.
std::optional<UrlParts> parse_absolute_url(std::string_view input);

// `text` without Unicode White_Space at both ends (`text` must be UTF-8).
std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace corvale::app
