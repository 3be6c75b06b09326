// A catalogue for the lease tests: an engine on a temporary folder whose
// clock stands still (write budgets never cut a test short on a loaded
// machine), with writers of roots, media, files and jobs, and a reader of a
// job's lease columns.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.h"
#include "jobs/lease/job_lease.h"
#include "scan/path_blob.h"
#include "storage/connection.h"
#include "storage/statement.h"
#include "storage/storage.h"
#include "support/sql_literals.h"
#include "support/temp_dir.h"
#include "support/writer_sql.h"

namespace corvale::jobs::testing {

using corvale::testing::sql_blob;
using corvale::testing::sql_text;

// add_job puts a job's digest into the payload as config_digest, and the claims in these tests ask
// for kDigest. kOtherDigest differs from it in every character, so a lease that carries it must
// not match such a job.
inline const std::string kDigest(64, 'a');
inline const std::string kOtherDigest(64, 'b');
// Job times are passed to the calls as arguments, apart from the catalogue's clock. A claim at
// kNow for kLeaseMs therefore expires at exactly 1'700'000'060'000.
inline constexpr int64_t kNow = 1'700'000'000'000;
inline constexpr int64_t kLeaseMs = 60'000;

// The lease columns of one job row.
struct JobRow {
  std::string state;
  int64_t attempts = 0;
  int64_t fencing_token = 0;
  // Owner and expiry are NULL in the row while nobody holds the lease.
  std::optional<std::string> lease_owner{};
  std::optional<int64_t> lease_until_ms{};
  int64_t next_attempt_ms = 0;
  std::optional<std::string> error_code{};
  // Compares all seven columns, so a single EXPECT_EQ on two rows also catches a change in a
  // column the test did not think of.
  friend bool operator==(const JobRow&, const JobRow&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const JobRow& r) {
  return os << "{" << r.state << " attempts=" << r.attempts << " token=" << r.fencing_token
            << " owner=" << r.lease_owner.value_or("NULL")
            << " until=" << (r.lease_until_ms ? std::to_string(*r.lease_until_ms) : "NULL")
            << " next=" << r.next_attempt_ms << " code=" << r.error_code.value_or("NULL") << "}";
}

// The lease columns of job `job`, read on the writer (an empty row and a
// test failure when it cannot be read).
inline JobRow read_job_row(const storage::Storage& storage, int64_t job) {
  // The transaction's result arrives asynchronously, and wait() blocks until it is there. TRY
  // leaves the lambda early with the storage error, which then shows up in r.
  auto r =
      storage::write_transaction(
          storage,
          [job](sqlite3* db) -> Result<JobRow, storage::StorageError> {
            auto st = TRY(storage::Statement::prepare(
                db,
                "SELECT state,attempts,fencing_token,lease_owner,lease_until_ms,"
                "next_attempt_ms,error_code FROM job WHERE id=?1"));
            st.bind(1, job);
            // A step that finds no row is turned into an error, so a wrong job id fails the test
            // instead of passing for a row of defaults.
            if (!TRY(st.step())) return Err{storage::StorageError{storage::sqlite_no_row()}};
            // The values fill JobRow by position: the SELECT list, these column indexes (from 0)
            // and the order of the fields must change together.
            return JobRow{TRY(st.text(0)),          TRY(st.integer(1)),          TRY(st.integer(2)),
                          TRY(st.optional_text(3)), TRY(st.optional_integer(4)), TRY(st.integer(5)),
                          TRY(st.optional_text(6))};
          },
          corvale::testing::kFixtureWriteBudget)
          .wait();
  EXPECT_TRUE(r.ok()) << storage::to_string(r.error());
  return r.ok() ? *r : JobRow{};
}

// Column values for add_media; an empty optional is written as SQL NULL.
struct MediaSpec {
  std::string kind = "audio";
  std::optional<int64_t> work_id{};
  std::optional<int64_t> disc{};
  std::optional<int64_t> track{};
  int64_t wanted = 1;
  std::optional<int64_t> wanted_ms{};
  std::string role = "track";
};

// Column values for add_job. The defaults give an unowned queued job that is due at kNow. Tests
// set single fields with designated initialisers, which C++ accepts only in declaration order, so
// reordering the fields breaks them.
struct JobSpec {
  std::string stage = "audio";
  std::string digest = kDigest;
  std::string state = "queued";
  int64_t next_attempt_ms = 0;
  int64_t priority = 0;
  std::optional<std::string> owner{};
  std::optional<int64_t> lease_until_ms{};
  int64_t revision = 1;
  int64_t attempts = 0;
  int64_t fencing_token = 0;
};

class JobCatalogue : public ::testing::Test {
 protected:
  // The clock has to be in the configuration before the engine opens, and the root can be added
  // only afterwards. When the ASSERT fails, storage_ stays empty, but GoogleTest then skips the
  // test body, so storage() is not dereferenced there.
  void SetUp() override {
    storage::StorageConfig config;
    config.clock = clock_;
    auto s = storage::open_storage(dir_ / "catalog.sqlite", config);
    ASSERT_TRUE(s.ok()) << storage::to_string(s.error());
    storage_.emplace(std::move(s).value());
    root_ = add_root(dir_ / "library");
  }

  const storage::Storage& storage() const { return *storage_; }

  void exec(const std::string& sql) { corvale::testing::writer_exec(storage(), sql); }
  int64_t query(const std::string& sql) {
    return corvale::testing::writer_query_int64(storage(), sql);
  }

