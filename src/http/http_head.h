// The head of an HTTP/1.x request as the HTTP server reads it: the
// request line and the header fields, strictly (no folded lines, no control
// bytes, single spaces in the request line). The body is never read.
//
//   auto head = parse_request_head("GET /abc HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n");
//   head->method == "GET"; head->target == "/abc"; header_value(*head, "host")
#pragma once  // Map: docs/architecture.md#http

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvale::http {

// Largest head read; a longer one is refused (431).
inline constexpr size_t kMaxRequestHead = 16384;
inline constexpr size_t kMaxRequestHeaders = 100;

struct HttpRequestHead {
  std::string method;
  std::string target;
  int minor_version = 1;  // HTTP/1.<minor>, 0 or 1
  std::vector<std::pair<std::string, std::string>> headers;
};

// `head` is everything up to and including the blank line that ends it
// (CRLF line ends). None when anything is malformed.
std::optional<HttpRequestHead> parse_request_head(std::string_view head);

// The values of every header of that name (names compare without regard to
// ASCII case).
std::vector<std::string_view> header_values(const HttpRequestHead& head, std::string_view name);

// Whether the connection stays open after the answer: HTTP/1.1 without
// "Connection: close" and without a request body (whose bytes the listener
// does not read).
bool keeps_alive(const HttpRequestHead& head);

}  // namespace corvale::http
