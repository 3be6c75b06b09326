#include "shell/drop_paths.h"

#include <cctype>
#include <optional>

#include "base/utf8.h"
#include "json/writer.h"

namespace corvale::shell {

namespace {
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out.push_back(s[i]);
      continue;
    }
    if (i + 2 >= s.size()) return std::nullopt;
    int hi = hex_value(s[i + 1]);
    int lo = hex_value(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    char c = static_cast<char>(hi * 16 + lo);
    if (c == '\0') return std::nullopt;
    out.push_back(c);
    i += 2;
  }
  return out;
}

std::optional<std::string> path_from_file_uri(std::string_view uri) {
  constexpr std::string_view kPrefix = "file://";
  if (uri.size() < kPrefix.size()) return std::nullopt;
  for (size_t i = 0; i < kPrefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(uri[i])) != kPrefix[i]) return std::nullopt;
  uri.remove_prefix(kPrefix.size());
  size_t slash = uri.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view host = uri.substr(0, slash);
  if (!host.empty() && host != "localhost") return std::nullopt;
  std::string_view path = uri.substr(slash);
  if (path.find_first_of("?#") != std::string_view::npos) return std::nullopt;
  return percent_decode(path);
}
}  // namespace

std::vector<std::string> paths_from_uri_list(std::string_view uri_list) {
  std::vector<std::string> paths;
  while (!uri_list.empty()) {
    size_t eol = uri_list.find('\n');
    std::string_view line = uri_list.substr(0, eol);
    uri_list = eol == std::string_view::npos ? std::string_view{} : uri_list.substr(eol + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    if (auto path = path_from_file_uri(line)) paths.push_back(std::move(*path));
  }
  return paths;
}

std::string drag_drop_event(std::string_view type, const std::vector<std::string>& paths) {
  json::Writer w;
  w.begin_object();
  w.key("type");
  w.write_string(type);
  if (type == "drop") {
    w.key("paths");
    w.begin_array();
    for (const std::string& path : paths)
      if (is_well_formed_utf8(path)) w.write_string(path);
    w.end_array();
  }
  w.end_object();
  return w.take();
}

}  // namespace corvale::shell
