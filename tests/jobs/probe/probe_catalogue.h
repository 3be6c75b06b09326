// A catalogue for the probe tests: the lease tests' catalogue with a clock
// the test moves, files written under the library root with matching
// file_entry rows, "scan" jobs, and readers of the columns the probe writes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "jobs/lease/job_catalogue.h"
#include "jobs/probe/media_facts.h"
#include "jobs/probe/probe_queue.h"
#include "scan/file_stamp.h"
#include "scan/path_blob.h"
#include "support/files.h"

namespace corvale::jobs::testing {

inline constexpr char kProbeOwner[] = "probe:1:2";

// A media item and its primary file.
struct ProbeFile {
  int64_t media = 0;
  int64_t file = 0;
};

// The file_entry columns the probe fills.
struct FileFacts {
  std::optional<std::string> mime;
  std::optional<std::string> container;
  std::optional<int64_t> duration_ms;
  friend bool operator==(const FileFacts&, const FileFacts&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const FileFacts& f) {
  return os << "{mime=" << f.mime.value_or("NULL") << " container=" << f.container.value_or("NULL")
            << " duration=" << (f.duration_ms ? std::to_string(*f.duration_ms) : "NULL") << "}";
}

// The bytes of an MP4 file: an ftyp box, then a moov box with one trak per
// handler type given ("vide", "soun").
inline std::string mp4_bytes(const std::vector<std::string>& handlers) {
  auto box = [](const std::string& type, const std::string& payload) {
    const uint32_t size = static_cast<uint32_t>(8 + payload.size());
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(size >> shift));
    return out + type + payload;
  };
  std::string traks;
  for (const std::string& h : handlers) {
    // hdlr: version/flags, pre_defined, handler type, reserved, empty name.
    const std::string hdlr = box("hdlr", std::string(8, '\0') + h + std::string(13, '\0'));
    traks += box("trak", box("mdia", hdlr));
  }
  return box("ftyp", "isom" + std::string(4, '\0') + "isom") + box("moov", traks);
}

class ProbeCatalogue : public JobCatalogue {
 protected:
  void SetUp() override {
    storage::StorageConfig config;
    config.clock = clock_;
    auto s = storage::open_storage(dir_ / "catalog.sqlite", config);
    ASSERT_TRUE(s.ok()) << storage::to_string(s.error());
    storage_.emplace(std::move(s).value());
    root_ = add_root(library());
    exec(
        "INSERT INTO processor(id,engine,model_name,model_revision,license_spdx,manifest_json) "
        "VALUES('ocr-test','onnx','ocr','1','MIT','{}')");
  }

  std::string library() const { return dir_ / "library"; }
  int64_t now() const { return clock_->now_ms(); }

  // Writes `content` at `relative` under the library (unless it is none)
  // and records it as the primary file of a new media item of `kind`,
  // stamped as it is on disk (size 3, time 0 when not written).
  ProbeFile add_probe_file(const std::string& relative, const std::string& kind,
                           const std::optional<std::string>& content = std::string("abc"),
                           const MediaSpec& spec = {}) {
    const std::string path = library() + "/" + relative;
    scan::FileStamp stamp{3, 0, std::nullopt};
    if (content) {
      corvale::testing::write_file(path, *content);
      auto got = scan::stat_file_stamp(path);
      EXPECT_TRUE(got.ok());
      if (got.ok()) stamp = *got;
    }
    MediaSpec m = spec;
    m.kind = kind;
    const int64_t media = add_media(m);
    const std::string blob = sql_blob(scan::encode_path_blob(relative));
    const std::string name = relative.substr(relative.rfind('/') + 1);
    exec(
        "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,byte_size,"
        "mtime_ns) VALUES(" +
        std::to_string(media) + "," + std::to_string(root_) + "," + blob + "," + blob + "," +
        sql_text(name) + "," + std::to_string(stamp.byte_size) + "," +
        std::to_string(stamp.mtime_ns) + ")");
    return {media, query("SELECT max(id) FROM file_entry")};
  }

  // A "scan" job for the file at its current revision; a running one is
  // held by "other" until `lease_until` (by default a live lease).
  int64_t add_scan_job(int64_t file, const std::string& state = "queued", int64_t attempts = 0,
                       std::optional<int64_t> lease_until = {}) {
    const bool running = state == "running";
    const std::string owner = running ? "'other'" : "NULL";
    const std::string until =
        running ? std::to_string(lease_until.value_or(now() + kProbeLeaseMs)) : "NULL";
    exec(
        "INSERT INTO job(idempotency_key,file_id,input_revision,stage,state,attempts,lease_owner,"
        "lease_until_ms) SELECT 'scan:'||id||':'||revision,id,revision,'scan'," +
        sql_text(state) + "," + std::to_string(attempts) + "," + owner + "," + until +
        " FROM file_entry WHERE id=" + std::to_string(file));
    return query("SELECT max(id) FROM job");
  }

  ProbeJob claim() {
    auto job = claim_probe_job(storage(), std::nullopt, kProbeOwner, now());
    EXPECT_TRUE(job.ok()) << storage::to_string(job.error());
    EXPECT_TRUE(job.ok() && job->has_value());
    return job.ok() && *job ? **job : ProbeJob{};
  }

  FileFacts facts(int64_t file) {
    const std::string id = std::to_string(file);
    FileFacts f;
    if (query("SELECT mime IS NOT NULL FROM file_entry WHERE id=" + id))
      f.mime = text("SELECT mime FROM file_entry WHERE id=" + id);
    if (query("SELECT container IS NOT NULL FROM file_entry WHERE id=" + id))
      f.container = text("SELECT container FROM file_entry WHERE id=" + id);
    if (query("SELECT duration_ms IS NOT NULL FROM file_entry WHERE id=" + id))
      f.duration_ms = query("SELECT duration_ms FROM file_entry WHERE id=" + id);
    return f;
  }

  std::string text(const std::string& sql) {
    auto r = storage::write_transaction(
                 storage(),
                 [sql](sqlite3* db) -> Result<std::string, storage::StorageError> {
                   auto st = TRY(storage::Statement::prepare(db, sql));
                   if (!TRY(st.step())) return Err{storage::StorageError{storage::sqlite_no_row()}};
                   return st.text(0);
                 })
                 .wait();
    EXPECT_TRUE(r.ok()) << sql;
    return r.ok() ? *r : std::string();
  }

  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(kNow);
};

// A facts reader that answers `facts` (or fails with `failure`) and counts
// its calls.
struct ScriptedFacts {
  std::shared_ptr<int> calls = std::make_shared<int>(0);
  MediaFactsReader reader(MediaFacts facts) const {
    return [calls = calls, facts](const std::string&,
                                  std::string_view) -> Result<MediaFacts, std::string> {
      ++*calls;
      return facts;
    };
  }
  MediaFactsReader failing(std::string failure) const {
    return [calls = calls, failure](const std::string&,
                                    std::string_view) -> Result<MediaFacts, std::string> {
      ++*calls;
      return Err{failure};
    };
  }
};

}  // namespace corvale::jobs::testing
