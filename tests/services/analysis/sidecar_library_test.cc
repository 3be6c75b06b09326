// A scanned library without any speech recogniser: "Make subtitles" on a
// folder whose first track has its own subtitle files beside it (an
// untagged .srt and an English .vtt) and whose second has none. The audio
// task runs sidecar-only over the real supervisor and job loop; the Lines
// panel's command then lists the first track's lines with their English
// text, and the subtitle queue says the second waits for the speech pack.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "analysis_tasks_test_support.h"
#include "commands/browse/browse_commands.h"
#include "commands/subtitle_steps.h"
#include "commands/translation/translation_commands.h"
#include "jobs/media_queue/media_enqueue.h"
#include "scan/scanner.h"
#include "services/analysis/media_analysis_tasks.h"
#include "storage/connection.h"
#include "storage/read_pool.h"
#include "support/media_clips.h"

namespace corvale::commands::testing {
namespace {

namespace fs = std::filesystem;

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

int64_t scalar(const storage::Storage& storage, const std::string& sql) {
  auto lease = storage::lease_read_connection(storage.read_pool(), "tests::scalar");
  if (!lease.ok()) return -1;
  auto v = storage::query_int64(lease->connection(), sql);
  return v.ok() ? *v : -1;
}

TEST(SidecarLibrary, WithoutARecogniserASubtitleFileBesideATrackGivesItsLines) {
  TaskFixture f;
  const fs::path work = f.dir.path() / "library" / "RJ01000001 Sidecar work";
  fs::create_directories(work);
  for (const char* name : {"01 opening.wav", "02 ending.wav"})
    ASSERT_TRUE(corvale::testing::run_ffmpeg(
        {"-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-ac", "1", (work / name).string()}));
  write_text(work / "01 opening.srt",
             "1\n00:00:00,200 --> 00:00:01,000\nおはよう\n\n"
             "2\n00:00:01,100 --> 00:00:01,900\nおやすみ\n");
  write_text(work / "01 opening.en.vtt",
             "WEBVTT\n\n00:00:00.200 --> 00:00:01.000\nGood morning\n\n"
             "00:00:01.100 --> 00:00:01.900\nGood night\n");

  auto scanner = scan::new_scanner(f.storage, scan::ScanOptions{});
  ASSERT_TRUE(scanner.ok());
  auto started = scanner->start((f.dir.path() / "library").string());
  ASSERT_TRUE(started.ok());
  ASSERT_TRUE(started->wait().ok());
  const int64_t opening = scalar(
      f.storage, "SELECT m.id FROM media_item m JOIN file_entry e ON e.media_id=m.id WHERE "
                 "e.display_name='01 opening.wav'");
  ASSERT_GT(opening, 0);
  const int64_t root = scalar(f.storage, "SELECT min(id) FROM library_root");

  auto objects = std::make_shared<ManagedObjects>();
  manage_desktop_state(*objects, std::make_shared<DesktopState>(f.state));
  translation::SubtitleSteps steps = translation::standard_subtitle_steps();
  steps.current_media_config_digest = [&f] { return f.digest.current(); };
  objects->manage(std::make_shared<translation::SubtitleSteps>(steps));
  const auto& registry =
      family_registry<register_translation_commands, register_browse_commands>();
  const std::string prepared = call_command(
      registry, objects, "prepare_subtitles",
      json::parse(R"({"scope":{"root_id":)" + std::to_string(root) + "}}").value());
  ASSERT_EQ(prepared.rfind("ok ", 0), 0u) << prepared;

  // The real sidecar-only supervisor; the task ends after its first idle
  // pass (the epoch moves, and the rebuild finds no supervisor).
  AnalysisEnv env = f.env();
  const AnalysisEnv real = services::process_analysis_env("/nonexistent/corvale");
  int builds = 0;
  env.build_sidecar_media = [&](const AnalysisContext& context) -> std::optional<MediaDriver> {
    if (++builds > 1) return std::nullopt;
    std::optional<MediaDriver> driver = real.build_sidecar_media(context);
    if (!driver) return std::nullopt;
    auto run = driver->run_jobs;
    driver->run_jobs = [run, &f](jobs::ClaimScope scope)
        -> asio::awaitable<Result<jobs::StageOutcome, worker::WorkerError>> {
      auto pass = run(std::move(scope));
      auto outcome = co_await std::move(pass);
      if (!outcome.ok() || std::holds_alternative<jobs::stage_outcome::Idle>(*outcome))
        f.epoch.advance();
      co_return outcome;
    };
    return driver;
  };
  f.run(services::run_audio_analysis(f.context, env, std::nullopt, nullptr));
  EXPECT_EQ(builds, 2);
  EXPECT_EQ(f.digest.current(), std::string(jobs::kSidecarOnlyDigest));

  const std::string lines = call_command(
      registry, objects, "list_transcript",
      json::parse(R"({"mediaId":)" + std::to_string(opening) +
                  R"(,"cursor":null,"query":null,"limit":64,"targets":["en"]})")
          .value());
  ASSERT_EQ(lines.rfind("ok ", 0), 0u) << lines;
  for (const char* text : {"おはよう", "おやすみ", "Good morning", "Good night"})
    EXPECT_NE(lines.find(text), std::string::npos) << text << " in " << lines;

  EXPECT_EQ(scalar(f.storage, "SELECT count(*) FROM job WHERE stage='audio' AND "
                              "state='cancelled' AND error_code='speech_model_missing'"),
            1);
  const std::string queue =
      call_command(registry, objects, "subtitle_queue", json::parse("{}").value());
  EXPECT_NE(queue.find(R"("waiting_for":"speech_pack")"), std::string::npos) << queue;
}

}  // namespace
}  // namespace corvale::commands::testing
