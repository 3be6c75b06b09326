// The media stage's result writes on a real catalogue: the OCR commit under
// its lease, the density re-queue and the sidecar translations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jobs/analysis/ocr_spans.h"
#include "jobs/lease/job_catalogue.h"
#include "jobs/media_commit/density_requeue.h"
#include "jobs/media_commit/ocr_commit.h"
#include "jobs/media_commit/sidecar_translations.h"
#include "storage/query_helpers.h"

namespace corvale::jobs {
namespace {

using testing::is_cas_mismatch;
using testing::JobSpec;
using testing::kDigest;
using testing::kNow;
using testing::MediaSpec;

// The token and owner go into both the job row and the lease built by held(), so a commit matches
// its job until a test changes one side.
constexpr int64_t kToken = 4;
const std::string kOwner = "media:1:2:1";

// Only the model revision can vary while the id stays fixed, which lets a test present one
// processor id with two different identities.
records::ProcessorInfo ocr_processor(const std::string& model_revision = "r1") {
  return records::ProcessorInfo{.id = "ocr:" + kDigest,
                                .engine = "onnx",
                                .model_name = "PP-OCRv5-mobile-DB-CTC",
                                .model_revision = model_revision,
                                .artifact_sha256 = std::nullopt,
                                .license_spdx = "Apache-2.0",
                                .config_digest = kDigest,
                                .provider = "cpu",
                                .precision = "f32",
                                .manifest_json = "{}"};
}

records::OcrLine line(const std::string& text) {
  return records::OcrLine{text, 9000, {{{0, 0}, {10, 0}, {10, 5}, {0, 5}}}};
}

catalog::CandidateRow candidate(const std::string& code, const std::string& key) {
  catalog::CandidateRow row;
  row.candidate.raw_text = code;
  row.candidate.normalized_code = code;
  row.candidate.evidence_key = key;
  row.candidate.confidence_bp = 9000;
  row.candidate.source = catalog::CandidateSource::kOcr;
  row.detail_json = "{}";
  return row;
}

// Each test starts with one cover image and its file; held() adds a leased job for it, commit_of()
// wraps that lease in a result, and commit() writes it.
class MediaCommitTest : public testing::JobCatalogue {
 protected:
  void SetUp() override {
    // The base class must set up first, because the rows below go into its catalogue.
    JobCatalogue::SetUp();
    media_ = add_media(MediaSpec{.kind = "image", .role = "cover"});
    file_ = add_file(media_, 2);
  }

  // A running OCR job of the image held by kOwner until `until`.
  JobLease held(int64_t until = kNow + 60'000) {
    // Each call inserts a new job row for the same file, so a test that commits twice has two
    // jobs. Revision 2 matches the value given to add_file in SetUp.
    JobSpec spec{.stage = "ocr",
                 .state = "running",
                 .owner = kOwner,
                 .lease_until_ms = until,
                 .revision = 2,
                 .fencing_token = kToken};
    // The lease is filled in by hand from the values just stored instead of being claimed, so a
    // test can choose the exact expiry.
    JobLease lease;
    lease.job_id = add_job(file_, spec);
    lease.file_id = file_;
    lease.input_revision = 2;
    lease.stage = "ocr";
    lease.config_digest = kDigest;
    lease.lease_owner = kOwner;
    lease.lease_until_ms = until;
    lease.fencing_token = kToken;
    return lease;
  }

  OcrCommit commit_of(JobLease lease, std::vector<records::OcrLine> lines = {}) {
    OcrCommit c;
    c.job = std::move(lease);
    c.now_ms = kNow;
    c.processor = ocr_processor();
    // The lines end up only in the spans; c.lines stays unset, and a test that depends on it must
    // fill it in itself.
    c.spans = ocr_lines_to_spans(std::move(lines));
    c.elapsed_ms = 12;
    return c;
  }

  Result<int64_t, storage::StorageError> commit(const OcrCommit& c) {
    // The whole result is written in one transaction, so an error from any step leaves none of it
    // behind. The wait makes the call synchronous, and the tests can query straight after it.
    return storage::write_transaction(
               storage(), [&](sqlite3* db) { return commit_ocr_result(db, c); },
               storage::kLongWriteBudget)
        .wait();
  }

