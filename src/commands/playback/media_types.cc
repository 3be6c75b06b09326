#include "commands/playback/media_types.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

#include "base/utf8.h"

namespace corvale::commands::playback {

std::optional<std::string> lower_extension(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  if (name == "..") return std::nullopt;
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
  std::string ext = name.substr(dot + 1);
  if (!is_well_formed_utf8(ext)) return std::nullopt;
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

std::string_view mime_for_extension(const std::filesystem::path& path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 15> kTable{{
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"png", "image/png"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"vtt", "text/vtt"},
      {"mp4", "video/mp4"},
      {"mov", "video/quicktime"},
      {"mkv", "video/x-matroska"},
      {"webm", "video/webm"},
      {"mp3", "audio/mpeg"},
      {"m4a", "audio/mp4"},
      {"wav", "audio/wav"},
      {"ogg", "audio/ogg"},
      {"flac", "audio/flac"},
  }};
  if (auto ext = lower_extension(path)) {
    for (const auto& [known, mime] : kTable)
      if (known == *ext) return mime;
  }
  return "application/octet-stream";
}

namespace {
// At most four leading bytes in one read; an unopenable or unreadable file
// gives none. Opened without blocking, so a FIFO cannot stall the caller.
size_t read_head(const std::filesystem::path& path, std::array<unsigned char, 4>& head) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return 0;
  ssize_t n;
  do {
    n = ::read(fd, head.data(), head.size());
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  return n < 0 ? 0 : static_cast<size_t>(n);
}
}  // namespace

std::string_view playback_mime(const std::filesystem::path& path, std::string_view kind) {
  std::string_view mime = mime_for_extension(path);
  if (kind != "audio" || !mime.starts_with("video/")) return mime;
  std::array<unsigned char, 4> head{};
  const size_t n = read_head(path, head);
  if (n >= 3 && head[0] == 'I' && head[1] == 'D' && head[2] == '3') return "audio/mpeg";
  if (n < 2) return "audio/mp4";
  if (head[0] == 0xFF && head[1] >= 0xE0) return "audio/mpeg";
  if (n == 4 && head[0] == 'R' && head[1] == 'I' && head[2] == 'F' && head[3] == 'F')
    return "audio/wav";
  return "audio/mp4";
}

}  // namespace corvale::commands::playback
