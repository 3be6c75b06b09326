#include <gtest/gtest.h>

#include "audio/audio_stream.h"
#include "audio_fixtures.h"
#include "support/temp_dir.h"

namespace corvale::audio {
namespace {

// A FLAC file of a noisy tone: "fLaC", the STREAMINFO block (its MD5 at
// bytes 26..41), then frames of 4,096 samples.
std::string make_flac(const corvale::testing::TempDir& dir) {
  testing::run_tool("ffmpeg",
                    {"-nostdin", "-v", "error", "-f", "lavfi", "-i",
                     "anoisesrc=a=0.2:r=44100:d=4:seed=7", "-c:a", "flac", dir / "t.flac"});
  return corvale::testing::read_file(dir / "t.flac");
}

// Damages the audio of one frame about halfway through the file, so that its
// checksum fails.
void damage_middle_frame(std::string& flac) {
  size_t at = flac.size() / 2;
  while (at + 1 < flac.size() && !(static_cast<uint8_t>(flac[at]) == 0xFF &&
                                   (static_cast<uint8_t>(flac[at + 1]) & 0xFE) == 0xF8)) {
    ++at;
  }
  ASSERT_LT(at + 64, flac.size());
  flac[at + 40] = static_cast<char>(flac[at + 40] ^ 0x5A);
}

Result<uint64_t, AudioError> read_to_end(const std::string& path, uint64_t* undecodable) {
  auto stream = TRY(open_audio_stream(path));
  uint64_t n = 0;
  for (;;) {
    auto block = TRY(read_audio_block(stream));
    if (!block) break;
    n += block->size();
  }
  *undecodable = stream.undecodable_packets();
  return n;
}

TEST(FlacIntegrity, StreamChecksumIsVerifiedUnlessAPacketWasSkipped) {
  corvale::testing::TempDir dir;
  std::string good = make_flac(dir);
  ASSERT_EQ(good.substr(0, 4), "fLaC");
  uint64_t undecodable = 0;

  auto intact = read_to_end(dir / "t.flac", &undecodable);
  ASSERT_TRUE(intact.ok()) << to_string(intact.error());
  EXPECT_EQ(undecodable, 0u);

  std::string flipped = good;
  flipped[30] = static_cast<char>(flipped[30] ^ 0x01);
  corvale::testing::write_file(dir / "flipped.flac", flipped);
  auto mismatch = read_to_end(dir / "flipped.flac", &undecodable);
  ASSERT_FALSE(mismatch.ok());
  EXPECT_EQ(mismatch.error(), AudioError::decode("codec integrity verification failed"));

  std::string damaged = flipped;
  damage_middle_frame(damaged);
  corvale::testing::write_file(dir / "damaged.flac", damaged);
  auto accepted = read_to_end(dir / "damaged.flac", &undecodable);
  ASSERT_TRUE(accepted.ok()) << to_string(accepted.error());
  EXPECT_GE(undecodable, 1u);
  EXPECT_LT(*accepted, *intact);

  // An all-zero signature means the encoder computed none: nothing to check.
  std::string unsigned_flac = good;
  std::fill(unsigned_flac.begin() + 26, unsigned_flac.begin() + 42, '\0');
  corvale::testing::write_file(dir / "unsigned.flac", unsigned_flac);
  EXPECT_TRUE(read_to_end(dir / "unsigned.flac", &undecodable).ok());
}

TEST(FlacIntegrity, IntactFilesOfOtherSampleWidthsPass) {
  corvale::testing::TempDir dir;
  for (const char* format : {"s32", "s16"}) {
    testing::run_tool("ffmpeg", {"-y", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                 "anoisesrc=a=0.2:r=48000:d=1", "-ac", "2", "-sample_fmt", format,
                                 "-c:a", "flac", dir / "w.flac"});
    uint64_t undecodable = 0;
    auto n = read_to_end(dir / "w.flac", &undecodable);
    ASSERT_TRUE(n.ok()) << format << ": " << to_string(n.error());
    EXPECT_EQ(*n, 16000u);
  }
}

}  // namespace
}  // namespace corvale::audio
