#include "scan/media_kind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/ascii.h"
#include "base/utf8.h"
#include "scan/path_blob.h"

namespace corvale::scan {
namespace {

bool read_exact_at(int fd, void* buf, size_t n, uint64_t offset) {
  auto* p = static_cast<char*>(buf);
  size_t done = 0;
  while (done < n) {
    const ssize_t r = pread(fd, p + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (r == 0) return false;
    done += static_cast<size_t>(r);
  }
  return true;
}

uint32_t be32(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

constexpr size_t kMaxBoxesPerLevel = 4096;

}  // namespace

std::string_view media_kind_name(MediaKind kind) {
  switch (kind) {
    case MediaKind::Image: return "image";
    case MediaKind::Video: return "video";
    case MediaKind::Audio: return "audio";
  }
  return "audio";
}

std::string_view path_file_name(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name == "." || name == ".." || name == "/") return {};
  return name;
}

std::optional<std::string_view> file_name_extension(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::string_view file_name_stem(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

bool is_apple_double_path(std::string_view path) {
  if (path_file_name(path).starts_with("._")) return true;
  constexpr std::string_view kFolder = "__MACOSX";
  for (size_t at = path.find(kFolder); at != std::string_view::npos;
       at = path.find(kFolder, at + 1)) {
    const size_t end = at + kFolder.size();
    if ((at == 0 || path[at - 1] == '/') && (end == path.size() || path[end] == '/')) return true;
  }
  return false;
}

std::optional<MediaKind> media_kind_for_extension(std::string_view path) {
  const std::string_view name = path_file_name(path);
  if (name.empty() || is_apple_double_path(path)) return std::nullopt;
  const auto ext = file_name_extension(name);
  if (!ext || ext->size() < 3 || ext->size() > 4 || !is_well_formed_utf8(*ext)) return std::nullopt;
  std::string lower(*ext);
  for (char& c : lower) c = ascii_lower(c);
  static constexpr std::pair<std::string_view, MediaKind> kTable[] = {
      {"jpg", MediaKind::Image}, {"jpeg", MediaKind::Image}, {"png", MediaKind::Image},
      {"gif", MediaKind::Image}, {"webp", MediaKind::Image}, {"mp4", MediaKind::Video},
      {"mov", MediaKind::Video}, {"mkv", MediaKind::Video},  {"webm", MediaKind::Video},
      {"mp3", MediaKind::Audio}, {"wav", MediaKind::Audio},  {"m4a", MediaKind::Audio},
      {"ogg", MediaKind::Audio}, {"flac", MediaKind::Audio},
  };
  for (const auto& [e, kind] : kTable)
    if (lower == e) return kind;
  return std::nullopt;
}

bool is_zip_or_7z_extension(std::string_view extension) {
  if (extension.size() == 3)
    return ascii_lower(extension[0]) == 'z' && ascii_lower(extension[1]) == 'i' &&
           ascii_lower(extension[2]) == 'p';
  return extension.size() == 2 && extension[0] == '7' && ascii_lower(extension[1]) == 'z';
}

std::optional<std::vector<BoxRange>> find_mp4_boxes(int fd, uint64_t start, uint64_t end,
                                                    std::string_view type, size_t max_count) {
  std::vector<BoxRange> found;
  uint64_t p = start;
  size_t examined = 0;
  while (p <= end && end - p >= 8 && found.size() < max_count && examined < kMaxBoxesPerLevel) {
    ++examined;
    unsigned char header[16];
    if (!read_exact_at(fd, header, 8, p)) return std::nullopt;
    uint64_t size = be32(header);
    uint64_t header_size = 8;
    if (size == 1) {
      if (!read_exact_at(fd, header + 8, 8, p + 8)) return std::nullopt;
      size = (uint64_t(be32(header + 8)) << 32) | be32(header + 12);
      header_size = 16;
    } else if (size == 0) {
      size = end - p;
    }
    if (size > end - p || size < header_size) return std::nullopt;
    if (std::memcmp(header + 4, type.data(), 4) == 0 && type.size() == 4)
      found.push_back(BoxRange{p + header_size, p + size});
    p += size;
  }
  return found;
}

Mp4Verdict probe_mp4_tracks(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_size < 0) return Mp4Verdict::Undetermined;
  const auto file_size = static_cast<uint64_t>(st.st_size);
  const auto moov = find_mp4_boxes(fd, 0, file_size, "moov", 1);
  if (!moov || moov->empty()) return Mp4Verdict::Undetermined;
  const auto traks = find_mp4_boxes(fd, (*moov)[0].payload_start, (*moov)[0].end, "trak", 64);
  if (!traks) return Mp4Verdict::Undetermined;
  size_t handlers = 0;
  for (const BoxRange& trak : *traks) {
    const auto mdia = find_mp4_boxes(fd, trak.payload_start, trak.end, "mdia", 1);
    if (!mdia) return Mp4Verdict::Undetermined;
    if (mdia->empty()) continue;
    const auto hdlr = find_mp4_boxes(fd, (*mdia)[0].payload_start, (*mdia)[0].end, "hdlr", 1);
    if (!hdlr) return Mp4Verdict::Undetermined;
    if (hdlr->empty()) continue;
    const BoxRange& h = (*hdlr)[0];
    unsigned char payload[12];
    if (h.end - h.payload_start < 12 || !read_exact_at(fd, payload, 12, h.payload_start))
      return Mp4Verdict::Undetermined;
    ++handlers;
    if (std::memcmp(payload + 8, "vide", 4) == 0) return Mp4Verdict::HasVideo;
  }
  return handlers > 0 ? Mp4Verdict::AudioOnly : Mp4Verdict::Undetermined;
}

std::optional<std::string> sniff_media_extension(std::string_view path) {
  const std::string p(path);
  const int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  unsigned char b[12];
  if (!read_exact_at(fd, b, 12, 0)) return std::nullopt;
  if (std::memcmp(b, "ID3", 3) == 0) return "mp3";
  if (b[0] == 0xFF && b[1] >= 0xE0) return (b[1] & 0x06) == 0 ? "aac" : "mp3";
  if (std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "WAVE", 4) == 0) return "wav";
  if (std::memcmp(b, "fLaC", 4) == 0) return "flac";
  if (std::memcmp(b, "OggS", 4) == 0) return "ogg";
  if (std::memcmp(b + 4, "ftyp", 4) == 0) {
    if (probe_mp4_tracks(fd) == Mp4Verdict::AudioOnly) return "mp4";
  }
  return std::nullopt;
}

}  // namespace corvale::scan
