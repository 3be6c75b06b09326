// How the analysis tasks' reports reach the library progress of the desktop
// state: the report itself, and the analysis service's context over a state.
#include "commands/analysis/analysis_report.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <vector>

#include "dispatch_test_support.h"
#include "support/await_task.h"
#include "support/files.h"

namespace corvale::commands {
namespace {

using namespace std::chrono_literals;

// A desktop state on a manual clock and scheduler that keeps every record
// its progress sink is given.
struct ReportFixture {
  testing::TempDir dir;
  storage::Storage storage = testing::open_test_storage(dir);
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  testing::ManualScheduler scheduler;
  std::vector<records::LibraryProgress> delivered;
  DesktopState state = make_state();

  DesktopState make_state() {
    DesktopStateOptions options;
    options.clock = clock;
    options.schedule = scheduler.scheduler();
    DesktopState s =
        new_desktop_state(storage, dir.path() / "preview-cache", std::move(options)).value();
    set_progress_sink(s, [this](const records::LibraryProgress& p) { delivered.push_back(p); });
    return s;
  }
};

TEST(AnalysisReport, SetsTheCodeWithoutAdvancingAndCoalescesWithinTheWindow) {
  ReportFixture f;
  const auto before = read_scan_progress(f.state).value();
  const uint64_t generation = f.state.library_generation->load();
  report_analysis_error(f.state, "analysis_partial_image");
  report_analysis_error(f.state, "analysis_image_blocked");
  const auto after = read_scan_progress(f.state).value();
  EXPECT_EQ(after.analysis_error, "analysis_image_blocked");
  EXPECT_EQ(after.sequence, before.sequence + 2);
  EXPECT_EQ(after.generation, generation);
  EXPECT_EQ(f.state.library_generation->load(), generation);
  // The first goes out at once; the second waits for the window's end.
  ASSERT_EQ(f.delivered.size(), 1u);
  f.clock->advance(200ms);
  f.scheduler.run_all();
  ASSERT_EQ(f.delivered.size(), 2u);
  EXPECT_EQ(f.delivered.back().analysis_error, "analysis_image_blocked");
}

// The context a copy of the state gives the analysis service: a report
// sets the code and keeps the generation, a publication advances it, and
// both reach the same record as the state itself.
TEST(AnalysisReport, TheServiceContextReportsAndPublishesThroughTheState) {
  ReportFixture f;
  const services::AnalysisContext context = analysis_context(f.state);
  EXPECT_EQ(context.storage.path(), f.storage.path());
  const uint64_t generation = f.state.library_generation->load();

  context.report_analysis_error("analysis_media_config");
  auto p = read_scan_progress(f.state).value();
  EXPECT_EQ(p.analysis_error, "analysis_media_config");
  EXPECT_EQ(f.state.library_generation->load(), generation);

  context.publish_library_progress();
  p = read_scan_progress(f.state).value();
  EXPECT_EQ(p.analysis_error, "analysis_media_config");
  EXPECT_EQ(p.sequence, 2u);
  EXPECT_EQ(f.state.library_generation->load(), generation + 1);
  EXPECT_EQ(p.generation, generation + 1);
}

// The semantic service over the host a state gives it: a semantic.json it
// cannot load is one emission with the configuration code, and the cell the
// search commands read stays empty.
TEST(AnalysisReport, SemanticServiceWithABadConfigurationReportsOnce) {
  ReportFixture f;
  const std::string config = f.dir.path() / "semantic.json";
  corvale::testing::write_file(config, "{");
  auto cell = std::make_shared<semantic_service::SemanticServiceCell>();
  const uint64_t generation = f.state.library_generation->load();
  corvale::testing::await_on_runtime(services::semantic::run_semantic_service(
      semantic_service_host(f.state, cell), config, f.dir.path() / "vectors",
      services::semantic::process_service_env()));
  ASSERT_EQ(f.delivered.size(), 1u);
  EXPECT_EQ(f.delivered[0].analysis_error, "analysis_semantic_config");
  EXPECT_EQ(f.delivered[0].generation, generation);
  EXPECT_EQ(cell->get(), nullptr);
  f.clock->advance(200ms);
  f.scheduler.run_all();
  EXPECT_EQ(f.delivered.size(), 1u);
}

}  // namespace
}  // namespace corvale::commands