  // Gives the spans as "0=a,1=b" in ordinal order, or an empty string for a run without spans, so
  // one comparison covers numbering, text and count.
  std::string spans_of(int64_t run) {
    return text(
        "SELECT coalesce(group_concat(ordinal||'='||text,','),'') FROM (SELECT * FROM "
        "analysis_span WHERE run_id=" +
        std::to_string(run) + " ORDER BY ordinal)");
  }

  std::string text(const std::string& sql) {
    auto r = storage::write_transaction(storage(), [&](sqlite3* db) {
               return storage::query_text(db, sql);
             }).wait();
    EXPECT_TRUE(r.ok()) << sql;
    return r.ok() ? *r : "";
  }

  int64_t media_ = 0;
  int64_t file_ = 0;
};

TEST_F(MediaCommitTest, ResultWithoutLinesStillStoresRunAndCandidates) {
  OcrCommit c = commit_of(held());
  c.candidates = {candidate("RJ01234567", "ocr:0")};
  const int64_t run = MUST(commit(c));
  EXPECT_EQ(row(c.job.job_id).state, "done");
  EXPECT_EQ(row(c.job.job_id).lease_owner, std::nullopt);
  // Finishing clears the owner but keeps the fencing token on the row.
  EXPECT_EQ(row(c.job.job_id).fencing_token, kToken);
  EXPECT_EQ(spans_of(run), "");
  EXPECT_EQ(query("SELECT count(*) FROM product_candidate WHERE run_id=" + std::to_string(run) +
                  " AND media_id=" + std::to_string(media_)),
            1);
}

TEST_F(MediaCommitTest, SecondResultReusesTheRunAndRestartsOrdinals) {
  const int64_t first = MUST(commit(commit_of(held(), {line("a"), line("b"), line("c")})));
  EXPECT_EQ(spans_of(first), "0=a,1=b,2=c");
  // This commit comes from a different job, yet file, revision, processor and digest are the same,
  // so it lands in the same run. Two lines replace three: if old spans were kept, "2=c" would
  // still show up below.
  const int64_t second = MUST(commit(commit_of(held(), {line("x"), line("y")})));
  EXPECT_EQ(second, first);
  EXPECT_EQ(spans_of(first), "0=x,1=y");
}

TEST_F(MediaCommitTest, AgreedCodeMakesOneLinkJob) {
  OcrCommit c = commit_of(held());
  c.agreed_code = "RJ01234567";
  MUST(commit(c));
  // The key is made of file, revision and digest but not the code. The second commit below, with
  // another code, therefore meets the same key and the first payload stays.
  const std::string key = "catalog:" + std::to_string(file_) + ":2:" + kDigest;
  EXPECT_EQ(
      text("SELECT stage||' '||payload_json FROM job WHERE idempotency_key='" + key + "'"),
      "catalog.link {\"config_digest\":\"" + kDigest + "\",\"code\":\"RJ01234567\",\"cursor\":0}");
  OcrCommit again = commit_of(held());
  again.agreed_code = "RJ07654321";
  MUST(commit(again));
  EXPECT_EQ(query("SELECT count(*) FROM job WHERE stage='catalog.link'"), 1);
  EXPECT_NE(
      text("SELECT payload_json FROM job WHERE idempotency_key='" + key + "'").find("RJ01234567"),
      std::string::npos);
}

TEST_F(MediaCommitTest, PathCodeRetitlesOnlyAnExistingWork) {
  OcrCommit without_work = commit_of(held(), {line("A Quiet Night Story")});
  // No work has this code yet; the commit must still succeed.
  without_work.path_code = "RJ01234567";
  without_work.lines = {{"A Quiet Night Story", 9000}};
  EXPECT_TRUE(commit(without_work).ok());

  // The title is still the bare code, so the recognised line can take its place.
  const int64_t work = add_work("RJ01234567", std::string("RJ01234567"));
  OcrCommit with_work = without_work;
  // The copy needs a new lease because the first commit has already finished its job.
  with_work.job = held();
  MUST(commit(with_work));
  EXPECT_EQ(text("SELECT title FROM work WHERE id=" + std::to_string(work)), "A Quiet Night Story");
}

TEST_F(MediaCommitTest, LeaseEndingAtNowFailsAndNothingIsStored) {
  // The expiry is exclusive: a lease ending at kNow is already lost, while one ending at kNow + 1
  // still commits.
  OcrCommit at_now = commit_of(held(kNow), {line("a")});
  auto failed = commit(at_now);
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(is_cas_mismatch(job_lease_error(failed.error())));
  EXPECT_EQ(row(at_now.job.job_id).state, "running");
  EXPECT_EQ(query("SELECT count(*) FROM analysis_run"), 0);

  OcrCommit later = commit_of(held(kNow + 1), {line("a")});
  EXPECT_TRUE(commit(later).ok());

  // Another owner's token: the same outcome as a lost lease.
  OcrCommit stolen = commit_of(held());
  // The lease now says 5 while the row holds 4; owner and expiry still match, so the token alone
  // causes the refusal.
  stolen.job.fencing_token += 1;
  EXPECT_TRUE(is_cas_mismatch(job_lease_error(commit(stolen).error())));
}

TEST_F(MediaCommitTest, ProcessorConflictStoresNothing) {
  MUST(commit(commit_of(held(), {line("a")})));
  // Counted after the first commit, so the later comparison shows that the refused result neither
  // added spans nor removed the existing ones.
  const int64_t spans = query("SELECT count(*) FROM analysis_span");
  OcrCommit conflict = commit_of(held(), {line("b"), line("c")});
  conflict.processor = ocr_processor("r2");  // same id, other identity
  conflict.agreed_code = "RJ01234567";
  auto r = commit(conflict);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(storage::to_string(r.error()),
            "invalid storage configuration: processor identity conflict");
  EXPECT_EQ(row(conflict.job.job_id).state, "running");
  EXPECT_EQ(query("SELECT count(*) FROM analysis_span"), spans);
  // The conflicting result carried an agreed code, so a link job here would mean that part of it
  // was stored.
  EXPECT_EQ(query("SELECT count(*) FROM job WHERE stage='catalog.link'"), 0);
}

class DensityRequeueTest : public testing::JobCatalogue {
 protected:
  // An image whose OCR job of revision 1 failed with `code`.
  int64_t failed_image(const std::string& code = "onnx_failed") {
    const int64_t file = add_file(add_media(MediaSpec{.kind = "image", .role = "cover"}));
    const int64_t job = add_job(file, JobSpec{.stage = "ocr", .state = "failed"});
    // The error code is set by a separate update, since the re-queue picks jobs by the reason they
    // failed.
    exec("UPDATE job SET error_code='" + code + "' WHERE id=" + std::to_string(job));
    return file;
  }
  int64_t requeue() {
    auto r = storage::write_transaction(storage(), [](sqlite3* db) {
               return requeue_ocr_density_cap(db, kDigest);
             }).wait();
    EXPECT_TRUE(r.ok());
    // A failed call gives -1, which cannot be mistaken for a count of zero.
    return r.ok() ? *r : -1;
  }
};

TEST_F(DensityRequeueTest, BatchesOf32ThenNothing) {
  std::vector<int64_t> files;
  for (int i = 0; i < 40; ++i) files.push_back(failed_image());
  failed_image("decode_failed");  // another failure: never chosen
  EXPECT_EQ(requeue(), 32);
  // The newest re-queued file is the 32nd created, so a batch takes the lowest file ids first; the
  // next call gets the remaining 40 - 32 = 8.
  EXPECT_EQ(query("SELECT max(file_id) FROM job WHERE idempotency_key LIKE 'ocr-density-cap-v1:%'"),
            files[31]);
  EXPECT_EQ(requeue(), 8);
  EXPECT_EQ(requeue(), 0);
  const std::string key = "ocr-density-cap-v1:" + std::to_string(files[0]) + ":1:" + kDigest;
  EXPECT_EQ(query("SELECT priority FROM job WHERE idempotency_key='" + key + "'"), 10);

  // A re-queued job that failed the same way is not re-queued again.
  exec("UPDATE job SET state='failed', error_code='onnx_failed' WHERE idempotency_key='" + key +
       "'");
  EXPECT_EQ(requeue(), 0);
}

class SidecarTest : public testing::JobCatalogue {
 protected:
  void SetUp() override {
    JobCatalogue::SetUp();
    file_ = add_file(add_media());
  }
  // An active speech run of the file with spans starting at `starts`.
  std::vector<int64_t> speech_spans(const std::vector<int64_t>& starts) {
    // The processor row is shared, so a repeated call must tolerate finding it there.
    exec(
        "INSERT OR IGNORE INTO processor(id,engine,model_name,model_revision,license_spdx,"
        "manifest_json) VALUES('p','whisper','m','r','MIT','{}')");
    exec(
        "INSERT INTO analysis_run(file_id,file_revision,stage,processor_id,config_digest,"
        "provider,precision,completed_ms,elapsed_ms) VALUES(" +
        std::to_string(file_) + ",1,'asr/chunk-000000','p','" + kDigest + "','cpu','f16',0,0)");
    // Nothing else writes during the test, so the largest id belongs to the run just inserted; the
    // span ids below are read the same way.
    const int64_t run = query("SELECT max(id) FROM analysis_run");
    std::vector<int64_t> ids;
    for (size_t i = 0; i < starts.size(); ++i) {
      exec("INSERT INTO analysis_span(run_id,ordinal,kind,start_ms,end_ms,text) VALUES(" +
           std::to_string(run) + "," + std::to_string(i) + ",'speech'," +
           std::to_string(starts[i]) + "," + std::to_string(starts[i] + 500) + ",'x')");
      ids.push_back(query("SELECT max(id) FROM analysis_span"));
    }
    return ids;
  }
  void store(const std::vector<TranslationTrack>& tracks) {
    auto r = storage::write_transaction(storage(), [&](sqlite3* db) {
               // The revision 1 matches the run inserted by speech_spans, and 777 comes back as
               // the "@777" suffix in translation_of.
               return store_sidecar_translations(db, file_, 1, tracks, 777);
             }).wait();
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : storage::to_string(r.error()));
  }
  // An empty string means that no sidecar row exists, while "error" means that the query itself
  // failed.
  std::string translation_of(int64_t span, const std::string& lang = "en") {
    auto r = storage::write_transaction(storage(), [&](sqlite3* db) {
               return storage::query_text(
                   db,
                   "SELECT coalesce((SELECT text||'@'||created_ms FROM transcript_translation "
                   "WHERE span_id=" +
                       std::to_string(span) + " AND target_lang='" + lang +
                       "' AND model_revision='sidecar'),'')");
             }).wait();
    return r.ok() ? *r : "error";
  }
  static records::TranscriptSegment cue(uint64_t start, const std::string& text) {
    return records::TranscriptSegment{start, start + 100, text, std::nullopt};
  }
  int64_t file_ = 0;
};

TEST_F(SidecarTest, NearestSpanFirstCueWinsTiesGoEarlier) {
  const auto spans = speech_spans({1000, 3000, 5000});
  // Cues at 1100 and 900 are both 100 ms from the span at 1000, so the first listed is kept. The
  // cue at 4000 is 1000 ms from both 3000 and 5000 and goes to the earlier one. The cue at 99999
  // still reaches the last span, so distance has no limit here.
  store({{"en", {cue(1100, "first"), cue(900, "second"), cue(4000, "between"), cue(99999, "far")}},
         {"de", {cue(2999, "zwei")}}});
  EXPECT_EQ(translation_of(spans[0]), "first@777");
  EXPECT_EQ(translation_of(spans[1]), "between@777");
  EXPECT_EQ(translation_of(spans[2]), "far@777");
  // Languages are stored apart: the same span holds one text for "en" and another for "de".
  EXPECT_EQ(translation_of(spans[1], "de"), "zwei@777");
  // An existing sidecar row stays.
  store({{"en", {cue(1000, "replaced?")}}});
  EXPECT_EQ(translation_of(spans[0]), "first@777");
}

TEST_F(SidecarTest, NoSpeechSpansWritesNothing) {
  // The file has no speech run at all; store() still expects success, so having nothing to attach
  // to is not an error.
  store({{"en", {cue(0, "a")}}});
  EXPECT_EQ(query("SELECT count(*) FROM transcript_translation"), 0);
}

}  // namespace
}  // namespace corvale::jobs
