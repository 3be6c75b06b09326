/*
 * Writes the outcome of a finished probe to the catalog database. write_probe_commit holds the
 * order of the writes: it closes the job under its lease first, so a lost lease stops it before
 * the rest, and leaves the link to a work for last. The helpers open no transaction of their own
 * and hand errors up, so they rely on a caller that rolls back. The committers differ in how they
 * undo a refused link: commit_probe starts a second transaction, while commit_probe_batch goes
 * back to a savepoint within its single one.
 */
#include "jobs/probe/probe_commit.h"

#include <functional>
#include <utility>

#include "catalog/cover_choice.h"
#include "catalog/work_identity.h"
#include "jobs/lease/lease_guards.h"
#include "scan/path_blob.h"
#include "storage/statement.h"

namespace corvale::jobs {

namespace {

// The WHERE clause repeats the whole lease (state, owner and token), so it matches one row or
// none. Raising the token shuts out late writers: a job held with token 7 leaves with 8, and a
// statement still asking for 7 finds nothing.
constexpr const char* kFailOverBudgetSql =
    "UPDATE job SET state='failed',error_code=?1,next_attempt_ms=?2,lease_owner=NULL,"
    "lease_until_ms=NULL,fencing_token=fencing_token+1 WHERE id=?3 AND state='running' AND "
    "lease_owner=?4 AND fencing_token=?5";

// Finds the job by id alone, because complete_held_job has already cleared the lease by the time
// this runs in the same transaction.
constexpr const char* kErrorCodeSql = "UPDATE job SET error_code=?1 WHERE id=?2";

// The argument order of coalesce decides who wins. For most columns the new value comes first, so
// a NULL keeps what is stored; for mime the stored value comes first. With duration_ms 180000 and
// mime audio/mpeg stored, a probe giving NULL and audio/mp4 changes neither. A row with another
// revision is not matched at all.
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

// NULL stands for media that may be linked: it has no work yet, or only a folder work. Any other
// work comes back as its id.
constexpr const char* kMediaWorkSql =
    "SELECT CASE WHEN work_id IN (SELECT work_id FROM folder_work) THEN NULL ELSE work_id END "
    "FROM media_item WHERE id=?1";

// Leaving out ?2 keeps an image that is already a cover of this work from competing with itself
// when it is probed again.
constexpr const char* kOtherCoversSql =
    "SELECT m.id,f.relative_path FROM media_item m JOIN file_entry f ON f.media_id=m.id AND "
    "f.is_primary=1 WHERE m.work_id=?1 AND m.role='cover' AND m.id<>?2 LIMIT 64";
constexpr const char* kOwnPathSql = "SELECT relative_path FROM file_entry WHERE id=?1";
// Changes the role only; the image stays in its work.
constexpr const char* kDemoteCoverSql = "UPDATE media_item SET role='bonus' WHERE id=?1";

// Ties the lines to the probed revision, so text read from earlier content of the file is not
// used. The ordering applies before the limit, which keeps the first 128 lines.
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

// Calls `bind` before returning, so the callers' lambdas may capture locals by reference. The
// number of rows changed is not looked at: an UPDATE that matches no row passes as done.
Result<void, storage::StorageError> run_sql(sqlite3* db, const char* sql,
                                            const std::function<void(storage::Statement&)>& bind) {
  auto st = TRY(storage::Statement::cached(db, sql));
  bind(*st);
  return st->run();
}

// Three cases: with facts, one UPDATE carries them and the MIME; with a MIME alone, only an empty
// mime column is filled; with neither, nothing is written.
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

// write_facts leaves a stored MIME alone, so this is where an old video/mp4 gives way to audio/mp4
// after the kind was corrected. A commit without a MIME sets the column to NULL here. The media
// row is found by id, the file row by id and revision.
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
  // A missing media row must be an error and not an empty result, since the caller takes empty as
  // leave to link.
  if (!TRY(st->step())) return Err{storage::StorageError{storage::sqlite_no_row()}};
  return st->optional_integer(0);
}

// A stored path blob as a '/'-separated path; empty when it does not decode
// (such a file then ranks as a cover without a name).
std::string decoded_path(std::string_view blob) {
  auto path = scan::decode_path_blob(blob);
  return path.ok() ? std::move(path).value() : std::string();
}

// The other covers of a work with their ranks (at most 64 looked at).
struct OtherCover {
  int64_t id = 0;
  catalog::CoverRank rank;
};

// A cover whose path is NULL or does not decode still goes into the list, ranked by an empty name.
// image_role depends on this: it takes an empty list to mean that the work has no other cover.
Result<std::vector<OtherCover>, storage::StorageError> other_covers(sqlite3* db, int64_t work_id,
                                                                    int64_t media_id) {
  std::vector<OtherCover> out;
  auto st = TRY(storage::Statement::cached(db, kOtherCoversSql));
  st->bind(1, work_id).bind(2, media_id);
  while (TRY(st->step())) {
    OtherCover other;
    other.id = TRY(st->integer(0));
    const std::optional<storage::Blob> path = TRY(st->optional_blob(1));
    other.rank =
        catalog::cover_rank(path ? decoded_path(std::string_view(
                                       reinterpret_cast<const char*>(path->data()), path->size()))
                                 : std::string());
    out.push_back(other);
  }
  return out;
}

Result<catalog::CoverRank, storage::StorageError> own_cover_rank(sqlite3* db, int64_t file_id) {
  auto st = TRY(storage::Statement::cached(db, kOwnPathSql));
  st->bind(1, file_id);
  if (!TRY(st->step())) return Err{storage::StorageError{storage::sqlite_no_row()}};
  const std::optional<storage::Blob> path = TRY(st->optional_blob(0));
  if (!path) return catalog::CoverRank{};
  return catalog::cover_rank(
      decoded_path(std::string_view(reinterpret_cast<const char*>(path->data()), path->size())));
}

// The role of an image joining a work whose other covers are `others`: the
// cover when there is none, or when it ranks above the best of them; bonus
// when it ranks below; on an equal rank, the cover only with a cover-like
// name (two equally good covers both stay).
std::string image_role(const catalog::CoverRank& mine, const std::vector<OtherCover>& others) {
  if (others.empty()) return "cover";
  catalog::CoverRank best = others.front().rank;
  for (const OtherCover& other : others)
    if (catalog::better_cover(other.rank, best)) best = other.rank;
  // Asking better_cover in both directions tells a tie from a loss; when neither call is true, the
  // ranks are equal and the name decides.
  if (catalog::better_cover(mine, best)) return "cover";
  if (catalog::better_cover(best, mine)) return "bonus";
  return mine.cover_named ? "cover" : "bonus";
}

// The other covers that rank below the new cover become bonus.
Result<void, storage::StorageError> demote_other_covers(sqlite3* db, const catalog::CoverRank& mine,
                                                        const std::vector<OtherCover>& others) {
  for (const OtherCover& other : others) {
    // Equal ranks are skipped, which is what lets two equally good covers both stay. If the new
    // cover ties with A and outranks B, only B is demoted.
    if (!catalog::better_cover(mine, other.rank)) continue;
    TRY(run_sql(db, kDemoteCoverSql, [&](storage::Statement& st) { st.bind(1, other.id); }));
  }
  return {};
}

// Needs c.path_code to be set, which write_probe_commit checks before it takes the link step.
Result<void, storage::StorageError> retitle_from_ocr(sqlite3* db, const ProbeCommit& c,
                                                     int64_t work_id) {
  std::vector<catalog::OcrTitleLine> lines;
  {
    // The inner block lets go of the read statement before retitle_work_from_ocr works on the same
    // connection.
    auto st = TRY(storage::Statement::cached(db, kOcrLinesSql));
    st->bind(1, c.file_id).bind(2, c.input_revision);
    while (TRY(st->step())) {
      catalog::OcrTitleLine line;
      line.text = TRY(st->text(0));
      const std::optional<int64_t> confidence = TRY(st->optional_integer(1));
      // The range is checked before the cast to 32 bits, which would turn -1 into 4294967295. A
      // NULL confidence passes and counts as 0.
      if (confidence && (*confidence < 0 || *confidence > UINT32_MAX)) {
        return Err{storage::StorageError{storage::InvalidSchema{"OCR confidence out of range"}}};
      }
      line.confidence_bp = static_cast<uint32_t>(confidence.value_or(0));
      lines.push_back(std::move(line));
    }
  }
  // Without OCR lines for this revision the work keeps its title, and the link still stands.
  if (lines.empty()) return {};
  TRY(catalog::retitle_work_from_ocr(db, work_id, *c.path_code, lines));
  return {};
}

// Expects a path code and a kind of audio or image. The role is part of the link entry, so an
// image's rank and the work's other covers are read before linking; demotion and retitling follow,
// once the link has gone through.
Result<bool, storage::StorageError> link_to_code_work(sqlite3* db, const Clock& clock,
                                                      const ProbeCommit& c) {
  const std::string& code = *c.path_code;
  const std::optional<int64_t> current = TRY(media_work_unless_folder(db, c.media_id));
  const std::optional<int64_t> code_work = TRY(catalog::work_of_code(db, code));
  // With current work 12, the link goes on only if the code's work is 12 too; a code work of 15,
  // or none yet, leaves the media in place. An empty current work passes in each case.
  if (current && current != code_work) return false;

  const bool audio = c.kind == "audio";
  std::string role = "track";
  catalog::CoverRank mine;
  std::vector<OtherCover> others;
  if (!audio) {
    mine = TRY(own_cover_rank(db, c.file_id));
    if (code_work) others = TRY(other_covers(db, *code_work, c.media_id));
    role = image_role(mine, others);
  }
  // Without a title from the path, the code itself serves as the title.
  const std::string title =
      c.path_title && c.path_title->title ? *c.path_title->title : std::string(code);
  catalog::LinkEntry entry;
  entry.media_id = c.media_id;
  entry.role = role;
  // Numbers go with tracks only; for an image the entry keeps its defaults even if the commit
  // carries them.
  if (audio) {
    entry.track_number = c.track_number;
    entry.disc_number = c.disc_number;
  }
  const int64_t work_id = TRY(catalog::link_media_to_code_work(
      db, clock, code, title, c.path_title, {&entry, 1}, catalog::ConfirmationLevel::kPath));
  if (audio) return true;
  // A work created by this link has no other covers to demote.
  if (role == "cover") TRY(demote_other_covers(db, mine, others));
  TRY(retitle_from_ocr(db, c, work_id));
  return true;
}

}  // namespace

