/*
 * Turns request text into decisions for a media answer: a token out of a URI, a byte range out of
 * a header, and the status of a request refused early. Range text that is malformed or lists
 * several ranges falls back to the whole body, while a readable range with no byte inside the body
 * is reported as unsatisfiable.
 */
#include "shell/media_scheme.h"

#include <cctype>
#include <charconv>

#include "shell/origin.h"

namespace corvale::shell {

std::optional<std::string> media_token_from_uri(std::string_view uri) {
  auto parts = split_uri(uri);
  if (!parts || parts->scheme != "media" || parts->host != "localhost" || parts->has_userinfo ||
      parts->has_port)
    return std::nullopt;
  std::string_view path = parts->path;
  if (path.size() < 2 || path[0] != '/') return std::nullopt;
  path.remove_prefix(1);
  // The slash is already gone, so a token has 1 to 128 characters.
  if (path.size() > 128) return std::nullopt;
  for (char c : path) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) return std::nullopt;
  }
  return std::string(path);
}

namespace {
bool parse_u64(std::string_view text, uint64_t& out) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // A number too large for 64 bits sets ec, so its range is treated as malformed.
  return ec == std::errc() && ptr == text.data() + text.size();
}
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}
}  // namespace

RangeChoice choose_byte_range(std::string_view header, uint64_t size) {
  header = trim(header);
  constexpr std::string_view kUnit = "bytes=";
  if (header.size() < kUnit.size()) return WholeRange{};
  for (size_t i = 0; i < kUnit.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(header[i])) != kUnit[i]) return WholeRange{};
  std::string_view spec = trim(header.substr(kUnit.size()));
  if (spec.find(',') != std::string_view::npos) return WholeRange{};
  size_t dash = spec.find('-');
  if (dash == std::string_view::npos) return WholeRange{};
  std::string_view a = trim(spec.substr(0, dash));
  std::string_view b = trim(spec.substr(dash + 1));
  // Suffix form, the last bytes of the body: with size 1000, "-200" gives 800 to 999 and "-5000"
  // gives 0 to 999.
  if (a.empty()) {
    uint64_t suffix = 0;
    if (!parse_u64(b, suffix)) return WholeRange{};
    if (suffix == 0 || size == 0) return UnsatisfiableRange{};
    uint64_t first = suffix >= size ? 0 : size - suffix;
    return ByteRange{first, size - 1};
  }
  uint64_t first = 0;
  if (!parse_u64(a, first)) return WholeRange{};
  uint64_t last = 0;
  if (b.empty()) {
    last = size == 0 ? 0 : size - 1;
  } else {
    if (!parse_u64(b, last) || last < first) return WholeRange{};
    // With size 1000, "900-5000" becomes 900 to 999. The test for a size above 0 keeps size - 1
    // from wrapping round.
    if (size > 0 && last >= size) last = size - 1;
  }
  // An empty body ends here for every first value, so the 0 put in last above is never returned
  // for it.
  if (first >= size) return UnsatisfiableRange{};
  return ByteRange{first, last};
}

std::string content_range_text(const ByteRange& range, uint64_t size) {
  return "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/" +
         std::to_string(size);
}

// The order decides the status: until the gate is ready, even an empty token or a wrong method
// gets 503.
std::optional<MediaResponse> media_precheck(const MediaRequest& request, bool gate_ready) {
  if (!gate_ready) return MediaResponse::empty(503);
  if (request.token.empty()) return MediaResponse::empty(404);
  if (request.method != "GET" && request.method != "HEAD") return MediaResponse::empty(405);
  return std::nullopt;
}

}  // namespace corvale::shell
