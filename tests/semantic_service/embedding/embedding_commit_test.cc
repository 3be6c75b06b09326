// The embedding commit on a real catalogue: every row it writes, the rerun
// of a revision and a new revision, the tags and their evidence, the photo
// route against the image-tagging commit in both orders, the lease guard,
// and the clock that steps back between claim and commit.
#include "semantic_service/embedding/embedding_commit.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "jobs/vision/vision_commit.h"
#include "semantic_service/embedding/siglip_catalogue.h"
#include "storage/writer_thread.h"

namespace corvale::semantic_service {
namespace {

using namespace testing;  // NOLINT: the fixture's names

// 768 floats, value i/1000 at i, as little-endian bytes.
std::string ramp_bytes(float offset = 0) {
  // The result is 768 * 4 = 3072 bytes. Element 500 without an offset is 0.5f, or 0x3F000000, and
  // is appended as 00 00 00 3F; the cast to char keeps the low eight bits of each shift.
  std::string out;
  for (int i = 0; i < 768; ++i) {
    const uint32_t bits = std::bit_cast<uint32_t>(offset + static_cast<float>(i) / 1000.0f);
    for (int s = 0; s < 32; s += 8) out.push_back(static_cast<char>(bits >> s));
  }
  return out;
}

// Upper-case digits, to match what SQLite's hex() returns. The loop variable is unsigned because a
// negative char would index before the start of digits.
std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// A score whose float product with 10000 is exactly `product`.
float scoring(float product) {
  // The division rounds, so multiplying back may miss the product slightly. The loop then moves to
  // the neighbouring float in the right direction, at most 64 times, and the check below reports a
  // product that no float reaches.
  float s = product / 10000.0f;
  for (int step = 0; step < 64 && s * 10000.0f != product; ++step)
    s = std::nextafter(s, s * 10000.0f < product ? 1.0f : 0.0f);
  EXPECT_EQ(s * 10000.0f, product) << "no float score gives " << product;
  return s;
}

TEST(ConfidenceTest, ScoresBecomeBasisPointsHalvesAwayFromZero) {
  // The halves tell the rounding rule apart: 2.5 gives 3 and 1234.5 gives 1235, where rounding to
  // even would give 2 and 1234. Scores outside 0 to 1 are clamped, so 1.5 gives 10000 and -0.25
  // gives 0.
  const struct {
    float score;
    int64_t bp;
  } cases[] = {
      {0.08731f, 873},     {0.05f, 500},
      {1.0f, 10000},       {1.5f, 10000},
      {-0.25f, 0},         {0.0f, 0},
      {scoring(2.5f), 3},  {scoring(1234.5f), 1235},
      {scoring(2.25f), 2}, {scoring(9999.75f), 10000},
  };
  for (const auto& c : cases) EXPECT_EQ(confidence_bp(c.score), c.bp) << c.score;
}

// Calls commit_embedding directly with hand-made input, so no worker or file is involved and each
// test changes just the fields it is about.
class EmbeddingCommitTest : public SiglipCatalogue {
 protected:
  EmbeddingCommit input(const jobs::JobLease& job, std::vector<SelectedLabel> labels = {},
                        bool photo = false) {
    EmbeddingCommit c;
    c.job = job;
    c.config_digest = kDigest;
    c.config = pack();
    c.vector_bytes = ramp_bytes();
    c.labels = std::move(labels);
    c.photo_route = photo;
    // Claimed 1500 ms before kNow, while clock_ starts 250 ms after it, so an unchanged input has
    // an elapsed time of 1750 ms.
    c.claimed_ms = kNow - 1'500;
    c.commit_ms = kNow;
    c.clock = clock_;
    return c;
  }

  Result<void, storage::StorageError> commit(const EmbeddingCommit& c) {
    // The lambda holds c by reference; that is sound because wait() blocks until the transaction
    // has ended.
    return storage::write_transaction(
               storage(), [&c](sqlite3* db) { return commit_embedding(db, c); },
               storage::kLongWriteBudget)
        .wait();
  }

  // A failed ASSERT leaves only this helper, so the calling test goes on with its next line.
  void must_commit(const EmbeddingCommit& c) {
    auto done = commit(c);
    ASSERT_TRUE(done.ok()) << storage::to_string(done.error());
  }

  int64_t active_run() {
    // The stage has to be in the condition, since a file can have an active vision.wd14 run at the
    // same time.
    return query("SELECT id FROM analysis_run WHERE active=1 AND stage='vision.siglip'");
  }