// False is a success without a link: the step was skipped, the path names no code, the kind is
// neither audio nor image, or the media belongs to another work.
Result<bool, storage::StorageError> write_probe_commit(sqlite3* db, const Clock& clock,
                                                       const ProbeCommit& c, ProbeLinkStep link) {
  JobLease lease;
  lease.job_id = c.job_id;
  lease.lease_owner = c.lease_owner;
  lease.fencing_token = c.fencing_token;
  // Must stay first. The later statements carry no lease test, so this call alone keeps a run that
  // lost its job from overwriting newer results.
  TRY(complete_held_job(db, lease, c.now_ms));
  if (c.fault) {
    TRY(run_sql(db, kErrorCodeSql, [&](storage::Statement& st) {
      st.bind(1, probe_fault_code(*c.fault)).bind(2, c.job_id);
    }));
  }
  TRY(write_facts(db, c));
  if (c.kind_changed) TRY(correct_kind(db, c));
  TRY(catalog::insert_product_candidate(db, c.media_id, std::nullopt, c.candidate_rows));
  if (link == ProbeLinkStep::kSkip || !c.path_code) return false;
  // c.kind is the corrected kind, the same value correct_kind stored, so a file just changed from
  // video to audio can be linked in this commit.
  if (c.kind != "audio" && c.kind != "image") return false;
  return link_to_code_work(db, clock, c);
}

