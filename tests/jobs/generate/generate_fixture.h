// The lease tests' catalogue with writers of generate jobs and
// fingerprints and a reader of a query's text rows.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "jobs/generate/generate_options.h"
#include "jobs/lease/job_catalogue.h"

namespace corvale::jobs::testing {

// The defaults describe a queued job at revision 1 that is due at time zero and has no attempts
// and no holder. Tests spell out just the fields that differ through designated initializers,
// which must follow declaration order, so moving a field breaks those calls. An empty optional is
// stored as NULL.
struct GenerateJobSpec {
  std::string state = "queued";
  // The payload text; the phash-only payload when empty.
  std::string payload{};
  int64_t revision = 1;
  int64_t priority = 10;
  int64_t next_attempt_ms = 0;
  int64_t attempts = 0;
  int64_t fencing_token = 0;
  std::optional<std::string> owner{};
  std::optional<int64_t> lease_until_ms{};
  std::optional<std::string> error_code{};
};

// Joins two pieces of ready JSON without escaping. The digest leaves out overwrite and retry while
// the options text carries them, so two payloads may differ and still share a digest, and with it
// a job key.
inline std::string payload_of(const GenerateOptions& o) {
  return "{\"config_digest\":\"" + generate_config_digest(o) +
         "\",\"options\":" + write_generate_options(o) + "}";
}

class GenerateCatalogue : public JobCatalogue {
 protected:
  // Keyed as the queue keys its jobs when the payload names a digest.
  int64_t add_generate_job(int64_t file, const GenerateJobSpec& j = {}) {
    const std::string payload = j.payload.empty() ? payload_of(kPhashOnlyOptions) : j.payload;
    auto opt_text = [](const std::optional<std::string>& v) { return v ? sql_text(*v) : "NULL"; };
    // A payload without a digest makes json_extract yield NULL, and coalesce then takes a counter
    // value: file 3 at revision 1 with {"options":{}} gets generate:3:1:g1 if it is the first job
    // added. The counter rises even when the digest is used, because the SQL text is built before
    // SQLite evaluates it. The payload must be well-formed JSON or the insert fails.
    exec(
        "INSERT INTO job(idempotency_key,file_id,input_revision,stage,priority,state,attempts,"
        "lease_owner,lease_until_ms,fencing_token,next_attempt_ms,error_code,payload_json) "
        "VALUES('generate:" + std::to_string(file) + ":" + std::to_string(j.revision) +
        ":'||coalesce(json_extract(" + sql_text(payload) + ",'$.config_digest'),'g" +
        std::to_string(++generate_jobs_) + "')," + std::to_string(file) + "," +
        std::to_string(j.revision) + ",'generate'," + std::to_string(j.priority) + "," +
        sql_text(j.state) + "," + std::to_string(j.attempts) + "," + opt_text(j.owner) + "," +
        (j.lease_until_ms ? std::to_string(*j.lease_until_ms) : "NULL") + "," +
        std::to_string(j.fencing_token) + "," + std::to_string(j.next_attempt_ms) + "," +
        opt_text(j.error_code) + "," +
        sql_text(payload) + ")");
    return query("SELECT max(id) FROM job");
  }

  // A present primary file of a new medium of `kind`.
  int64_t add_file_of(const std::string& kind, int64_t revision = 1) {
    MediaSpec m;
    m.kind = kind;
    return add_file(add_media(m), revision);
  }
  int64_t media_of(int64_t file) {
    return query("SELECT media_id FROM file_entry WHERE id=" + std::to_string(file));
  }

  // A present file of `media` that is not its primary one.
  int64_t add_secondary_file(int64_t media) {
    // The name comes from the medium's id, s7.bin for medium 7, so a second call for the same
    // medium would repeat the path.
    const std::string blob = sql_blob(scan::encode_path_blob("s" + std::to_string(media) + ".bin"));
    exec(
        "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,byte_size,"
        "mtime_ns,revision,state,is_primary) VALUES(" +
        std::to_string(media) + "," + std::to_string(root_) + "," + blob + "," + blob +
        ",'s',1,1,1,'present',0)");
    return query("SELECT max(id) FROM file_entry");
  }

  int64_t job_count() { return query("SELECT count(*) FROM job"); }

  void add_fingerprint(int64_t file, int64_t revision, const std::string& algorithm) {
    exec("INSERT INTO fingerprint(file_id,file_revision,algorithm,digest,is_full_file) VALUES(" +
         std::to_string(file) + "," + std::to_string(revision) + "," + sql_text(algorithm) +
         ",x'00',1)");
  }

  // Moves the file alone; its jobs and fingerprints stay at the old revision, which is how the
  // tests make them stale.
  void set_revision(int64_t file, int64_t revision) {
    exec("UPDATE file_entry SET revision=" + std::to_string(revision) +
         " WHERE id=" + std::to_string(file));
  }

  // A one-column text query's rows joined by ",".
  std::string texts(const std::string& select) {
    // The inner select must name its column v and carry its own ORDER BY where order matters. No
    // rows give "" because group_concat yields NULL there. A failed query also returns "", but
    // only after it has failed the test.
    auto r = storage::write_transaction(
                 storage(),
                 [sql = "SELECT coalesce(group_concat(v,','),'') FROM (" + select +
                        ")"](sqlite3* db) -> Result<std::string, storage::StorageError> {
                   auto st = TRY(storage::Statement::prepare(db, sql));
                   if (!TRY(st.step())) return std::string();
                   return st.text(0);
                 })
                 .wait();
    EXPECT_TRUE(r.ok()) << select << ": " << storage::to_string(r.error());
    return r.ok() ? *r : "";
  }

  int64_t generate_jobs_ = 0;
};

}  // namespace corvale::jobs::testing
