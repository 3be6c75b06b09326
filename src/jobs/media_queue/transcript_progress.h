// transcript_progress: how far speech recognition has come for the present
// audio and video files whose subtitles were requested (one count per file
// entry, jobs of the file's current revision only).
//
//   TranscriptProgress p = TRY(transcript_progress_db(storage.read_pool(), digest));
//   json::to_json(p);  // {"total":12,"done":5,"waiting":6,"redo":2}
//
// With the current media configuration digest D:
//   done     a speech job of D is 'done';
//   waiting  neither done nor stopped (a job of D 'failed', 'blocked' or
//            'cancelled'): files with no job, with jobs of D still to run, or
//            with jobs of other digests only;
//   redo     waiting files that have a 'done' job of another digest (an
//            upgrade of an existing transcript rather than a first one).
// With no digest loaded, L is the digest of the newest speech job in the
// whole table:
//   done     any speech job is 'done';
//   waiting  not done, and a speech job of L is 'queued' or 'running';
//   redo     0.
// `total` minus `done` minus `waiting` (with a digest) is the number of
// files whose recognition under D stopped unfinished. One statement on a
// read connection leased as "corvale::commands::analysis::transcript_progress_db".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "json/json.h"
#include "storage/read_pool.h"
#include "storage/storage_error.h"

namespace corvale::jobs {

struct TranscriptProgress {
  int64_t total = 0;
  int64_t done = 0;
  int64_t waiting = 0;
  int64_t redo = 0;
  friend bool operator==(const TranscriptProgress&, const TranscriptProgress&) = default;
};
CORVALE_JSON_RECORD(TranscriptProgress, "TranscriptProgress", CORVALE_FIELD(total),
                    CORVALE_FIELD(done), CORVALE_FIELD(waiting), CORVALE_FIELD(redo));

// `digest`: the current media configuration digest, none when not loaded.
Result<TranscriptProgress, storage::StorageError> transcript_progress_db(
    const std::shared_ptr<storage::ReadPool>& pool, const std::optional<std::string>& digest);

}  // namespace corvale::jobs