  int64_t add_root(const std::string& native_path) {
    const std::string blob = sql_blob(scan::encode_path_blob(native_path));
    exec("INSERT INTO library_root(native_path,path_key,display_name) VALUES(" + blob + "," + blob +
         ",'lib')");
    // The insert and this read are separate calls. The result is the new row's id only if that id
    // is the largest and nobody else inserts in between; the other add_ methods rely on the same.
    return query("SELECT max(id) FROM library_root");
  }

  int64_t add_work(const std::string& title, const std::optional<std::string>& rj_code = {}) {
    exec("INSERT INTO work(title,rj_code) VALUES(" + sql_text(title) + "," +
         (rj_code ? sql_text(*rj_code) : "NULL") + ")");
    return query("SELECT max(id) FROM work");
  }

  int64_t add_media(const MediaSpec& m = {}) {
    auto opt = [](const std::optional<int64_t>& v) { return v ? std::to_string(*v) : "NULL"; };
    exec(
        "INSERT INTO media_item(work_id,kind,title,normalized_title,role,disc_number,"
        "track_number,subtitle_wanted,subtitle_wanted_ms,created_ms,updated_ms) VALUES(" +
        opt(m.work_id) + "," + sql_text(m.kind) + ",'t','t'," + sql_text(m.role) + "," +
        opt(m.disc) + "," + opt(m.track) + "," + std::to_string(m.wanted) + "," + opt(m.wanted_ms) +
        ",0,0)");
    return query("SELECT max(id) FROM media_item");
  }

  // A file of `media` under the test root, stored with `relative_blob`
  // (the blob of "m<media>.bin" when empty) as its path and its path key,
  // the same bytes as every writer stores them.
  int64_t add_file(int64_t media, int64_t revision = 1, const std::string& state = "present",
                   std::optional<std::string> relative_blob = {}) {
    // Media 3 gives "m3.bin". The name depends on the media id alone, so two files of one media
    // share a path unless the caller passes relative_blob, and the display name stays "m3.bin"
    // even then.
    const std::string rel = "m" + std::to_string(media) + ".bin";
    // A given relative_blob must already be encoded; it is stored without another pass through
    // encode_path_blob.
    const std::string blob = sql_blob(relative_blob ? *relative_blob : scan::encode_path_blob(rel));
    exec(
        "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,byte_size,"
        "mtime_ns,revision,state) VALUES(" +
        std::to_string(media) + "," + std::to_string(root_) + "," + blob + "," + blob + "," +
        sql_text(rel) + ",123,456," +
        std::to_string(revision) + "," + sql_text(state) + ")");
    return query("SELECT max(id) FROM file_entry");
  }

  int64_t add_job(std::optional<int64_t> file, const JobSpec& j = {}) {
    // Numbers the idempotency keys k1, k2 and so on. The counter keeps rising when a test deletes
    // its jobs, so no key comes back within a test.
    const int64_t n = ++jobs_added_;
    auto opt_text = [](const std::optional<std::string>& v) { return v ? sql_text(*v) : "NULL"; };
    // Without a file, both file_id and input_revision are NULL and the spec's revision is ignored.
    // The digest is pasted into the JSON unescaped, so it must not contain quotes or backslashes.
    exec(
        "INSERT INTO job(idempotency_key,file_id,input_revision,stage,priority,state,attempts,"
        "lease_owner,lease_until_ms,fencing_token,next_attempt_ms,payload_json) VALUES(" +
        sql_text("k" + std::to_string(n)) + "," + (file ? std::to_string(*file) : "NULL") + "," +
        (file ? std::to_string(j.revision) : "NULL") + "," + sql_text(j.stage) + "," +
        std::to_string(j.priority) + "," + sql_text(j.state) + "," + std::to_string(j.attempts) +
        "," + opt_text(j.owner) + "," +
        (j.lease_until_ms ? std::to_string(*j.lease_until_ms) : "NULL") + "," +
        std::to_string(j.fencing_token) + "," + std::to_string(j.next_attempt_ms) + "," +
        sql_text("{\"config_digest\":\"" + j.digest + "\"}") + ")");
    return query("SELECT max(id) FROM job");
  }

  // A wanted audio media item with one file and one due audio job.
  int64_t add_audio_job(const MediaSpec& m = {}, const JobSpec& j = {}) {
    // The file gets revision 1, the same as the default of JobSpec. A spec with another revision
    // yields a job whose input revision does not match its file.
    return add_job(add_file(add_media(m)), j);
  }

  JobRow row(int64_t job) { return read_job_row(storage(), job); }

  // The json text is stored as given, so the caller passes an already encoded value.
  void set_setting(const std::string& key, const std::string& json) {
    exec("INSERT OR REPLACE INTO app_setting(key,value_json,updated_ms) VALUES(" + sql_text(key) +
         "," + sql_text(json) + ",0)");
  }

  // The catalogue's clock: the write budgets read it, and only a test moves it.
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  // Declared before storage_ and so destroyed after it: the engine is gone before its folder is.
  corvale::testing::TempDir dir_;
  std::optional<storage::Storage> storage_;
  int64_t root_ = 0;
  int64_t jobs_added_ = 0;
};

inline bool is_cas_mismatch(const JobLeaseError& e) { return e.is<JobLeaseError::CasMismatch>(); }

}  // namespace corvale::jobs::testing
