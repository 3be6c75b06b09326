// A catalogue for the audio chunk tests: the lease fixture's catalogue with
// one running audio job, chunk and processor builders, transcript rules with
// simple visible behaviour, and a dump of every table the commits write.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "jobs/audio/chunk_commit.h"
#include "jobs/lease/job_catalogue.h"
#include "storage/connection.h"
#include "storage/statement.h"

namespace corvale::jobs::testing {

// Rules a reader can check by eye:
//   split: a text with '|' becomes its pieces, each an equal share of the time;
//   overlap: Duplicate when an overlapping tail line's text contains the
//     line's text, TrimPrefix past a tail line's whole text when the line
//     begins with it, else Keep;
//   junk: lines whose text is "junk" are removed. The recent speech of the
//     last call is kept for inspection.
class FakeRules : public TranscriptRules {
 public:
  std::vector<records::TranscriptSegment> split_items(
      const records::TranscriptSegment& line) const override {
    std::vector<std::string> pieces;
    size_t from = 0;
    for (size_t bar; (bar = line.text.find('|', from)) != std::string::npos; from = bar + 1)
      pieces.push_back(line.text.substr(from, bar - from));
    pieces.push_back(line.text.substr(from));
    if (pieces.size() == 1) return {line};
    std::vector<records::TranscriptSegment> out;
    const uint64_t share = (line.end_ms - line.start_ms) / pieces.size();
    for (size_t i = 0; i < pieces.size(); ++i) {
      records::TranscriptSegment s = line;
      s.text = pieces[i];
      s.start_ms = line.start_ms + i * share;
      s.end_ms = i + 1 == pieces.size() ? line.end_ms : s.start_ms + share;
      out.push_back(std::move(s));
    }
    return out;
  }

  OverlapVerdict duplicates_overlapping_segment(
      std::span<const records::TranscriptSegment> tail,
      const records::TranscriptSegment& line) const override {
    for (const auto& t : tail) {
      if (!(t.start_ms < line.end_ms && line.start_ms < t.end_ms)) continue;
      if (t.text.find(line.text) != std::string::npos) return {OverlapVerdict::Kind::Duplicate};
      if (line.text.starts_with(t.text)) return {OverlapVerdict::Kind::TrimPrefix, t.text.size()};
    }
    return {};
  }

  JunkFilterResult filter_junk_segments(std::span<const records::TranscriptSegment> recent,
                                        std::vector<records::TranscriptSegment> lines,
                                        bool) const override {
    last_recent.assign(recent.begin(), recent.end());
    JunkFilterResult r;
    for (auto& l : lines) (l.text == "junk" ? r.removed : r.kept).push_back(std::move(l));
    return r;
  }

  mutable std::vector<records::TranscriptSegment> last_recent;
};

inline records::ProcessorInfo worker_processor(const std::string& digest = kDigest,
                                               const std::string& id = "whisper-small") {
  return records::ProcessorInfo{.id = id,
                                .engine = "whisper",
                                .model_name = "small",
                                .model_revision = "r1",
                                .artifact_sha256 = std::nullopt,
                                .license_spdx = "MIT",
                                .config_digest = digest,
                                .provider = "cpu",
                                .precision = "f16",
                                .manifest_json = "{}"};
}

inline records::TranscriptSegment line(uint64_t start, uint64_t end, std::string text) {
  return records::TranscriptSegment{start, end, std::move(text), std::nullopt};
}

// Chunk `index` of a stream cut every 26 s with the 1 s overlap; a last
// chunk ends at its owned end.
inline records::ChunkResult chunk(uint64_t index, bool is_last = false) {
  records::ChunkResult c;
  c.index = index;
  c.start_ms = index * 26'000;
  c.owned_end_ms = c.start_ms + 26'000;
  c.end_ms = is_last ? c.owned_end_ms : c.owned_end_ms + 1'000;
  c.is_last = is_last;
  c.acoustic.voicing_ratio = 0.5f;
  c.acoustic.mean_pitch_hz = 180.0f;
  c.acoustic.total_frames = 2600;
  c.elapsed_ms = 40;
  return c;
}

inline constexpr char kOwner[] = "media-1";
inline constexpr int64_t kToken = 5;

class AudioCatalogue : public JobCatalogue {
 protected:
  void SetUp() override {
    JobCatalogue::SetUp();
    file_ = add_file(add_media());
    job_ = running_job();
  }

  JobLease running_job(const std::string& digest = kDigest, int64_t lease_until = kNow + kLeaseMs) {
    JobLease l;
    l.job_id = add_job(file_, JobSpec{.digest = digest,
                                      .state = "running",
                                      .owner = std::string(kOwner),
                                      .lease_until_ms = lease_until,
                                      .attempts = 1,
                                      .fencing_token = kToken});
    l.file_id = file_;
    l.input_revision = 1;
    l.stage = "audio";
    l.config_digest = digest;
    l.lease_owner = kOwner;
    l.lease_until_ms = lease_until;
    l.fencing_token = kToken;
    l.attempts = 1;
    return l;
  }

  Result<void, JobLeaseError> commit(records::ChunkResult c, const JobLease& job,
                                     const records::ProcessorInfo& p = worker_processor()) {
    return commit_chunk(storage(), job, p, kNow, std::move(c), rules_);
  }
  Result<void, JobLeaseError> commit(records::ChunkResult c) { return commit(std::move(c), job_); }

  void commit_ok(records::ChunkResult c, const JobLease& job,
                 const records::ProcessorInfo& p = worker_processor()) {
    auto r = commit(std::move(c), job, p);
    ASSERT_TRUE(r.ok()) << to_string(r.error());
  }
  void commit_ok(records::ChunkResult c) { commit_ok(std::move(c), job_); }

  std::string text(const std::string& sql) {
    auto r = storage::write_transaction(storage(), [&](sqlite3* db) {
               return storage::query_text(db, sql);
             }).wait();
    EXPECT_TRUE(r.ok()) << storage::to_string(r.error());
    return r.ok() ? *r : "";
  }

  // Every row the commits write, as one text.
  std::string dump() {
    auto r = storage::write_transaction(
                 storage(),
                 [](sqlite3* db) -> Result<std::string, storage::StorageError> {
                   std::string out;
                   for (const char* table : {"job", "audio_chunk_receipt", "analysis_run",
                                             "analysis_span", "tag", "tag_evidence", "processor"}) {
                     auto st = TRY(storage::Statement::prepare(
                         db, std::string("SELECT * FROM ") + table + " ORDER BY 1"));
                     while (TRY(st.step())) {
                       for (int c = 0; c < sqlite3_column_count(st.get()); ++c)
                         out += std::string(st.column_text(c)) + "|";
                       out += "\n";
                     }
                     out += "--\n";
                   }
                   return out;
                 })
                 .wait();
    EXPECT_TRUE(r.ok());
    return r.ok() ? *r : "";
  }

  FakeRules rules_;
  int64_t file_ = 0;
  JobLease job_;
};

inline std::string error_text(const Result<void, JobLeaseError>& r) {
  return r.ok() ? "ok" : to_string(r.error());
}

}  // namespace corvale::jobs::testing
