/*
 * Splits a URI into undecoded parts and decides from them what counts as the application's own
 * page. split_uri records user information and a port as flags instead of failing, and
 * is_app_origin_uri refuses a URI that has either; the message and navigation checks both rest on
 * that answer.
 */
#include "shell/origin.h"

#include <algorithm>
#include <cctype>

#include "shell/app_context.h"

namespace corvale::shell {

namespace {
bool is_scheme_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}
}  // namespace

std::optional<UriParts> split_uri(std::string_view uri) {
  size_t colon = uri.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string_view scheme = uri.substr(0, colon);
  if (!std::isalpha(static_cast<unsigned char>(scheme[0])) ||
      !std::all_of(scheme.begin(), scheme.end(), is_scheme_char))
    return std::nullopt;
  std::string_view rest = uri.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return std::nullopt;
  rest.remove_prefix(2);
  UriParts parts;
  parts.scheme.assign(scheme);
  for (char& c : parts.scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  size_t end_authority = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end_authority);
  rest = end_authority == std::string_view::npos ? std::string_view{} : rest.substr(end_authority);
  // The last '@' ends the user information. It is cut before the port search, so the colon in
  // "u:p@localhost" is not taken for a port.
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    parts.has_userinfo = true;
    authority.remove_prefix(at + 1);
  }
  // A bare colon counts too: "localhost:" gives host "localhost" with has_port set.
  if (size_t port = authority.rfind(':'); port != std::string_view::npos) {
    parts.has_port = true;
    authority = authority.substr(0, port);
  }
  parts.host.assign(authority);
  size_t end_path = rest.find_first_of("?#");
  parts.path.assign(rest.substr(0, end_path));
  if (end_path != std::string_view::npos && rest[end_path] == '?') {
    std::string_view q = rest.substr(end_path + 1);
    parts.query.assign(q.substr(0, q.find('#')));
  }
  return parts;
}

bool is_app_origin_uri(std::string_view uri) {
  auto parts = split_uri(uri);
  return parts && parts->scheme == kAppScheme && parts->host == kAppHost && !parts->has_userinfo &&
         !parts->has_port && uri.substr(0, kAppScheme.size()) == kAppScheme;
}

bool is_trusted_source(const MessageSource& source) {
  return source.main_frame && is_app_origin_uri(source.page_uri);
}

bool is_allowed_navigation(std::string_view uri) {
  return uri == "about:blank" || is_app_origin_uri(uri);
}

}  // namespace corvale::shell
