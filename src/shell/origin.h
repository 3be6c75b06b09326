// Origins of the page and of the schemes it reaches.
//
// Every message from the page and every scheme request is checked against
// the application's own origin before anything runs. Parsing is strict: a
// URI with user information, a port, a differently written host or scheme
// does not count as the origin.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvale::shell {

// scheme://host/path?query#fragment, split without decoding.
struct UriParts {
  std::string scheme;  // lower-cased
  std::string host;    // as written (empty when the authority is empty)
  bool has_userinfo = false;
  bool has_port = false;
  std::string path;   // from the first '/' after the authority, before '?' or '#'
  std::string query;  // without '?'
};

// Splits an absolute hierarchical URI ("scheme://..."); none for anything else.
std::optional<UriParts> split_uri(std::string_view uri);

// True when `uri` lies at the application's own origin (corvale://localhost),
// exactly: no user information, no port, host "localhost".
bool is_app_origin_uri(std::string_view uri);

// Where a message of the page came from, as the web view reports it.
struct MessageSource {
  std::string page_uri;    // the URI of the document that sent it
  bool main_frame = true;  // false when a sub-frame sent it
};

// Calls are accepted only from the main frame at the application's origin.
bool is_trusted_source(const MessageSource& source);

// Navigation policy: the web view may only ever show the application's own
// pages (and about:blank during start-up).
bool is_allowed_navigation(std::string_view uri);

}  // namespace corvale::shell
