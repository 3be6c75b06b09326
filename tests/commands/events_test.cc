/*
 * Checks the events sent to the interface: their names, their exact JSON payloads and when they
 * are sent or held back. Events are collected in a list or a recording sink, and a manual clock
 * takes the place of waiting. The last test joins the store's emitter to a desktop state, to show
 * that a status goes out as it is while a library change comes out as library progress.
 */
#include "commands/interface_events.h"

#include <gtest/gtest.h>

#include "dispatch_test_support.h"

namespace corvale::commands {
namespace {

using namespace std::chrono_literals;
using testing::RecordingSink;

struct Emitted {
  std::vector<std::pair<std::string, std::string>> events;
  // The returned function keeps a pointer to this object, so the object must stay in place and
  // outlive the emitter built from it.
  AppEventEmitter emitter() {
    return [this](std::string_view name, const json::Value& v) {
      events.emplace_back(std::string(name), json::to_json(v));
    };
  }
};

TEST(TranslationProgress, GateOfHalfASecondAndTheLastReportAlwaysSent) {
  auto clock = std::make_shared<ManualClock>();
  Emitted out;
  TranslationProgressEmitter progress(out.emitter(), clock);
  clock->advance(200ms);
  // Only 200 ms have passed and the work is not finished, so the report is dropped and false is
  // returned.
  EXPECT_FALSE(progress.emit_translation_progress(9, "en", 3, 40));
  // A report is the last one when done has reached total or gone past it. Both 40 and 41 of 40
  // pass, although the gate is still closed.
  EXPECT_TRUE(progress.emit_translation_progress(9, "en", 40, 40));
  EXPECT_TRUE(progress.emit_translation_progress(9, "en", 41, 40));
  clock->advance(400ms);  // 600 ms after the reference instant
  EXPECT_TRUE(progress.emit_translation_progress(9, "en", 3, 40));
  // Sent at the same instant as the one before: once half a second has passed the gate stays open,
  // and a sent report does not close it again.
  EXPECT_TRUE(progress.emit_translation_progress(9, "en", 4, 40));
  ASSERT_EQ(out.events.size(), 4u);
  EXPECT_EQ(out.events[0].first, "translation-progress");
  // Index 2 further down is the first report after the gate opened, since the dropped one left no
  // entry.
  EXPECT_EQ(out.events[0].second, R"({"done":40,"media_id":9,"target":"en","total":40})");
  EXPECT_EQ(out.events[2].second, R"({"done":3,"media_id":9,"target":"en","total":40})");
}

TEST(TranslationProgress, ReferenceInstantIsFixedAtCreation) {
  auto clock = std::make_shared<ManualClock>();
  // Moves the clock before the emitter exists. If time were counted from the clock's start, the
  // report at 499 ms would already pass. The limit itself is inclusive: 500 ms is enough.
  clock->advance(10s);
  Emitted out;
  TranslationProgressEmitter progress(out.emitter(), clock);
  clock->advance(499ms);
  EXPECT_FALSE(progress.emit_translation_progress(1, "ja", 0, 2));
  clock->advance(1ms);
  EXPECT_TRUE(progress.emit_translation_progress(1, "ja", 0, 2));
}

TEST(LibraryProgressEvent, PayloadOfAnEmptyRecord) {
  RecordingSink sink;
  records::LibraryProgress p;
  p.sequence = 3;
  p.generation = 2;
  emit_library_progress(sink, p);
  auto events = sink.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "library-progress");
  // Unset optional fields are written as null and unset counts as 0, so the receiver finds the
  // same keys in each payload.
  EXPECT_EQ(events[0].payload,
            R"({"sequence":3,"generation":2,"status":"idle","root_id":null,"discovered":0,)"
            R"("indexed":0,"pending":0,"queued_roots":[],"notice":null,"intake":null,"skipped":0,)"
            R"("error":null,"analysis_error":null,"probed":0,"probe_total":0})");
}

TEST(AppEvent, SendsTheNamedPayloadAndSwallowsSinkFailures) {
  struct ThrowingSink final : EventSink {
    int calls = 0;
    void emit(std::string_view, std::string_view) override {
      // Counted before the throw, so the check below can tell that the sink was reached and that
      // the exception ended inside emit_app_event.
      ++calls;
      throw std::runtime_error("no web view");
    }
  };
  ThrowingSink throwing;
  json::Value v = json::Value::object();
  v.set("stage", "download");
  emit_app_event(throwing, "translation-pack", v);
  EXPECT_EQ(throwing.calls, 1);

  auto sink = std::make_shared<RecordingSink>();
  app_event_emitter(sink)("asr-pack", v);
  ASSERT_EQ(sink->events().size(), 1u);
  EXPECT_EQ(sink->events()[0].name, "asr-pack");
  EXPECT_EQ(sink->events()[0].payload, R"({"stage":"download"})");
}

TEST(DlsiteProgress, StatusIsSentAndLibraryChangedPublishesProgress) {
  testing::TempDir dir;
  auto storage = testing::open_test_storage(dir);
  testing::ManualScheduler scheduler;
  DesktopStateOptions options;
  options.schedule = scheduler.scheduler();
  auto state = new_desktop_state(storage, dir.path() / "preview-cache", options).value();
  auto sink = std::make_shared<RecordingSink>();
  // The library change does not go to the sink directly. It goes through the state, which
  // publishes to the sink set here.
  set_progress_sink(state, library_progress_emitter(sink));
  StoreEmitter store = dlsite_progress_emitter(sink, state);

  records::DlsiteStatus status;
  status.state = records::DlsiteState::Running;
  status.done = 1;
  status.total = 4;
  status.next_at_ms = 1700;
  store(status);
  store(LibraryChanged{});

  auto dlsite = sink->named("dlsite-progress");
  // Exactly one of each: the status causes no library event, and the library change causes no
  // second status.
  ASSERT_EQ(dlsite.size(), 1u);
  EXPECT_EQ(dlsite[0].payload,
            R"({"state":"running","done":1,"total":4,"fetched":0,"notFound":0,"failed":0,)"
            R"("nextAtMs":1700,"blockedUntilMs":null,"lastError":null})");
  auto library = sink->named("library-progress");
  ASSERT_EQ(library.size(), 1u);
  auto payload = json::parse(library[0].payload).value();
  uint64_t generation = 0;
  ASSERT_TRUE(payload.find("generation")->get_u64(generation));
  EXPECT_EQ(generation, 2u);
}

}  // namespace
}  // namespace corvale::commands
