#include "assets/mpeg_audio_length.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "base/child_process.h"

namespace corvale::assets {
namespace {

// Frames that must follow one another at the stream's start, and in each
// later run found.
constexpr int kHeadFrames = 8;
constexpr int kRunFrames = 4;
// Bytes read at the start (after the ID3v2 tags) and at each later place:
// the largest frame (layer II at 384 kbit/s and 32 kHz) is 1,729 bytes.
constexpr int64_t kHeadBytes = 65536;
constexpr int64_t kWindowBytes = 16384;
// ID3v2 tags one after another at the start, at most.
constexpr int kMaxId3v2Tags = 8;

// kbit/s by [MPEG-2 or 2.5][layer - 1][index]; index 0 is free format.
constexpr int kBitrates[2][3][15] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
constexpr int kMpeg1Rates[3] = {44100, 48000, 32000};

struct FrameHeader {
  // The bits one stream keeps from frame to frame: version, layer, bit
  // rate, sample rate, mono or not.
  uint32_t key = 0;
  int samples = 0;
  int sample_rate = 0;
  int64_t size = 0;  // bytes, padding included
  int64_t slot = 1;  // bytes one padding adds
  // The size without padding's rounding is nominal / sample_rate bytes.
  int64_t nominal = 0;
  bool mpeg1 = false;
  bool mono = false;
};

std::optional<FrameHeader> parse_header(const unsigned char* p) {
  if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return std::nullopt;
  const int version = (p[1] >> 3) & 3;  // 0: 2.5, 1: reserved, 2: 2, 3: 1
  const int layer_bits = (p[1] >> 1) & 3;
  const int bitrate_index = p[2] >> 4;
  const int rate_index = (p[2] >> 2) & 3;
  if (version == 1 || layer_bits == 0 || bitrate_index == 0 || bitrate_index == 15 ||
      rate_index == 3 || (p[3] & 3) == 2)
    return std::nullopt;
  const int layer = 4 - layer_bits;
  const bool lsf = version != 3;
  const int64_t kbits = kBitrates[lsf ? 1 : 0][layer - 1][bitrate_index];
  FrameHeader h;
  h.mpeg1 = !lsf;
  h.mono = (p[3] >> 6) == 3;
  h.sample_rate = kMpeg1Rates[rate_index] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
  h.samples = layer == 1 ? 384 : (layer == 3 && lsf) ? 576 : 1152;
  const int64_t padding = (p[2] >> 1) & 1;
  h.nominal = int64_t{h.samples} * 125 * kbits;
  if (layer == 1) {
    h.slot = 4;
    h.size = (12000 * kbits / h.sample_rate + padding) * 4;
  } else {
    h.size = h.nominal / h.sample_rate + padding;
  }
  h.key = (uint32_t{p[1] & 0x1Eu} << 16) | (uint32_t{p[2] & 0xFCu} << 8) | (h.mono ? 1u : 0u);
  return h;
}

// An empty first frame that holds a Xing, Info or VBRI header.
bool is_header_frame(std::string_view frame, const FrameHeader& h) {
  const size_t side = h.mpeg1 ? (h.mono ? 17 : 32) : (h.mono ? 9 : 17);
  const auto tag_at = [&](size_t at, std::string_view tag) {
    return frame.size() >= at + tag.size() && frame.substr(at, tag.size()) == tag;
  };
  return tag_at(4 + side, "Xing") || tag_at(4 + side, "Info") || tag_at(4 + 32, "VBRI");
}

class FileReader {
 public:
  explicit FileReader(UniqueFd fd) : fd_(std::move(fd)) {}
  // Up to `length` bytes from `offset`; none on a read failure.
  std::optional<std::string> read(int64_t offset, int64_t length) const {
    std::string out(static_cast<size_t>(length), '\0');
    size_t got = 0;
    while (got < out.size()) {
      const ssize_t n = ::pread(fd_.get(), out.data() + got, out.size() - got,
                                static_cast<off_t>(offset + static_cast<int64_t>(got)));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::nullopt;
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    out.resize(got);
    return out;
  }

 private:
  UniqueFd fd_;
};

uint32_t le32(std::string_view b) {
  return uint32_t{static_cast<unsigned char>(b[0])} |
         uint32_t{static_cast<unsigned char>(b[1])} << 8 |
         uint32_t{static_cast<unsigned char>(b[2])} << 16 |
         uint32_t{static_cast<unsigned char>(b[3])} << 24;
}

// The offset after the ID3v2 tags at `offset`; none when one is cut off.
std::optional<int64_t> skip_id3v2(const FileReader& file, int64_t offset, int64_t file_size) {
  for (int i = 0; i < kMaxId3v2Tags; ++i) {
    auto head = file.read(offset, 10);
    if (!head) return std::nullopt;
    const auto* b = reinterpret_cast<const unsigned char*>(head->data());
    if (head->size() < 10 || std::memcmp(b, "ID3", 3) != 0 || b[3] == 0xFF || b[4] == 0xFF ||
        ((b[6] | b[7] | b[8] | b[9]) & 0x80) != 0)
      return offset;
    const int64_t body = int64_t{b[6]} << 21 | int64_t{b[7]} << 14 | int64_t{b[8]} << 7 | b[9];
    offset += 10 + body + ((b[5] & 0x10) ? 10 : 0);
    if (offset > file_size) return std::nullopt;
  }
  return offset;
}

// The data's end before the ID3v1 and APEv2 tags at the file's end.
std::optional<int64_t> strip_trailing_tags(const FileReader& file, int64_t start, int64_t end) {
  for (int i = 0; i < 3; ++i) {
    if (end - start >= 128) {
      auto tag = file.read(end - 128, 3);
      if (!tag) return std::nullopt;
      if (*tag == "TAG") {
        end -= 128;
        continue;
      }
    }
    if (end - start >= 32) {
      auto footer = file.read(end - 32, 32);
      if (!footer) return std::nullopt;
      if (footer->size() == 32 && footer->starts_with("APETAGEX")) {
        const std::string_view f(*footer);
        // The size counts the items and this footer; a header adds 32.
        int64_t size = le32(f.substr(12, 4));
        if (le32(f.substr(20, 4)) & 0x80000000u) size += 32;
        if (size < 32 || size > end - start) return std::nullopt;
        end -= size;
        continue;
      }
    }
    break;
  }
  return end;
}

// Frames of one header laid end to end in `bytes`, which start at file
// offset `base`; the data ends at file offset `end`.
struct Run {
  int64_t offset = 0;  // of the run's first frame, in the file
  int frames = 0;      // whole frames walked
  bool reached_end = false;
  std::vector<int64_t> sizes;
};

// Walks frames from `at` while each carries `key`, up to `limit` frames
// (0: no limit) or the data's end. A cut-off last frame is not walked;
// `reached_end` tells that the walk stopped there, with fewer than a
// header's bytes or a cut-off frame left.
Run walk(std::string_view bytes, int64_t base, int64_t end, size_t at, uint32_t key, int limit) {
  Run run;
  run.offset = base + static_cast<int64_t>(at);
  size_t pos = at;
  while (limit == 0 || run.frames < limit) {
    const int64_t file_pos = base + static_cast<int64_t>(pos);
    if (file_pos + 4 > end) {
      run.reached_end = true;
      break;
    }
    if (pos + 4 > bytes.size()) break;
    auto h = parse_header(reinterpret_cast<const unsigned char*>(bytes.data() + pos));
    if (!h || h->key != key) break;
    if (file_pos + h->size > end) {
      run.reached_end = true;
      break;
    }
    run.sizes.push_back(h->size);
    ++run.frames;
    pos += static_cast<size_t>(h->size);
    if (base + static_cast<int64_t>(pos) == end) {
      run.reached_end = true;
      break;
    }
  }
  return run;
}

// The first run in `bytes` of `want` frames with `key` (or fewer up to the
// data's end).
std::optional<Run> find_run(std::string_view bytes, int64_t base, int64_t end, uint32_t key,
                            int want) {
  for (size_t at = 0; at + 4 <= bytes.size(); ++at) {
    if (static_cast<unsigned char>(bytes[at]) != 0xFF) continue;
    Run run = walk(bytes, base, end, at, key, want);
    if (run.frames >= want || (run.frames > 0 && run.reached_end)) return run;
  }
  return std::nullopt;
}

struct Start {
  FrameHeader header;
  Run run;
};

// The stream's first frame in `bytes` (the data after the ID3v2 tags, at
// file offset `base`): the first place where kHeadFrames frames of one
// header follow one another, or all frames up to the data's end; an empty
// header frame right before them is left out.
std::optional<Start> find_start(std::string_view bytes, int64_t base, int64_t end) {
  const auto header_at = [&](size_t at) -> std::optional<FrameHeader> {
    if (at + 4 > bytes.size()) return std::nullopt;
    return parse_header(reinterpret_cast<const unsigned char*>(bytes.data() + at));
  };
  for (size_t at = 0; at + 4 <= bytes.size(); ++at) {
    std::optional<FrameHeader> h = header_at(at);
    if (!h) continue;
    size_t first = at;
    if (is_header_frame(bytes.substr(at, static_cast<size_t>(h->size)), *h)) {
      first = at + static_cast<size_t>(h->size);
      h = header_at(first);
      if (!h) continue;
    }
    Run run = walk(bytes, base, end, first, h->key, kHeadFrames);
    if (run.frames == kHeadFrames || (run.frames > 0 && run.reached_end))
      return Start{*h, std::move(run)};
  }
  return std::nullopt;
}

// The index of the frame at `offset` counted from the first at `start`:
// with one frame size, k x size; else k x nominal size within a slot.
std::optional<int64_t> frame_index(int64_t offset, int64_t start, const FrameHeader& first,
                                   std::optional<int64_t> one_size) {
  const int64_t distance = offset - start;
  if (one_size) {
    if (distance % *one_size != 0) return std::nullopt;
    return distance / *one_size;
  }
  const __int128 scaled = static_cast<__int128>(distance) * first.sample_rate;
  const __int128 k = (scaled + first.nominal / 2) / first.nominal;
  const __int128 off = scaled - k * first.nominal;
  const __int128 tolerance = static_cast<__int128>(first.slot) * first.sample_rate;
  if (off > tolerance || off < -tolerance) return std::nullopt;
  return static_cast<int64_t>(k);
}

}  // namespace

std::optional<MpegAudioLength> constant_bitrate_length(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const FileReader file(std::move(fd));
  const int64_t file_size = st.st_size;

  const std::optional<int64_t> after_tags = skip_id3v2(file, 0, file_size);
  if (!after_tags) return std::nullopt;
  const std::optional<int64_t> data_end = strip_trailing_tags(file, *after_tags, file_size);
  if (!data_end) return std::nullopt;
  const int64_t end = *data_end;

  // The first frame: where the first run of frames of one header starts,
  // an empty header frame before it left out.
  const std::optional<std::string> head = file.read(*after_tags, kHeadBytes);
  if (!head) return std::nullopt;
  const std::optional<Start> first_run = find_start(*head, *after_tags, end);
  if (!first_run) return std::nullopt;
  const FrameHeader* first = &first_run->header;
  const Run& head_run = first_run->run;
  const int64_t start = head_run.offset;
  if (head_run.reached_end) {
    // The whole stream lies in the first frames.
    return MpegAudioLength{int64_t{head_run.frames} * first->samples, first->sample_rate};
  }

  // Runs at a quarter, half and three quarters, then the tail's.
  std::vector<Run> runs;
  const int64_t length = end - start;
  for (int quarter = 1; quarter <= 3; ++quarter) {
    const int64_t offset = start + length / 4 * quarter;
    const std::optional<std::string> window =
        file.read(offset, std::min(kWindowBytes, end - offset));
    if (!window) return std::nullopt;
    std::optional<Run> run = find_run(*window, offset, end, first->key, kRunFrames);
    if (!run) return std::nullopt;
    runs.push_back(std::move(*run));
  }
  const int64_t tail_offset = std::max(start, end - kWindowBytes);
  const std::optional<std::string> tail = file.read(tail_offset, end - tail_offset);
  if (!tail) return std::nullopt;
  std::optional<Run> tail_run = find_run(*tail, tail_offset, end, first->key, kRunFrames);
  if (!tail_run) return std::nullopt;
  tail_run = walk(*tail, tail_offset, end, static_cast<size_t>(tail_run->offset - tail_offset),
                  first->key, 0);
  if (!tail_run->reached_end) return std::nullopt;
  runs.push_back(*tail_run);

  // Every frame seen has one size, or the encoder pads some of them to keep
  // the bit rate: each run must start where the first such model puts a
  // frame, and the tail's index plus its frames is the count.
  bool one_size = true;
  const auto same_sizes = [&](const Run& run) {
    for (int64_t size : run.sizes) one_size = one_size && size == first->size;
  };
  same_sizes(head_run);
  for (const Run& run : runs) same_sizes(run);
  const auto count = [&](std::optional<int64_t> size) -> std::optional<int64_t> {
    std::optional<int64_t> index;
    for (const Run& run : runs) {
      index = frame_index(run.offset, start, *first, size);
      if (!index) return std::nullopt;
    }
    return *index + runs.back().frames;
  };
  std::optional<int64_t> frames;
  if (one_size) frames = count(first->size);
  if (!frames) frames = count(std::nullopt);
  if (!frames) return std::nullopt;
  return MpegAudioLength{*frames * first->samples, first->sample_rate};
}

}  // namespace corvale::assets
