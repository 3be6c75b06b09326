#include "base/file_name_fit.h"

#include <cstdio>

#include "base/hash.h"
#include "base/utf8.h"

namespace corvale {

size_t utf8_fit(std::string_view text, size_t max_bytes) {
  size_t cut = 0;
  while (cut < text.size()) {
    const size_t n = utf8_sequence(text, cut);
    const size_t step = n == 0 ? 1 : n;
    if (cut + step > max_bytes) break;
    cut += step;
  }
  return cut;
}

std::string fit_file_name(std::string_view name, size_t max_bytes) {
  if (name.size() <= max_bytes) return std::string(name);
  std::string_view extension;
  if (const size_t dot = name.rfind('.');
      dot != std::string_view::npos && dot > 0 && name.size() - dot <= kMaxKeptExtensionBytes)
    extension = name.substr(dot);
  const std::string_view stem = name.substr(0, name.size() - extension.size());
  char mark[kShortenedMarkBytes + 1];
  std::snprintf(mark, sizeof mark, "~%08llx",
                static_cast<unsigned long long>(xxh3_64(as_bytes(name)) & 0xFFFFFFFFULL));
  const size_t room = max_bytes - kShortenedMarkBytes - extension.size();
  std::string out(stem.substr(0, utf8_fit(stem, room)));
  out += mark;
  out += extension;
  return out;
}

}  // namespace corvale
