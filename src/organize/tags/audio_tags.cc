#include "organize/tags/audio_tags.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <utility>

#include "base/utf8.h"
#include "text/legacy_text.h"
#include "text/unicode.h"

namespace corvale::organize {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

uint32_t be32(std::string_view b, size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(b.data()) + at;
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
uint32_t be24(std::string_view b, size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(b.data()) + at;
  return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | uint32_t(p[2]);
}
uint32_t le32(std::string_view b, size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(b.data()) + at;
  return (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | uint32_t(p[0]);
}
uint32_t synchsafe(std::string_view b, size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(b.data()) + at;
  return (uint32_t(p[0] & 0x7F) << 21) | (uint32_t(p[1] & 0x7F) << 14) |
         (uint32_t(p[2] & 0x7F) << 7) | uint32_t(p[3] & 0x7F);
}
uint8_t byte_at(std::string_view b, size_t at) { return static_cast<uint8_t>(b[at]); }

// The open file. Reads are positional; the first error (not a short read)
// marks the file failed, and every reader stops at that mark.
class TagFile {
 public:
  explicit TagFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
  TagFile(const TagFile&) = delete;
  TagFile& operator=(const TagFile&) = delete;
  ~TagFile() { ::close(fd_); }

  uint64_t size() const { return size_; }
  bool failed() const { return failed_; }

  // Up to `n` bytes from `offset`: fewer at the end of the file, none after
  // an error. An interrupted read is retried; a broken pipe is the end.
  std::string read_up_to(uint64_t offset, size_t n) {
    std::string out;
    if (failed_) return out;
    // The buffer is no larger than what the file held when it was opened
    // (the Ogg reader asks for 512 KiB of files often much smaller).
    if (offset >= size_) return out;
    n = size_t(std::min<uint64_t>(n, size_ - offset));
    out.resize(n);
    size_t got = 0;
    while (got < n) {
      const ssize_t r = ::pread(fd_, out.data() + got, n - got, off_t(offset + got));
      if (r < 0) {
        if (errno == EINTR) continue;
        if (errno == EPIPE) break;
        failed_ = true;
        out.clear();
        return out;
      }
      if (r == 0) break;
      got += size_t(r);
    }
    out.resize(got);
    return out;
  }

 private:
  int fd_;
  uint64_t size_;
  bool failed_ = false;
};

bool is_id_char(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Reads `n` bytes at a position of the frame area (the file, or the tag body
// after whole-tag unsynchronisation): fewer at its end.
using AreaReader = std::function<std::string(uint64_t pos, size_t n)>;

void walk_id3_frames(int version, const AreaReader& read, uint64_t start, uint64_t limit,
                     const std::function<bool()>& failed, Pairs& pairs) {
  const uint64_t header = version == 2 ? 6 : 10;
  const size_t id_len = version == 2 ? 3 : 4;
  uint64_t p = start;
  for (size_t examined = 0; examined < kId3FrameHeadersMax; ++examined) {
    if (p > limit || limit - p < header) return;
    const std::string h = read(p, size_t(header));
    if (failed() || h.size() < header || h[0] == '\0') return;
    for (size_t i = 0; i < id_len; ++i)
      if (!is_id_char(byte_at(h, i))) return;
    uint64_t size = 0;
    if (version == 2) {
      size = be24(h, 3);
    } else if (version == 3) {
      size = be32(h, 4);
    } else {
      const bool plain = ((byte_at(h, 4) | byte_at(h, 5) | byte_at(h, 6) | byte_at(h, 7)) & 0x80) != 0;
      size = plain ? be32(h, 4) : synchsafe(h, 4);
    }
    if (size == 0 || limit - p - header < size) return;
    const std::string id = h.substr(0, id_len);
    const uint64_t next = p + header + size;
    const bool wanted = version == 2 ? (id == "TP1" || id == "TP2") : (id == "TPE1" || id == "TPE2");
    if (wanted) {
      bool skip = false, unsync = false;
      size_t drop = 0;
      if (version == 3) {
        const uint8_t f = byte_at(h, 9);
        if (f > 0x3F) skip = true;
        if (f & 0x20) drop += 1;
      } else if (version == 4) {
        const uint8_t f = byte_at(h, 9);
        if (f & 0x0C) skip = true;
        if (f & 0x02) unsync = true;
        if (f & 0x40) drop += 1;
        if (f & 0x01) drop += 4;
      }
      if (!skip) {
        std::string body = read(p + header, size_t(std::min<uint64_t>(size, kId3FrameBytesMax)));
        if (failed()) return;
        if (unsync) body = remove_unsynchronisation(body);
        if (body.size() >= drop) {
          for (std::string& v : decode_id3_text_frame(std::string_view(body).substr(drop)))
            pairs.emplace_back(id, std::move(v));
        }
      }
    }
    p = next;
  }
}

// The ID3v2 tag at `t`: its frames' pairs appended; the offset just after
// the tag, or `t` when there is no tag there.
uint64_t read_id3v2_artists(TagFile& file, uint64_t t, Pairs& pairs) {
  const std::string h = file.read_up_to(t, 10);
  if (file.failed() || h.size() < 10 || h.compare(0, 3, "ID3") != 0) return t;
  const int version = byte_at(h, 3);
  const uint8_t flags = byte_at(h, 5);
  const uint64_t s = synchsafe(h, 6);
  const uint64_t end = t + 10 + s + ((version == 4 && (flags & 0x10)) ? 10 : 0);
  if (version < 2 || version > 4) return end;
  const auto failed = [&file] { return file.failed(); };
  if (version != 4 && (flags & 0x80)) {
    const std::string body =
        remove_unsynchronisation(file.read_up_to(t + 10, size_t(std::min<uint64_t>(s, kId3UnsyncBodyMax))));
    if (file.failed()) return end;
    uint64_t start = 0;
    if (version == 3 && (flags & 0x40)) {
      if (body.size() < 4) return end;
      start = uint64_t(be32(body, 0)) + 4;
    }
    const AreaReader read = [&body](uint64_t pos, size_t n) {
      if (pos >= body.size()) return std::string();
      return body.substr(size_t(pos), n);
    };
    walk_id3_frames(version, read, start, body.size(), [] { return false; }, pairs);
    return end;
  }
  uint64_t start = t + 10;
  if (version != 2 && (flags & 0x40)) {
    const std::string ext = file.read_up_to(start, 4);
    if (file.failed() || ext.size() < 4) return end;
    start += version == 4 ? uint64_t(synchsafe(ext, 0)) : uint64_t(be32(ext, 0)) + 4;
  }
  const AreaReader read = [&file](uint64_t pos, size_t n) { return file.read_up_to(pos, n); };
  walk_id3_frames(version, read, start, t + 10 + s, failed, pairs);
  return end;
}

void read_vorbis_comment_artists(std::string_view data, Pairs& pairs) {
  if (data.size() < 4) return;
  const uint64_t vendor = le32(data, 0);
  if (uint64_t(data.size()) < vendor + 8) return;
  const uint64_t count = le32(data, size_t(vendor + 4));
  uint64_t pos = vendor + 8;
  for (uint64_t i = 0; i < std::min<uint64_t>(count, kVorbisCommentsMax); ++i) {
    if (data.size() - pos < 4) return;
    const uint64_t len = le32(data, size_t(pos));
    if (data.size() - pos - 4 < len) return;
    const std::string comment = utf8_lossy(data.substr(size_t(pos + 4), size_t(len)));
    pos += 4 + len;
    const size_t eq = comment.find('=');
    if (eq == std::string::npos) continue;
    std::string key(text::trim_white_space(std::string_view(comment).substr(0, eq)));
    if (key.empty()) continue;
    for (char& c : key)
      if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (key == "ARTIST" || key == "ALBUMARTIST" || key == "ALBUM ARTIST" || key == "ALBUM_ARTIST")
      pairs.emplace_back(std::move(key), comment.substr(eq + 1));
  }
}

void read_flac_artists(TagFile& file, uint64_t o, Pairs& pairs) {
  for (size_t i = 0; i < kFlacBlocksMax; ++i) {
    const std::string h = file.read_up_to(o, 4);
    if (file.failed() || h.size() < 4) return;
    const uint8_t type = byte_at(h, 0) & 0x7F;
    const bool last = (byte_at(h, 0) & 0x80) != 0;
    const uint64_t length = be24(h, 1);
    if (type == 4) {
      const std::string block = file.read_up_to(o + 4, size_t(std::min<uint64_t>(length, kFlacCommentBytesMax)));
      if (!file.failed()) read_vorbis_comment_artists(block, pairs);
      return;
    }
    if (last) return;
    o += length + 4;
  }
}

void read_riff_artists(TagFile& file, Pairs& pairs) {
  const uint64_t length = file.size();
  uint64_t off = 12;
  for (size_t i = 0; i < kRiffChunksMax; ++i) {
    if (off > length || length - off < 8) return;
    const std::string h = file.read_up_to(off, 8);
    if (file.failed() || h.size() < 8) return;
    const std::string_view id = std::string_view(h).substr(0, 4);
    const uint64_t size = le32(h, 4);
    const uint64_t data = off + 8;
    if (id == "ID3 " || id == "id3 ") {
      read_id3v2_artists(file, data, pairs);
      if (file.failed()) return;
    } else if (id == "LIST") {
      const std::string list = file.read_up_to(data, size_t(std::min<uint64_t>(size, kRiffListBytesMax)));
      if (file.failed()) return;
      if (list.size() >= 4 && list.compare(0, 4, "INFO") == 0) {
        const std::string_view rest = std::string_view(list).substr(4);
        uint64_t pos = 0, remaining = rest.size();
        while (remaining >= 8) {
          const std::string_view sid = rest.substr(size_t(pos), 4);
          const uint64_t ssize = le32(rest, size_t(pos + 4));
          uint64_t step = ssize + 8;
          if (sid == "IART") {
            const uint64_t n = std::min(remaining, step) - 8;
            const std::string value = decode_legacy_text(rest.substr(size_t(pos + 8), size_t(n)));
            size_t from = 0;
            while (from <= value.size()) {
              size_t cut = value.find('\0', from);
              if (cut == std::string::npos) cut = value.size();
              const std::string_view piece =
                  text::trim_white_space(std::string_view(value).substr(from, cut - from));
              if (!piece.empty()) pairs.emplace_back("IART", std::string(piece));
              from = cut + 1;
            }
          }
          if (ssize & 1) step += 1;
          if (step >= remaining) break;
          remaining -= step;
          pos += step;
        }
      }
    }
    off = data + size + (size & 1);
  }
}

void read_ogg_artists(TagFile& file, Pairs& pairs) {
  const std::string buf = file.read_up_to(0, kOggBytesMax);
  if (file.failed()) return;
  const std::string_view b = buf;
  std::vector<std::string> packets(1);
  uint64_t pos = 0;
  uint32_t stream = 0;
  bool first = true;
  while (true) {
    if (pos > b.size() || b.size() - pos < 27) break;
    if (packets.size() > 2) break;  // two complete packets and an open one
    if (b.compare(size_t(pos), 4, "OggS") != 0) break;
    const uint64_t entries = byte_at(b, size_t(pos + 26));
    if (b.size() - pos - 27 < entries) break;
    const uint32_t serial = le32(b, size_t(pos + 14));
    if (first) {
      stream = serial;
      first = false;
    }
    uint64_t body = pos + 27 + entries;
    for (uint64_t e = 0; e < entries; ++e) {
      const uint64_t n = byte_at(b, size_t(pos + 27 + e));
      if (serial == stream) {
        if (body < b.size()) packets.back().append(b.substr(size_t(body), size_t(n)));
        if (n < 255) packets.emplace_back();
      }
      body += n;
    }
    pos = body;
  }
  if (packets.size() < 2) return;
  const std::string_view comment = packets[1];
  if (comment.size() >= 7 && comment.substr(0, 7) == std::string_view("\x03vorbis", 7)) {
    read_vorbis_comment_artists(comment.substr(7), pairs);
  } else if (comment.size() > 7 && comment.substr(0, 8) == "OpusTags") {
    read_vorbis_comment_artists(comment.substr(8), pairs);
  }
}

// Removes every U+FEFF (EF BB BF in UTF-8).
std::string without_bom_chars(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (i + 2 < s.size() && s.compare(i, 3, "\xEF\xBB\xBF") == 0) {
      i += 2;
      continue;
    }
    out.push_back(s[i]);
  }
  return out;
}

}  // namespace

bool is_album_artist_tag(std::string_view tag) {
  return tag == "TPE2" || tag == "TP2" || tag == "ALBUMARTIST" || tag == "ALBUM ARTIST" ||
         tag == "ALBUM_ARTIST";
}

std::vector<ArtistTagRecord> read_audio_tag_artists(const std::filesystem::path& path) {
  std::vector<ArtistTagRecord> records;
  const std::string file_name = path.has_filename() ? utf8_lossy(path.filename().native()) : std::string();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return records;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return records;
  }
  TagFile file(fd, uint64_t(st.st_size));
  Pairs pairs;
  const std::string head = file.read_up_to(0, 12);
  if (head.size() >= 3 && head.compare(0, 3, "ID3") == 0) {
    const uint64_t end = read_id3v2_artists(file, 0, pairs);
    if (!file.failed() && file.read_up_to(end, 4) == "fLaC") read_flac_artists(file, end + 4, pairs);
  } else if (head.size() == 12 && head.compare(0, 4, "RIFF") == 0 && head.compare(8, 4, "WAVE") == 0) {
    read_riff_artists(file, pairs);
  } else if (head.size() >= 4 && head.compare(0, 4, "fLaC") == 0) {
    read_flac_artists(file, 4, pairs);
  } else if (head.size() >= 4 && head.compare(0, 4, "OggS") == 0) {
    read_ogg_artists(file, pairs);
  }

  std::set<std::pair<std::string, std::string>> seen;
  for (auto& [tag, raw] : pairs) {
    if (records.size() >= kMaxTagRecords) break;
    const std::string cleaned = without_bom_chars(raw);
    std::string value(text::trim_white_space(std::string_view(cleaned)));
    if (value.empty() || !seen.emplace(tag, value).second) continue;
    records.push_back({tag, std::move(value), file_name});
  }
  return records;
}

std::vector<std::string> split_tag_list(std::string_view text) {
  std::vector<std::string> out;
  const std::u32string chars = text::decode_utf8(text);
  std::u32string_view rest = chars;
  const auto is_cut = [](char32_t c) {
    return c == 0 || c == U'&' || c == U'/' || c == U';' || c == U'|' || c == U'\u3001';
  };
  size_t from = 0;
  while (from <= rest.size()) {
    size_t cut = from;
    while (cut < rest.size() && !is_cut(rest[cut])) ++cut;
    const std::u32string_view piece = text::trim_white_space(rest.substr(from, cut - from));
    if (!piece.empty()) out.push_back(text::to_utf8(piece));
    from = cut + 1;
  }
  return out;
}

std::vector<std::string> split_artist_names(std::string_view value) {
  return split_tag_list(text::to_nfkc(value));
}

std::string decode_utf16_text(std::string_view bytes, Utf16Order order) {
  bool little = order != Utf16Order::big_endian;
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const uint8_t a = byte_at(bytes, i), b = byte_at(bytes, i + 1);
    if (order == Utf16Order::by_mark) {
      if (a == 0xFF && b == 0xFE) {
        little = true;
        continue;
      }
      if (a == 0xFE && b == 0xFF) {
        little = false;
        continue;
      }
    }
    units.push_back(little ? char16_t(a | (b << 8)) : char16_t((a << 8) | b));
  }
  return utf16_to_utf8_lossy(units);
}

std::string decode_legacy_text(std::string_view bytes) {
  if (is_well_formed_utf8(bytes)) return std::string(bytes);
  for (const char* charset : {text::kShiftJis, text::kEucKr, text::kGbk})
    if (auto decoded = text::decode_charset(charset, bytes)) return std::move(*decoded);
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) append_utf8(out, char32_t(static_cast<unsigned char>(c)));
  return out;
}

std::string remove_unsynchronisation(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  bool after_ff = false;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (after_ff && b == 0x00) {
      after_ff = false;
      continue;
    }
    out.push_back(c);
    after_ff = b == 0xFF;
  }
  return out;
}

std::vector<std::string> decode_id3_text_frame(std::string_view bytes) {
  std::vector<std::string> values;
  if (bytes.empty()) return values;
  const std::string_view rest = bytes.substr(1);
  std::string text;
  switch (byte_at(bytes, 0)) {
    case 1: text = decode_utf16_text(rest, Utf16Order::by_mark); break;
    case 2: text = decode_utf16_text(rest, Utf16Order::big_endian); break;
    case 3: text = utf8_lossy(rest); break;
    default: text = decode_legacy_text(rest); break;
  }
  size_t from = 0;
  while (from <= text.size()) {
    size_t cut = text.find('\0', from);
    if (cut == std::string::npos) cut = text.size();
    const std::string_view piece = text::trim_white_space(std::string_view(text).substr(from, cut - from));
    if (!piece.empty()) values.emplace_back(piece);
    from = cut + 1;
  }
  return values;
}

}  // namespace corvale::organize
