// sprite_info and prepare_generated through the dispatcher, over a test
// catalogue whose generated files lie in the desktop state's preview cache.
#include "commands/playback/generated_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "commands/playback/playback_commands.h"
#include "playback_fixture.h"
#include "roots_test_support.h"

namespace corvale::commands::playback {
namespace {

namespace fs = std::filesystem;
using commands::testing::exec_write;

// The answer is compared as text, so the keys stand here in the order in which the command writes
// them.
constexpr const char* kMeta =
    R"({"columns":9,"rows":9,"cell_width":160,"cell_height":90,"count":81,"step_ms":10000})";

// Wires a test catalogue, a desktop state and an asset registry into the objects the commands look
// up. Call item first and asset after it: asset attaches to the file of the latest item.
struct GeneratedFilesFixture {
  commands::testing::RootsFixture f;
  int64_t root_id = commands::testing::insert_root(f.storage, f.folder("lib"));
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<AssetRegistry> registry =
      std::make_shared<AssetRegistry>("http://127.0.0.1:1", clock);
  // Initialised after f and registry because it uses both. The registry is shared with the
  // fixture, so tests can count and fill the very entries the commands use.
  std::shared_ptr<ManagedObjects> objects = [this] {
    auto o = std::make_shared<ManagedObjects>();
    manage_desktop_state(*o, std::make_shared<DesktopState>(f.state));
    o->manage(registry);
    return o;
  }();

  // A video item with a primary file; its id.
  int64_t item() {
    const int64_t media = commands::testing::insert_media(f.storage, std::nullopt);
    exec_write(f.storage, "UPDATE media_item SET kind='video' WHERE id=" + std::to_string(media));
    // Remembered in file_ for later calls of asset; calling item again moves it on to the new
    // file.
    file_ = commands::testing::insert_file(f.storage, root_id, media,
                                           "v" + std::to_string(media) + ".mp4");
    return media;
  }
  // A generated asset of the last item's file, with its file in the cache.
  void asset(const std::string& kind, const std::string& extension,
             const std::string& meta = "{}") {
    // The same key goes into the catalogue row and names the file below the preview cache, so the
    // two must be built from one string.
    const std::string key =
        "generated/" + kind + "-" + std::to_string(file_) + "-1-v1." + extension;
    exec_write(f.storage,
               "INSERT INTO generated_asset(file_id,file_revision,kind,recipe_version,cache_key,"
               "byte_size,meta_json,created_ms) VALUES(" +
                   std::to_string(file_) + ",1,'" + kind + "','v1','" + key + "',1,'" + meta +
                   "',0)");
    commands::testing::make_file(f.state.preview_cache_dir / key);
  }

  // Runs the command through the registry of playback commands, so argument reading and error
  // texts are covered too. The arguments must be valid JSON, as value is taken unchecked.
  std::string call(const std::string& name, const std::string& args) {
    return commands::testing::call_command(
        commands::testing::family_registry<register_playback_commands>(), objects, name,
        json::parse(args).value());
  }
  std::string sprite(int64_t media) {
    return call("sprite_info", "{\"mediaId\":" + std::to_string(media) + "}");
  }
  std::string generated(int64_t media, const std::string& kind) {
    return call("prepare_generated",
                "{\"mediaId\":" + std::to_string(media) + ",\"kind\":\"" + kind + "\"}");
  }
  size_t registered() { return registry->entries.lock()->size(); }

