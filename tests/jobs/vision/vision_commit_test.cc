// The image-tagging result commit on a real catalogue: the lease guard, the
// processor rule without the licence, the run upsert, the wd14 tags and
// evidence, and the photo route of an active SigLIP run.
#include <gtest/gtest.h>

#include <string>

#include "jobs/lease/job_catalogue.h"
#include "jobs/vision/vision_commit.h"
#include "storage/statement.h"
#include "storage/writer_thread.h"

namespace corvale::jobs {
namespace {

using testing::JobSpec;
using testing::kDigest;
using testing::kNow;
using testing::MediaSpec;

constexpr int64_t kToken = 5;
const std::string kOwner = "vision:1:2:1";

// The id is built from the config digest, so calls that differ in licence name the same processor.
// That lets the tests change one field at a time under a fixed id.
records::ProcessorInfo tagger(const std::string& licence = "Apache-2.0") {
  return records::ProcessorInfo{.id = "wd14:" + kDigest,
                                .engine = "onnx",
                                .model_name = "wd-vit-tagger-v3",
                                .model_revision = "r3",
                                .artifact_sha256 = std::nullopt,
                                .license_spdx = licence,
                                .config_digest = kDigest,
                                .provider = "cpu",
                                .precision = "fp32",
                                .manifest_json = "{\"m\":1}"};
}

// Gives each test a fresh catalogue with one image file and the helpers to commit results for it.
// Jobs are inserted as already running, so the commit is tested without the claim step.
class VisionCommitTest : public testing::JobCatalogue {
 protected:
  void SetUp() override {
    JobCatalogue::SetUp();
    // The file is at revision 2, which leaves revision 1 free to act as an outdated one.
    file_ = add_file(add_media(MediaSpec{.kind = "image", .role = "cover"}), 2);
  }

  // Inserts a running job and returns a lease that agrees with it in owner, token, expiry and
  // revision. The commit checks the lease against the row, so a value changed on one side must be
  // changed on the other. Each call adds a new job, which lets a test commit several times for the
  // same file.
  JobLease held(int64_t until = kNow + 30'000) {
    JobLease lease;
    lease.job_id = add_job(file_, JobSpec{.stage = "vision.wd14",
                                          .state = "running",
                                          .owner = kOwner,
                                          .lease_until_ms = until,
                                          .revision = 2,
                                          .fencing_token = kToken});
    lease.file_id = file_;
    lease.input_revision = 2;
    lease.stage = "vision.wd14";
    lease.config_digest = kDigest;
    lease.lease_owner = kOwner;
    lease.lease_until_ms = until;
    lease.fencing_token = kToken;
    return lease;
  }

  Result<int64_t, storage::StorageError> commit(const JobLease& job, const std::string& tags,
                                                records::ProcessorInfo p = tagger()) {
    VisionCommit input{job, kNow, std::move(p), tags, 12};
    // The commit runs inside one write transaction, so an error undoes its earlier writes. Waiting
    // here also keeps input alive while the writer uses it by reference.
    return storage::write_transaction(
               storage(), [&input](sqlite3* db) { return commit_vision_result(db, input); },
               storage::kLongWriteBudget)
        .wait();
  }

  // The single text `sql` selects.
  std::string text(const std::string& sql) {
    auto r = storage::write_transaction(
                 storage(),
                 [&sql](sqlite3* db) -> Result<std::string, storage::StorageError> {
                   auto st = TRY(storage::Statement::prepare(db, sql));
                   // A query without rows gives a marker text, so it cannot be mistaken for a
                   // selected empty string.
                   if (!TRY(st.step())) return std::string("<no row>");
                   return TRY(st.text(0));
                 })
                 .wait();
    EXPECT_TRUE(r.ok()) << sql;
    return r.ok() ? *r : "";
  }

  // Folds the run's evidence into one string ordered by tag id, for example cat=7000 accepted
  // {...}; dog=5000 accepted {...}. group_concat gives NULL when there are no rows, and coalesce
  // turns that into an empty string.
  std::string evidence(int64_t run) {
    return text(
        "SELECT coalesce(group_concat(t.canonical_key||'='||e.confidence_bp||' '||e.decision||' '"
        "||e.evidence_json,'; '),'') FROM (SELECT * FROM tag_evidence WHERE run_id=" +
            std::to_string(run) + " ORDER BY tag_id) e JOIN tag t ON t.id=e.tag_id");
  }

