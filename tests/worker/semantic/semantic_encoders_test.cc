// The semantic encoders in this process, over the real runtime and the tiny
// encoders of make_models.py.
#include "worker/semantic/semantic_encoders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "image/picture.h"
#include "resources_budget/budget.h"
#include "semantic_pack.h"
#include "support/files.h"
#include "support/media_clips.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "tools/native_tools.h"

namespace corvale::worker {
namespace {

using corvale::testing::TempDir;
using corvale::testing::write_file;
using namespace worker::testing;

const inference::testing::LoadedModels& models() {
  const auto& m = inference::testing::loaded_models();
  EXPECT_EQ(m.failure, "");
  return m;
}

SemanticEncoders load(const records::semantic::Config& config) {
  auto loaded = load_semantic_encoders(config, {models().folder});
  EXPECT_TRUE(loaded.ok()) << (loaded.ok() ? "" : loaded.error());
  return std::move(loaded).value();
}

records::semantic::Config pack() { return semantic_pack(models().folder, models().runtime); }

SessionRule ample() {
  return SessionRule([] { return false; });
}

std::vector<float> tensor_of(const std::string& path) {
  auto values = image_pixel_values(path);
  EXPECT_TRUE(values.ok()) << path << ": " << (values.ok() ? "" : values.error());
  if (!values.ok()) return {};
  EXPECT_EQ(values->size(), kPixelValues);
  return std::move(values).value();
}

TEST(SemanticImageInput, SamplesMapToMinusOneToOneAndAlphaIsDropped) {
  TempDir dir;
  const struct {
    const char* name;
    size_t channels;
    std::vector<uint8_t> pixel;
    float r, g, b;
  } cases[] = {
      {"black.png", 3, {0, 0, 0}, -1.0f, -1.0f, -1.0f},
      {"white.png", 3, {255, 255, 255}, 1.0f, 1.0f, 1.0f},
      // Transparent pixels give their stored colour, neither darkened nor
      // lightened by the alpha.
      {"clear.png", 4, {200, 100, 50, 0}, 200 / 127.5f - 1, 100 / 127.5f - 1, 50 / 127.5f - 1},
      {"half.png", 4, {200, 100, 50, 128}, 200 / 127.5f - 1, 100 / 127.5f - 1, 50 / 127.5f - 1},
      // Grey fills the three planes alike.
      {"grey.png", 1, {60}, 60 / 127.5f - 1, 60 / 127.5f - 1, 60 / 127.5f - 1},
      {"grey_alpha.png", 2, {90, 0}, 90 / 127.5f - 1, 90 / 127.5f - 1, 90 / 127.5f - 1},
  };
  for (const auto& c : cases) {
    const std::string path = dir / c.name;
    write_file(path, png_of(37, 23, c.channels, [&](uint32_t, uint32_t) { return c.pixel; }));
    const std::vector<float> values = tensor_of(path);
    ASSERT_EQ(values.size(), kPixelValues) << c.name;
    const float want[3] = {c.r, c.g, c.b};
    for (size_t ch = 0; ch < 3; ++ch) {
      const auto plane = std::span(values).subspan(ch * kEncoderPlane, kEncoderPlane);
      EXPECT_TRUE(std::all_of(plane.begin(), plane.end(), [&](float v) { return v == want[ch]; }))
          << c.name << " channel " << ch << " first " << plane[0];
    }
  }
}

TEST(SemanticImageInput, AWidePictureIsStretchedNotCroppedOrBordered) {
  TempDir dir;
  const std::string path = dir / "wide.png";
  // 300 x 100, the left third white: stretched, columns below about 75 of
  // 224 are white in every row; a centre crop would show none of it, a
  // border would darken the top and bottom rows.
  write_file(path, png_of(300, 100, 3, [](uint32_t x, uint32_t) {
               return x < 100 ? std::vector<uint8_t>{255, 255, 255} : std::vector<uint8_t>{0, 0, 0};
             }));
  const std::vector<float> v = tensor_of(path);
  ASSERT_EQ(v.size(), kPixelValues);
  for (size_t y : {0u, 112u, 223u}) {
    EXPECT_EQ(at(v, 0, 0, y), 1.0f) << y;
    EXPECT_EQ(at(v, 1, 70, y), 1.0f) << y;
    EXPECT_EQ(at(v, 2, 80, y), -1.0f) << y;
    EXPECT_EQ(at(v, 0, 223, y), -1.0f) << y;
  }
}

TEST(SemanticImageInput, TheExifOrientationOfAFileIsApplied) {
  TempDir dir;
  const image::Picture stored = left_white(40, 20, 20);
  // Where the white half lies once turned: a point in it, then one in the
  // black half (x, y of the 224 x 224 input).
  const struct {
    uint16_t orientation;
    size_t white_x, white_y, black_x, black_y;
  } cases[] = {
      {1, 20, 112, 200, 112},  // as stored: white on the left
      {3, 200, 112, 20, 112},  // a half turn: on the right
      {6, 112, 20, 112, 200},  // a quarter turn clockwise: on top
      {8, 112, 200, 112, 20},  // anticlockwise: at the bottom
  };
  for (const auto& c : cases) {
    const std::string path = dir / ("turn" + std::to_string(c.orientation) + ".jpg");
    write_file(path, jpeg_with_orientation(stored, c.orientation));
    const std::vector<float> v = tensor_of(path);
    ASSERT_EQ(v.size(), kPixelValues);
    EXPECT_GT(at(v, 1, c.white_x, c.white_y), 0.9f) << c.orientation;
    EXPECT_LT(at(v, 1, c.black_x, c.black_y), -0.9f) << c.orientation;
  }
}

TEST(SemanticImageInput, AVideoGivesItsFrameAtHalfItsLength) {
  TempDir dir;
  const std::string native = dir / "native";
  std::filesystem::create_directories(native);
  std::filesystem::create_symlink(FFMPEG_EXE, native + "/ffmpeg");
  std::filesystem::create_symlink(FFPROBE_EXE, native + "/ffprobe");
  corvale::testing::ScopedEnv env(tools::kNativeDirVariable, native);
  // Black, then white from 1 s to 2 s, then black again: the frame at
  // 1.5 s is white. The extension in capitals still names a video.
  const std::string clip = dir / "CLIP.MOV";
  ASSERT_TRUE(corvale::testing::run_ffmpeg(
      {"-f", "lavfi", "-i", "color=c=black:s=64x48:r=25:d=3", "-vf",
       "drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='between(t,1,2)'", "-c:v", "libx264",
       "-pix_fmt", "yuv420p", clip}));
  const std::vector<float> v = tensor_of(clip);
  ASSERT_EQ(v.size(), kPixelValues);
  EXPECT_TRUE(std::all_of(v.begin(), v.end(), [](float x) { return x > 0.9f; }))
      << "a value of " << *std::min_element(v.begin(), v.end());
}

TEST(SemanticImageInput, AVideoFrameIsNeverTurned) {
  TempDir dir;
  // The frame helper stands in with a frame that carries a quarter-turn
  // orientation: the picture stays as stored, its left half white.
  const std::string frame = dir / "frame.jpg";
  write_file(frame, jpeg_with_orientation(left_white(40, 20, 20), 6));
  const std::string native = dir / "native";
  std::filesystem::create_directories(native);
  corvale::testing::write_script(native + "/framewell", "cat '" + frame + "'\n");
  corvale::testing::ScopedEnv env(tools::kNativeDirVariable, native);
  const std::string clip = dir / "clip.mp4";
  write_file(clip, "not read by the stand-in");
  const std::vector<float> v = tensor_of(clip);
  ASSERT_EQ(v.size(), kPixelValues);
  EXPECT_GT(at(v, 1, 20, 112), 0.9f);
  EXPECT_LT(at(v, 1, 200, 112), -0.9f);
}

TEST(SemanticImageInput, FailuresCarryTheToolkitsAndTheFilesTexts) {
  TempDir dir;
  const std::string wide = dir / "wide.png";
  write_file(wide, png_of(16'385, 1, 1, [](uint32_t, uint32_t) { return std::vector<uint8_t>{7}; }));
  const std::string text = dir / "notes.txt";
  write_file(text, "plain words");
  const std::string absent = dir / "absent.png";
  const struct {
    std::string path;
    std::string error;
  } cases[] = {
      {wide, "image dimensions 16385 x 1 exceed the decoder limit of 16384 x 16384"},
      {text, "unsupported image format"},
      {absent, absent + ": No such file or directory"},
  };
  for (const auto& c : cases) {
    auto values = image_pixel_values(c.path);
    ASSERT_FALSE(values.ok()) << c.path;
    EXPECT_EQ(values.error(), c.error);
  }
}

TEST(SemanticEncoders, AnImageVectorIsThePooledOutputOfItsTensorAtUnitLength) {
  TempDir dir;
  const std::string path = dir / "pattern.png";
  write_file(path, png_of(50, 30, 3, [](uint32_t x, uint32_t y) {
               return std::vector<uint8_t>{uint8_t(x * 5), uint8_t(y * 8), uint8_t(200 - x - y)};
             }));
  SemanticEncoders enc = load(pack());
  SessionRule rule = ample();
  auto got = embed_image(enc, rule, path);
  ASSERT_TRUE(got.ok()) << got.error();
  expect_near_vectors(*got, image_vector(channel_means(tensor_of(path))), "pattern");
}

TEST(SemanticEncoders, TextIsLowerCasedAndEncodedWithItsBlanks) {
  SemanticEncoders enc = load(pack());
  SessionRule rule = ample();
  auto embed = [&](const std::string& text) {
    auto v = embed_text(enc, rule, text);
    EXPECT_TRUE(v.ok()) << text << ": " << (v.ok() ? "" : v.error());
    return v.ok() ? *v : std::vector<float>{};
  };
  // The preconditions: the tokenizer tells these texts apart.
  ASSERT_NE(text_ids("  abc"), text_ids("abc"));
  ASSERT_NE(text_ids("\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"), text_ids("\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x83"));

  expect_near_vectors(embed("ABC"), embed("abc"), "letter case");
  expect_near_vectors(embed("abc"), text_vector("abc"), "abc");
  // Full lower-casing: a capital sigma ending a word is the final sigma.
  expect_near_vectors(embed("\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3"),
                      text_vector("\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"), "final sigma");
  // Only the emptiness test trims.
  expect_near_vectors(embed("  abc"), text_vector("  abc"), "leading blanks");
  expect_near_vectors(embed("abc  "), text_vector("abc  "), "trailing blanks");

  // Beyond 64 ids nothing counts.
  std::string many;
  for (int i = 0; i < 100; ++i) many += "a ";
  const std::vector<uint32_t> many_ids = text_ids(many);
  ASSERT_EQ(std::count(many_ids.begin(), many_ids.end(), 0u), 0);
  expect_near_vectors(embed(many + "zebra crossing"), embed(many), "past the limit");
}

TEST(SemanticEncoders, QueryLengthIsCheckedOnScalarValuesBeforeAnything) {
  const std::string e_acute = "\xC3\xA9";
  std::string two_byte;
  for (int i = 0; i < 256; ++i) two_byte += e_acute;
  const struct {
    std::string text;
    bool accepted;
  } cases[] = {
      {"   ", false},
      {"", false},
      {"\xE3\x80\x80\xC2\xA0\t\n", false},  // ideographic space, no-break space
      {"a" + std::string(256, ' '), false},
      {std::string(257, 'a'), false},
      {std::string(256, 'a'), true},
      {" " + std::string(254, 'a') + " ", true},
      {two_byte, true},
      {two_byte + "a", false},
  };
  SemanticEncoders enc = load(pack());
  SessionRule rule = ample();
  for (const auto& c : cases) {
    auto v = embed_text(enc, rule, c.text);
    EXPECT_EQ(v.ok(), c.accepted) << c.text.size() << " bytes";
    if (!v.ok()) {
      EXPECT_EQ(v.error(), "search_query_length");
    }
    EXPECT_EQ(check_query_length(c.text).ok(), c.accepted);
  }
}

TEST(SemanticEncoders, ALowMemoryBudgetHoldsOneSessionAtATime) {
  TempDir dir;
  const std::string path = dir / "grey.png";
  write_file(path, png_of(8, 8, 1, [](uint32_t, uint32_t) { return std::vector<uint8_t>{30}; }));
  const struct {
    const char* memory_mib;
    bool low;
  } budgets[] = {{"8192", true}, {"8193", false}};
  for (const auto& b : budgets) {
    corvale::testing::ScopedEnv memory("QUILLORY_MEMORY_MIB", std::string(b.memory_mib));
    int asked = 0;
    SessionRule rule([&] {
      ++asked;
      resources_budget::ResourceBudget budget(resources_budget::system_budget_deps());
      return budget.low_memory_mode();
    });
    SemanticEncoders enc = load(pack());
    // A text refused by its length asks nothing and makes or drops nothing.
    ASSERT_FALSE(embed_text(enc, rule, "   ").ok());
    EXPECT_EQ(asked, 0);

    ASSERT_TRUE(embed_image(enc, rule, path).ok()) << b.memory_mib;
    EXPECT_TRUE(enc.image_session.has_value());
    ASSERT_TRUE(embed_text(enc, rule, "abc").ok());
    EXPECT_EQ(enc.image_session.has_value(), !b.low) << b.memory_mib;
    EXPECT_TRUE(enc.text_session.has_value());
    ASSERT_FALSE(embed_text(enc, rule, "   ").ok());
    EXPECT_TRUE(enc.text_session.has_value());
    ASSERT_TRUE(embed_image(enc, rule, path).ok());
    EXPECT_EQ(enc.text_session.has_value(), !b.low) << b.memory_mib;
    EXPECT_TRUE(enc.image_session.has_value());
    EXPECT_EQ(enc.sessions_made, b.low ? 3u : 2u) << b.memory_mib;
    EXPECT_EQ(asked, 1) << b.memory_mib;
  }
}

TEST(SemanticEncoders, LoadingVerifiesTheThreeFilesInOrderAndReadsTheTokenizer) {
  TempDir dir;
  const std::string folder = models().folder;
  const records::semantic::Config good = pack();
  const std::string bad_tokenizer = folder + "/bad_tokenizer.json";
  write_file(bad_tokenizer, "{\"version\": ");
  const std::string latin1 = folder + "/latin1_tokenizer.json";
  write_file(latin1, "{\"version\": \"\xE9\"}");
  const std::string stray_runtime = dir / "libonnxruntime.so.1";
  std::filesystem::copy_file(models().runtime, stray_runtime);
  auto with = [&](auto change) {
    records::semantic::Config c = good;
    change(c);
    return c;
  };
  auto upper = [](std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
  };
  const struct {
    const char* what;
    records::semantic::Config config;
    std::string error;  // empty: loads
  } cases[] = {
      {"good", good, ""},
      {"upper-case digests", with([&](auto& c) {
         c.vision_sha256 = upper(c.vision_sha256);
         c.tokenizer_sha256 = upper(c.tokenizer_sha256);
       }),
       ""},
      {"vision first", with([](auto& c) {
         c.vision_sha256 = c.text_sha256;
         c.tokenizer_sha256 = c.text_sha256;
       }),
       "model pack integrity mismatch: " + good.vision_path},
      {"text before tokenizer", with([](auto& c) {
         c.text_sha256 = c.vision_sha256;
         c.tokenizer_sha256 = c.vision_sha256;
       }),
       "model pack integrity mismatch: " + good.text_path},
      {"a short digest", with([](auto& c) { c.tokenizer_sha256.pop_back(); }),
       "model pack integrity mismatch: " + good.tokenizer_path},
      {"missing text model", with([&](auto& c) { c.text_path = folder + "/absent.onnx"; }),
       "model pack unavailable: " + folder + "/absent.onnx: No such file or directory"},
      {"runtime outside the allowed folders", with([&](auto& c) { c.runtime_path = stray_runtime; }),
       "native ONNX runtime unavailable: " + stray_runtime},
      {"tokenizer not JSON", with([&](auto& c) {
         c.tokenizer_path = bad_tokenizer;
         c.tokenizer_sha256 = inference::testing::sha256_of_file(bad_tokenizer);
       }),
       "?"},
      {"tokenizer not UTF-8", with([&](auto& c) {
         c.tokenizer_path = latin1;
         c.tokenizer_sha256 = inference::testing::sha256_of_file(latin1);
       }),
       "stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    auto loaded = load_semantic_encoders(c.config, {folder});
    if (c.error.empty()) {
      EXPECT_TRUE(loaded.ok()) << c.what << ": " << (loaded.ok() ? "" : loaded.error());
    } else if (c.error == "?") {
      ASSERT_FALSE(loaded.ok()) << c.what;
      EXPECT_NE(loaded.error().find("line 1 column"), std::string::npos) << loaded.error();
    } else {
      ASSERT_FALSE(loaded.ok()) << c.what;
      EXPECT_EQ(loaded.error(), c.error) << c.what;
    }
  }
  // A runtime named elsewhere by a later pack is not loaded: the first one
  // stays, so a copy inside the allowed folders is accepted unopened.
  auto again = load_semantic_encoders(with([&](auto& c) { c.runtime_path = folder + "/tokenizer.json"; }),
                                      {folder});
  EXPECT_TRUE(again.ok()) << (again.ok() ? "" : again.error());
  EXPECT_EQ(inference::onnx_runtime_library_opens(), 1u);
}

TEST(SemanticEncoders, TheTextEncodersTokenizerSettingsReplaceTheFiles) {
  const std::string folder = models().folder;
  std::string definition = semantic::tokenizer::testing::siglip_style_bpe();
  const std::string plain = "\"truncation\":null,\"padding\":null";
  const size_t at_settings = definition.find(plain);
  ASSERT_NE(at_settings, std::string::npos);
  definition.replace(at_settings, plain.size(),
                     R"("truncation":{"max_length":8,"direction":"Left"},)"
                     R"("padding":{"strategy":{"Fixed":70},"direction":"Left","pad_id":3,"pad_token":"<s>"})");
  const std::string path = folder + "/set_tokenizer.json";
  write_file(path, definition);
  records::semantic::Config config = pack();
  config.tokenizer_path = path;
  config.tokenizer_sha256 = inference::testing::sha256_of_file(path);
  SemanticEncoders enc = load(config);
  ASSERT_TRUE(enc.tokenizer.truncation().has_value());
  EXPECT_EQ(enc.tokenizer.truncation()->max_length, 64u);
  EXPECT_EQ(enc.tokenizer.truncation()->direction, semantic::tokenizer::Direction::Right);
  ASSERT_TRUE(enc.tokenizer.padding().has_value());
  EXPECT_EQ(enc.tokenizer.padding()->length, std::optional<size_t>(64));
  EXPECT_EQ(enc.tokenizer.padding()->direction, semantic::tokenizer::Direction::Right);
  EXPECT_EQ(enc.tokenizer.padding()->pad_id, 0u);
  EXPECT_EQ(enc.tokenizer.padding()->pad_token, "<pad>");
  SessionRule rule = ample();
  auto v = embed_text(enc, rule, "abc");
  ASSERT_TRUE(v.ok()) << v.error();
  expect_near_vectors(*v, text_vector("abc"), "abc");
}

TEST(SemanticEncoders, SessionAndOutputFailuresLeaveTheEncodersUsable) {
  TempDir dir;
  const std::string folder = models().folder;
  const std::string junk = folder + "/junk.onnx";
  write_file(junk, "not a model");
  const std::string image = dir / "white.png";
  write_file(image, png_of(4, 4, 3, [](uint32_t, uint32_t) { return std::vector<uint8_t>{255, 255, 255}; }));

  // A graph without the pooled output fails with the runtime's text for
  // the missing name.
  SemanticEncoders unpooled = load(semantic_pack(folder, models().runtime, "image_embed_unpooled.onnx"));
  SessionRule rule = ample();
  auto missing = embed_image(unpooled, rule, image);
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().starts_with("ONNX inference: ")) << missing.error();
  EXPECT_NE(missing.error().find("pooler_output"), std::string::npos) << missing.error();
  EXPECT_TRUE(embed_text(unpooled, rule, "abc").ok());

  // A model the runtime refuses fails each request and is tried again.
  SemanticEncoders broken = load(semantic_pack(folder, models().runtime, "image_embed.onnx", "junk.onnx"));
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto refused = embed_text(broken, rule, "abc");
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().starts_with("ONNX inference: ")) << refused.error();
    EXPECT_FALSE(broken.text_session.has_value());
  }
  EXPECT_EQ(broken.sessions_made, 0u);
  auto fine = embed_image(broken, rule, image);
  ASSERT_TRUE(fine.ok()) << fine.error();
  expect_near_vectors(*fine, image_vector({1.0, 1.0, 1.0}), "white");
}

}  // namespace
}  // namespace corvale::worker