  int64_t file_ = 0;
};

// The answer with its token and address replaced by "T", for comparison.
std::string without_token(std::string answer) {
  // An answer without this address, such as "ok null" or an error, comes back unchanged.
  const std::string url = "\"url\":\"http://127.0.0.1:1/";
  const size_t at = answer.find(url);
  if (at == std::string::npos) return answer;
  const std::string token = answer.substr(at + url.size(), 32);
  // Replaces the token both in the address and in its own field. The loop ends because the one
  // letter put in cannot contain a token of 32 characters.
  for (size_t p; (p = answer.find(token)) != std::string::npos;) answer.replace(p, 32, "T");
  return answer;
}

TEST(SpriteInfo, AnswersTheRegisteredSheetWithItsLayout) {
  GeneratedFilesFixture x;
  const int64_t plain = x.item();
  x.asset("sprite_jpg", "jpg", kMeta);
  const int64_t as_array = x.item();
  // Positions stand for the keys in their usual order: 3 columns, 3 rows, 160 by 90 cells, count
  // 9, step 5. The answer still gives them as an object.
  x.asset("sprite_jpg", "jpg", "[3,3,160,90,9,5]");
  const int64_t defaulted = x.item();
  // Uses the default layout "{}", which lacks every key, so reading it fails.
  x.asset("sprite_jpg", "jpg");
  const int64_t repeated = x.item();
  // Has "columns" twice, 9 and then 3, to check that neither value is silently chosen.
  x.asset("sprite_jpg", "jpg",
          R"({"columns":9,"columns":3,"rows":9,"cell_width":160,)"
          R"("cell_height":90,"count":81,"step_ms":1})");
  const int64_t cue_only = x.item();
  // Cues alone are not enough: without a sheet row the answer is null.
  x.asset("sprite_vtt", "vtt");
  struct Case {
    const char* what;
    int64_t media;
    std::string answer;
  };
  const Case cases[] = {
      {"a sheet", plain,
       R"(ok {"asset":{"url":"http://127.0.0.1:1/T","token":"T","mime":"image/jpeg",)"
       R"("kind":"image"},"meta":)" +
           std::string(kMeta) + "}"},
      {"the layout as an array", as_array,
       R"(ok {"asset":{"url":"http://127.0.0.1:1/T","token":"T","mime":"image/jpeg",)"
       R"("kind":"image"},"meta":{"columns":3,"rows":3,"cell_width":160,"cell_height":90,)"
       R"("count":9,"step_ms":5}})"},
      {"no sheet, only its cues", cue_only, "ok null"},
      {"no such item", 999, "ok null"},
  };
  for (const Case& c : cases) EXPECT_EQ(without_token(x.sprite(c.media)), c.answer) << c.what;
  // Only the two sheets that were answered are registered; the null answers left no entry.
  EXPECT_EQ(x.registered(), 2u);

  // A layout that does not read fails with the reader's text and registers nothing.
  const std::string missing = x.sprite(defaulted);
  // The error comes from reading the stored layout and names the absent key and the line.
  EXPECT_TRUE(missing.starts_with("err ")) << missing;
  EXPECT_NE(missing.find("columns"), std::string::npos) << missing;
  EXPECT_NE(missing.find("line 1"), std::string::npos) << missing;
  EXPECT_TRUE(x.sprite(repeated).starts_with("err ")) << "a repeated key is refused";
  // Still 2, so the layout is read before the file is registered and a bad one uses up no place.
  EXPECT_EQ(x.registered(), 2u);
}

TEST(PrepareGenerated, RefusesOtherKindsFirstAndTypesTheFileByItsExtension) {
  GeneratedFilesFixture x;
  const int64_t media = x.item();
  x.asset("sprite_jpg", "jpg", kMeta);
  x.asset("sprite_vtt", "vtt");
  x.asset("preview_mp4", "mp4");
  struct Case {
    std::string kind;
    std::string answer;
  };
  // Kinds are matched exactly, so upper case is refused. A permitted kind with no stored row, like
  // cover, gives null, while preview_mp4 is refused even though a row for it exists. The cues are
  // typed as text/vtt but keep the kind "image".
  const Case cases[] = {
      {"sprite_jpg", R"(ok {"url":"http://127.0.0.1:1/T","token":"T","mime":"image/jpeg",)"
                     R"("kind":"image"})"},
      {"sprite_vtt", R"(ok {"url":"http://127.0.0.1:1/T","token":"T","mime":"text/vtt",)"
                     R"("kind":"image"})"},
      {"cover", "ok null"},
      {"SPRITE_JPG", "err INVALID_KIND"},
      {"preview_mp4", "err INVALID_KIND"},
      {"", "err INVALID_KIND"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(without_token(x.generated(media, c.kind)), c.answer) << c.kind;

  // The kind is refused before the desktop state is even looked for.
  x.objects = std::make_shared<ManagedObjects>();
  EXPECT_EQ(x.generated(media, "preview_mp4"), "err INVALID_KIND");
}

TEST(GeneratedFiles, AFullRegistryRefusesUntilEntriesExpire) {
  GeneratedFilesFixture x;
  const int64_t media = x.item();
  x.asset("sprite_jpg", "jpg", kMeta);
  x.asset("sprite_vtt", "vtt");
  const std::string filler = (x.f.dir.path() / "filler.jpg").string();
  commands::testing::make_file(filler);
  // One file is enough to fill the registry, because registering it again adds another entry each
  // time.
  for (size_t i = 0; i < kAssetLimit; ++i) {
    ASSERT_FALSE(test::register_file(*x.registry, filler, "image", "image/jpeg").empty());
  }
  EXPECT_EQ(x.sprite(media), "err ASSET_LIMIT");
  EXPECT_EQ(x.generated(media, "sprite_vtt"), "err ASSET_LIMIT");
  // The refused calls neither added an entry nor pushed out an older one.
  EXPECT_EQ(x.registered(), kAssetLimit);
  // All the fillers were registered at the same clock time, so one step of the full lifetime
  // expires them together and the next registration finds room.
  x.clock->advance(kAssetLifetime);
  EXPECT_TRUE(x.sprite(media).starts_with("ok {\"asset\":")) << x.sprite(media);
  EXPECT_TRUE(x.generated(media, "sprite_vtt").starts_with("ok {\"url\":"));
}

}  // namespace
}  // namespace corvale::commands::playback
