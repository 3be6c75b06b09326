// read_audio_tag_artists over 1,000 generated files of each format, beside
// the floor of the same files: opening each and reading its first 64 KiB.
//
// Every file is 96 KiB: MP3 with an ID3v2.4 tag (title, artist, album
// artist, a 16 KiB picture frame) before its audio bytes; FLAC with
// STREAMINFO, a 16 KiB PICTURE block and a VORBIS_COMMENT; Ogg Opus with its
// two header pages and audio pages; WAV with its data chunk first and the
// LIST INFO chunk at the end. The files lie in a scratch folder under
// $TMPDIR and are removed at exit.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "organize/tags/audio_tags.h"
#include "scratch_dir.h"

namespace {

using namespace std::string_literals;
using corvale::bench::ScratchDir;

constexpr size_t kFiles = 1000;
constexpr size_t kFileBytes = 96 * 1024;

std::string le32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string synchsafe(uint32_t v) {
  return {char((v >> 21) & 0x7F), char((v >> 14) & 0x7F), char((v >> 7) & 0x7F), char(v & 0x7F)};
}
std::string filler(size_t n, size_t seed) {
  std::string s(n, '\0');
  uint32_t x = uint32_t(seed * 2654435761u + 1);
  for (char& c : s) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = char(x);
  }
  return s;
}
std::string padded(std::string s, size_t seed) {
  if (s.size() < kFileBytes) s += filler(kFileBytes - s.size(), seed);
  return s;
}

std::string id3_frame(const std::string& id, const std::string& body) {
  return id + synchsafe(uint32_t(body.size())) + "\0\0"s + body;
}
std::string mp3(size_t i) {
  const std::string frames = id3_frame("TIT2", "\x03トラック" + std::to_string(i)) +
                             id3_frame("TPE1", "\x03声優A / 声優B") + id3_frame("TPE2", "\x03サークル") +
                             id3_frame("APIC", filler(16 * 1024, i));
  return padded("ID3\x04\0\0"s + synchsafe(uint32_t(frames.size())) + frames, i);
}
std::string vorbis_body() {
  const std::vector<std::string> comments = {"TITLE=トラック", "ARTIST=声優A", "ALBUMARTIST=サークル",
                                             "GENRE=ASMR"};
  std::string out = le32(7) + "corvale" + le32(uint32_t(comments.size()));
  for (const std::string& c : comments) out += le32(uint32_t(c.size())) + c;
  return out;
}
std::string flac_block(uint8_t type, bool last, const std::string& body) {
  const uint32_t n = uint32_t(body.size());
  return std::string{char(type | (last ? 0x80 : 0)), char(n >> 16), char(n >> 8), char(n)} + body;
}
std::string flac(size_t i) {
  return padded("fLaC"s + flac_block(0, false, std::string(34, '\0')) + flac_block(6, false, filler(16 * 1024, i)) +
                    flac_block(4, true, vorbis_body()),
                i);
}
std::string ogg_page(uint32_t seq, const std::string& packet) {
  std::string lacing;
  size_t n = packet.size();
  for (; n >= 255; n -= 255) lacing.push_back(char(255));
  lacing.push_back(char(n));
  return "OggS"s + '\0' + '\0' + std::string(8, '\0') + le32(77) + le32(seq) + le32(0) + char(lacing.size()) +
         lacing + packet;
}
std::string opus(size_t i) {
  std::string s = ogg_page(0, "OpusHead"s + std::string(11, '\1')) + ogg_page(1, "OpusTags" + vorbis_body());
  for (uint32_t seq = 2; s.size() < kFileBytes; ++seq) s += ogg_page(seq, filler(4000, i + seq));
  return s;
}
std::string riff_chunk(const std::string& id, const std::string& body) {
  std::string out = id + le32(uint32_t(body.size())) + body;
  if (body.size() & 1) out.push_back('\0');
  return out;
}
std::string wav(size_t i) {
  const std::string chunks = riff_chunk("fmt ", std::string(16, '\0')) + riff_chunk("data", filler(kFileBytes - 200, i)) +
                             riff_chunk("LIST", "INFO"s + riff_chunk("INAM", "トラック") + riff_chunk("IART", "声優A"));
  return "RIFF"s + le32(uint32_t(4 + chunks.size())) + "WAVE" + chunks;
}

struct Format {
  const char* ext;
  std::string (*make)(size_t);
};
const Format kFormats[] = {{"mp3", mp3}, {"flac", flac}, {"opus", opus}, {"wav", wav}};

const std::vector<std::string>& files(int format) {
  static const ScratchDir dir("corvale-tags-bench");
  static std::vector<std::vector<std::string>> all = [] {
    std::vector<std::vector<std::string>> out;
    for (const Format& f : kFormats) {
      std::vector<std::string> paths;
      for (size_t i = 0; i < kFiles; ++i) {
        std::string path = dir.path() + "/" + std::to_string(i) + "." + f.ext;
        std::ofstream(path, std::ios::binary) << f.make(i);
        paths.push_back(std::move(path));
      }
      out.push_back(std::move(paths));
    }
    return out;
  }();
  return all[size_t(format)];
}

void BM_ReadAudioTagArtists(benchmark::State& state) {
  const auto& paths = files(int(state.range(0)));
  size_t records = 0;
  for (auto _ : state)
    for (const std::string& p : paths) records += corvale::organize::read_audio_tag_artists(p).size();
  if (records == 0) state.SkipWithError("no records read");
  state.SetLabel(kFormats[state.range(0)].ext);
  state.SetItemsProcessed(int64_t(state.iterations() * paths.size()));
}

void BM_ReadFirst64KiB(benchmark::State& state) {
  const auto& paths = files(int(state.range(0)));
  std::string buf(64 * 1024, '\0');
  size_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& p : paths) {
      const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      const ssize_t n = ::read(fd, buf.data(), buf.size());
      if (n > 0) bytes += size_t(n);
      ::close(fd);
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.SetLabel(kFormats[state.range(0)].ext);
  state.SetItemsProcessed(int64_t(state.iterations() * paths.size()));
}

BENCHMARK(BM_ReadAudioTagArtists)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFirst64KiB)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
