// The probe run: reads one claimed probe job's file and commits what it
// found (probe_commit.h).
//
// The file part runs on a helper thread: the file's stamp is compared with
// the claim's size and modification time ("file_changed" when they differ),
// a file with a video extension is sniffed (an audio container found there
// makes it audio), and the facts reader is asked for the facts. Meanwhile
// the calling thread renews the job's lease every kProbeHeartbeatMs by the
// storage's clock, so a slow facts reader never loses its job. A job
// claimed for the kProbeMaxAttempts + 1-th time is committed as
// "probe_unreadable" without reading the file again.
//
// Then, from the path alone: the path's product-code candidates (no path
// code with more than 128), the folder title, display name, track number
// and MIME, all handed to commit_probe. A missing or unreadable file, or
// one whose facts fail, is committed with "probe_unreadable" and still gets
// its candidates, MIME and link.
//
// The call waits for the file and the writer: run it from a scan thread.
//
//   auto ran = run_probe_job(storage, std::move(job), reader);
//   if (ran.ok() && ran->linked) ...
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "jobs/probe/media_facts.h"
#include "jobs/probe/probe_commit.h"
#include "jobs/probe/probe_queue.h"
#include "storage/storage.h"

namespace corvale::jobs {

inline constexpr int64_t kProbeHeartbeatMs = 10'000;
inline constexpr int64_t kProbeMaxAttempts = 3;
// More path candidates than this give no path code.
inline constexpr size_t kMaxPathCandidates = 128;

// What the file part found: a fault (Unreadable: the file could not be
// stat'ed; FileChanged), or the kind, the sniffed container and the facts
// or the facts reader's failure text.
struct ProbeFindings {
  struct Found {
    std::string kind;
    std::optional<std::string> sniffed;
    Result<MediaFacts, std::string> facts = Err{std::string()};
  };
  std::variant<ProbeFault, Found> value;
};

// The file part (blocking): stamp, sniff, facts.
ProbeFindings read_probe_findings(const ProbeJob& job, const MediaFactsReader& reader);

struct ProbeRunResult {
  bool linked = false;
  bool unreadable = false;
  friend bool operator==(const ProbeRunResult&, const ProbeRunResult&) = default;
};

// How many times a commit that ran past its write budget is made.
inline constexpr int kProbeCommitTries = 3;

struct ProbeRunOptions {
  // How often the calling thread looks at the clock while the file part
  // runs (real time; the renewal itself follows the storage's clock).
  std::chrono::milliseconds poll{250};
  // Runs inside each commit transaction (commit_probe's `inside`).
  std::function<void()> inside_commit{};
};

// Runs and commits one job. A commit that runs past its write budget
// (DeadlineExceeded: rolled back, the lease still held) is made again, up to
// kProbeCommitTries in all, without reading the file again. Errors: the
// commit's (StaleLease when the lease was lost, DeadlineExceeded when every
// try overran), the candidates' rows, and "invalid storage configuration:
// probe task failed: ..." when the file part threw.
Result<ProbeRunResult, storage::StorageError> run_probe_job(const storage::Storage& storage,
                                                            ProbeJob job,
                                                            const MediaFactsReader& reader,
                                                            const ProbeRunOptions& options = {});

// The file parts of a claimed batch, read on `threads` helper threads at
// once (at least one, at most one a job) while the calling thread renews
// every job's lease as run_probe_job does; one finding a job, in order (a
// job claimed too often gets "probe_unreadable" unread). The reader must be
// safe to call from several threads when `threads` is above 1.
Result<std::vector<ProbeFindings>, storage::StorageError> read_probe_batch(
    const storage::Storage& storage, std::span<const ProbeJob> jobs, const MediaFactsReader& reader,
    size_t threads, const ProbeRunOptions& options = {});

// The commit of one job from what its file part found (the path's
// candidates, names, track and MIME), stamped `now_ms`.
Result<ProbeCommit, storage::StorageError> make_probe_commit(ProbeJob job, ProbeFindings findings,
                                                             int64_t now_ms);

// Renews the lease of a held probe job to now_ms + kProbeLeaseMs (never
// backwards); StaleLease when the job is no longer held or its file moved
// on to another revision.
Result<void, storage::StorageError> renew_probe_lease(const storage::Storage& storage,
                                                      const ProbeJob& job, int64_t now_ms);

}  // namespace corvale::jobs
