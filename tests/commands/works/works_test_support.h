// Fixtures of the works tests, on top of the root fixtures: cover media,
// folder works, stored paths of any bytes, transcripts of many spans, a
// trace of the purge's transactions, and a call of a works command through
// the dispatcher.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "commands/dispatcher.h"
#include "catalog/hidden_work_purge.h"
#include "commands/works/hide_works.h"
#include "commands/works/works_commands.h"
#include "commands/roots_test_support.h"

namespace corvale::commands::testing {
using catalog::PurgeOptions;
using catalog::PurgeStep;

inline int64_t insert_cover(const storage::Storage& s, int64_t work_id) {
  exec_write(s,
             "INSERT INTO media_item(work_id,kind,title,normalized_title,role,created_ms,"
             "updated_ms) VALUES(" +
                 std::to_string(work_id) + ",'image','c','c','cover',1,1)");
  return query_int(s, "SELECT max(id) FROM media_item");
}

inline void insert_folder_work(const storage::Storage& s, int64_t work_id, int64_t root_id,
                               const std::string& rel) {
  exec_write(s, "INSERT INTO folder_work(work_id,root_id,relative_path) VALUES(" +
                    std::to_string(work_id) + "," + std::to_string(root_id) + "," +
                    blob_literal(rel) + ")");
}

inline void insert_exclusion(const storage::Storage& s, const std::string& path, int64_t ms) {
  exec_write(s, "INSERT INTO excluded_root(native_path,added_ms) VALUES(" + blob_literal(path) +
                    "," + std::to_string(ms) + ")");
}

// The works command `name` through the dispatcher, with the fixture's state
// and `services` managed: "ok <json>", "err <text>" or "timeout" (after 60 s).
inline std::string call_works_command(RootsFixture& f, const std::string& name, json::Value args,
                                      WorksServices services = {}) {
  auto objects = std::make_shared<ManagedObjects>();
  manage_desktop_state(*objects, std::make_shared<DesktopState>(f.state));
  objects->manage(std::make_shared<WorksServices>(std::move(services)));
  return call_command(family_registry<register_works_commands>(), std::move(objects), name,
                      std::move(args));
}

// `spans` speech spans, each with one translation, on one run of the file.
inline void insert_transcript(const storage::Storage& s, int64_t file_id, int spans) {
  exec_write(s,
             "INSERT OR IGNORE INTO processor VALUES('p','native','m','r',NULL,'MIT','{}');"
             "INSERT INTO analysis_run(file_id,file_revision,stage,processor_id,config_digest,"
             "provider,precision,completed_ms,elapsed_ms) VALUES(" +
                 std::to_string(file_id) +
                 ",1,'audio','p','d','cpu','f32',1,0);"
                 "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i<" +
                 std::to_string(spans - 1) +
                 ") INSERT INTO analysis_span(run_id,ordinal,kind,text) SELECT (SELECT max(id) "
                 "FROM analysis_run),i,'speech','line' FROM n;"
                 "INSERT INTO transcript_translation(span_id,target_lang,model_revision,text,"
                 "created_ms) SELECT id,'en','m1','line',1 FROM analysis_span WHERE run_id=(SELECT "
                 "max(id) FROM analysis_run)");
}

inline int64_t count_rows(const storage::Storage& s, const std::string& table,
                          const std::string& where = "1") {
  return query_int(s, "SELECT count(*) FROM " + table + " WHERE " + where);
}

struct PurgeTrace {
  std::mutex mu;
  std::vector<PurgeStep> steps;

  void attach(PurgeOptions& options) {
    options.observe = [this](const PurgeStep& step) {
      std::lock_guard lock(mu);
      steps.push_back(step);
    };
  }
  std::vector<int64_t> of(PurgeStep::Kind kind) {
    std::lock_guard lock(mu);
    std::vector<int64_t> out;
    for (const PurgeStep& s : steps)
      if (s.kind == kind) out.push_back(s.count);
    return out;
  }
};

}  // namespace corvale::commands::testing
