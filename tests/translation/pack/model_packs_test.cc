/*
 * Checks that set-up builds the translation and the speech-recognition pack side by side under one
 * models folder, each with its own root and its own event name. Old folders are planted before
 * prepare_model_packs() runs; the test then looks at the handles, at what was swept and at the
 * events that later phase changes send. Sweeping applies to the translation root alone.
 */
#include "translation/pack/model_packs.h"

#include "pack_fixture.h"
#include "translation/pack/pack_removal.h"
#include "translation/pack/pack_status.h"

namespace corvale::translation::testing {
namespace {

class ModelPacksTest : public PackTest {
 protected:
  void SetUp() override {
    storage::StorageConfig config;
    auto s = storage::open_storage(dir_ / "catalog.sqlite", config);
    ASSERT_TRUE(s.ok()) << storage::to_string(s.error());
    storage_.emplace(std::move(s).value());
  }
  std::string models() const { return dir_ / "models"; }
  // Empty until SetUp has opened it; the packs are built with a reference to this storage.
  std::optional<storage::Storage> storage_;
};

records::PackSpec asr_spec() {
  records::PackSpec spec;
  spec.id = "tiny-asr";
  spec.revision = "tiny-asr@1";
  spec.dir = "tiny-asr-1";
  spec.name = "Tiny ASR";
  spec.license = "MIT";
  spec.files = {pack_file("asr.bin", "asr weights")};
  return spec;
}

TEST_F(ModelPacksTest, SetUpBuildsBothPacksAndClearsSupersededTranslationFolders) {
  const std::string translation = models() + "/translation";
  // Names another revision than the spec, which marks the folder as superseded.
  corvale::testing::write_file(translation + "/tiny-mt-old/installed.json",
                               R"({"revision":"tiny-mt@old"})");
  // A pid file without a number must not make set-up fail.
  corvale::testing::write_file(translation + "/tiny-mt-abc123-q4/server.pid", "not a pid");
  corvale::testing::write_file(models() + "/asr/tiny-asr-0/installed.json",
                               R"({"revision":"tiny-asr@0"})");

  ModelPacks packs = prepare_model_packs(
      models_folder(dir_.path()),
      ModelPackInputs{two_file_spec(), asr_spec(), *storage_, sent_.sender(), "/usr/bin/corvale",
                      std::nullopt, PackTiming{clock_, {}}});

  EXPECT_EQ(packs.translation->pack->root, translation);
  EXPECT_EQ(packs.asr->pack->root, models() + "/asr");
  EXPECT_EQ(packs.translation->own_executable, "/usr/bin/corvale");
  EXPECT_EQ(packs.translation->server_path, std::nullopt);
  EXPECT_FALSE(packs.asr->init_failure.is_set());
  EXPECT_FALSE(corvale::testing::present(translation + "/tiny-mt-old"));
  EXPECT_TRUE(corvale::testing::present(models() + "/asr/tiny-asr-0"))
      << "the speech-recognition root is not swept";
  EXPECT_EQ(sent_.count(), 0u) << "set-up sends nothing";

  // Two different phases and byte counts, so an event sent under the wrong pack's name would show.
  set_pack_phase(*packs.translation->pack, PackPhase::Downloading, 1, std::nullopt);
  set_pack_phase(*packs.asr->pack, PackPhase::Installing, 2, std::nullopt);
  const std::vector<SentEvent> events = sent_.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "translation-pack");
  EXPECT_EQ(events[1].name, "asr-pack");
  // Comparing with the snapshot alone would still pass if the writer changed, so the literal below
  // fixes the text too.
  EXPECT_EQ(events[1].payload,
            json::to_json(records::write_pack_progress(pack_progress_snapshot(*packs.asr->pack))));
  // "asr weights" is 11 bytes, so 2 of 11 is 18.18 percent, sent as the whole number 18.
  EXPECT_EQ(events[1].payload,
            R"({"done_bytes":2,"error":null,"license":"MIT","name":"Tiny ASR","percent":18,)"
            R"("resumable":false,"revision":"tiny-asr@1","state":"installing","total_bytes":11})");
}

}  // namespace
}  // namespace corvale::translation::testing
