/*
 * Checks when the speech-recognition pack counts as enabled: the stored switch must be JSON true,
 * the pack must be installed under the right revision with its file present, and neither pack work
 * nor an engine failure may stand in the way. The fixture builds a state in which everything but
 * the switch is already in order, and each test then changes one condition at a time. The last
 * test covers the progress events of the same pack.
 */
#include "translation/pack/asr_enabled.h"

#include <sqlite3.h>

#include <optional>
#include <string>

#include "pack_fixture.h"
#include "support/await_task.h"
#include "translation/pack/model_packs.h"

namespace corvale::translation::testing {
namespace {

constexpr std::string_view kAsrBody = "stand-in whisper weights";

records::PackSpec small_asr_spec() {
  records::PackSpec spec;
  spec.id = "whisper-tiny-stand-in";
  spec.revision = "whisper.cpp@0123456:tiny";
  spec.dir = "whisper-tiny-stand-in-0123456";
  spec.name = "Stand-in";
  spec.license = "MIT";
  spec.model = "model.bin";
  spec.files = {pack_file("model.bin", kAsrBody)};
  return spec;
}

// An installed and verified stand-in pack over a real catalogue.
class AsrEnabledTest : public PackTest {
 protected:
  // The order matters: the pack is built on the open storage, and both the model file and the
  // marker take their place and content from the pack. ASSERT_TRUE leaves this method at once if
  // the catalogue cannot be opened, so nothing below dereferences an empty storage_.
  void SetUp() override {
    auto s = storage::open_storage(dir_ / "catalog.sqlite", storage::StorageConfig{});
    ASSERT_TRUE(s.ok()) << storage::to_string(s.error());
    storage_.emplace(std::move(s).value());
    asr_ = new_asr_pack(std::filesystem::path(dir_.path()) / "models" / "asr", small_asr_spec(), *storage_, sent_.sender(),
                        PackTiming{clock_, {}});
    const std::string folder = pack_folder(*asr_->pack).string();
    corvale::testing::write_file(folder + "/model.bin", kAsrBody);
    install_marker(asr_->pack->spec.revision);
  }

  // Writes a marker whose file list always fits the spec, so a caller can make the revision alone
  // wrong. A second call overwrites the first marker.
  void install_marker(const std::string& revision) {
    const Marker marker{revision, expected_marker_files(asr_->pack->spec), 5, "download"};
    corvale::testing::write_file(pack_folder(*asr_->pack).string() + "/installed.json",
                                 write_marker(marker));
  }

  // Stores `value_json` under the switch; none removes the row.
  void set_switch(std::optional<std::string> value_json) {
    auto done = storage::write_transaction(
                    *storage_,
                    [&](sqlite3* db) -> Result<void, storage::StorageError> {
                      sqlite3_stmt* stmt = nullptr;
                      const char* sql =
                          value_json ? "INSERT INTO app_setting(key, value_json, updated_ms) "
                                       "VALUES(?1, ?2, 0) ON CONFLICT(key) DO UPDATE SET "
                                       "value_json = excluded.value_json"
                                     : "DELETE FROM app_setting WHERE key = ?1";
                      // The delete has one parameter and the insert two, which is why the second
                      // bind below depends on value_json.
                      EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), SQLITE_OK);
                      // A string literal outlives the statement, so SQLite may use it in place;
                      // the value is copied instead.
                      sqlite3_bind_text(stmt, 1, "asr.high_quality", -1, SQLITE_STATIC);
                      if (value_json)
                        sqlite3_bind_text(stmt, 2, value_json->c_str(), -1, SQLITE_TRANSIENT);
                      EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
                      sqlite3_finalize(stmt);
                      return {};
                    })
                    .wait();
    ASSERT_TRUE(done.ok());
  }

  bool enabled() { return corvale::testing::await_on_runtime(asr_->enabled()); }

  // Declared before asr_, so it is destroyed after it: the pack was built with a reference to this
  // storage.
  std::optional<storage::Storage> storage_;
  std::shared_ptr<AsrPack> asr_;
};

