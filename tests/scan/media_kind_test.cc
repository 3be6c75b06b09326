#include "scan/media_kind.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "scan_test_support.h"

namespace corvale::scan {
namespace {

using testing::bytes;
using testing::TempDir;
using testing::write_file;

TEST(MediaKind, FromExtension) {
  struct Case {
    const char* path;
    std::optional<MediaKind> kind;
  };
  const Case cases[] = {
      {"/lib/Track.MP3", MediaKind::Audio},
      {"cover.JPEG", MediaKind::Image},
      {"x.WebM", MediaKind::Video},
      {"a/b.flac", MediaKind::Audio},
      {"notes.txt", std::nullopt},
      {".mp3", std::nullopt},
      {"song.", std::nullopt},
      {"README", std::nullopt},
      {"movie.mp4.part", std::nullopt},
      {"dir/..", std::nullopt},
      {".mp4", std::nullopt},
      {"x.mp\xFF", std::nullopt},
      {"a.b\\c.png", MediaKind::Image},
      {"a.mp3/", MediaKind::Audio},
  };
  for (const auto& c : cases) EXPECT_EQ(media_kind_for_extension(c.path), c.kind) << c.path;
  EXPECT_TRUE(is_zip_or_7z_extension("ZIP"));
  EXPECT_TRUE(is_zip_or_7z_extension("7Z"));
  EXPECT_FALSE(is_zip_or_7z_extension("rar"));
  EXPECT_FALSE(is_zip_or_7z_extension("zipx"));
  for (std::string_view yes : {"ZiP", "zip", "7z"}) EXPECT_TRUE(is_zip_or_7z_extension(yes)) << yes;
  for (std::string_view no : {"", "zi", "7", "7zz", ".zip", "z1p", "7\xC5\xBA"})
    EXPECT_FALSE(is_zip_or_7z_extension(no)) << no;
}

// One MP4 box: 32-bit big-endian size, type, payload.
std::string box(std::string_view type, std::string_view payload) {
  const uint32_t size = static_cast<uint32_t>(8 + payload.size());
  std::string out = bytes({size >> 24, (size >> 16) & 0xFF, (size >> 8) & 0xFF, size & 0xFF});
  out += type;
  out += payload;
  return out;
}

std::string trak(std::string_view handler) {
  std::string hdlr_payload(4, '\0');     // version and flags
  hdlr_payload += std::string(4, '\0');  // pre-defined
  hdlr_payload += handler;
  hdlr_payload += std::string(12, '\0');
  return box("trak", box("mdia", box("mdhd", std::string(24, '\0')) + box("hdlr", hdlr_payload)));
}

std::string mp4(std::string_view moov_payload) {
  return box("ftyp", std::string("isom\0\0\0\0isom", 12)) + box("moov", moov_payload) +
         box("mdat", "xxxx");
}

TEST(Sniff, Table) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string content;
    std::optional<std::string> sniff;
  };
  std::string short_hdlr = box("trak", box("mdia", box("hdlr", std::string(11, '\0'))));
  std::string overrun = box("ftyp", "isom") + bytes({0, 0, 0x10, 0}) + "moov" + trak("soun");
  std::string many_traks;
  for (int i = 0; i < 64; ++i) many_traks += trak("soun");
  many_traks += trak("vide");  // the 65th is not looked at
  std::string large_size = box("ftyp", "isom") + bytes({0, 0, 0, 1}) + "moov";
  {
    std::string payload = trak("soun");
    const uint64_t size = 16 + payload.size();
    for (int s = 56; s >= 0; s -= 8) large_size += static_cast<char>((size >> s) & 0xFF);
    large_size += payload;
  }
  const Case cases[] = {
      {"id3.mp4", "ID3\x04" + std::string(20, '\0'), "mp3"},
      {"sync.mp4", bytes({0xFF, 0xFB, 0x90, 0x64}) + std::string(20, '\0'), "mp3"},
      {"adts.mp4", bytes({0xFF, 0xF1, 0x50, 0x80}) + std::string(20, '\0'), "aac"},
      {"wave.mp4", "RIFF" + bytes({0x24, 0, 0, 0}) + "WAVEfmt " + std::string(20, '\0'), "wav"},
      {"flac.mp4", "fLaC" + std::string(20, '\0'), "flac"},
      {"ogg.mp4", "OggS" + std::string(20, '\0'), "ogg"},
      {"soun.mp4", mp4(trak("soun")), "mp4"},
      {"vide.mp4", mp4(trak("soun") + trak("vide")), std::nullopt},
      {"nomoov.mp4", box("ftyp", std::string("isom\0\0\0\0isom", 12)) + box("mdat", "x"),
       std::nullopt},
      {"shorthdlr.mp4", mp4(short_hdlr), std::nullopt},
      {"overrun.mp4", overrun, std::nullopt},
      {"64traks.mp4", mp4(many_traks), "mp4"},
      {"largesize.mp4", large_size, "mp4"},
      {"eleven.mp4",
       std::string("ID3"
                   "\0\0\0\0\0\0\0\0",
                   11),
       std::nullopt},
      {"text.mp4", "hello, world, this is text", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::string path = dir / c.name;
    write_file(path, c.content);
    EXPECT_EQ(sniff_media_extension(path), c.sniff) << c.name;
  }
  EXPECT_EQ(sniff_media_extension(dir / "missing.mp4"), std::nullopt);
}

TEST(Sniff, FifoIsNotOpenedForReading) {
  TempDir dir;
  const std::string path = dir / "pipe.mp4";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  EXPECT_EQ(sniff_media_extension(path), std::nullopt);  // returns instead of blocking
}

TEST(Mp4Boxes, FindsSiblingsAndRefusesOverruns) {
  TempDir dir;
  const std::string path = dir / "b.mp4";
  write_file(path, box("free", "ab") + box("trak", "") + box("trak", "xyz"));
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  auto all = find_mp4_boxes(fd, 0, 29, "trak", 10);
  ASSERT_TRUE(all);
  EXPECT_EQ(*all, (std::vector<BoxRange>{{18, 18}, {26, 29}}));
  EXPECT_EQ(find_mp4_boxes(fd, 0, 29, "trak", 1)->size(), 1u);
  EXPECT_FALSE(find_mp4_boxes(fd, 0, 28, "trak", 10));  // the last box runs past the end
  EXPECT_EQ(probe_mp4_tracks(fd), Mp4Verdict::Undetermined);
  close(fd);
}

}  // namespace
}  // namespace corvale::scan
