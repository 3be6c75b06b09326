#include "jobs/audio/chunk_commit.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "jobs/analysis/analysis_run.h"
#include "jobs/analysis/keywords.h"
#include "jobs/analysis/vocabulary.h"
#include "jobs/audio/acoustic_processor.h"
#include "jobs/audio/chunk_checks.h"
#include "jobs/lease/lease_guards.h"
#include "storage/read_pool.h"
#include "storage/statement.h"
#include "storage/write_again.h"

namespace corvale::jobs {

namespace {

using records::TranscriptSegment;
using storage::StorageError;

constexpr char kReadLabel[] = "corvale::jobs::commit_chunk";

constexpr const char* kTailSql =
    "SELECT tail_json FROM audio_chunk_receipt WHERE parent_job_id=?1 AND chunk_index=?2";
constexpr const char* kRecentSpeechSql =
    "SELECT max(coalesce(s.start_ms,0),0),max(coalesce(s.end_ms,0),0),s.text "
    "FROM audio_chunk_receipt r JOIN analysis_span s ON s.run_id=r.asr_run_id "
    "WHERE r.parent_job_id=?1 AND r.chunk_index>=?2 AND r.chunk_index<?3 AND s.kind='speech' "
    "ORDER BY s.start_ms,s.id";
constexpr const char* kCountSql = "SELECT count(*) FROM audio_chunk_receipt WHERE parent_job_id=?1";
constexpr const char* kEofSql =
    "SELECT EXISTS(SELECT 1 FROM audio_chunk_receipt WHERE parent_job_id=?1 AND is_last=1)";
constexpr const char* kHideOtherDigestsSql =
    "UPDATE analysis_run SET active=0 WHERE file_id=?1 AND file_revision=?2 AND active=1 AND "
    "config_digest<>?3 AND (stage LIKE 'asr/chunk-%' OR stage LIKE 'acoustic/chunk-%')";
constexpr const char* kPreviousOwnedEndSql =
    "SELECT owned_end_ms FROM audio_chunk_receipt WHERE parent_job_id=?1 AND chunk_index=?2";
constexpr const char* kChildJobSql =
    "INSERT INTO job(idempotency_key,file_id,input_revision,stage,state,attempts,fencing_token,"
    "payload_json) VALUES(?1,?2,?3,'audio.chunk','done',1,?4,"
    "json_object('parent_job_id',?5,'chunk_index',?6,'config_digest',?7)) RETURNING id";
constexpr const char* kSpeechSpanSql =
    "INSERT INTO analysis_span(run_id,ordinal,kind,start_ms,end_ms,text,confidence_bp,detail_json) "
    "VALUES(?1,?2,'speech',?3,?4,?5,?6,?7)";
constexpr const char* kTagSql =
    "INSERT INTO tag(namespace,canonical_key,display_name) VALUES('transcript',?1,?1) "
    "ON CONFLICT(namespace,canonical_key) DO NOTHING";
constexpr const char* kEvidenceSql =
    "INSERT INTO tag_evidence(run_id,tag_id,confidence_bp,decision,evidence_json) "
    "SELECT ?1,id,10000,'suggested',json_object('method','observed-transcript-keyword',"
    "'start_ms',?3,'end_ms',?4,'occurrences',?5) FROM tag WHERE namespace='transcript' AND "
    "canonical_key=?2 ON CONFLICT(run_id,tag_id) DO NOTHING";
constexpr const char* kAcousticSpanSql =
    "INSERT INTO analysis_span(run_id,ordinal,kind,start_ms,end_ms,confidence_bp,detail_json) "
    "VALUES(?1,0,'acoustic',?2,?3,?4,?5)";
constexpr const char* kReceiptSql =
    "INSERT INTO audio_chunk_receipt(parent_job_id,chunk_index,child_job_id,asr_run_id,"
    "acoustic_run_id,start_ms,end_ms,owned_end_ms,is_last,tail_json) "
    "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10)";
constexpr const char* kProgressSql = "UPDATE job SET progress_done=?1 WHERE id=?2";

constexpr int64_t kRecentChunks = 3;
constexpr uint32_t kFullAcousticFrames = 10;

// One kept line, ready for its span row.
struct SpeechRow {
  TranscriptSegment line;
  std::vector<Keyword> keywords;
  std::string detail_json;
};

// What the write transaction needs, computed beforehand.
struct ChunkWrite {
  JobLease job;
  records::ProcessorInfo worker;
  records::ProcessorInfo acoustic;
  int64_t now_ms = 0;
  int64_t index = 0;
  int64_t start_ms = 0;
  int64_t end_ms = 0;
  int64_t owned_end_ms = 0;
  int64_t elapsed_ms = 0;
  bool is_last = false;
  uint32_t total_frames = 0;
  std::vector<SpeechRow> speech;
  std::string acoustic_detail;
  std::string tail_json;
};

struct Neighbourhood {
  std::vector<TranscriptSegment> previous_tail;
  std::vector<TranscriptSegment> recent_speech;
};

StorageError config_error(std::string_view text) {
  return StorageError{storage::InvalidConfiguration{std::string(text)}};
}

// The stored overlap tail of chunk `index` - 1 (empty for chunk 0 or when
// there is no such receipt).
Result<std::vector<TranscriptSegment>, StorageError> previous_tail(sqlite3* db, int64_t job_id,
                                                                   int64_t index) {
  if (index == 0) return std::vector<TranscriptSegment>{};
  auto st = TRY(storage::Statement::cached(db, kTailSql));
  st->bind(1, job_id).bind(2, index - 1);
  if (!TRY(st->step())) return std::vector<TranscriptSegment>{};
  auto parsed = records::parse_transcript_segments(TRY(st->text(0)));
  if (!parsed.ok()) return Err{StorageError{storage::InvalidSchema{parsed.error().to_string()}}};
  return std::move(parsed).value();
}

Result<std::vector<TranscriptSegment>, StorageError> recent_speech(sqlite3* db, int64_t job_id,
                                                                   int64_t index) {
  std::vector<TranscriptSegment> out;
  if (index == 0) return out;
  auto st = TRY(storage::Statement::cached(db, kRecentSpeechSql));
  st->bind(1, job_id).bind(2, index - kRecentChunks).bind(3, index);
  while (TRY(st->step())) {
    out.push_back(TranscriptSegment{.start_ms = static_cast<uint64_t>(TRY(st->integer(0))),
                                    .end_ms = static_cast<uint64_t>(TRY(st->integer(1))),
                                    .text = TRY(st->text(2)),
                                    .confidence_bp = std::nullopt});
  }
  return out;
}

Result<Neighbourhood, StorageError> read_neighbourhood(const storage::Storage& storage,
                                                       int64_t job_id, int64_t index) {
  return storage::read_leased(storage, kReadLabel,
                              [job_id, index](sqlite3* db) -> Result<Neighbourhood, StorageError> {
                                Neighbourhood n;
                                n.previous_tail = TRY(previous_tail(db, job_id, index));
                                n.recent_speech = TRY(recent_speech(db, job_id, index));
                                return n;
                              });
}

// Steps before the transaction that look only at the chunk itself.
Result<void, JobLeaseError> check_chunk(const JobLease& job,
                                        const records::ProcessorInfo& processor,
                                        records::ChunkResult& chunk, const TranscriptRules& rules) {
  TRY(check_processor_identity(job, processor));
  TRY(check_chunk_coordinates(job, chunk));
  std::vector<TranscriptSegment> split;
  for (const TranscriptSegment& line : chunk.speech) {
    for (TranscriptSegment& piece : rules.split_items(line)) split.push_back(std::move(piece));
  }
  chunk.speech = std::move(split);
  TRY(check_acoustic_measurements(chunk.acoustic));
  TRY(check_speech_lines(chunk));
  TRY(check_overlap_tail(chunk));
  return {};
}

// Each line with the chunk keywords found among its tokens and its detail.
std::vector<SpeechRow> speech_rows(std::vector<TranscriptSegment> lines,
                                   const VocabularySet& vocabulary, uint64_t index,
                                   const std::vector<records::ActivitySpan>& activity) {
  std::vector<std::string> texts;
  texts.reserve(lines.size());
  for (const TranscriptSegment& line : lines) texts.push_back(line.text);
  const std::vector<Keyword> chunk_keywords = transcript_keywords(texts, vocabulary);
  std::vector<SpeechRow> rows;
  rows.reserve(lines.size());
  for (TranscriptSegment& line : lines) {
    SpeechRow row;
    if (!chunk_keywords.empty()) {
      const std::vector<std::string> tokens = keyword_tokens(line.text);
      for (const Keyword& k : chunk_keywords) {
        if (std::find(tokens.begin(), tokens.end(), k.text) != tokens.end())
          row.keywords.push_back(k);
      }
    }
    row.detail_json = speech_span_detail(row.keywords, index, activity);
    row.line = std::move(line);
    rows.push_back(std::move(row));
  }
  return rows;
}

Result<void, StorageError> check_order(sqlite3* db, const ChunkWrite& w) {
  {
    auto count = TRY(storage::Statement::cached(db, kCountSql));
    count->bind(1, w.job.job_id);
    if (!TRY(count->step())) return Err{StorageError{storage::sqlite_no_row()}};
    if (TRY(count->integer(0)) != w.index) return Err{config_error(kChunkNotNext)};
  }
  {
    auto eof = TRY(storage::Statement::cached(db, kEofSql));
    eof->bind(1, w.job.job_id);
    if (!TRY(eof->step())) return Err{StorageError{storage::sqlite_no_row()}};
    if (TRY(eof->boolean(0))) return Err{config_error(kChunkAfterEof)};
  }
  if (w.index == 0) {
    auto hide = TRY(storage::Statement::cached(db, kHideOtherDigestsSql));
    hide->bind(1, w.job.file_id).bind(2, w.job.input_revision).bind(3, w.job.config_digest);
    return hide->run();
  }
  auto previous = TRY(storage::Statement::cached(db, kPreviousOwnedEndSql));
  previous->bind(1, w.job.job_id).bind(2, w.index - 1);
  if (!TRY(previous->step()) || TRY(previous->integer(0)) != w.start_ms)
    return Err{config_error(kChunkNotContinuous)};
  return {};
}

Result<int64_t, StorageError> insert_child_job(sqlite3* db, const ChunkWrite& w) {
  const std::string key = "audio:" + std::to_string(w.job.job_id) + ":" + w.job.config_digest +
                          ":chunk:" + std::to_string(w.index);
  auto st = TRY(storage::Statement::cached(db, kChildJobSql));
  st->bind(1, key)
      .bind(2, w.job.file_id)
      .bind(3, w.job.input_revision)
      .bind(4, w.job.fencing_token)
      .bind(5, w.job.job_id)
      .bind(6, w.index)
      .bind(7, w.job.config_digest);
  if (!TRY(st->step())) return Err{StorageError{storage::sqlite_no_row()}};
  return st->integer(0);
}

Result<void, StorageError> insert_speech(sqlite3* db, const ChunkWrite& w, int64_t run_id,
                                         const std::vector<TranscriptSegment>& tail,
                                         const TranscriptRules& rules) {
  for (size_t p = 0; p < w.speech.size(); ++p) {
    const SpeechRow& row = w.speech[p];
    if (rules.duplicates_overlapping_segment(tail, row.line).kind ==
        OverlapVerdict::Kind::Duplicate)
      continue;
    const auto start = static_cast<int64_t>(row.line.start_ms);
    const auto end = static_cast<int64_t>(row.line.end_ms);
    {
      auto span = TRY(storage::Statement::cached(db, kSpeechSpanSql));
      span->bind(1, run_id)
          .bind(2, static_cast<int64_t>(p))
          .bind(3, start)
          .bind(4, end)
          .bind(5, row.line.text)
          .bind(6, row.line.confidence_bp ? std::optional<int64_t>(*row.line.confidence_bp)
                                          : std::nullopt)
          .bind(7, row.detail_json);
      TRY(span->run());
    }
    for (const Keyword& k : row.keywords) {
      {
        auto tag = TRY(storage::Statement::cached(db, kTagSql));
        tag->bind(1, k.text);
        TRY(tag->run());
      }
      auto evidence = TRY(storage::Statement::cached(db, kEvidenceSql));
      evidence->bind(1, run_id).bind(2, k.text).bind(3, start).bind(4, end).bind(
          5, static_cast<int64_t>(k.occurrences));
      TRY(evidence->run());
    }
  }
  return {};
}

Result<void, StorageError> write_chunk(sqlite3* db, const ChunkWrite& w,
                                       const TranscriptRules& rules) {
  TRY(lease_still_held(db, w.job, w.now_ms));
  TRY(check_order(db, w));
  const int64_t child_job = TRY(insert_child_job(db, w));
  const uint64_t index = static_cast<uint64_t>(w.index);
  const int64_t asr_run = TRY(commit_analysis_run(db, w.job, chunk_stage("asr/chunk-", index),
                                                  w.worker, w.now_ms, w.elapsed_ms));
  const int64_t acoustic_run = TRY(commit_analysis_run(
      db, w.job, chunk_stage("acoustic/chunk-", index), w.acoustic, w.now_ms, w.elapsed_ms));
  const std::vector<TranscriptSegment> tail = TRY(previous_tail(db, w.job.job_id, w.index));
  TRY(insert_speech(db, w, asr_run, tail, rules));
  {
    auto span = TRY(storage::Statement::cached(db, kAcousticSpanSql));
    span->bind(1, acoustic_run)
        .bind(2, w.start_ms)
        .bind(3, w.owned_end_ms)
        .bind(4, int64_t{w.total_frames >= kFullAcousticFrames ? 9000 : 4000})
        .bind(5, w.acoustic_detail);
    TRY(span->run());
  }
  {
    auto receipt = TRY(storage::Statement::cached(db, kReceiptSql));
    receipt->bind(1, w.job.job_id)
        .bind(2, w.index)
        .bind(3, child_job)
        .bind(4, asr_run)
        .bind(5, acoustic_run)
        .bind(6, w.start_ms)
        .bind(7, w.end_ms)
        .bind(8, w.owned_end_ms)
        .bind(9, int64_t{w.is_last ? 1 : 0})
        .bind(10, w.tail_json);
    TRY(receipt->run());
  }
  auto progress = TRY(storage::Statement::cached(db, kProgressSql));
  progress->bind(1, w.index + 1).bind(2, w.job.job_id);
  return progress->run();
}

}  // namespace

Result<void, JobLeaseError> commit_chunk(const storage::Storage& storage, const JobLease& job,
                                         const records::ProcessorInfo& processor, int64_t now_ms,
                                         records::ChunkResult chunk, const TranscriptRules& rules) {
  TRY(check_chunk(job, processor, chunk, rules));
  const auto index = static_cast<int64_t>(chunk.index);

  auto around = read_neighbourhood(storage, job.job_id, index);
  if (!around.ok()) return Err{job_lease_error(std::move(around).error())};
  std::vector<TranscriptSegment> speech = std::move(chunk.speech);
  if (!processor.id.starts_with(kSidecarProcessorPrefix)) {
    speech = rules.drop_overlap_duplicates(around->previous_tail, std::move(speech));
    speech =
        rules.filter_junk_segments(around->recent_speech, std::move(speech), chunk.is_last).kept;
  }

  ChunkWrite w{.job = job,
               .worker = processor,
               .acoustic = acoustic_processor(processor),
               .now_ms = now_ms,
               .index = index,
               .start_ms = static_cast<int64_t>(chunk.start_ms),
               .end_ms = static_cast<int64_t>(chunk.end_ms),
               .owned_end_ms = static_cast<int64_t>(chunk.owned_end_ms),
               .elapsed_ms = static_cast<int64_t>(chunk.elapsed_ms),
               .is_last = chunk.is_last,
               .total_frames = chunk.acoustic.total_frames,
               .speech = {},
               .acoustic_detail = records::write_acoustic_features(chunk.acoustic),
               .tail_json = {}};
  records::write_segment_list(w.tail_json, chunk.overlap_tail);

  auto vocab = vocabulary(storage);
  if (!vocab.ok()) return Err{job_lease_error(std::move(vocab).error())};
  w.speech = speech_rows(std::move(speech), **vocab, chunk.index, chunk.activity);

  auto written = storage::write_again(
      storage,
      [w = std::move(w), &rules](sqlite3* db) -> Result<void, StorageError> {
        return write_chunk(db, w, rules);
      },
      storage::kLongWriteBudget);
  if (!written.ok()) return Err{job_lease_error(std::move(written).error())};
  return {};
}

}  // namespace corvale::jobs