TEST_F(AsrEnabledTest, OnlyAStoredJsonTrueSwitchesTheInstalledPackOn) {
  struct Case {
    std::optional<std::string> stored;
    bool on;
  };
  // The string "true" and the number 1 stay off, so the value is not converted from other JSON
  // types.
  const Case cases[] = {
      {std::nullopt, false}, {R"("true")", false}, {"1", false},
      {"null", false},       {"false", false},     {"true", true},
  };
  for (const Case& c : cases) {
    set_switch(c.stored);
    EXPECT_EQ(enabled(), c.on) << (c.stored ? *c.stored : "absent");
    // The switch is also read on its own; with the pack installed, both answers must agree in
    // every case.
    EXPECT_EQ(corvale::testing::await_on_runtime(read_asr_high_quality(*storage_)), c.on);
  }
}

TEST_F(AsrEnabledTest, RunningPackWorkAFailedEngineOrAStaleMarkerTurnItOff) {
  set_switch("true");
  // Proves the starting state is on, so that each refusal below has a single cause.
  ASSERT_TRUE(enabled());

  asr_->pack->busy.store(true);
  EXPECT_FALSE(enabled()) << "a download of the pack is running";
  asr_->pack->busy.store(false);
  EXPECT_TRUE(enabled()) << "asked afresh, never cached";

  asr_->init_failure.set();
  EXPECT_FALSE(enabled());
  asr_->init_failure.clear();
  EXPECT_TRUE(enabled());

  // The file list in this marker is still right; the revision alone differs from the spec.
  install_marker("whisper.cpp@fedcba9:tiny");
  EXPECT_FALSE(enabled()) << "the marker names another revision";
  // Puts the good marker back first, otherwise the next refusal could still be due to the
  // revision.
  install_marker(asr_->pack->spec.revision);
  std::filesystem::remove(pack_folder(*asr_->pack) / "model.bin");
  EXPECT_FALSE(enabled()) << "the model file is gone";
}

TEST_F(AsrEnabledTest, AStorageThatCannotLeaseReadsAsOffAndSendsNothing) {
  set_switch("true");
  // The row still says true, so the two off answers below come from the failed read and not from
  // the stored value.
  storage::close_read_pool(*storage_->read_pool());
  EXPECT_FALSE(enabled());
  EXPECT_FALSE(corvale::testing::await_on_runtime(read_asr_high_quality(*storage_)));
  EXPECT_EQ(sent_.count(), 0u);
}

TEST_F(AsrEnabledTest, ProgressIsSentAsAsrPackEventsThrottledUnlessForced) {
  // Entering the phase sends the first event. The report of 10 comes 200 ms later and is sent; the
  // report of 20 comes 150 ms after that and is held back, but its bytes are recorded, so the
  // forced emit carries 20.
  set_pack_phase(*asr_->pack, PackPhase::Downloading, 0, std::nullopt);
  auto report = pack_progress_callback(asr_->pack, 0);
  clock_->advance(std::chrono::milliseconds(200));
  report(10);
  clock_->advance(std::chrono::milliseconds(150));
  report(20);
  ASSERT_EQ(sent_.count(), 2u) << "the third report came within 200 ms";
  emit_pack_progress(*asr_->pack, /*forced=*/true);
  const auto events = sent_.events();
  ASSERT_EQ(events.size(), 3u);
  for (const SentEvent& e : events) EXPECT_EQ(e.name, "asr-pack");
  EXPECT_NE(events[1].payload.find("\"done_bytes\":10"), std::string::npos) << events[1].payload;
  EXPECT_NE(events[2].payload.find("\"done_bytes\":20"), std::string::npos) << events[2].payload;

  // The bare emitter has no throttle in front of it: one call gives one event.
  RecordingSender direct;
  asr_pack_progress_emitter(direct.sender())(records::PackProgress{});
  ASSERT_EQ(direct.count(), 1u);
  EXPECT_EQ(direct.events()[0].name, "asr-pack");
}

}  // namespace
}  // namespace corvale::translation::testing
