// A start after kill -9: the jobs the killed process held are given back at
// once, so the start-up probe pass takes them without waiting their leases
// out.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "jobs/lease/gone_leases.h"
#include "jobs/probe/probe_catalogue.h"
#include "services/probe/probe_pass.h"

namespace corvale::jobs::testing {
namespace {
using services::ProbePassOptions;
using services::run_probe_pass;


class RestartAfterKillTest : public ProbeCatalogue {
 protected:
  RestartAfterKillTest() {
    options_.sleep = [this](std::chrono::milliseconds d) {
      slept_ += d;
      clock_->advance(d);
    };
  }
  ProbePassOptions options_;
  std::chrono::milliseconds slept_{0};
  MediaFactsReader reader_ = ScriptedFacts{}.reader(MediaFacts{});
};

TEST_F(RestartAfterKillTest, TheKilledProcesssLeasesAreGivenBackAndThePassTakesThemAtOnce) {
  // Two jobs the killed process held with a full lease, one still queued,
  // one finished long ago.
  const int64_t held = add_scan_job(add_probe_file("RJ01234567/01.wav", "audio").file, "running",
                                    1, now() + kProbeLeaseMs);
  const int64_t held_too = add_scan_job(add_probe_file("RJ01234567/02.wav", "audio").file,
                                        "running", 2, now() + kProbeLeaseMs);
  add_scan_job(add_probe_file("RJ01234567/03.wav", "audio").file);
  const int64_t done = add_scan_job(add_probe_file("RJ01234567/04.wav", "audio").file);
  exec("UPDATE job SET state='done' WHERE id=" + std::to_string(done));
  const int64_t token = query("SELECT fencing_token FROM job WHERE id=" + std::to_string(held));

  auto given = give_back_gone_leases(storage(), now());
  ASSERT_TRUE(given.ok()) << storage::to_string(given.error());
  EXPECT_EQ(*given, 2u);
  EXPECT_EQ(text("SELECT state||coalesce(lease_owner,'-')||coalesce(lease_until_ms,'-')||"
                 "(next_attempt_ms=" +
                 std::to_string(now()) + ")||attempts FROM job WHERE id=" + std::to_string(held)),
            "queued--11");
  // A late write of the gone holder cannot land: its fencing token is old.
  EXPECT_EQ(query("SELECT fencing_token FROM job WHERE id=" + std::to_string(held)), token + 1);
  EXPECT_EQ(query("SELECT count(*) FROM job WHERE state='running'"), 0);

  auto counts = run_probe_pass(storage(), root_, nullptr, reader_, UINT64_MAX, options_);
  ASSERT_TRUE(counts.ok()) << storage::to_string(counts.error());
  EXPECT_EQ(counts->probed, 3u);
  EXPECT_EQ(slept_, std::chrono::milliseconds(0));  // nothing waited out
  EXPECT_EQ(row(held).state, "done");
  EXPECT_EQ(row(held_too).state, "done");

  // Given back again with nothing running: nothing changes.
  auto again = give_back_gone_leases(storage(), now());
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, 0u);
}

}  // namespace
}  // namespace corvale::jobs::testing