  // An analysis run of stage `stage` on the test file.
  int64_t add_run(const std::string& stage, int64_t revision, int active) {
    // A new digest for each call keeps the inserted runs distinct although they share file, stage
    // and processor.
    const std::string digest = "d" + std::to_string(++runs_);
    // OR IGNORE lets several runs in one test share the processor row.
    exec(
        "INSERT OR IGNORE INTO processor(id,engine,model_name,model_revision,license_spdx,"
        "manifest_json) VALUES('siglip','onnx','s','1','MIT','{}')");
    exec("INSERT INTO analysis_run(file_id,file_revision,stage,processor_id,config_digest,"
         "provider,precision,active,completed_ms,elapsed_ms) VALUES(" +
         std::to_string(file_) + "," + std::to_string(revision) + ",'" + stage +
         "','siglip','" + digest + "','cpu','f',0,0,0)");
    const int64_t run = query("SELECT max(id) FROM analysis_run");
    if (active) exec("UPDATE analysis_run SET active=1 WHERE id=" + std::to_string(run));
    return run;
  }

  int64_t file_ = 0;
  int runs_ = 0;
};

TEST_F(VisionCommitTest, EmptyTagsStoreARunWithoutEvidenceAndCloseTheJob) {
  const JobLease job = held();
  auto run = commit(job, "[]");
  ASSERT_TRUE(run.ok()) << storage::to_string(run.error());
  EXPECT_EQ(row(job.job_id).state, "done");
  EXPECT_EQ(row(job.job_id).lease_owner, std::nullopt);
  // Closing the job clears the owner but keeps the token, so the row still shows which claim
  // finished it.
  EXPECT_EQ(row(job.job_id).fencing_token, kToken);
  EXPECT_EQ(evidence(*run), "");
  // Packs two checks into one number: active 1 and file revision 2 give 1 * 1000 + 2 = 1002.
  EXPECT_EQ(query("SELECT active*1000+file_revision FROM analysis_run WHERE id=" +
                  std::to_string(*run)),
            1002);
}

TEST_F(VisionCommitTest, KnownTagsAreReusedAndEvidenceIsAccepted) {
  // The display name differs from the key in case, so the test can tell reuse from a rewrite. The
  // existing tag keeps Cat, while the new dog tag takes its key as display name.
  exec("INSERT INTO tag(namespace,canonical_key,display_name) VALUES('wd14','cat','Cat')");
  auto run = commit(held(), "[[\"cat\",7000],[\"dog\",5000]]");
  ASSERT_TRUE(run.ok()) << storage::to_string(run.error());
  EXPECT_EQ(query("SELECT count(*) FROM tag WHERE namespace='wd14'"), 2);
  EXPECT_EQ(text("SELECT group_concat(display_name,',') FROM (SELECT display_name FROM "
                           "tag WHERE namespace='wd14' ORDER BY id)"),
            "Cat,dog");
  const std::string unit = "{\"provider\":\"cpu\",\"confidence_unit\":\"basis_points\"}";
  EXPECT_EQ(evidence(*run), "cat=7000 accepted " + unit + "; dog=5000 accepted " + unit);
}

TEST_F(VisionCommitTest, ASecondCommitOfTheSameRunReplacesItsEvidence) {
  auto first = commit(held(), "[[\"cat\",7000],[\"dog\",5000]]");
  ASSERT_TRUE(first.ok());
  // This is a new job, but file, revision, stage, processor and digest are the same, so the commit
  // finds the first run and returns its id. The evidence is replaced and not merged: cat and dog
  // disappear and owl remains.
  auto second = commit(held(), "[[\"owl\",4000]]");
  ASSERT_TRUE(second.ok()) << storage::to_string(second.error());
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(query("SELECT count(*) FROM analysis_run"), 1);
  EXPECT_EQ(query("SELECT active FROM analysis_run"), 1);
  EXPECT_EQ(evidence(*second),
            "owl=4000 accepted {\"provider\":\"cpu\",\"confidence_unit\":\"basis_points\"}");
}

TEST_F(VisionCommitTest, TheLicenceIsNotPartOfTheProcessorIdentity) {
  ASSERT_TRUE(commit(held(), "[]").ok());
  auto other_licence = commit(held(), "[]", tagger("MIT"));
  ASSERT_TRUE(other_licence.ok()) << storage::to_string(other_licence.error());
  // The differing licence is accepted, but the processor row keeps the one stored first.
  EXPECT_EQ(text("SELECT license_spdx FROM processor"),
            "Apache-2.0");

  records::ProcessorInfo moved = tagger();
  // The model revision does belong to the identity, so r4 under the same id is a conflict.
  moved.model_revision = "r4";
  const JobLease job = held();
  auto conflict = commit(job, "[[\"cat\",1]]", moved);
  ASSERT_FALSE(conflict.ok());
  EXPECT_EQ(storage::to_string(conflict.error()),
            "invalid storage configuration: processor identity conflict");
  EXPECT_EQ(row(job.job_id).state, "running");
  // The refused commit carried a cat tag, so a count of zero shows that its tag was not kept.
  EXPECT_EQ(query("SELECT count(*) FROM tag"), 0);
}

TEST_F(VisionCommitTest, AnActivePhotoRouteOfTheSameRevisionKeepsTheRunInactive) {
  exec("INSERT INTO tag(namespace,canonical_key,display_name) VALUES('siglip','photo','photo')");
  const int64_t tag = query("SELECT max(id) FROM tag");
  // Adds the photo_route evidence that turns a run into a photo route. The tests below vary the
  // run's revision and active flag, and the evidence stays the same.
  auto route = [&](int64_t run) {
    exec("INSERT INTO tag_evidence(run_id,tag_id,confidence_bp,decision,evidence_json) VALUES(" +
         std::to_string(run) + "," + std::to_string(tag) +
         ",100,'suggested','{\"photo_route\":1}')");
  };
  route(add_run("vision.siglip", 1, 1));  // an older revision does not count
  route(add_run("vision.siglip", 2, 0));  // nor does an inactive run
  auto counted = commit(held(), "[]");
  ASSERT_TRUE(counted.ok());
  EXPECT_EQ(query("SELECT active FROM analysis_run WHERE id=" + std::to_string(*counted)), 1);

  // Clears the earlier runs so that the next one is the sole active SigLIP run, this time at the
  // file's current revision.
  exec("UPDATE analysis_run SET active=0 WHERE stage='vision.siglip'");
  route(add_run("vision.siglip", 2, 1));
  // This commit reaches the same wd14 run that was active a moment ago. The route now switches it
  // off, yet its tag evidence is still stored.
  auto routed = commit(held(), "[[\"cat\",9000]]");
  ASSERT_TRUE(routed.ok()) << storage::to_string(routed.error());
  EXPECT_EQ(query("SELECT count(*) FROM analysis_run WHERE stage='vision.wd14' AND active=1"), 0);
  EXPECT_EQ(query("SELECT count(*) FROM tag_evidence WHERE run_id=" + std::to_string(*routed)), 1);
}

TEST_F(VisionCommitTest, EarlierRunsOfTheFileAreDeactivated) {
  exec("INSERT INTO processor(id,engine,model_name,model_revision,license_spdx,manifest_json) "
       "VALUES('old','onnx','o','1','MIT','{}')");
  // The older run has another processor, digest and revision, so it is not the row the commit
  // updates. It must be switched off because it shares the file and the stage.
  exec("INSERT INTO analysis_run(file_id,file_revision,stage,processor_id,config_digest,provider,"
       "precision,active,completed_ms,elapsed_ms) VALUES(" +
       std::to_string(file_) + ",1,'vision.wd14','old','d','cpu','f',1,0,0)");
  auto run = commit(held(), "[]");
  ASSERT_TRUE(run.ok());
  EXPECT_EQ(query("SELECT count(*) FROM analysis_run WHERE active=1"), 1);
  EXPECT_EQ(query("SELECT id FROM analysis_run WHERE active=1"), *run);
}

TEST_F(VisionCommitTest, RefusedInputsLeaveNothingBehind) {
  struct Case {
    std::string tags;
    int64_t until;
    std::string error;
  };
  // A lease that ends at kNow is already over, while kNow + 1 is still valid and lets the other
  // cases get as far as their tags. There 10001 exceeds the 10000 basis points of a full
  // confidence, a repeated cat collides within one run, and a pair without a number yields a NULL
  // confidence.
  const Case cases[] = {
      {"[]", kNow, "job lease is expired, superseded, or its file revision changed"},
      {"[[\"cat\",10001]]", kNow + 1, "CHECK constraint failed"},
      {"[[\"cat\",1],[\"cat\",2]]", kNow + 1, "UNIQUE constraint failed"},
      {"[[\"cat\"]]", kNow + 1, "NOT NULL constraint failed"},
      {"not json", kNow + 1, "malformed JSON"},
  };
  for (const Case& c : cases) {
    const JobLease job = held(c.until);
    auto run = commit(job, c.tags);
    ASSERT_FALSE(run.ok()) << c.tags;
    // The expected text is searched for inside the message, since the storage layer and SQLite may
    // add words around it.
    EXPECT_NE(storage::to_string(run.error()).find(c.error), std::string::npos)
        << storage::to_string(run.error());
    EXPECT_EQ(row(job.job_id).state, "running");
  }
  // Checked after the whole loop, so a run or tag left by one of the refused commits would show up
  // here.
  EXPECT_EQ(query("SELECT count(*) FROM analysis_run"), 0);
  EXPECT_EQ(query("SELECT count(*) FROM tag"), 0);
}

}  // namespace
}  // namespace corvale::jobs
