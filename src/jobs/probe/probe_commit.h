// The probe commit: one write transaction (500 ms budget) that closes a
// probe job under its lease and writes what the run found.
//
// In order: the job is completed (state done, lease cleared; the lost-lease
// error StaleLease when the lease or the file's revision no longer holds,
// and nothing else is written); the error code is stored; the facts fill
// the file's columns without erasing stored values (the MIME only fills an
// empty one); a changed kind raises the media's revision, replaces the MIME
// and deletes the file's "generate" jobs; the path's candidates are stored;
// then audio and image files whose path names one code are linked to the
// code's work (audio as track with the number its name starts with and the
// disc of its disc folder; images as cover or bonus by the cover rank of
// catalog/cover_choice.h: an image is the cover when it outranks the work's
// other covers, or ranks as high as the best with a cover-like name, and the
// covers it outranks become bonus; at most 64 looked at), and the OCR lines
// of an image (at most 128) may retitle the work.
//
// Media of another work (not a folder work) is left where it is; videos are
// never linked.
//
//   auto linked = commit_probe(storage, std::move(commit));   // bool: linked
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "catalog/product_candidates.h"
#include "catalog/work_title.h"
#include "jobs/probe/media_facts.h"
#include "storage/storage.h"

struct sqlite3;

namespace corvale::jobs {

inline constexpr std::string_view kFileChangedCode = "file_changed";
inline constexpr std::string_view kProbeUnreadableCode = "probe_unreadable";

// Why a probed file gave no facts: it changed since the scan saw it
// (kFileChangedCode), or it could not be read (kProbeUnreadableCode).
enum class ProbeFault { FileChanged, Unreadable };

// The job's error code of `fault`.
constexpr std::string_view probe_fault_code(ProbeFault fault) {
  return fault == ProbeFault::FileChanged ? kFileChangedCode : kProbeUnreadableCode;
}
// The code of a job whose commit alone ran past its write budget on every
// try: it is failed, so that the stage goes on without it.
inline constexpr std::string_view kProbeOverBudgetCode = "write_budget_exceeded";

struct ProbeCommit {
  int64_t job_id = 0;
  std::string lease_owner;
  int64_t fencing_token = 0;
  int64_t file_id = 0;
  int64_t input_revision = 0;
  int64_t media_id = 0;
  int64_t now_ms = 0;
  // Written as the job's error code (probe_fault_code).
  std::optional<ProbeFault> fault;
  std::optional<MediaFacts> facts;
  std::optional<std::string> mime;
  std::string kind;
  bool kind_changed = false;
  std::vector<catalog::CandidateRow> candidate_rows;
  std::optional<std::string> path_code;
  std::optional<catalog::CleanedTitle> path_title;
  std::string display_name;
  std::optional<int64_t> track_number;
  std::optional<int64_t> disc_number;  // from the file's disc folder
};

// Whether the commit should link (false: facts, kind and candidates only).
enum class ProbeLinkStep { kLink, kSkip };

// The whole write closure on an open write transaction; true when the file
// was linked. Any error leaves the caller to roll everything back.
Result<bool, storage::StorageError> write_probe_commit(sqlite3* db, const Clock& clock,
                                                       const ProbeCommit& commit,
                                                       ProbeLinkStep link);

// Runs write_probe_commit in its own transaction. When the linker refuses
// the link (InvalidConfiguration or UndecodableValue from the link step),
// that transaction is rolled back and the probe is committed again without
// the link step, so the file still gets its facts and the job is done
// (linked false).
// `inside`, when set, runs at the start of each transaction (tests use it
// to make a commit run past its budget).
Result<bool, storage::StorageError> commit_probe(const storage::Storage& storage,
                                                 const ProbeCommit& commit,
                                                 const std::function<void()>& inside = {});

// What became of one commit of a batch: done and linked, done, or not
// written because its lease was lost (StaleLease).
enum class ProbeCommitEnd { kLinked, kUnlinked, kStale };

// Runs write_probe_commit for each of `commits`, in order, in one
// transaction (500 ms budget), each under a savepoint: a lost lease undoes
// that commit's writes only (kStale) and a refused link commits that probe
// again without the link step, as commit_probe does. Any other error, or
// the budget running out, rolls the whole batch back and is the result;
// the jobs stay leased. `inside` as for commit_probe, once a transaction.
Result<std::vector<ProbeCommitEnd>, storage::StorageError> commit_probe_batch(
    const storage::Storage& storage, std::span<const ProbeCommit> commits,
    const std::function<void()>& inside = {});

// Fails the held job of `commit` with kProbeOverBudgetCode (lease cleared,
// token plus 1); false when the lease was no longer held (nothing changed).
Result<bool, storage::StorageError> fail_probe_over_budget(const storage::Storage& storage,
                                                           const ProbeCommit& commit);

}  // namespace corvale::jobs