  std::string outbox() {
    // group_concat over no rows is NULL, which coalesce turns into an empty string. The inner
    // query sorts by seq, so the text shows the operations in the order they were queued.
    return text(
        "SELECT coalesce(group_concat(embedding_id||':'||operation,' '),'') FROM "
        "(SELECT * FROM vector_outbox ORDER BY seq)");
  }

  // The image-tagging commit of `job` with one tag.
  void tag_with_wd14(const jobs::JobLease& job) {
    // Callers pass a job held for the stage vision.wd14, the stage active_wd14() counts.
    jobs::VisionCommit v{job, kNow,
                         records::ProcessorInfo{.id = "wd14:" + kDigest,
                                                .engine = "onnx",
                                                .model_name = "wd-vit-tagger-v3",
                                                .model_revision = "r3",
                                                .artifact_sha256 = std::nullopt,
                                                .license_spdx = "Apache-2.0",
                                                .config_digest = kDigest,
                                                .provider = "cpu",
                                                .precision = "fp32",
                                                .manifest_json = "{}"},
                         "[[\"cat\",9000]]", 3};
    auto done = storage::write_transaction(
                    storage(), [&v](sqlite3* db) { return jobs::commit_vision_result(db, v); },
                    storage::kLongWriteBudget)
                    .wait();
    ASSERT_TRUE(done.ok()) << storage::to_string(done.error());
  }

  int64_t active_wd14() {
    // Counts over all revisions, so 0 means that no older run has stayed active either.
    return query("SELECT count(*) FROM analysis_run WHERE stage='vision.wd14' AND active=1");
  }

