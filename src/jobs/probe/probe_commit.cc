#include "jobs/probe/probe_commit.h"

#include <functional>
#include <utility>

#include "catalog/work_identity.h"
#include "jobs/lease/lease_guards.h"
#include "storage/statement.h"

namespace corvale::jobs {

namespace {

constexpr const char* kErrorCodeSql = "UPDATE job SET error_code=?1 WHERE id=?2";

constexpr const char* kFactsSql =
    "UPDATE file_entry SET duration_ms=coalesce(?3,duration_ms),sample_rate=coalesce(?4,"
    "sample_rate),channels=coalesce(?5,channels),width=coalesce(?6,width),height=coalesce(?7,"
    "height),container=coalesce(?8,container),mime=coalesce(mime,?9),video_codec=coalesce(?10,"
    "video_codec),audio_codec=coalesce(?11,audio_codec) WHERE id=?1 AND revision=?2";

constexpr const char* kFillMimeSql =
    "UPDATE file_entry SET mime=coalesce(mime,?3) WHERE id=?1 AND revision=?2";

constexpr const char* kKindSql =
    "UPDATE media_item SET kind=?2,updated_ms=?3,revision=revision+1 WHERE id=?1";
constexpr const char* kReplaceMimeSql = "UPDATE file_entry SET mime=?3 WHERE id=?1 AND revision=?2";
constexpr const char* kDeleteGenerateSql = "DELETE FROM job WHERE stage='generate' AND file_id=?1";

constexpr const char* kMediaWorkSql =
    "SELECT CASE WHEN work_id IN (SELECT work_id FROM folder_work) THEN NULL ELSE work_id END "
    "FROM media_item WHERE id=?1";

constexpr const char* kCoverElsewhereSql =
    "SELECT EXISTS(SELECT 1 FROM media_item WHERE work_id=?1 AND role='cover' AND id<>?2)";

constexpr const char* kOtherCoversSql =
    "SELECT m.id,f.display_name FROM media_item m JOIN file_entry f ON f.media_id=m.id AND "
    "f.is_primary=1 WHERE m.work_id=?1 AND m.role='cover' AND m.id<>?2 LIMIT 64";
constexpr const char* kDemoteCoverSql = "UPDATE media_item SET role='bonus' WHERE id=?1";

constexpr const char* kOcrLinesSql =
    "SELECT s.text,s.confidence_bp FROM analysis_span s JOIN analysis_run r ON r.id=s.run_id "
    "WHERE r.file_id=?1 AND r.file_revision=?2 AND r.stage='ocr' AND r.active=1 AND "
    "s.kind='ocr' ORDER BY s.ordinal LIMIT 128";

// Binds a text, or NULL when there is none.
void bind_text(storage::Statement& st, int index, const std::optional<std::string>& text) {
  if (text) {
    st.bind(index, std::string_view(*text));
  } else {
    st.bind_null(index);
  }
}

Result<void, storage::StorageError> run_sql(sqlite3* db, const char* sql,
                                            const std::function<void(storage::Statement&)>& bind) {
  auto st = TRY(storage::Statement::cached(db, sql));
  bind(*st);
  return st->run();
}

Result<void, storage::StorageError> write_facts(sqlite3* db, const ProbeCommit& c) {
  if (c.facts) {
    const MediaFacts& f = *c.facts;
    return run_sql(db, kFactsSql, [&](storage::Statement& st) {
      st.bind(1, c.file_id)
          .bind(2, c.input_revision)
          .bind(3, f.duration_ms)
          .bind(4, f.sample_rate)
          .bind(5, f.channels)
          .bind(6, f.width)
          .bind(7, f.height);
      bind_text(st, 8, f.container);
      bind_text(st, 9, c.mime);
      bind_text(st, 10, f.video_codec);
      bind_text(st, 11, f.audio_codec);
    });
  }
  if (!c.mime) return {};
  return run_sql(db, kFillMimeSql, [&](storage::Statement& st) {
    st.bind(1, c.file_id).bind(2, c.input_revision);
    bind_text(st, 3, c.mime);
  });
}

Result<void, storage::StorageError> correct_kind(sqlite3* db, const ProbeCommit& c) {
  TRY(run_sql(db, kKindSql, [&](storage::Statement& st) {
    st.bind(1, c.media_id).bind(2, c.kind).bind(3, c.now_ms);
  }));
  TRY(run_sql(db, kReplaceMimeSql, [&](storage::Statement& st) {
    st.bind(1, c.file_id).bind(2, c.input_revision);
    bind_text(st, 3, c.mime);
  }));
  return run_sql(db, kDeleteGenerateSql, [&](storage::Statement& st) { st.bind(1, c.file_id); });
}

Result<std::optional<int64_t>, storage::StorageError> media_work_unless_folder(sqlite3* db,
                                                                               int64_t media_id) {
  auto st = TRY(storage::Statement::cached(db, kMediaWorkSql));
  st->bind(1, media_id);
  if (!TRY(st->step())) return Err{storage::StorageError{storage::sqlite_no_row()}};
  return st->optional_integer(0);
}

// A failed query counts as no other cover.
bool cover_exists_elsewhere(sqlite3* db, int64_t media_id, int64_t work_id) {
  auto st = storage::Statement::cached(db, kCoverElsewhereSql);
  if (!st.ok()) return false;
  (*st)->bind(1, work_id).bind(2, media_id);
  auto row = (*st)->step();
  if (!row.ok() || !*row) return false;
  auto exists = (*st)->boolean(0);
  return exists.ok() && *exists;
}

Result<void, storage::StorageError> demote_other_covers(sqlite3* db, int64_t work_id,
                                                        int64_t media_id) {
  std::vector<int64_t> demote;
  {
    auto st = TRY(storage::Statement::cached(db, kOtherCoversSql));
    st->bind(1, work_id).bind(2, media_id);
    while (TRY(st->step())) {
      const int64_t id = TRY(st->integer(0));
      if (!catalog::is_cover_name(TRY(st->text(1)))) demote.push_back(id);
    }
  }
  for (int64_t id : demote) {
    TRY(run_sql(db, kDemoteCoverSql, [&](storage::Statement& st) { st.bind(1, id); }));
  }
  return {};
}

Result<void, storage::StorageError> retitle_from_ocr(sqlite3* db, const ProbeCommit& c,
                                                     int64_t work_id) {
  std::vector<catalog::OcrTitleLine> lines;
  {
    auto st = TRY(storage::Statement::cached(db, kOcrLinesSql));
    st->bind(1, c.file_id).bind(2, c.input_revision);
    while (TRY(st->step())) {
      catalog::OcrTitleLine line;
      line.text = TRY(st->text(0));
      const std::optional<int64_t> confidence = TRY(st->optional_integer(1));
      if (confidence && (*confidence < 0 || *confidence > UINT32_MAX)) {
        return Err{storage::StorageError{storage::InvalidSchema{"OCR confidence out of range"}}};
      }
      line.confidence_bp = static_cast<uint32_t>(confidence.value_or(0));
      lines.push_back(std::move(line));
    }
  }
  if (lines.empty()) return {};
  TRY(catalog::retitle_work_from_ocr(db, work_id, *c.path_code, lines));
  return {};
}

Result<bool, storage::StorageError> link_to_code_work(sqlite3* db, const Clock& clock,
                                                      const ProbeCommit& c) {
  const std::string& code = *c.path_code;
  const std::optional<int64_t> current = TRY(media_work_unless_folder(db, c.media_id));
  const std::optional<int64_t> code_work = TRY(catalog::work_of_code(db, code));
  if (current && current != code_work) return false;

  const bool audio = c.kind == "audio";
  std::string role = "track";
  if (!audio) {
    role = "cover";
    if (!catalog::is_cover_name(c.display_name) && code_work &&
        cover_exists_elsewhere(db, c.media_id, *code_work)) {
      role = "bonus";
    }
  }
  const std::string title =
      c.path_title && c.path_title->title ? *c.path_title->title : std::string(code);
  catalog::LinkEntry entry;
  entry.media_id = c.media_id;
  entry.role = role;
  if (audio) entry.track_number = c.track_number;
  const int64_t work_id = TRY(catalog::link_media_to_code_work(
      db, clock, code, title, c.path_title, {&entry, 1}, catalog::ConfirmationLevel::kPath));
  if (audio) return true;
  if (role == "cover") TRY(demote_other_covers(db, work_id, c.media_id));
  TRY(retitle_from_ocr(db, c, work_id));
  return true;
}

}  // namespace

Result<bool, storage::StorageError> write_probe_commit(sqlite3* db, const Clock& clock,
                                                       const ProbeCommit& c, ProbeLinkStep link) {
  JobLease lease;
  lease.job_id = c.job_id;
  lease.lease_owner = c.lease_owner;
  lease.fencing_token = c.fencing_token;
  TRY(complete_held_job(db, lease, c.now_ms));
  if (c.error_code) {
    TRY(run_sql(db, kErrorCodeSql,
                [&](storage::Statement& st) { st.bind(1, *c.error_code).bind(2, c.job_id); }));
  }
  TRY(write_facts(db, c));
  if (c.kind_changed) TRY(correct_kind(db, c));
  TRY(catalog::insert_product_candidate(db, c.media_id, std::nullopt, c.candidate_rows));
  if (link == ProbeLinkStep::kSkip || !c.path_code) return false;
  if (c.kind != "audio" && c.kind != "image") return false;
  return link_to_code_work(db, clock, c);
}

Result<bool, storage::StorageError> commit_probe(const storage::Storage& storage,
                                                 const ProbeCommit& commit,
                                                 const std::function<void()>& inside) {
  std::shared_ptr<const Clock> clock = storage.engine().clock;
  if (!clock) clock = system_clock();
  auto attempt = [&](ProbeLinkStep link) {
    return storage::write_transaction(
               storage,
               [&commit, &inside, clock, link](sqlite3* db) {
                 if (inside) inside();
                 return write_probe_commit(db, *clock, commit, link);
               },
               storage::kLongWriteBudget)
        .wait();
  };
  auto linked = attempt(ProbeLinkStep::kLink);
  if (linked.ok() || !linked.error().is<storage::InvalidConfiguration>() || !commit.path_code) {
    return linked;
  }
  return attempt(ProbeLinkStep::kSkip);
}

}  // namespace corvale::jobs
