#include "assets/mpeg_audio_length.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/temp_dir.h"

namespace corvale::assets {
namespace {

using testing::TempDir;

// MPEG-1 layer III, no CRC; b2 carries bit rate, rate and padding, b3 the
// channel mode.
std::string frame(uint8_t b2, size_t size, uint8_t b3 = 0x44) {
  std::string out(size, '\0');
  out[0] = static_cast<char>(0xFF);
  out[1] = static_cast<char>(0xFB);
  out[2] = static_cast<char>(b2);
  out[3] = static_cast<char>(b3);
  return out;
}

// 44.1 kHz at 128 kbit/s: nominal 417.96 bytes, padded the way an encoder
// keeps the bit rate (frame i has floor((i+1) L) - floor(i L) bytes).
std::string padded_frames(int from, int to, uint8_t bitrate_index = 9) {
  const int64_t nominal = int64_t{1152} * 125 * (bitrate_index == 9 ? 128 : 160);
  std::string out;
  for (int i = from; i < to; ++i) {
    const int64_t size = (i + 1) * nominal / 44100 - i * nominal / 44100;
    const bool pad = size > nominal / 44100;
    out += frame(static_cast<uint8_t>(bitrate_index << 4 | (pad ? 0x02 : 0)),
                 static_cast<size_t>(size));
  }
  return out;
}

std::string repeat(const std::string& one, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += one;
  return out;
}

// An ID3v2.4 tag of `body` bytes (syncsafe size), with a footer when asked.
std::string id3v2(size_t body, bool footer = false) {
  std::string out = "ID3";
  out += '\x04';
  out += '\0';
  out += static_cast<char>(footer ? 0x10 : 0x00);
  for (int shift : {21, 14, 7, 0}) out += static_cast<char>((body >> shift) & 0x7F);
  out += std::string(body, '\xFF');  // frame syncs in the tag are skipped with it
  if (footer) out += "3DI" + out.substr(3, 7);
  return out;
}

// An APEv2 tag with header and footer around `items` bytes.
std::string apev2(size_t items) {
  const auto block = [&](bool header) {
    std::string b = "APETAGEX";
    const uint32_t fields[] = {2000, static_cast<uint32_t>(items + 32), 1,
                               0x80000000u | (header ? 0x20000000u : 0u)};
    for (uint32_t v : fields)
      for (int i = 0; i < 4; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
    return b + std::string(8, '\0');
  };
  return block(true) + std::string(items, 'a') + block(false);
}

std::string id3v1() { return "TAG" + std::string(125, ' '); }

TEST(ConstantBitrateLength, CountsFramesFromTheDataSize) {
  // 48 kHz at 128 kbit/s: every frame 384 bytes.
  const std::string f48 = frame(0x94, 384);
  // A Xing frame ("Info" after 32 bytes of side information) before the
  // audio frames is no audio frame.
  std::string info = f48;
  info.replace(36, 4, "Info");
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<MpegAudioLength> want;
  };
  const std::vector<Case> cases = {
      {"one frame size, tags at both ends",
       id3v2(3000, true) + repeat(f48, 40) + apev2(50) + id3v1(),
       MpegAudioLength{40 * 1152, 48000}},
      {"padded to the bit rate, cut-off last frame",
       id3v2(10) + padded_frames(0, 50) + padded_frames(50, 51).substr(0, 200),
       MpegAudioLength{50 * 1152, 44100}},
      {"never padded at 44.1 kHz", repeat(frame(0x90, 417), 50), MpegAudioLength{50 * 1152, 44100}},
      {"empty header frame first", info + repeat(f48, 30), MpegAudioLength{30 * 1152, 48000}},
      {"fewer frames than the start's check", repeat(f48, 5), MpegAudioLength{5 * 1152, 48000}},
      {"mono MPEG-2 at 16 kHz",
       repeat(std::string("\xFF\xF3\x28\xC4", 4) + std::string(68, '\0'), 60),
       MpegAudioLength{60 * 576, 16000}},
      // Frames at the middle and the end have the first one's header but lie
      // off its grid.
      {"one frame of another bit rate",
       padded_frames(0, 100) + padded_frames(100, 101, 10) + padded_frames(101, 300), std::nullopt},
      {"same header at the start, other bit rates later",
       padded_frames(0, 20) + padded_frames(20, 60, 10), std::nullopt},
      {"free format", repeat(frame(0x04, 400), 50), std::nullopt},
      {"something else after the frames", repeat(f48, 40) + std::string(200, 'U'), std::nullopt},
      {"no frames", id3v2(100) + std::string(5000, 'x'), std::nullopt},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir / "a.mp3";
    testing::write_file(path, c.bytes);
    EXPECT_EQ(constant_bitrate_length(path), c.want) << c.name;
  }
  EXPECT_EQ(constant_bitrate_length(dir / "missing.mp3"), std::nullopt);
}

}  // namespace
}  // namespace corvale::assets
