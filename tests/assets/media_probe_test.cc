#include "assets/media_probe.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "image/convert.h"
#include "json/value.h"
#include "stand_ins.h"
#include "support/files.h"
#include "support/media_clips.h"
#include "support/temp_dir.h"
#include "tools/native_tools.h"
#include "tools/run.h"

namespace corvale::assets {
namespace {

using test::StandIns;
using testing::TempDir;

// ffprobe answers `main` to the facts request and `fallback` to the
// duration request of the fallback (its entries are "format=duration").
void ffprobe_answers(StandIns& tools, const std::string& main, const std::string& fallback) {
  testing::write_file(tools.dir() / "main.json", main);
  testing::write_file(tools.dir() / "fallback.json", fallback);
  tools.script("ffprobe", "if [ \"$4\" = format=duration ]; then cat '" +
                              tools.dir() / "fallback.json" + "'; else cat '" +
                              tools.dir() / "main.json" + "'; fi\n");
}

std::string document(const std::string& format, const std::string& streams) {
  return R"({"programs":[],"streams":)" + streams + R"(,"format":)" + format + "}\n";
}

TEST(ProbeVideoFacts, ReadsTheDocumentAndFallsBackForTheDuration) {
  const std::string h264 =
      R"([{"codec_type":"video","codec_name":"h264","width":1920,"height":1080},)"
      R"({"codec_type":"audio","codec_name":"aac"}])";
  struct Case {
    const char* name;
    std::string main;
    std::optional<std::string> helper_info;  // framewell's "info" answer; nullopt: no helper
    std::string fallback;                    // ffprobe's duration answer
    VideoFacts want;
  };
  const std::string no_duration = R"({"format":{}})";
  const std::vector<Case> cases = {
      {"half away from zero",
       document(R"({"format_name":"mov,mp4,m4a,3gp,3g2,mj2","duration":"10.0625"})", h264),
       std::nullopt, no_duration,
       {10063, 1920, 1080, "h264", "aac", "mov,mp4,m4a,3gp,3g2,mj2"}},
      {"zero takes the helper's", document(R"({"duration":"0"})", h264),
       R"({"duration_ms":4321})", no_duration, {4321, 1920, 1080, "h264", "aac", {}}},
      {"missing takes ffprobe's", document(R"({})", "[]"), std::nullopt,
       R"({"format":{"duration":"2.5"}})", {2500, {}, {}, {}, {}, {}}},
      {"fallback failing leaves none", document(R"({"duration":"N/A"})", "[]"), std::nullopt,
       no_duration, {}},
      {"number is no duration", document(R"({"duration":12.5})", "[]"), std::nullopt, no_duration,
       {}},
      {"negative", document(R"({"duration":"-3"})", "[]"), std::nullopt, no_duration, {}},
      {"infinite", document(R"({"duration":"inf"})", "[]"), std::nullopt, no_duration, {}},
      {"nan", document(R"({"duration":"nan"})", "[]"), std::nullopt, no_duration, {}},
      {"saturates", document(R"({"duration":"1e300"})", "[]"), std::nullopt, no_duration,
       {INT64_MAX, {}, {}, {}, {}, {}}},
      {"audio only",
       document(R"({"duration":"1"})",
                R"([{"codec_type":"audio"},{"codec_type":"audio","codec_name":"opus"},)"
                R"({"codec_type":"audio","codec_name":"aac"}])"),
       std::nullopt, no_duration, {1000, {}, {}, {}, "opus", {}}},
      {"sizes only as positive integers",
       document(R"({"duration":"1"})",
                R"([{"codec_type":"video","codec_name":"vp9","width":0,"height":-1}])"),
       std::nullopt, no_duration, {1000, {}, {}, "vp9", {}, {}}},
      {"floating and too large sizes",
       document(R"({"duration":"1"})",
                R"([{"codec_type":"video","codec_name":"vp9","width":1920.0,)"
                R"("height":9223372036854775808}])"),
       std::nullopt, no_duration, {1000, {}, {}, "vp9", {}, {}}},
      {"second video stream names the codec",
       document(R"({"duration":"1"})",
                R"([{"codec_type":"video","width":640,"height":360},)"
                R"({"codec_type":"video","codec_name":"hevc","width":1280,"height":720},)"
                R"({"codec_type":"video","codec_name":"h264","width":320,"height":240}])"),
       std::nullopt, no_duration, {1000, 1280, 720, "hevc", {}, {}}},
      {"no video stream names a codec: the last sizes",
       document(R"({"duration":"1"})",
                R"([{"codec_type":"video","width":640,"height":360},)"
                R"({"codec_type":"video","width":0,"height":200}])"),
       std::nullopt, no_duration, {1000, {}, 200, {}, {}, {}}},
      {"an empty codec name ends the search",
       document(R"({"duration":"1"})",
                R"([{"codec_type":"video","codec_name":"","width":8,"height":6},)"
                R"({"codec_type":"video","codec_name":"h264","width":16,"height":12}])"),
       std::nullopt, no_duration, {1000, 8, 6, "", {}, {}}},
      {"skipped elements",
       document(R"({"duration":"1","format_name":7})",
                R"([3,{"codec_type":1,"codec_name":"x"},{"codec_type":"Video","codec_name":"y"},)"
                R"({"codec_type":"subtitle","codec_name":"ass"},{"codec_name":"z"}])"),
       std::nullopt, no_duration, {1000, {}, {}, {}, {}, {}}},
      {"a document that is no object", "[1,2]\n", std::nullopt,
       R"({"format":{"duration":"3"}})", {3000, {}, {}, {}, {}, {}}},
  };
  for (const Case& c : cases) {
    StandIns tools;
    ffprobe_answers(tools, c.main, c.fallback);
    if (c.helper_info) tools.tool("framewell", *c.helper_info);
    auto facts = probe_video_facts("/v/a b.mp4");
    ASSERT_TRUE(facts.ok()) << c.name << ": " << facts.error().text;
    EXPECT_EQ(*facts, c.want) << c.name;
  }
}

TEST(ProbeVideoFacts, AsksForTheSixEntriesOfTheFileAddress) {
  StandIns tools;
  tools.tool("ffprobe", document(R"({"duration":"1"})", "[]"));
  ASSERT_TRUE(probe_video_facts("-x/a.mp4").ok());
  EXPECT_EQ(tools.args("ffprobe"),
            (std::vector<std::string>{
                "-v", "error", "-show_entries",
                "format=format_name,duration:stream=codec_type,codec_name,width,height", "-of",
                "json", tools::tool_file_url("-x/a.mp4")}));
}

TEST(ProbeVideoFacts, ToolFailuresAndBadOutputAreTheirTexts) {
  {
    StandIns tools;
    auto facts = probe_video_facts("/v/a.mp4");
    ASSERT_FALSE(facts.ok());
    EXPECT_EQ(facts.error(), (GenerateFailure{GenerateFault::Other, "worker protocol: video_tool_missing"}));
  }
  {
    StandIns tools;
    tools.tool("ffprobe", document(R"({"duration":"1"})", "[]"), 1);
    auto facts = probe_video_facts("/v/a.mp4");
    ASSERT_FALSE(facts.ok());
    // The tool ran and could not read the file: the kind says so.
    EXPECT_EQ(facts.error(),
              (GenerateFailure{GenerateFault::VideoUnreadable, "worker protocol: video_unreadable"}));
  }
  {
    StandIns tools;
    const std::string bad = "{\"format\":\n  {\"duration\": nope}}";
    tools.tool("ffprobe", bad);
    auto facts = probe_video_facts("/v/a.mp4");
    ASSERT_FALSE(facts.ok());
    EXPECT_EQ(facts.error().text, json::parse(bad).error().to_string());
    EXPECT_NE(facts.error().text.find(" at line 2 column "), std::string::npos) << facts.error().text;
  }
}

bool run_sox(const std::vector<std::string>& args) {
  tools::RunSpec spec;
  spec.program = "sox";
  spec.args = args;
  auto run = tools::run_to_end(spec);
  return run.ok() && run->status.success();
}

TEST(ProbeMediaFacts, ContainerIsTheLowerCaseExtensionForEveryKind) {
  struct Case {
    const char* path;
    const char* kind;
    std::optional<std::string> container;
  };
  StandIns tools;  // no ffprobe: the video probe fails and is dropped
  for (const Case& c : std::vector<Case>{{"/x/clip.MP4", "video", "mp4"},
                                         {"/x/.mp4", "video", std::nullopt},
                                         {"/x/clip", "video", std::nullopt},
                                         {"/x/a.Tar.GZ", "document", "gz"},
                                         {"/x/a.flac", "Audio", "flac"}}) {
    auto facts = probe_media_facts(c.path, c.kind);
    ASSERT_TRUE(facts.ok()) << c.path << ": " << facts.error();
    jobs::MediaFacts want;
    want.container = c.container;
    EXPECT_EQ(*facts, want) << c.path;
  }
}

TEST(ProbeMediaFacts, AudioFactsComeFromTheDeclaredHeader) {
  TempDir dir;
  ASSERT_TRUE(run_sox({"-n", "-r", "44100", "-c", "2", dir / "tone.wav", "synth", "10", "sine",
                       "440"}));
  auto wav = probe_media_facts(dir / "tone.wav", "audio");
  ASSERT_TRUE(wav.ok()) << wav.error();
  EXPECT_EQ(wav->duration_ms, 10'000);
  EXPECT_EQ(wav->sample_rate, 44'100);
  EXPECT_EQ(wav->channels, 2);
  EXPECT_EQ(wav->container, "wav");
  EXPECT_FALSE(wav->width || wav->height || wav->video_codec || wav->audio_codec);

  ASSERT_TRUE(testing::run_ffmpeg({"-f", "lavfi", "-i", "sine=duration=2", "-c:a", "flac",
                                   dir / "t.flac"}));
  auto flac = probe_media_facts(dir / "t.flac", "audio");
  ASSERT_TRUE(flac.ok()) << flac.error();
  EXPECT_EQ(flac->duration_ms, 2'000);
  EXPECT_EQ(flac->sample_rate, 44'100);
  EXPECT_EQ(flac->channels, 1);
}

// An MP3's length is a frame count it declares: in its Xing, Info or VBRI
// frame, or, for a stream whose frames all share one header, by its size.
TEST(ProbeMediaFacts, Mp3LengthsAreDeclaredFrameCounts) {
  TempDir dir;
  // A tone, then noise: a variable bit rate changes within the stream.
  const std::string varied =
      "aevalsrc=exprs=0.3*sin(440*2*PI*t)*lt(t\\,1.5)+0.3*(random(0)-0.5)*gte(t\\,1.5):d=3:s=44100";
  const std::string late = "aevalsrc=exprs=0.3*(random(0)-0.5)*gte(t\\,2):d=4:s=44100";
  const std::vector<std::string> lame128 = {"-c:a", "libmp3lame", "-b:a", "128k"};
  const std::vector<std::string> mono22 = {"-c:a", "libmp3lame", "-b:a", "64k", "-ar", "22050",
                                           "-ac", "1"};
  const auto with = [](std::vector<std::string> a, std::vector<std::string> b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    const char* name;
    std::string source;
    std::vector<std::string> args;
    // The file whose Info frame declares the same count, or none; else a
    // length in [low, high) or none at all.
    const char* same_as = nullptr;
    int64_t low = 0, high = 0;
  };
  const std::vector<Case> cases = {
      {"cbr_info", varied, lame128, nullptr, 3'000, 3'100},
      {"cbr_id3v2", varied, with(lame128, {"-write_xing", "0"}), "cbr_info"},
      {"cbr_id3v1", varied,
       with(lame128, {"-write_xing", "0", "-write_id3v1", "1", "-metadata", "title=t"}),
       "cbr_info"},
      {"cbr_untagged", varied, with(lame128, {"-write_xing", "0", "-id3v2_version", "0"}),
       "cbr_info"},
      {"mono22_info", varied, mono22, nullptr, 3'000, 3'100},
      {"mono22_bare", varied, with(mono22, {"-write_xing", "0"}), "mono22_info"},
      {"layer2", varied, {"-c:a", "mp2", "-b:a", "192k", "-f", "mp2"}, nullptr, 3'000, 3'100},
      {"vbr_xing", varied, {"-c:a", "libmp3lame", "-q:a", "2"}, nullptr, 3'000, 3'100},
      {"vbr_bare", varied, {"-c:a", "libmp3lame", "-q:a", "2", "-write_xing", "0"}},
      // Its first seconds are silence: the first frames share one header.
      {"vbr_late", late, {"-c:a", "libmp3lame", "-q:a", "2", "-write_xing", "0"}},
  };
  std::map<std::string, std::optional<int64_t>> lengths;
  for (const Case& c : cases) {
    const std::string path = dir / (std::string(c.name) + ".mp3");
    std::vector<std::string> args = {"-f", "lavfi", "-i", c.source};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(path);
    ASSERT_TRUE(testing::run_ffmpeg(args)) << c.name;
    auto facts = probe_media_facts(path, "audio");
    ASSERT_TRUE(facts.ok()) << c.name << ": " << facts.error();
    EXPECT_EQ(facts->container, "mp3") << c.name;
    EXPECT_TRUE(facts->sample_rate && facts->channels) << c.name;
    lengths[c.name] = facts->duration_ms;
    if (std::string_view(c.name).starts_with("mono22")) {
      EXPECT_EQ(facts->sample_rate, 22'050);
      EXPECT_EQ(facts->channels, 1);
    }
    if (c.same_as) {
      EXPECT_EQ(facts->duration_ms, lengths.at(c.same_as)) << c.name;
    } else if (c.high > 0) {
      ASSERT_TRUE(facts->duration_ms) << c.name;
      EXPECT_GE(*facts->duration_ms, c.low) << c.name;
      EXPECT_LT(*facts->duration_ms, c.high) << c.name;
    } else {
      EXPECT_EQ(facts->duration_ms, std::nullopt) << c.name;
    }
  }

  // Two constant bit rates one after the other; a free-format stream (no
  // bit rate in its headers) has no count to take either.
  testing::write_file(dir / "two.mp3", testing::read_file(dir / "cbr_untagged.mp3") +
                                           testing::read_file(dir / "layer2.mp3"));
  std::string free_format;
  for (int i = 0; i < 200; ++i)
    free_format += std::string("\xFF\xFB\x04\x44", 4) + std::string(396, '\x11');
  testing::write_file(dir / "free.mp3", free_format);
  for (const char* name : {"two.mp3", "free.mp3"}) {
    auto facts = probe_media_facts(dir / name, "audio");
    EXPECT_TRUE(!facts.ok() || !facts->duration_ms) << name;
  }
}

TEST(ProbeMediaFacts, AudioFailuresAreTheirTexts) {
  TempDir dir;
  auto missing = probe_media_facts(dir / "gone.mp3", "audio");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory");

  testing::write_file(dir / "noise.mp3", std::string(4096, '\x01'));
  auto noise = probe_media_facts(dir / "noise.mp3", "audio");
  ASSERT_FALSE(noise.ok());
  EXPECT_FALSE(noise.error().empty());

  ASSERT_TRUE(testing::make_test_video(dir / "silent.mp4", 32, 24, 0.2));
  auto silent = probe_media_facts(dir / "silent.mp4", "audio");
  ASSERT_FALSE(silent.ok());
  EXPECT_EQ(silent.error(), "no audio track");
}

// A baseline JPEG of w x h grey pixels, with `padding` bytes of APP15
// segments before the frame header.
std::string jpeg_of(uint32_t w, uint32_t h, size_t padding = 0) {
  image::Picture picture = image::blank_picture(w, h, image::Channels::Rgb, 8);
  std::string jpeg = image::encode_jpeg(picture, 80, image::ChromaSampling::Full).value();
  std::string segments;
  while (segments.size() < padding) {
    const size_t body = 65'000;
    segments += "\xff\xef";
    segments += static_cast<char>((body + 2) >> 8);
    segments += static_cast<char>((body + 2) & 0xff);
    segments += std::string(body, 'p');
  }
  return jpeg.substr(0, 2) + segments + jpeg.substr(2);
}

TEST(ProbeMediaFacts, ImageSizesFromTheHeader) {
  TempDir dir;
  testing::write_file(dir / "a.jpg", jpeg_of(7, 5));
  // A JPEG named as a PNG: the first bytes decide.
  testing::write_file(dir / "b.png", jpeg_of(3, 9));
  // Metadata beyond the first mebibyte: the whole file is read.
  testing::write_file(dir / "c.jpeg", jpeg_of(11, 4, 1'200'000));
  ASSERT_TRUE(testing::run_ffmpeg({"-f", "lavfi", "-i", "color=red:size=10x6", "-frames:v", "1",
                                   dir / "d.png"}));
  struct Case {
    const char* name;
    int64_t width, height;
    const char* container;
  };
  for (const Case& c : std::vector<Case>{
           {"a.jpg", 7, 5, "jpg"}, {"b.png", 3, 9, "png"}, {"c.jpeg", 11, 4, "jpeg"},
           {"d.png", 10, 6, "png"}}) {
    auto facts = probe_media_facts(dir / c.name, "image");
    ASSERT_TRUE(facts.ok()) << c.name << ": " << facts.error();
    EXPECT_EQ(facts->width, c.width) << c.name;
    EXPECT_EQ(facts->height, c.height) << c.name;
    EXPECT_EQ(facts->container, c.container) << c.name;
    EXPECT_FALSE(facts->duration_ms || facts->sample_rate || facts->channels) << c.name;
  }

  auto missing = probe_media_facts(dir / "gone.png", "image");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), dir / "gone.png" + ": No such file or directory");
  testing::write_file(dir / "text.png", "not a picture at all");
  auto text = probe_media_facts(dir / "text.png", "image");
  ASSERT_FALSE(text.ok());
  EXPECT_FALSE(text.error().empty());
  testing::write_file(dir / "text.txt", "not a picture at all");
  EXPECT_FALSE(probe_media_facts(dir / "text.txt", "image").ok());
}

TEST(ProbeMediaFacts, VideoFactsThroughTheRealFfprobe) {
  TempDir dir;
  ASSERT_TRUE(testing::make_test_video(dir / "clip.MKV", 64, 48, 1.0));
  StandIns tools;
  tools.link("ffprobe", FFPROBE_EXE);
  auto facts = probe_media_facts(dir / "clip.MKV", "video");
  ASSERT_TRUE(facts.ok()) << facts.error();
  EXPECT_EQ(facts->container, "mkv");
  EXPECT_EQ(facts->video_codec, "h264");
  EXPECT_EQ(facts->width, 64);
  EXPECT_EQ(facts->height, 48);
  EXPECT_EQ(facts->duration_ms, 1000);
  EXPECT_EQ(facts->audio_codec, std::nullopt);

  // A file ffprobe cannot read keeps its container alone.
  testing::write_file(dir / "broken.mp4", "no video here");
  auto broken = probe_media_facts(dir / "broken.mp4", "video");
  ASSERT_TRUE(broken.ok()) << broken.error();
  jobs::MediaFacts want;
  want.container = "mp4";
  EXPECT_EQ(*broken, want);
}

}  // namespace
}  // namespace corvale::assets