  // Set apart from commit_ms so that a stored time shows which of the two it came from.
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(kNow + 250);
};

TEST_F(EmbeddingCommitTest, AFirstCommitWritesTheJobProcessorRunVectorAndEvidence) {
  const jobs::JobLease job = held();
  must_commit(input(job, {{4, 0.31f}, {0, 0.30f}}));

  EXPECT_EQ(row(job.job_id).state, "done");
  EXPECT_EQ(row(job.job_id).lease_owner, std::nullopt);
  EXPECT_EQ(row(job.job_id).lease_until_ms, std::nullopt);
  // The lease is cleared but the token stays: a token that went back could let a late writer with
  // an old one pass the guard.
  EXPECT_EQ(row(job.job_id).fencing_token, kToken);

  std::string manifest;
  ASSERT_TRUE(records::semantic::write_semantic_config(pack(), manifest).ok());
  // In SQLite a NULL operand makes the whole || chain NULL, so this comparison also shows that
  // none of the listed columns is NULL.
  EXPECT_EQ(text("SELECT id||'|'||engine||'|'||model_name||'|'||model_revision||'|'||"
                 "artifact_sha256||'|'||license_spdx||'|'||manifest_json FROM processor"),
            "siglip:" + kDigest + "|onnx|siglip2-base-patch16-224|siglip2-r1|" +
                std::string(64, '1') + "|Apache-2.0|" + manifest);
  // completed_ms is the clock's kNow + 250 and not commit_ms; elapsed_ms is that minus the claim
  // at kNow - 1500, which gives 1750.
  EXPECT_EQ(text("SELECT file_id||'|'||file_revision||'|'||stage||'|'||processor_id||'|'||"
                 "config_digest||'|'||provider||'|'||precision||'|'||active||'|'||completed_ms||"
                 "'|'||elapsed_ms FROM analysis_run"),
            std::to_string(file_) + "|2|vision.siglip|siglip:" + kDigest + "|" + kDigest +
                "|cpu|int8|1|" + std::to_string(kNow + 250) + "|1750");
  const int64_t run = active_run();
  // The config digest doubles as the space id, so vectors made under different configurations do
  // not share a space.
  EXPECT_EQ(text("SELECT run_id||'|'||ordinal||'|'||space_id||'|'||dimension||'|'||dtype||'|'||"
                 "hex(vector) FROM embedding"),
            std::to_string(run) + "|0|" + kDigest + "|768|f32|" + hex(ramp_bytes()));
  EXPECT_EQ(outbox(), text("SELECT CAST(id AS TEXT) FROM embedding") + ":upsert");
  EXPECT_EQ(text("SELECT group_concat(canonical_key||'='||display_name,' ') FROM "
                 "(SELECT * FROM tag WHERE namespace='siglip' ORDER BY id)"),
            "people=인물 photo=사진");
  // 0.31 and 0.30 become 3100 and 3000 basis points, and the 0 after the slash says that the photo
  // route was off.
  EXPECT_EQ(evidence(run), "people=3100/0 photo=3000/0");
  EXPECT_EQ(text("SELECT group_concat(decision,' ') FROM tag_evidence"), "suggested suggested");
  EXPECT_EQ(query("SELECT count(*) FROM tag_evidence e JOIN tag t ON t.id=e.tag_id WHERE "
                  "t.canonical_key='people' AND json_extract(e.evidence_json,'$.prompt')="
                  "'a photograph of people'"),
            1);
}

TEST_F(EmbeddingCommitTest, TheScoreIsTheWidenedFloatAsSqliteRendersIt) {
  const jobs::JobLease job = held();
  must_commit(input(job, {{0, 0.08731f}}));
  EXPECT_EQ(query("SELECT confidence_bp FROM tag_evidence"), 873);
  // The float widened to double (0.08731000125408173), as SQLite renders
  // that double, and not the decimal 0.08731.
  const std::string widened = text("SELECT json_quote(0.08731000125408173)");
  // If both numbers rendered alike, the comparisons below could not tell the widened float from
  // the decimal.
  ASSERT_NE(widened, text("SELECT json_quote(0.08731)"));
  EXPECT_EQ(query("SELECT json_extract(evidence_json,'$.score')=CAST(" + widened +
                  " AS REAL) AND json_extract(evidence_json,'$.score')<>0.08731 FROM tag_evidence"),
            1);
  // The whole text is compared, so the order of the keys counts too. The number is rendered by
  // SQLite itself, which keeps the test independent of how many digits it prints.
  EXPECT_EQ(text("SELECT evidence_json FROM tag_evidence"),
            "{\"metric\":\"cosine_similarity\",\"score\":" +
                text("SELECT json_quote(0.08731000125408173)") +
                ",\"prompt\":\"a real world photograph taken with a camera\",\"photo_route\":0,"
                "\"recipe\":\"labels-v3\"}");
}

TEST_F(EmbeddingCommitTest, ASecondCommitOfTheRevisionKeepsTheRunAndReplacesVectorAndEvidence) {
  must_commit(input(held(), {{3, 0.4f}, {5, 0.39f}}));
  const int64_t run = active_run();
  const std::string first = text("SELECT CAST(id AS TEXT) FROM embedding");
  // A later time makes it visible that the kept run gets a new completed_ms.
  clock_->set_ms(kNow + 900);
  auto again = input(held(), {{7, 0.2f}});
  again.vector_bytes = ramp_bytes(0.5f);
  must_commit(again);

  EXPECT_EQ(active_run(), run);
  EXPECT_EQ(query("SELECT count(*) FROM analysis_run"), 1);
  EXPECT_EQ(query("SELECT completed_ms FROM analysis_run"), kNow + 900);
  const std::string second = text("SELECT CAST(id AS TEXT) FROM embedding");
  // The vector is not updated in place: the old row goes and a new one with its own id takes over.
  EXPECT_NE(second, first);
  EXPECT_EQ(text("SELECT hex(vector) FROM embedding"), hex(ramp_bytes(0.5f)));
  // The queue keeps its history. Replayed in order, the old id is added and removed and the new
  // one added, so a reader ends with exactly the current vector.
  EXPECT_EQ(outbox(), first + ":upsert " + first + ":delete " + second + ":upsert");
  // The evidence for labels 3 and 5 is gone; only label 7 of the second commit is left, with 0.2
  // as 2000.
  EXPECT_EQ(evidence(run), "food=2000/0");
}

TEST_F(EmbeddingCommitTest, ANewRevisionLeavesTheOldRunInactiveWithItsEvidence) {
  must_commit(input(held(), {{9, 0.3f}}));
  const int64_t old_run = active_run();
  const std::string old_vector = text("SELECT CAST(id AS TEXT) FROM embedding");
  // The file moves to revision 3 before the job is held, because the commit refuses a job whose
  // revision differs from the file's.
  exec("UPDATE file_entry SET revision=3 WHERE id=" + std::to_string(file_));
  must_commit(input(held(kNow + 30'000, "vision.siglip", 3), {{11, 0.25f}}));

  const int64_t new_run = active_run();
  EXPECT_NE(new_run, old_run);
  // The old run is switched off, not deleted, so its evidence can still be read. Its embedding row
  // does go, and the outbox carries the delete for that id.
  EXPECT_EQ(query("SELECT active FROM analysis_run WHERE id=" + std::to_string(old_run)), 0);
  EXPECT_EQ(evidence(old_run), "flowers=3000/0");
  EXPECT_EQ(evidence(new_run), "sea=2500/0");
  EXPECT_EQ(query("SELECT count(*) FROM embedding WHERE run_id=" + std::to_string(old_run)), 0);
  EXPECT_EQ(query("SELECT count(*) FROM embedding WHERE run_id=" + std::to_string(new_run)), 1);
  EXPECT_NE(outbox().find(old_vector + ":delete"), std::string::npos) << outbox();
}

TEST_F(EmbeddingCommitTest, NoLabelsStoreTheRunAndVectorOnly) {
  must_commit(input(held()));
  // A picture that matches no label is still a finished result: the run, its vector and the outbox
  // entry are written.
  EXPECT_EQ(written(), "1 processor, 1 run, 1 embedding, 1 outbox, 0 tag, 0 evidence");
}

TEST_F(EmbeddingCommitTest, StoredTagsAndProcessorsAreNotRewritten) {
  // The tag has the same namespace and key as label 11 but another display name, so an overwrite
  // would show.
  exec("INSERT INTO tag(namespace,canonical_key,display_name) VALUES('siglip','sea','Ocean')");
  exec(
      "INSERT INTO processor(id,engine,model_name,model_revision,artifact_sha256,license_spdx,"
      "manifest_json) VALUES('siglip:" +
      kDigest + "','onnx','siglip2-base-patch16-224','old-rev',NULL,'MIT','{}')");
  must_commit(input(held(), {{11, 0.6f}}));
  // The evidence attaches to the stored tag and the stored name stays. The processor row is
  // likewise found by its id and left alone, even where the pack now says something else.
  EXPECT_EQ(text("SELECT display_name FROM tag WHERE canonical_key='sea'"), "Ocean");
  EXPECT_EQ(evidence(active_run()), "sea=6000/0");
  EXPECT_EQ(text("SELECT model_revision||'|'||license_spdx||'|'||manifest_json FROM processor"),
            "old-rev|MIT|{}");
}

TEST_F(EmbeddingCommitTest, APhotographTurnsOffTheFilesWd14RunsOfEveryRevision) {
  exec(
      "INSERT INTO processor(id,engine,model_name,model_revision,license_spdx,manifest_json) "
      "VALUES('wd14:old','onnx','w','1','MIT','{}')");
  // The active WD14 run is of an older revision.
  for (int revision : {1, 2})
    exec(
        "INSERT INTO analysis_run(file_id,file_revision,stage,processor_id,config_digest,"
        "provider,precision,active,completed_ms,elapsed_ms) VALUES(" +
        std::to_string(file_) + "," + std::to_string(revision) +
        ",'vision.wd14','wd14:old','d','cpu','f'," + (revision == 1 ? "1" : "0") + ",0,0)");
  // Without the photo route the commit does not touch the tagger's runs.
  must_commit(input(held(), {{1, 0.2f}}, false));
  EXPECT_EQ(active_wd14(), 1);
  EXPECT_EQ(evidence(active_run()), "illustration=2000/0");

  // The job is for revision 2 but the active tagger run is for revision 1, so switching off by the
  // job's own revision would miss it.
  must_commit(input(held(), {{0, 0.3f}, {6, 0.29f}}, true));
  EXPECT_EQ(active_wd14(), 0);
  EXPECT_EQ(evidence(active_run()), "photo=3000/1 buildings=2900/1");
}

TEST_F(EmbeddingCommitTest, EitherCommitOrderLeavesAPhotographWithoutActiveWd14Tags) {
  // The tagger first, then the photograph.
  tag_with_wd14(held(kNow + 30'000, "vision.wd14"));
  ASSERT_EQ(active_wd14(), 1);
  // Here the embedding commit itself switches off the run the tagger left active.
  must_commit(input(held(), {{0, 0.3f}}, true));
  EXPECT_EQ(active_wd14(), 0);

  // The photograph first (above), then the tagger again.
  tag_with_wd14(held(kNow + 30'000, "vision.wd14"));
  // Now the tagger's commit has to notice the photograph already stored and leave its own run
  // inactive, as no embedding commit follows to do it.
  EXPECT_EQ(active_wd14(), 0);

  // Not a photograph: the tagger's run counts.
  must_commit(input(held(), {{1, 0.3f}}, false));
  tag_with_wd14(held(kNow + 30'000, "vision.wd14"));
  EXPECT_EQ(active_wd14(), 1);
}

TEST_F(EmbeddingCommitTest, ALostLeaseOrMovedInputWritesNothing) {
  // Each case breaks one condition of the guard and leaves the others intact, so a check that was
  // dropped shows up under its own name.
  const struct {
    const char* what;
    std::string sql;  // run on the job row (?job) before the commit
    int64_t until;
    std::string error;
  } cases[] = {
      {"the lease ends at the commit time", "", kNow, kLostLease},
      {"the lease ended before it", "", kNow - 1, kLostLease},
      {"the payload digest moved",
       "UPDATE job SET payload_json='{\"config_digest\":\"" + std::string(64, 'c') +
           "\"}' WHERE id=?job",
       kNow + 30'000, kLostLease},
      {"another owner", "UPDATE job SET lease_owner='siglip-1' WHERE id=?job", kNow + 30'000,
       kLostLease},
      {"a later fencing token", "UPDATE job SET fencing_token=fencing_token+1 WHERE id=?job",
       kNow + 30'000, kLostLease},
      {"the file's revision moved", "UPDATE file_entry SET revision=revision+1", kNow + 30'000,
       kLostLease},
      {"the job's stage moved", "UPDATE job SET stage='vision.wd14' WHERE id=?job", kNow + 30'000,
       kLostLease},
  };
  const std::string before = written();
  for (const auto& c : cases) {
    // A fresh job for every case, because the statement may have altered the row of the one
    // before.
    const jobs::JobLease job = held(c.until);
    if (!c.sql.empty()) {
      std::string sql = c.sql;
      if (auto at = sql.find("?job"); at != std::string::npos)
        sql.replace(at, 4, std::to_string(job.job_id));
      exec(sql);
    }
    // Label and photo route are both set, so a commit that slipped past the guard would leave rows
    // in several tables.
    auto done = commit(input(job, {{0, 0.3f}}, true));
    ASSERT_FALSE(done.ok()) << c.what;
    EXPECT_EQ(storage::to_string(done.error()), c.error) << c.what;
    EXPECT_EQ(row(job.job_id).state, "running") << c.what;
    EXPECT_EQ(written(), before) << c.what;
    // The revision case raises the revision of every file. Without this reset the stage case after
    // it would be refused for the revision and prove nothing about the stage.
    exec("UPDATE file_entry SET revision=2");
  }
}

TEST_F(EmbeddingCommitTest, RefusedInputsFailBeforeAnyWrite) {
  const std::string before = written();
  // The twelve labels have the indices 0 to 11, so 12 is the first one out of range.
  auto bad_label = input(held(), {{12, 0.3f}});
  auto bad_path = input(held());
  // The byte 0xFF never occurs in UTF-8, so this path cannot be written into the JSON manifest.
  bad_path.config.vision_path = "/pack/\xff.onnx";
  auto short_vector = input(held());
  // 3068 bytes are 767 whole floats, one short of 3072. The refusal comes from the table's CHECK
  // constraint inside the transaction, so anything written before it has to be rolled back.
  short_vector.vector_bytes.resize(3068);
  for (const auto* c : {&bad_label, &bad_path, &short_vector}) {
    auto done = commit(*c);
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(row(c->job.job_id).state, "running") << storage::to_string(done.error());
    EXPECT_EQ(written(), before) << storage::to_string(done.error());
  }
  // The refused job is still running, so the same input can be committed again and meets the same
  // error, not a lost lease.
  EXPECT_EQ(storage::to_string(commit(bad_label).error()),
            "invalid storage configuration: scene label index out of range");
  EXPECT_NE(storage::to_string(commit(short_vector).error()).find("CHECK constraint failed"),
            std::string::npos);
}

TEST_F(EmbeddingCommitTest, AClockSetBackBetweenClaimAndCommitCountsNoElapsedTime) {
  auto c = input(held());
  c.claimed_ms = kNow + 10'000;  // the claim was read before the clock was set back
  must_commit(c);
  // kNow + 250 minus kNow + 10000 is -9750, stored as 0. completed_ms is still the clock's own
  // reading and is not raised to the claim time.
  EXPECT_EQ(query("SELECT elapsed_ms FROM analysis_run"), 0);
  EXPECT_EQ(query("SELECT completed_ms FROM analysis_run"), kNow + 250);
}

TEST_F(EmbeddingCommitTest, TheActiveRunIsLookedUpByFile) {
  auto none = storage::write_transaction(storage(), [this](sqlite3* db) {
                return active_siglip_run(db, file_);
              }).wait();
  // A file without an active run is an error for this lookup, not an id of 0, so callers have to
  // check the result before using it.
  ASSERT_FALSE(none.ok());
  must_commit(input(held()));
  auto found = storage::write_transaction(storage(), [this](sqlite3* db) {
                 return active_siglip_run(db, file_);
               }).wait();
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(*found, active_run());
}

}  // namespace
}  // namespace corvale::semantic_service
