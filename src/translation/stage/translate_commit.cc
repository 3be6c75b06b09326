#include "translation/stage/translate_commit.h"

#include <algorithm>

#include "jobs/lease/lease_guards.h"
#include "storage/statement.h"

namespace corvale::translation::stage {

namespace {

using storage::StorageError;

constexpr const char* kInsertLineSql =
    "INSERT INTO transcript_translation(span_id,target_lang,model_revision,text,created_ms) "
    "SELECT ?1,?2,?3,?4,?5 WHERE EXISTS(SELECT 1 FROM analysis_span WHERE id=?1) "
    "ON CONFLICT(span_id,target_lang,model_revision) DO NOTHING";

constexpr const char* kProgressSql =
    "UPDATE job SET progress_total=?1,progress_done=min(?2,?1) WHERE id=?3";

constexpr const char* kDoneSql =
    "UPDATE job SET state='done',lease_owner=NULL,lease_until_ms=NULL WHERE id=?1 AND "
    "state='running' AND lease_owner=?2 AND fencing_token=?3 AND lease_until_ms>?4 AND (file_id "
    "IS NULL OR EXISTS(SELECT 1 FROM file_entry f WHERE f.id=job.file_id AND "
    "f.revision=job.input_revision))";

constexpr const char* kFillProgressSql =
    "UPDATE job SET progress_done=coalesce(progress_total,progress_done) WHERE id=?1";

}  // namespace

Result<void, StorageError> store_translated_lines(sqlite3* db, const ClaimedTranslateJob& job,
                                                  int64_t now_ms, const std::string& target,
                                                  const std::string& model_revision,
                                                  int64_t total, int64_t done,
                                                  const std::vector<TranslatedLine>& rows) {
  TRY(jobs::lease_still_held(db, lease_of(job), now_ms));
  for (const auto& [span_id, text] : rows) {
    auto st = TRY(storage::Statement::cached(db, kInsertLineSql));
    st->bind(1, span_id).bind(2, target).bind(3, model_revision).bind(4, text).bind(5, now_ms);
    TRY(st->run());
  }
  auto st = TRY(storage::Statement::cached(db, kProgressSql));
  st->bind(1, std::max<int64_t>(total, 0)).bind(2, std::max<int64_t>(done, 0)).bind(3, job.job_id);
  return st->run();
}

Result<void, StorageError> commit_translate_done(sqlite3* db, const ClaimedTranslateJob& job,
                                                 int64_t now_ms) {
  {
    auto st = TRY(storage::Statement::cached(db, kDoneSql));
    st->bind(1, job.job_id).bind(2, job.lease_owner).bind(3, job.fencing_token).bind(4, now_ms);
    TRY(st->run());
    TRY(jobs::expect_one_changed_row(db));
  }
  TRY(jobs::job_input_current(db, lease_of(job)));
  auto st = TRY(storage::Statement::cached(db, kFillProgressSql));
  st->bind(1, job.job_id);
  return st->run();
}

}  // namespace corvale::translation::stage
