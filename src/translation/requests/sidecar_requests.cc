#include "translation/requests/sidecar_requests.h"

#include <string>
#include <utility>
#include <vector>

#include "jobs/lease/job_path.h"
#include "storage/statement.h"

namespace corvale::translation::requests {

namespace {

using storage::Statement;
using storage::StorageError;

// Never-asked audio and video items of the root, by their primary file.
constexpr std::string_view kCandidatesSql =
    "SELECT m.id,r.native_path,f.relative_path FROM file_entry f JOIN media_item m ON "
    "m.id=f.media_id JOIN library_root r ON r.id=f.root_id WHERE f.root_id=?1 AND f.is_primary=1 "
    "AND f.state='present' AND m.kind IN ('audio','video') AND m.subtitle_wanted=0 AND "
    "m.subtitle_wanted_ms IS NULL ORDER BY m.id";

constexpr std::string_view kRequestSql =
    "UPDATE media_item SET subtitle_wanted=1,subtitle_wanted_ms=?2 WHERE id=?1 AND "
    "subtitle_wanted=0 AND subtitle_wanted_ms IS NULL";

Result<std::vector<SidecarCandidate>, StorageError> read_candidates(
    const std::shared_ptr<storage::ReadPool>& pool, int64_t root_id) {
  auto lease =
      TRY(storage::lease_read_connection(pool, "corvale::commands::request_sidecar_tracks"));
  auto st = TRY(Statement::prepare(lease.connection(), std::string(kCandidatesSql)));
  st.bind(1, root_id);
  std::vector<SidecarCandidate> out;
  while (TRY(st.step())) {
    const int64_t id = TRY(st.integer(0));
    const storage::Blob root_blob = TRY(st.blob(1));
    const storage::Blob relative_blob = TRY(st.blob(2));
    auto joined = jobs::leased_file_path(
        std::string_view(reinterpret_cast<const char*>(root_blob.data()), root_blob.size()),
        std::string_view(reinterpret_cast<const char*>(relative_blob.data()),
                         relative_blob.size()));
    if (joined) out.push_back(SidecarCandidate{id, std::move(joined).value()});
  }
  return out;
}

Result<uint64_t, StorageError> write_requests(sqlite3* db, std::span<const int64_t> ids,
                                              int64_t now_ms) {
  auto st = TRY(Statement::cached(db, std::string(kRequestSql)));
  uint64_t changed = 0;
  for (int64_t id : ids) {
    st->reset().bind(1, id).bind(2, now_ms);
    TRY(st->run());
    changed += static_cast<uint64_t>(storage::changed_rows(db));
  }
  return changed;
}

}  // namespace

Result<std::vector<SidecarCandidate>, StorageError> sidecar_request_candidates(
    const storage::Storage& storage, int64_t root_id) {
  auto read =
      storage::run_storage_task(storage, [root_id](const std::shared_ptr<storage::ReadPool>& pool) {
        return read_candidates(pool, root_id);
      }).get();
  if (!read) return Err{std::move(read).error()};
  return std::move(read).value();
}

Result<uint64_t, StorageError> write_sidecar_requests(const storage::Storage& storage,
                                                      std::vector<int64_t> batch, int64_t now_ms) {
  return storage::write_transaction(
             storage,
             [batch = std::move(batch), now_ms](sqlite3* db) {
               return write_requests(db, batch, now_ms);
             },
             storage::kDefaultWriteBudget)
      .wait();
}

}  // namespace corvale::translation::requests
