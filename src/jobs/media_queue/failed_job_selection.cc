/*
 * Joins one shared condition text into two SELECTs and binds the two parameters they read, so the
 * per-item and the library-wide branch apply the same rules.
 */
#include "jobs/media_queue/failed_job_selection.h"

namespace corvale::jobs {

namespace {

// The conditions on job j and its file f, shared by both branches.
constexpr char kFailedJobConditions[] =
    " j.state='failed' AND f.revision=j.input_revision AND f.state='present'"
    " AND ((j.idempotency_key>='audio:' AND j.idempotency_key<'audio;' AND j.stage='audio'"
    " AND (?1 IS NULL OR json_extract(j.payload_json,'$.config_digest')=?1))"
    " OR (j.idempotency_key>='translate:' AND j.idempotency_key<'translate;'"
    " AND j.stage='translate'))"
    " AND NOT EXISTS(SELECT 1 FROM job n WHERE n.file_id=j.file_id AND n.stage=j.stage"
    " AND n.input_revision=j.input_revision AND n.id>j.id AND n.state<>'failed')";

}  // namespace

const std::string& failed_job_selection() {
  // UNION ALL cannot yield a job from both branches: f.media_id=?2 is never true for a NULL ?2,
  // while the second branch asks for exactly that NULL. INDEXED BY makes preparing fail when
  // job_ready is missing or unusable, even for a query about one media item.
  static const std::string text =
      std::string(
          "SELECT j.id,j.file_id,j.stage FROM file_entry f JOIN job j ON j.file_id=f.id"
          " WHERE f.media_id=?2 AND") +
      kFailedJobConditions +
      " UNION ALL SELECT j.id,j.file_id,j.stage FROM job j INDEXED BY job_ready"
      " JOIN file_entry f ON f.id=j.file_id WHERE ?2 IS NULL AND" +
      kFailedJobConditions;
  return text;
}

void bind_failed_job_selection(storage::Statement& st, const std::optional<std::string>& digest,
                               std::optional<int64_t> media_id) {
  if (digest)
    st.bind(1, std::string_view(*digest));
  else
    st.bind_null(1);
  st.bind(2, media_id);
}

}  // namespace corvale::jobs
