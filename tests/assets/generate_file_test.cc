#include "assets/generate_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "assets/oshash.h"
#include "assets/sprite_sheet.h"
#include "image/convert.h"
#include "image/picture.h"
#include "scan/file_stamp.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace corvale::assets {
namespace {

namespace fs = std::filesystem;
using image::Picture;

std::string jpeg_picture(uint32_t w, uint32_t h, uint8_t level = 180) {
  Picture p = image::blank_picture(w, h, image::Channels::Rgb, 8);
  for (size_t i = 0; i < p.data.size(); ++i) p.data[i] = static_cast<uint8_t>(level + (i / 3 % 7));
  return image::encode_jpeg(p, 80, image::ChromaSampling::Full).value();
}

// JPEG bytes with an EXIF block carrying `orientation` right after SOI.
std::string with_orientation(const std::string& jpeg, uint8_t orientation) {
  std::string tiff = std::string("II*\0", 4) + std::string("\x08\0\0\0", 4);
  tiff += std::string("\x01\0", 2);
  tiff += std::string("\x12\x01\x03\0\x01\0\0\0", 8);
  tiff += std::string(1, static_cast<char>(orientation)) + std::string(3, '\0');
  tiff += std::string(4, '\0');
  const std::string body = std::string("Exif\0\0", 6) + tiff;
  const size_t length = body.size() + 2;
  std::string app1 = "\xFF\xE1";
  app1 += static_cast<char>(length >> 8);
  app1 += static_cast<char>(length & 0xFF);
  return jpeg.substr(0, 2) + app1 + body + jpeg.substr(2);
}

// A GIF of only a logical screen of w x h: its header states a size that is
// never decoded.
std::string gif_screen(uint16_t w, uint16_t h) {
  std::string g = "GIF89a";
  g += static_cast<char>(w & 0xFF);
  g += static_cast<char>(w >> 8);
  g += static_cast<char>(h & 0xFF);
  g += static_cast<char>(h >> 8);
  g += std::string("\0\0\0", 3);
  g += ';';
  return g;
}

struct Fixture {
  testing::TempDir dir;
  fs::path cache = fs::path(dir.path()) / "preview-cache";

