/*
 * Checks what storing the result of a finished generate job does to the database. The fixture adds
 * a file and a queued job to a scratch catalogue, claims the job as generate:7 and hands the claim
 * with a made-up outcome to commit_generate_result. The rows are then read back as text and
 * compared. A claim whose lease, owner, token, file revision or digest no longer fits must be
 * refused and leave the rows as they were. Tests change rows by SQL between the claim and the
 * commit, so that order matters.
 */
#include "services/generate/generate_commit.h"

#include <gtest/gtest.h>

#include <string>

#include "assets/oshash.h"
#include "generate_fixture.h"
#include "jobs/generate/generate_options.h"

namespace corvale::services {
namespace {

using jobs::GenerateClaim;
using jobs::GenerateOptions;

// Claims are made at this instant and commits a few seconds after it, which keeps the ordinary
// cases well inside the 90 second lease.
constexpr int64_t kNow = 1'700'000'000'000;
// Differs from kPhash in the fourth flag alone. That is enough for another config digest, which
// the stale lease cases rely on.
constexpr GenerateOptions kHashes{false, false, true, true, false, false};
constexpr GenerateOptions kPhash{false, false, true, false, false, false};

// Has a size but no duration, codecs or container. The digest's bytes all differ, so a wrong byte
// order would show in the hex text.
assets::GenerateOutcome image_outcome() {
  assets::GenerateOutcome o;
  o.facts = assets::VideoFacts{std::nullopt, 3000, 4000, std::nullopt, std::nullopt, std::nullopt};
  o.fingerprints.push_back({"oshash-v1", assets::fingerprint_digest(0x0102030405060708)});
  return o;
}

// The container is a single value that contains commas itself, so the text from facts() shows more
// than six parts for a video.
assets::GenerateOutcome video_outcome(uint64_t phash) {
  assets::GenerateOutcome o;
  o.facts = assets::VideoFacts{61'000, 640, 360, "h264", "aac", "mov,mp4,m4a,3gp,3g2,mj2"};
  o.fingerprints.push_back({"phash-video-v1", assets::fingerprint_digest(phash)});
  return o;
}

class GenerateCommitTest : public jobs::testing::GenerateCatalogue {
 protected:
  // A claimed job of a new file of `kind` with options `options`.
  GenerateClaim claimed(const std::string& kind, const GenerateOptions& options,
                        int64_t revision = 1) {
    // Remembers the newest file for the checks that follow. The claim takes whatever job the queue
    // gives next, so no other claimable job may be left over.
    file_ = add_file_of(kind, revision);
    add_generate_job(file_, {.payload = jobs::testing::payload_of(options), .revision = revision});
    return claim_next();
  }
  // A failed claim is reported without ending the test, and an empty claim is returned in place of
  // dereferencing nothing.
  GenerateClaim claim_next() {
    auto c = jobs::claim_generate_job(storage(), "generate:7", kNow, kNow + 90'000);
    EXPECT_TRUE(c.ok() && *c);
    return c.ok() && *c ? **c : GenerateClaim{};
  }
  std::string commit(const GenerateClaim& c, const assets::GenerateOutcome& o,
                     int64_t now = kNow + 1'000) {
    auto r = commit_generate_result(storage(), c, now, o);
    return r.ok() ? "ok" : storage::to_string(r.error());
  }
  // A job without an owner reads as a dash: "done:-" means finished and released,
  // "running:generate:7" still held.
  std::string job_state(int64_t job) {
    return texts("SELECT state||':'||coalesce(lease_owner,'-') AS v FROM job WHERE id=" +
                 std::to_string(job));
  }
  // In SQL, joining with NULL gives NULL, so each column needs its coalesce; otherwise one missing
  // fact would blank the whole text.
  std::string facts(int64_t file) {
    return texts(
        "SELECT coalesce(duration_ms,'-')||','||coalesce(width,'-')||','||coalesce(height,'-')||"
        "','||coalesce(video_codec,'-')||','||coalesce(audio_codec,'-')||','||"
        "coalesce(container,'-') AS v FROM file_entry WHERE id=" +
        std::to_string(file));
  }
  int64_t rows(const std::string& table) { return query("SELECT count(*) FROM " + table); }

  int64_t file_ = 0;
};

// One text covers all the refusals, so a case cannot tell which check turned it down. Each case
// therefore spoils one thing only.
const std::string kLeaseError = "job lease is expired, superseded, or its file revision changed";

TEST_F(GenerateCommitTest, AFinishedImageJobStoresItsRowsAndEndsTheJob) {
  const GenerateClaim c = claimed("image", kHashes);
  // Fills the columns the image outcome has no value for, so a commit that wrote NULL over them
  // would be noticed.
  exec("UPDATE file_entry SET duration_ms=5,video_codec='v',audio_codec='a',container='jpg'");
  EXPECT_EQ(commit(c, image_outcome()), "ok");
  EXPECT_EQ(job_state(c.job_id), "done:-");
  EXPECT_EQ(facts(file_), "5,3000,4000,v,a,jpg") << "an image leaves duration, codecs and container";
  EXPECT_EQ(texts("SELECT algorithm||':'||hex(digest)||':'||is_full_file AS v FROM fingerprint"),
            "oshash-v1:0102030405060708:0");
}

TEST_F(GenerateCommitTest, AVideoOutcomeReplacesTheContainer) {
  const GenerateClaim c = claimed("video", kPhash);
  exec("UPDATE file_entry SET container='mp4'");
  EXPECT_EQ(commit(c, video_outcome(9)), "ok");
  EXPECT_EQ(facts(file_), "61000,640,360,h264,aac,mov,mp4,m4a,3gp,3g2,mj2");
}

TEST_F(GenerateCommitTest, AnEmptyOutcomeStillEndsTheJobWithItsFacts) {
  const GenerateClaim c = claimed("video", kPhash);
  assets::GenerateOutcome o = video_outcome(1);
  // The facts stay in the outcome, which shows that they are stored even when there is no
  // fingerprint to go with them.
  o.fingerprints.clear();
  EXPECT_EQ(commit(c, o), "ok");
  EXPECT_EQ(job_state(c.job_id), "done:-");
  EXPECT_EQ(rows("fingerprint"), 0);
  EXPECT_EQ(facts(file_), "61000,640,360,h264,aac,mov,mp4,m4a,3gp,3g2,mj2");
}

TEST_F(GenerateCommitTest, ALostOrStaleLeaseStoresNothing) {
  struct Case {
    const char* name;
    // Spoils the claim in memory, the commit time, or, through exec, the file's row in the
    // database.
    std::function<void(GenerateClaim&, int64_t& now)> change;
  };
  // The first case puts now exactly on lease_until_ms, which is kNow + 90 000: the end itself no
  // longer belongs to the lease.
  const std::vector<Case> cases = {
      {"now at the lease's end",
       [](GenerateClaim& c, int64_t& now) { now = c.lease_until_ms; }},
      {"a rescan raised the revision",
       [this](GenerateClaim& c, int64_t&) {
         exec("UPDATE file_entry SET revision=revision+1 WHERE id=" +
                  std::to_string(c.file_id));
       }},
      {"another owner", [](GenerateClaim& c, int64_t&) { c.lease_owner = "x"; }},
      {"an older fencing token",
       [](GenerateClaim& c, int64_t&) { c.fencing_token -= 1; }},
      {"no config digest",
       [](GenerateClaim& c, int64_t&) { c.config_digest.clear(); }},
      {"another option set's digest",
       [](GenerateClaim& c, int64_t&) {
         // The job was queued with kPhash, so this digest is well formed but belongs to other
         // options.
         c.config_digest = jobs::generate_config_digest(kHashes);
       }},
  };
  // Files and jobs pile up over the rounds. A refused job stays running with its lease until kNow
  // + 90 000, and since claims are made at kNow, the next round gets its own new job.
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    GenerateClaim c = claimed("video", kPhash);
    int64_t now = kNow + 1'000;
    test.change(c, now);
    EXPECT_EQ(commit(c, video_outcome(3), now), kLeaseError);
    EXPECT_EQ(job_state(c.job_id), "running:generate:7");
    EXPECT_EQ(rows("fingerprint"), 0);
    EXPECT_EQ(facts(c.file_id), "-,-,-,-,-,-");
  }
}

TEST_F(GenerateCommitTest, APayloadWithoutDigestNeverCommits) {
  file_ = add_file_of("video");
  // The claim matches its job here, as neither has a digest. It is refused all the same, so an
  // empty digest never counts as a match.
  add_generate_job(file_, {.payload = "{\"options\":" + jobs::write_generate_options(kPhash) + "}"});
  const GenerateClaim c = claim_next();
  EXPECT_EQ(c.config_digest, "");
  EXPECT_EQ(commit(c, video_outcome(3)), kLeaseError);
}

TEST_F(GenerateCommitTest, RowsAreKeyedSoALaterCommitUpdatesThem) {
  // Two option sets of one revision both store phash-video-v1.
  const GenerateClaim first = claimed("video", kPhash);
  // Queued after the first claim, for the same file and the same default revision; claim_next then
  // has to return this second job.
  add_generate_job(file_, {.payload = jobs::testing::payload_of(kHashes)});
  EXPECT_EQ(commit(first, video_outcome(0xAA)), "ok");
  const GenerateClaim second = claim_next();
  ASSERT_NE(second.job_id, first.job_id);
  EXPECT_EQ(commit(second, video_outcome(0xBB)), "ok");
  // A single value proves that the second commit updated the first one's row instead of adding
  // another.
  EXPECT_EQ(texts("SELECT hex(digest) AS v FROM fingerprint"), "00000000000000BB");

  // A full-file row keeps its flag.
  exec("UPDATE fingerprint SET is_full_file=1");
  constexpr GenerateOptions kCoverToo{true, false, true, true, false, false};
  add_generate_job(file_, {.payload = jobs::testing::payload_of(kCoverToo)});
  const GenerateClaim third = claim_next();
  // The new digest 0xCC must arrive while the flag set just above stays 1.
  assets::GenerateOutcome sprites = video_outcome(0xCC);
  sprites.assets = {{"generated/sprite-1-1-v1.jpg", "{\"n\":1}", "sprite_jpg", 0, 10},
                    {"generated/sprite-1-1-v1.vtt", "{\"n\":1}", "sprite_vtt", 0, 20}};
  EXPECT_EQ(commit(third, sprites, kNow + 2'000), "ok");
  EXPECT_EQ(texts("SELECT hex(digest)||':'||is_full_file AS v FROM fingerprint"), "00000000000000CC:1");

  // The same sheet again: one row a cache key, updated in place.
  exec("UPDATE job SET state='queued',lease_owner=NULL,lease_until_ms=NULL WHERE id=" +
       std::to_string(third.job_id));
  // The job has been put back in the queue by hand, and its lease must be claimed afresh because
  // the commit of third ended it.
  const GenerateClaim again = claim_next();
  // One asset changes its size and the other its metadata, so both columns are seen to be updated.
  // The created time moves too, from kNow + 2 000 to kNow + 3 000.
  sprites.assets[0].byte_size = 11;
  sprites.assets[1].meta_json = "{\"n\":2}";
  EXPECT_EQ(commit(again, sprites, kNow + 3'000), "ok");
  EXPECT_EQ(texts("SELECT cache_key||':'||kind||':'||byte_size||':'||meta_json||':'||created_ms AS v "
                  "FROM generated_asset ORDER BY cache_key"),
            "generated/sprite-1-1-v1.jpg:sprite_jpg:11:{\"n\":1}:1700000003000,"
            "generated/sprite-1-1-v1.vtt:sprite_vtt:20:{\"n\":2}:1700000003000");
}

TEST_F(GenerateCommitTest, AStatementErrorRollsBackTheJob) {
  const GenerateClaim c = claimed("video", kPhash);
  assets::GenerateOutcome o = video_outcome(1);
  // The invalid metadata makes a statement fail. The fingerprint and the job's end belong to the
  // same transaction and must be undone with it.
  o.assets = {{"generated/x.jpg", "not json", "sprite_jpg", 0, 1}};
  // The text after << is evaluated on a failed check only, so commit runs once when the test
  // passes.
  EXPECT_EQ(commit(c, o).rfind("SQLite: ", 0), 0u) << commit(c, o);
  EXPECT_EQ(job_state(c.job_id), "running:generate:7");
  EXPECT_EQ(rows("fingerprint"), 0);
}

}  // namespace
}  // namespace corvale::services