Result<bool, storage::StorageError> commit_probe(const storage::Storage& storage,
                                                 const ProbeCommit& commit,
                                                 const std::function<void()>& inside) {
  std::shared_ptr<const Clock> clock = storage.engine().clock;
  if (!clock) clock = system_clock();
  // `commit` and `inside` are captured by reference, which holds because wait() returns only when
  // the transaction has ended.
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
  const bool refused = !linked.ok() && (linked.error().is<storage::InvalidConfiguration>() ||
                                        linked.error().is<storage::UndecodableValue>());
  // Without a path code the link step never ran, so the error came from another write and a second
  // attempt would run that same write again.
  if (!refused || !commit.path_code) {
    return linked;
  }
  // The rollback also undid the completion of the job, so it is running under its lease again and
  // the second attempt can close it from the start.
  return attempt(ProbeLinkStep::kSkip);
}

namespace {

// The savepoint statements, prepared once like the others.
Result<void, storage::StorageError> run_cached(sqlite3* db, const char* sql) {
  auto st = TRY(storage::Statement::cached(db, sql));
  return st->run();
}

// The same two errors count as a refusal in commit_probe; keep both in step, or a probe would end
// differently alone and in a batch.
bool refuses_link(const storage::StorageError& e) {
  return e.is<storage::InvalidConfiguration>() || e.is<storage::UndecodableValue>();
}

// One commit of a batch under its own savepoint, so that its lost lease or
// refused link undoes its own writes only.
Result<ProbeCommitEnd, storage::StorageError> write_one_of_batch(sqlite3* db, const Clock& clock,
                                                                 const ProbeCommit& commit) {
  TRY(run_cached(db, "SAVEPOINT probe_commit"));
  auto linked = write_probe_commit(db, clock, commit, ProbeLinkStep::kLink);
  if (!linked.ok() && refuses_link(linked.error()) && commit.path_code) {
    // ROLLBACK TO undoes the writes but keeps the savepoint open, so the second attempt runs under
    // it and can be undone in turn.
    TRY(run_cached(db, "ROLLBACK TO probe_commit"));
    linked = write_probe_commit(db, clock, commit, ProbeLinkStep::kSkip);
  }
  // Tested after the retry, so it covers a lease found lost in either attempt. The RELEASE is
  // needed because the rollback leaves the savepoint on the stack, where the next commit's would
  // nest inside it.
  if (!linked.ok() && linked.error().is<storage::StaleLease>()) {
    TRY(run_cached(db, "ROLLBACK TO probe_commit"));
    TRY(run_cached(db, "RELEASE probe_commit"));
    return ProbeCommitEnd::kStale;
  }
  // Leaves the savepoint open, since this error ends the whole transaction.
  if (!linked.ok()) return Err{std::move(linked).error()};
  TRY(run_cached(db, "RELEASE probe_commit"));
  return *linked ? ProbeCommitEnd::kLinked : ProbeCommitEnd::kUnlinked;
}

}  // namespace