  jobs::GenerateClaim claim_for(const std::string& name, const std::string& bytes,
                                const std::string& kind) {
    const std::string path = dir / name;
    testing::write_file(path, bytes);
    const scan::FileStamp stamp = scan::stat_file_stamp(path).value();
    jobs::GenerateClaim c;
    c.stage = "generate";
    c.file_id = 12;
    c.input_revision = 3;
    c.path = path;
    c.kind = kind;
    c.byte_size = stamp.byte_size;
    c.mtime_ns = stamp.mtime_ns;
    return c;
  }
};

jobs::GenerateOptions only(bool sprites, bool phash, bool oshash) {
  jobs::GenerateOptions o;
  o.cover = false;
  o.sprites = sprites;
  o.phash = phash;
  o.oshash = oshash;
  return o;
}

// Scripted video tools: the probe's answer and a frame answer for every
// extraction (empty: a failure), counting the calls.
struct FakeVideo {
  Result<VideoFacts, GenerateFailure> probe = VideoFacts{60'000, 640, 360, "h264", "aac", "mov,mp4"};
  bool frames_readable = true;
  int probes = 0;
  int extractions = 0;

  GenerateTools tools() {
    GenerateTools t;
    t.probe = [this](const std::string&) {
      ++probes;
      return probe;
    };
    auto frame = [this](const std::string&, float, uint32_t) -> Result<std::string, std::string> {
      ++extractions;
      if (!frames_readable) return Err{std::string("worker protocol: video_unreadable")};
      return jpeg_picture(160, 90, static_cast<uint8_t>(40 + extractions));
    };
    t.frames.helper_frame = [](const std::string&, float, uint32_t)
        -> Result<std::string, std::string> { return Err{std::string("no helper")}; };
    t.frames.extract_frame = frame;
    t.frames.clock = std::make_shared<ManualClock>();
    return t;
  }
};

std::vector<std::string> algorithms(const GenerateOutcome& out) {
  std::vector<std::string> names;
  for (const auto& f : out.fingerprints) names.push_back(f.algorithm);
  return names;
}

TEST(GeneratedFileName, NamesWordFileRevisionAndRecipe) {
  EXPECT_EQ(generated_file_name("sprite", 7, 2, "jpg"), "generated/sprite-7-2-v1.jpg");
  EXPECT_EQ(generated_file_name("sprite", 12, 3, "vtt"), "generated/sprite-12-3-v1.vtt");
}

TEST(WriteFileAtomically, CreatesParentsAndReplacesTheTarget) {
  testing::TempDir dir;
  const fs::path target = fs::path(dir.path()) / "a" / "b" / "x.jpg";
  EXPECT_EQ(write_file_atomically(target, "first").value(), 5);
  EXPECT_EQ(write_file_atomically(target, "second!").value(), 7);
  EXPECT_EQ(testing::read_file(target), "second!");
  EXPECT_EQ(testing::names_in(target.parent_path()), std::vector<std::string>{"x.jpg"});
}

TEST(WriteFileAtomically, AFailedRenameLeavesNoPartialFile) {
  testing::TempDir dir;
  // A folder in the target's place: the rename onto it fails.
  const fs::path target = fs::path(dir.path()) / "out.vtt";
  fs::create_directories(target / "inside");
  auto written = write_file_atomically(target, "WEBVTT\n\n");
  ASSERT_FALSE(written.ok());
  EXPECT_NE(written.error().find("out.vtt"), std::string::npos) << written.error();
  EXPECT_EQ(testing::names_in(dir.path()), std::vector<std::string>{"out.vtt"});
}

TEST(WriteFileAtomically, AReaderSeesTheOldFileOrTheWholeNewOne) {
  testing::TempDir dir;
  const fs::path target = fs::path(dir.path()) / "sheet.jpg";
  const std::string a(300'000, 'a');
  const std::string b(500'000, 'b');
  ASSERT_TRUE(write_file_atomically(target, a).ok());
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 60; ++i) ASSERT_TRUE(write_file_atomically(target, i % 2 ? a : b).ok());
    done = true;
  });
  int reads = 0;
  while (!done || reads == 0) {
    const std::string seen = testing::read_file(target);
    ASSERT_TRUE(seen == a || seen == b) << "a torn read of " << seen.size() << " bytes";
    ++reads;
  }
  writer.join();
  EXPECT_EQ(testing::names_in(dir.path()), std::vector<std::string>{"sheet.jpg"});
}

TEST(GenerateOneFile, TheStampIsCheckedBeforeAndAfterTheWork) {
  Fixture f;
  FakeVideo video;
  std::atomic<bool> stop{false};
  jobs::GenerateClaim claim = f.claim_for("v.mp4", std::string(200'000, 'v'), "video");

  jobs::GenerateClaim resized = claim;
  resized.byte_size += 1;
  auto rescan = generate_one_file(f.cache, resized, "video", only(true, true, true), stop,
                                  video.tools());
  EXPECT_EQ(rescan.error(), (GenerateFailure{GenerateFault::FileChanged, "FILE_CHANGED.rescan"}));
  EXPECT_EQ(video.probes, 0) << "nothing is read before the recheck";

  jobs::GenerateClaim retimed = claim;
  retimed.mtime_ns += 1;
  EXPECT_EQ(generate_one_file(f.cache, retimed, "video", only(false, false, true), stop,
                              video.tools())
                .error(),
            (GenerateFailure{GenerateFault::FileChanged, "FILE_CHANGED.rescan"}));

  // The file grows while the probe runs.
  GenerateTools tools = video.tools();
  tools.probe = [&](const std::string& path) -> Result<VideoFacts, GenerateFailure> {
    testing::write_file(path, std::string(200'001, 'w'));
    return VideoFacts{60'000, 640, 360, "h264", "aac", "mov,mp4"};
  };
  EXPECT_EQ(generate_one_file(f.cache, claim, "video", only(false, false, true), stop, tools)
                .error(),
            (GenerateFailure{GenerateFault::FileChanged, "FILE_CHANGED.during"}));

  jobs::GenerateClaim missing = claim;
  missing.path = f.dir / "gone.mp4";
  auto gone = generate_one_file(f.cache, missing, "video", only(false, false, true), stop,
                                video.tools());
  ASSERT_FALSE(gone.ok());
  EXPECT_NE(gone.error().text.find("gone.mp4"), std::string::npos) << gone.error().text;
}

TEST(GenerateOneFile, Images) {
  struct Case {
    const char* name;
    std::string bytes;
    jobs::GenerateOptions options;
    int64_t width, height;
    std::vector<std::string> fingerprints;
  };
  const std::string plain = jpeg_picture(640, 480);
  const std::vector<Case> cases = {
      {"oshash only still measures", plain, only(false, false, true), 640, 480, {"oshash-v1"}},
      {"phash", plain, only(false, true, true), 640, 480, {"oshash-v1", "phash-image-v1"}},
      {"turned a quarter", with_orientation(jpeg_picture(4000, 3000), 6), only(false, true, false),
       3000, 4000, {"phash-image-v1"}},
      {"too many pixels to decode", gif_screen(8000, 5000), only(false, true, false), 8000, 5000,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    std::atomic<bool> stop{false};
    auto out = generate_one_file(f.cache, f.claim_for("p.img", c.bytes, "image"), "image",
                                 c.options, stop, FakeVideo().tools());
    ASSERT_TRUE(out.ok()) << out.error().text;
    ASSERT_TRUE(out.value().facts);
    EXPECT_EQ(out.value().facts->width, c.width);
    EXPECT_EQ(out.value().facts->height, c.height);
    EXPECT_FALSE(out.value().facts->duration_ms);
    EXPECT_FALSE(out.value().facts->format_name);
    EXPECT_EQ(algorithms(out.value()), c.fingerprints);
    EXPECT_TRUE(out.value().assets.empty());
  }
}

TEST(GenerateOneFile, ImageFailures) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;  // a part of the text
  };
  const std::vector<Case> cases = {
      {"zero width", gif_screen(0, 50), "image_too_large"},
      {"not a picture", std::string(100, 'x'), "unsupported image format"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    std::atomic<bool> stop{false};
    auto out = generate_one_file(f.cache, f.claim_for("p.bin", c.bytes, "image"), "image",
                                 only(false, true, true), stop, FakeVideo().tools());
    ASSERT_FALSE(out.ok());
    EXPECT_NE(out.error().text.find(c.error), std::string::npos) << out.error().text;
  }
}

TEST(GenerateOneFile, VideoProbeFailuresComeWhateverTheOptions) {
  struct Case {
    const char* name;
    VideoFacts facts;
    GenerateFault fault;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"no video stream", VideoFacts{60'000, std::nullopt, std::nullopt, std::nullopt, "aac", "mp3"},
       GenerateFault::VideoUnreadable, "video_unreadable"},
      {"no duration", VideoFacts{std::nullopt, 640, 360, "h264", std::nullopt, "matroska,webm"},
       GenerateFault::VideoDurationUnreadable, "video_duration_unreadable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    FakeVideo video;
    video.probe = c.facts;
    std::atomic<bool> stop{false};
    auto out = generate_one_file(f.cache, f.claim_for("v.mp4", std::string(100, 'v'), "video"),
                                 "video", only(false, false, true), stop, video.tools());
    EXPECT_EQ(out.error(), (GenerateFailure{c.fault, c.error}));
  }
}

TEST(GenerateOneFile, VideoHashWithoutSpritesReadsTwentyFiveFrames) {
  Fixture f;
  FakeVideo video;
  std::atomic<bool> stop{false};
  auto out = generate_one_file(f.cache, f.claim_for("v.mp4", std::string(100, 'v'), "video"),
                               "video", only(false, true, false), stop, video.tools());
  ASSERT_TRUE(out.ok()) << out.error().text;
  EXPECT_EQ(video.extractions, 25);
  EXPECT_EQ(algorithms(out.value()), std::vector<std::string>{"phash-video-v1"});
  EXPECT_EQ(out.value().facts, (VideoFacts{60'000, 640, 360, "h264", "aac", "mov,mp4"}));
  EXPECT_FALSE(fs::exists(f.cache / "generated"));

  FakeVideo blind;
  blind.frames_readable = false;
  auto none = generate_one_file(f.cache, f.claim_for("w.mp4", std::string(100, 'w'), "video"),
                                "video", only(false, true, false), stop, blind.tools());
  ASSERT_TRUE(none.ok()) << none.error().text;
  EXPECT_TRUE(none.value().fingerprints.empty());
  EXPECT_TRUE(none.value().facts);
}

TEST(GenerateOneFile, TheDefaultSetWritesTheSpriteSheetAndItsIndex) {
  Fixture f;
  FakeVideo video;
  std::atomic<bool> stop{false};
  auto out = generate_one_file(f.cache, f.claim_for("v.mp4", std::string(100, 'v'), "video"),
                               "video", jobs::GenerateOptions{}, stop, video.tools());
  ASSERT_TRUE(out.ok()) << out.error().text;
  const GenerateOutcome& o = out.value();
  ASSERT_EQ(o.assets.size(), 2u);
  EXPECT_EQ(o.assets[0].cache_key, "generated/sprite-12-3-v1.jpg");
  EXPECT_EQ(o.assets[0].kind, "sprite_jpg");
  EXPECT_EQ(o.assets[1].cache_key, "generated/sprite-12-3-v1.vtt");
  EXPECT_EQ(o.assets[1].kind, "sprite_vtt");
  EXPECT_EQ(o.assets[0].meta_json, o.assets[1].meta_json);
  EXPECT_EQ(o.assets[0].meta_json.rfind("{\"columns\":3,\"rows\":3,", 0), 0u) << o.assets[0].meta_json;
  const std::string jpg = testing::read_file(f.cache / "generated/sprite-12-3-v1.jpg");
  const std::string vtt = testing::read_file(f.cache / "generated/sprite-12-3-v1.vtt");
  EXPECT_EQ(o.assets[0].byte_size, static_cast<int64_t>(jpg.size()));
  EXPECT_EQ(o.assets[1].byte_size, static_cast<int64_t>(vtt.size()));
  EXPECT_EQ(vtt.rfind("WEBVTT\n\n", 0), 0u);
  EXPECT_NE(vtt.find("\nsprite-12-3-v1.jpg#xywh=0,0,160,"), std::string::npos) << vtt;
  EXPECT_EQ(video.extractions, 9) << "the hash reuses the sheet's frames";
  EXPECT_EQ(algorithms(o), (std::vector<std::string>{"oshash-v1", "phash-video-v1"}));
  EXPECT_EQ(o.fingerprints[0].digest,
            fingerprint_digest(oshash_file(f.dir / "v.mp4").value()));
  EXPECT_EQ(testing::names_in((f.cache / "generated").string()),
            (std::vector<std::string>{"sprite-12-3-v1.jpg", "sprite-12-3-v1.vtt"}));
}

TEST(GenerateOneFile, TheStopFlagEndsTheSpriteSheet) {
  Fixture f;
  FakeVideo video;
  std::atomic<bool> stop{true};
  auto out = generate_one_file(f.cache, f.claim_for("v.mp4", std::string(100, 'v'), "video"),
                               "video", jobs::GenerateOptions{}, stop, video.tools());
  EXPECT_EQ(out.error().text, "generate_timeout");
}

}  // namespace
}  // namespace corvale::assets
