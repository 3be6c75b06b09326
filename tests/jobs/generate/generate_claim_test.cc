/*
 * Checks which job claim_generate_job picks, what it returns and what it writes to the job row.
 * Each test stores files and jobs through the fixture, claims at a fixed time, and compares the
 * returned claim or the row left behind. A claimed job stays running under its lease, so a second
 * claim at the same time gets the next job or nothing; several tests rely on this. Claims mostly
 * go through one helper that treats a storage error as a test failure.
 */
#include "jobs/generate/generate_claim.h"

#include <gtest/gtest.h>

#include "generate_fixture.h"

namespace corvale::jobs::testing {
namespace {

// Must match the lease end the claim helper passes for its default time, as the first test
// compares both the claim and the row with it.
constexpr int64_t kUntil = kNow + 90'000;
// The values are positional: the first is cover and the second sprites. Sprites has to be false,
// since a job is only taken when its payload says so.
constexpr GenerateOptions kHashes{false, false, true, true, false, false};

class GenerateClaimTest : public GenerateCatalogue {
 protected:
  // An error fails the test here and then comes back as no claim, so a test that expects nothing
  // to be claimed can't pass because of an error.
  std::optional<GenerateClaim> claim(int64_t now = kNow) {
    auto r = claim_generate_job(storage(), "generate:42", now, now + 90'000);
    EXPECT_TRUE(r.ok()) << storage::to_string(r.error());
    return r.ok() ? *r : std::nullopt;
  }
  // 0 stands for no claim, so a test can compare the result with a job id or 0 in one step.
  int64_t claimed_id(int64_t now = kNow) {
    auto c = claim(now);
    return c ? c->job_id : 0;
  }
};

TEST_F(GenerateClaimTest, AFirstClaimReturnsEverythingTheRunnerNeeds) {
  const int64_t file = add_file_of("image", 3);
  const int64_t job = add_generate_job(file, {.payload = payload_of(kHashes), .revision = 3});
  auto c = claim();
  ASSERT_TRUE(c);
  GenerateClaim want;
  want.stage = "generate";
  want.lease_owner = "generate:42";
  want.job_id = job;
  want.fencing_token = 1;
  want.attempts = 1;
  want.lease_until_ms = kUntil;
  want.file_id = file;
  want.input_revision = 3;
  want.byte_size = 123;
  want.mtime_ns = 456;
  want.path = std::string(dir_ / "library") + "/m" + std::to_string(media_of(file)) + ".bin";
  want.kind = "image";
  want.config_digest = generate_config_digest(kHashes);
  want.options = kHashes;
  EXPECT_EQ(*c, want);
  EXPECT_EQ(row(job), (JobRow{"running", 1, 1, "generate:42", kUntil, 0, std::nullopt}));
  // The lease just taken runs to kNow + 90'000, so the same job is not due again at kNow.
  EXPECT_FALSE(claim());
}

TEST_F(GenerateClaimTest, ThePayloadsDigestAndOptionsFallBackWhenMissing) {
  struct Case {
    std::string payload;
    std::string digest;
    GenerateOptions options;
  };
  // A missing or non-text digest becomes empty, and a missing option takes its default. One option
  // of the wrong type, phash as 1, drops the whole set to the defaults, yet the job is still
  // claimed because its payload holds sprites as false.
  const Case cases[] = {
      {R"({"options":{"sprites":false}})", "", {true, false, true, true, false, true}},
      {R"({"config_digest":7,"options":{"sprites":false,"cover":false}})", "",
       {false, false, true, true, false, true}},
      {R"({"config_digest":"d","options":{"sprites":false,"phash":1}})", "d", GenerateOptions{}},
  };
  for (const auto& c : cases) {
    add_generate_job(add_file_of("video"), {.payload = c.payload});
    auto got = claim();
    ASSERT_TRUE(got) << c.payload;
    EXPECT_EQ(got->config_digest, c.digest) << c.payload;
    EXPECT_EQ(got->options, c.options) << c.payload;
  }
}

TEST_F(GenerateClaimTest, OnlyDueLightJobsOfPresentVideoOrImageFilesAreTaken) {
  struct Case {
    const char* name;
    std::string kind;
    std::string file_state;
    int64_t file_revision;
    GenerateJobSpec job;
    bool claimed;
  };
  const std::string sprites = R"({"options":{"sprites":true}})";
  const std::string no_sprites = R"({"options":{"phash":true}})";
  // Both time limits are inclusive: a job is due at kNow but not at kNow + 1, and a lease ending
  // at kNow has already lapsed.
  const Case cases[] = {
      {"due now", "video", "present", 1, {.next_attempt_ms = kNow}, true},
      {"due later", "video", "present", 1, {.next_attempt_ms = kNow + 1}, false},
      {"sprites true", "video", "present", 1, {.payload = sprites}, false},
      {"no sprites member", "image", "present", 1, {.payload = no_sprites}, false},
      {"audio", "audio", "present", 1, {}, false},
      {"file missing", "video", "missing", 1, {}, false},
      {"newer revision", "video", "present", 2, {}, false},
      {"lease ends now", "video", "present", 1,
       {.state = "running", .attempts = 1, .owner = "other", .lease_until_ms = kNow}, true},
      {"lease ends later", "video", "present", 1,
       {.state = "running", .attempts = 1, .owner = "other", .lease_until_ms = kNow + 1}, false},
      {"done", "video", "present", 1, {.state = "done"}, false},
  };
  for (const auto& c : cases) {
    const int64_t job = add_generate_job(add_file_of(c.kind, c.file_revision), c.job);
    const std::string state = c.file_state;
    exec("UPDATE file_entry SET state=" + sql_text(state) + " WHERE id=(SELECT file_id FROM job "
         "WHERE id=" + std::to_string(job) + ")");
    // Read after the file's state is set and before the claim, so the comparison below shows that
    // a job passed over keeps its attempts, token and lease.
    const JobRow before = row(job);
    EXPECT_EQ(claimed_id(), c.claimed ? job : 0) << c.name;
    if (!c.claimed) {
      EXPECT_EQ(row(job), before) << c.name;
    }
    // Retires the job so that no earlier case can be picked in a later one.
    exec("UPDATE job SET state='done',lease_owner=NULL,lease_until_ms=NULL WHERE id=" +
         std::to_string(job));
  }
}

TEST_F(GenerateClaimTest, PriorityThenIdDecideTheOrder) {
  const int64_t first = add_generate_job(add_file_of("video"));
  const int64_t second = add_generate_job(add_file_of("image"));
  // Added last but claimed first through its priority; the two others tie and go by lower id.
  const int64_t urgent = add_generate_job(add_file_of("video"), {.priority = 11});
  EXPECT_EQ(claimed_id(), urgent);
  EXPECT_EQ(claimed_id(), first);
  EXPECT_EQ(claimed_id(), second);
  EXPECT_EQ(claimed_id(), 0);
}

TEST_F(GenerateClaimTest, ALapsedLeaseIsTakenOverOrGivenUpAtThreeAttempts) {
  // A third attempt is still allowed: 2 attempts become 3 and token 7 becomes 8. The next job
  // already has 3, so the same call fails it, clearing its lease but keeping its token at 9.
  const int64_t taken = add_generate_job(
      add_file_of("video"),
      {.state = "running", .attempts = 2, .fencing_token = 7, .owner = "old", .lease_until_ms = kNow});
  const int64_t given_up = add_generate_job(
      add_file_of("video"),
      {.state = "running", .attempts = 3, .fencing_token = 9, .owner = "old", .lease_until_ms = kNow});
  // The sweep takes any generate job, light or not.
  const int64_t heavy = add_generate_job(add_file_of("video"),
                                         {.state = "running",
                                          .payload = R"({"options":{}})",
                                          .attempts = 4,
                                          .owner = "old",
                                          .lease_until_ms = kNow - 1});
  auto c = claim();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->job_id, taken);
  EXPECT_EQ(c->attempts, 3);
  EXPECT_EQ(c->fencing_token, 8);
  EXPECT_EQ(row(given_up),
            (JobRow{"failed", 3, 9, std::nullopt, std::nullopt, 0, "preview_gave_up"}));
  EXPECT_EQ(row(heavy).error_code, "preview_gave_up");
}

TEST_F(GenerateClaimTest, TheGiveUpSweepIsCommittedWhenNothingIsDue) {
  const int64_t job = add_generate_job(
      add_file_of("video"),
      {.state = "running", .attempts = 3, .owner = "old", .lease_until_ms = kNow - 5});
  // The claim finds no job, yet its sweep must persist; rolling back on an empty result would
  // leave the job running.
  EXPECT_FALSE(claim());
  EXPECT_EQ(row(job).state, "failed");
  EXPECT_EQ(row(job).error_code, "preview_gave_up");
}

TEST_F(GenerateClaimTest, ARefusedPathFailsThatJobSoTheQueueMovesOn) {
  MediaSpec m;
  m.kind = "video";
  // A single byte can't be UTF-16, which needs whole two-byte units.
  const int64_t bad = add_generate_job(add_file(add_media(m), 1, "present", std::string("\x61")));
  const int64_t good = add_generate_job(add_file_of("image"));
  // Called directly because the helper would report the expected error as a failure. The bad job
  // has the lower id, so if it were not marked failed, it would be chosen again before the good
  // one.
  auto r = claim_generate_job(storage(), "generate:42", kNow, kUntil);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(storage::to_string(r.error()),
            "invalid storage configuration: invalid scan configuration: invalid UTF-16 path BLOB");
  EXPECT_EQ(row(bad).state, "failed");
  EXPECT_EQ(claimed_id(), good);
}

}  // namespace
}  // namespace corvale::jobs::testing
