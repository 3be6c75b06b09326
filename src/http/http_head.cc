/*
 * Turns the bytes of one request head into method, target, minor version and fields, and decides
 * from these whether the connection can carry another request. parse_request_head cuts the text
 * line by line, tests each piece with the small character checks and gives none at the first
 * failure, so a caller gets a whole head or nothing. keeps_alive works on the parsed result
 * through header_values. No state is kept between calls.
 */
#include "http/http_head.h"
#include "base/ascii.h"

namespace corvale::http {

namespace {

bool is_tchar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+': case '-':
    case '.': case '^': case '_': case '`': case '|': case '~':
      return true;
    default:
      return false;
  }
}

bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!is_tchar(c)) return false;
  return true;
}

// Visible ASCII only (the request target).
bool is_visible(std::string_view s) {
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x21 || u > 0x7E) return false;
  }
  return !s.empty();
}

// A field value: no control bytes but tab (bytes above 0x7F pass).
bool is_field_value(std::string_view s) {
  for (char c : s) {
    // Where char is signed, a byte such as 0xE9 would be negative and fail the 0x20 test without
    // this cast.
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && u != '\t') || u == 0x7F) return false;
  }
  return true;
}

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<HttpRequestHead> parse_request_head(std::string_view head) {
  if (!head.ends_with("\r\n\r\n")) return std::nullopt;
  // "GET / HTTP/1.1\r\n\r\n" becomes a single line with its CRLF. An empty line higher up still
  // reaches the loop and is refused there for want of a colon.
  head.remove_suffix(2);  // each remaining line ends with CRLF
  HttpRequestHead out;
  bool first = true;
  while (!head.empty()) {
    const size_t eol = head.find("\r\n");
    if (eol == std::string_view::npos) return std::nullopt;
    std::string_view line = head.substr(0, eol);
    head.remove_prefix(eol + 2);
    if (line.find('\r') != std::string_view::npos || line.find('\n') != std::string_view::npos)
      return std::nullopt;
    if (first) {
      first = false;
      const size_t sp1 = line.find(' ');
      if (sp1 == std::string_view::npos) return std::nullopt;
      const size_t sp2 = line.find(' ', sp1 + 1);
      if (sp2 == std::string_view::npos) return std::nullopt;
      std::string_view method = line.substr(0, sp1);
      std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
      // Takes all that follows the second space, so a third space ends up here and matches neither
      // version.
      std::string_view version = line.substr(sp2 + 1);
      if (!is_token(method) || !is_visible(target)) return std::nullopt;
      if (version == "HTTP/1.1")
        out.minor_version = 1;
      else if (version == "HTTP/1.0")
        out.minor_version = 0;
      else
        return std::nullopt;
      out.method.assign(method);
      out.target.assign(target);
      continue;
    }
    if (out.headers.size() >= kMaxRequestHeaders) return std::nullopt;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view name = line.substr(0, colon);
    std::string_view value = trim_ows(line.substr(colon + 1));
    // The name is not trimmed, so "Host : x" fails here on its space.
    if (!is_token(name) || !is_field_value(value)) return std::nullopt;
    out.headers.emplace_back(std::string(name), std::string(value));
  }
  if (first) return std::nullopt;
  return out;
}

// The views point into the strings of `head`, which must outlive them unchanged.
std::vector<std::string_view> header_values(const HttpRequestHead& head, std::string_view name) {
  std::vector<std::string_view> values;
  for (const auto& [n, v] : head.headers)
    if (ascii_iequals(n, name)) values.emplace_back(v);
  return values;
}

bool keeps_alive(const HttpRequestHead& head) {
  if (head.minor_version != 1) return false;
  for (std::string_view v : header_values(head, "Connection")) {
    // A comma-separated list of options.
    while (!v.empty()) {
      const size_t comma = v.find(',');
      // Without a comma, substr takes the whole rest, so the last option is tested before the loop
      // ends.
      if (ascii_iequals(trim_ows(v.substr(0, comma)), "close")) return false;
      if (comma == std::string_view::npos) break;
      v.remove_prefix(comma + 1);
    }
  }
  if (!header_values(head, "Transfer-Encoding").empty()) return false;
  // Compared as text, so "00" closes too. Body bytes left unread would otherwise be taken for the
  // next request's head.
  for (std::string_view v : header_values(head, "Content-Length"))
    if (v != "0") return false;
  return true;
}

}  // namespace corvale::http
