// analysis_failures: the library files whose latest speech-recognition or
// translation job failed (the failed-job selection, failed_job_selection.h,
// over every media item).
//
//   AnalysisFailures f = TRY(analysis_failures_db(storage.read_pool(), digest));
//   json::to_json(f);  // {"count":60,"files":[{"media_id":7,"name":"01.mp3","stage":"audio"},...]}
//
// `count` is the number of distinct files with a selected job; `files` at
// most 50 of them, ordered by their newest selected job, newest first, each
// with the stage of that job. A file with several selected jobs counts and
// is listed once. The two statements run on one leased read connection
// ("corvale::commands::analysis::analysis_failures_db"), not in one
// transaction. A row that does not read as integer, text, text fails the
// whole read.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "json/json.h"
#include "storage/read_pool.h"
#include "storage/storage_error.h"

namespace corvale::jobs {

inline constexpr int64_t kFailureListLimit = 50;

struct FailedFile {
  int64_t media_id = 0;
  std::string name;   // the file's display name
  std::string stage;  // 'audio' or 'translate'
  friend bool operator==(const FailedFile&, const FailedFile&) = default;
};
CORVALE_JSON_RECORD(FailedFile, "FailedFile", CORVALE_FIELD(media_id), CORVALE_FIELD(name),
                    CORVALE_FIELD(stage));

struct AnalysisFailures {
  int64_t count = 0;
  std::vector<FailedFile> files;
  friend bool operator==(const AnalysisFailures&, const AnalysisFailures&) = default;
};
CORVALE_JSON_RECORD(AnalysisFailures, "AnalysisFailures", CORVALE_FIELD(count),
                    CORVALE_FIELD(files));

// `digest`: the current media configuration digest, none when not loaded.
Result<AnalysisFailures, storage::StorageError> analysis_failures_db(
    const std::shared_ptr<storage::ReadPool>& pool, const std::optional<std::string>& digest);

}  // namespace corvale::jobs
