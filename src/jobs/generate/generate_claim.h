// The claim of light generate jobs by the generate runner, as one write
// transaction (the runner's 50 ms budget):
//   1. the give-up sweep: running generate jobs (light or not) whose lease
//      ended at or before now with attempts 3 or more become 'failed' with
//      kPreviewGaveUp and no lease (fencing token kept);
//   2. the pick: a light generate job of a video or image whose file is
//      present at the job's revision, queued and due or running with a
//      lapsed lease (a lease ending at now has lapsed); highest priority,
//      then lowest id;
//   3. the payload's config_digest (empty unless a string) and options (the
//      default set when absent or unreadable);
//   4. the file's path: root and relative path decoded and joined;
//   5. the lease (running under `owner` until `lease_until_ms`, token and
//      attempts + 1, error cleared) and the read-back of token and attempts.
// Nothing due gives nothing; the sweep is committed all the same.
//
// A stored path that cannot be decoded, or that would leave its root, fails
// that job ('failed', invalid_path, as every claim of the queue does) so it
// no longer stands first in the queue; the claim answers the path's error.
// A payload that is not JSON fails the claim and rolls everything back.
//
//   auto claim = claim_generate_job(storage, "generate:" + pid, now, now + 90'000);
#pragma once  // Map: docs/architecture.md#jobs

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "jobs/generate/generate_options.h"
#include "storage/storage.h"

namespace corvale::jobs {

inline constexpr int64_t kGenerateAttemptLimit = 3;
inline constexpr std::string_view kPreviewGaveUp = "preview_gave_up";

struct GenerateClaim {
  std::string stage;  // "generate"
  std::string lease_owner;
  int64_t job_id = 0;
  int64_t fencing_token = 0;  // after this claim's increment
  int64_t attempts = 0;       // after this claim's increment: 1 on a first claim
  int64_t lease_until_ms = 0;
  int64_t file_id = 0;
  int64_t input_revision = 0;
  int64_t byte_size = 0;
  int64_t mtime_ns = 0;
  std::string path;  // root and relative path, decoded and joined
  std::string kind;  // "video" or "image"
  std::string config_digest;
  GenerateOptions options;
  friend bool operator==(const GenerateClaim&, const GenerateClaim&) = default;
};

Result<std::optional<GenerateClaim>, storage::StorageError> claim_generate_job(
    const storage::Storage& storage, std::string_view owner, int64_t now_ms,
    int64_t lease_until_ms);

}  // namespace corvale::jobs
