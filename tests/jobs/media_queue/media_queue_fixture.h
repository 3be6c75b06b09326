// The lease tests' catalogue with what the media queue tests add: counting
// wakes and readers of job rows and settings.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jobs/lease/job_catalogue.h"
#include "jobs/media_queue/media_wakes.h"

namespace corvale::jobs::testing {

class MediaQueueCatalogue : public JobCatalogue {
 protected:
  // Wakes that append "media" and "translation" to `woken`.
  MediaWakes counting_wakes() {
    return MediaWakes{[this] { woken.push_back("media"); },
                      [this] { woken.push_back("translation"); }};
  }

  // A one-column text query's rows joined by ",".
  std::string texts(const std::string& select) {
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

  // A further, not primary file of `media` with a name of its own.
  int64_t add_other_file(int64_t media, int64_t revision = 1,
                         const std::string& state = "present") {
    const std::string blob =
        sql_blob(scan::encode_path_blob("other" + std::to_string(++other_files_) + ".bin"));
    exec(
        "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,byte_size,"
        "mtime_ns,revision,state,is_primary) VALUES(" +
        std::to_string(media) + "," + std::to_string(root_) + "," + blob + "," + blob +
        ",'other',1,1," + std::to_string(revision) + "," + sql_text(state) + ",0)");
    return query("SELECT max(id) FROM file_entry");
  }

  int64_t job_count() { return query("SELECT count(*) FROM job"); }

  // No media, files or jobs, and their ids from 1 again.
  void clear_media() {
    exec("DELETE FROM job");
    exec("DELETE FROM file_entry");
    exec("DELETE FROM media_item");
    exec("DELETE FROM sqlite_sequence WHERE name IN ('job','file_entry','media_item')");
  }

  std::vector<std::string> woken;
  int other_files_ = 0;
};

inline const std::vector<std::string> kBothWakes{"media", "translation"};

}  // namespace corvale::jobs::testing