// The results line up with `commits`: a linked, a stale and an unlinked probe give {kLinked,
// kStale, kUnlinked}. The span is only a view, so its elements must stay alive until the call
// returns.
Result<std::vector<ProbeCommitEnd>, storage::StorageError> commit_probe_batch(
    const storage::Storage& storage, std::span<const ProbeCommit> commits,
    const std::function<void()>& inside) {
  std::shared_ptr<const Clock> clock = storage.engine().clock;
  if (!clock) clock = system_clock();
  return storage::write_transaction(
             storage,
             [commits, &inside,
              clock](sqlite3* db) -> Result<std::vector<ProbeCommitEnd>, storage::StorageError> {
               if (inside) inside();
               std::vector<ProbeCommitEnd> ends;
               ends.reserve(commits.size());
               // The first error that is not a stale lease or a settled refusal leaves the loop,
               // and commits whose savepoints were already released are undone with the rest.
               for (const ProbeCommit& commit : commits)
                 ends.push_back(TRY(write_one_of_batch(db, *clock, commit)));
               return ends;
             },
             storage::kLongWriteBudget)
      .wait();
}

// Uses only the job id, owner, token and now_ms of the commit.
Result<bool, storage::StorageError> fail_probe_over_budget(const storage::Storage& storage,
                                                           const ProbeCommit& commit) {
  return storage::write_transaction(
             storage,
             [&commit](sqlite3* db) -> Result<bool, storage::StorageError> {
               auto st = TRY(storage::Statement::cached(db, kFailOverBudgetSql));
               st->bind(1, kProbeOverBudgetCode)
                   .bind(2, commit.now_ms)
                   .bind(3, commit.job_id)
                   .bind(4, commit.lease_owner)
                   .bind(5, commit.fencing_token);
               TRY(st->run());
               // Must directly follow the UPDATE, as another write would replace the count. Zero
               // rows means that the state, owner or token no longer matched.
               return storage::changed_rows(db) == 1;
             },
             storage::kLongWriteBudget)
      .wait();
}

}  // namespace corvale::jobs
