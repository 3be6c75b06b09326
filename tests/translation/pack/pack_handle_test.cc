/*
 * Checks the state that a pack's handle shares between its work and its observers: the progress,
 * the busy flag and the cancel flag. begin_pack_work claims the handle, phase changes and byte
 * reports update the progress and send events, and finish_pack_work or end_pack_work closes the
 * work. Time comes from a clock the test moves, so the limit on events can be checked to the
 * nanosecond.
 */
#include "translation/pack/pack_handle.h"

#include "translation/pack/pack_status.h"
#include "translation/pack/pack_work.h"
#include "pack_fixture.h"

namespace corvale::translation::testing {
namespace {

using namespace std::chrono_literals;

class PackHandleTest : public PackTest {};

TEST_F(PackHandleTest, NewHandleIsIdleAndItsFirstReportIsSent) {
  make();
  {
    // The inner block releases this lock before the report below, which updates the same progress.
    auto progress = pack_->progress.lock();
    EXPECT_EQ(progress->phase, PackPhase::Idle);
    EXPECT_EQ(progress->done_bytes, 0u);
    EXPECT_EQ(progress->error, std::nullopt);
  }
  EXPECT_FALSE(pack_->busy.load());
  EXPECT_FALSE(pack_->cancel.load());
  EXPECT_EQ(sent_.count(), 0u);
  // No event has gone out yet, so there is nothing to throttle against and the report is sent
  // without moving the clock.
  pack_progress_callback(pack_, 0)(1);
  EXPECT_EQ(sent_.count(), 1u);
}

TEST_F(PackHandleTest, ByteReportsAreThrottledPhaseChangesAreNot) {
  make();
  set_pack_phase(*pack_, PackPhase::Downloading, 0, std::nullopt);
  ASSERT_EQ(sent_.count(), 1u);
  // The 10 is a base added to each report: report(5) stores 15 and report(7) stores 17.
  auto report = pack_progress_callback(pack_, 10);

  clock_->advance(100ms);
  report(5);
  EXPECT_EQ(sent_.count(), 1u) << "100 ms after the last event";
  EXPECT_EQ(pack_progress_snapshot(*pack_).done_bytes, 15u) << "the bytes are kept all the same";

  // 100 ms plus 99,999,999 ns is one nanosecond short of 200 ms. The withheld reports must not
  // restart the interval, or the one after the next nanosecond would be held back too.
  clock_->advance(99'999'999ns);
  report(6);
  EXPECT_EQ(sent_.count(), 1u) << "199,999,999 ns after the last event";

  clock_->advance(1ns);
  report(7);
  ASSERT_EQ(sent_.count(), 2u) << "200 ms after the last event";
  EXPECT_NE(sent_.events()[1].payload.find(R"("done_bytes":17)"), std::string::npos);

  // Only 1 ms has passed since the last event, so a byte report would be withheld here.
  clock_->advance(1ms);
  set_pack_phase(*pack_, PackPhase::Verifying, 40, std::nullopt);
  ASSERT_EQ(sent_.count(), 3u) << "a phase change goes out at once";
  EXPECT_NE(sent_.events()[2].payload.find(R"("state":"verifying")"), std::string::npos);
}

// A clock whose monotonic reading can be set back.
class SettableClock final : public Clock {
 public:
  int64_t now_ms() const override { return 0; }
  Monotonic monotonic() const override { return Monotonic(std::chrono::nanoseconds(ns.load())); }
  // Starts at 10 s, so that setting it back by one second keeps the reading positive.
  std::atomic<int64_t> ns{10'000'000'000};
};

TEST_F(PackHandleTest, ClockGoingBackSkipsUnforcedReports) {
  auto clock = std::make_shared<SettableClock>();
  auto pack = make_pack_handle(root(), two_file_spec(),
                               translation_pack_progress_emitter(sent_.sender()), clock);
  set_pack_phase(*pack, PackPhase::Downloading, 0, std::nullopt);
  clock->ns -= 1'000'000'000;
  // The time since the last event is now minus one second, which counts as too soon.
  pack_progress_callback(pack, 0)(3);
  EXPECT_EQ(sent_.count(), 1u);
  // The phase is the same as before, so set_pack_phase sends an event even when the phase does not
  // change.
  set_pack_phase(*pack, PackPhase::Downloading, 4, std::nullopt);
  EXPECT_EQ(sent_.count(), 2u);
}

TEST_F(PackHandleTest, SecondPackWorkIsBusyAndTouchesNothing) {
  make();
  ASSERT_TRUE(begin_pack_work(*pack_).ok());
  set_pack_phase(*pack_, PackPhase::Downloading, 3, std::nullopt);
  // Raised by hand so that a refused begin_pack_work that lowered the flag would be noticed.
  pack_->cancel = true;
  const size_t events = sent_.count();

  PackOutcome second = begin_pack_work(*pack_);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(to_string(second.error()), "PACK_BUSY");
  EXPECT_EQ(sent_.count(), events);
  EXPECT_TRUE(pack_->cancel.load()) << "the running work's cancel flag stays";
  EXPECT_EQ(pack_->progress.lock()->phase, PackPhase::Downloading);

  (void)end_pack_work(*pack_, {});
  EXPECT_FALSE(pack_->busy.load());
  ASSERT_TRUE(begin_pack_work(*pack_).ok());
  EXPECT_FALSE(pack_->cancel.load()) << "new work starts with the cancel flag lowered";
}

TEST_F(PackHandleTest, FinishPackWorkStoresEachOutcome) {
  make();
  const uint64_t total = pack_total_bytes(pack_->spec);
  struct Case {
    PackOutcome outcome;
    PackPhase phase;
    uint64_t done;
    std::optional<std::string> error;
  };
  // Success leaves the byte count at the full total. Cancelling returns to Idle with no error
  // stored; the other error ends in Failed with its text.
  const std::vector<Case> cases = {
      {PackOutcome{}, PackPhase::Idle, total, std::nullopt},
      {Err{PackError{PackCancelled{}}}, PackPhase::Idle, 0, std::nullopt},
      {Err{PackError{PackIo{"Disk full"}}}, PackPhase::Failed, 0,
       std::string(R"(PACK_IO {"detail":"Disk full"})")},
  };
  for (const Case& c : cases) {
    const size_t before = sent_.count();
    PackOutcome back = finish_pack_work(*pack_, c.outcome);
    EXPECT_EQ(back.ok(), c.outcome.ok());
    if (!back.ok()) {
      EXPECT_EQ(back.error(), c.outcome.error());
    }
    // Held to the end of this pass, then released before the next finish_pack_work needs it.
    auto progress = pack_->progress.lock();
    EXPECT_EQ(progress->phase, c.phase);
    EXPECT_EQ(progress->done_bytes, c.done);
    EXPECT_EQ(progress->error, c.error);
    EXPECT_EQ(sent_.count(), before + 1) << "published at once";
  }
}

}  // namespace
}  // namespace corvale::translation::testing
