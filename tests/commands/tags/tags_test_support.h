// Fixtures of the tags tests, on top of the root fixtures: one library
// root, media items with their primary file, tags, decisions and analysis
// findings, and calls through the dispatcher.
#pragma once

#include <future>
#include <optional>
#include <string>

#include "commands/dispatcher.h"
#include "commands/tags/tags_commands.h"
#include "roots_test_support.h"

namespace corvale::commands::testing {

struct TagsFixture : RootsFixture {
  int64_t root = insert_root(storage, "/library");
  std::shared_ptr<ManagedObjects> objects = [this] {
    auto o = std::make_shared<ManagedObjects>();
    manage_desktop_state(*o, std::make_shared<DesktopState>(state));
    return o;
  }();
  int runs = 0;

  // "ok <json>" or "err <text>"; `args` is the JSON object's text.
  std::string call(const std::string& name, const std::string& args = "{}") {
    using namespace std::chrono_literals;
    std::promise<CommandResult> answered;
    CommandRequest r;
    r.name = name;
    r.args = json::parse(args).value();
    r.responder = Responder([&](CommandResult result) { answered.set_value(std::move(result)); });
    r.context.objects = objects;
    EXPECT_TRUE(dispatch_command(family_registry<register_tags_commands>(), std::move(r)));
    auto future = answered.get_future();
    if (future.wait_for(30s) != std::future_status::ready) return "timeout";
    CommandResult result = future.get();
    return result ? "ok " + result->text : "err " + result.error().text();
  }

  int64_t value(const std::string& sql) { return query_int(storage, sql); }
  uint64_t published() { return state.library_generation->load(); }

  // A media item with one file in `file_state`; the file is its primary
  // one unless told otherwise.
  int64_t media(std::optional<int64_t> work_id, const std::string& file_state = "present",
                bool primary = true) {
    const int64_t id = insert_media(storage, work_id);
    insert_file(storage, root, id, "m" + std::to_string(id), file_state, primary);
    return id;
  }

  int64_t tag(const std::string& ns, const std::string& name) {
    exec_write(storage, "INSERT INTO tag(namespace,canonical_key,display_name) VALUES('" + ns +
                            "','" + name + std::to_string(value("SELECT count(*) FROM tag")) +
                            "','" + name + "')");
    return value("SELECT max(id) FROM tag");
  }

  void decide(int64_t media_id, int64_t tag_id, bool accepted) {
    exec_write(storage, "INSERT OR REPLACE INTO manual_tag VALUES(" + std::to_string(media_id) +
                            "," + std::to_string(tag_id) + "," + (accepted ? "1" : "0") + ",1)");
  }

  // A finding of `tag_id` by a run on the media item's primary file: at the
  // file's current revision unless `stale`, active unless told otherwise.
  void finding(int64_t media_id, int64_t tag_id, const std::string& decision = "suggested",
               bool active = true, bool stale = false) {
    const std::string file =
        "(SELECT id FROM file_entry WHERE media_id=" + std::to_string(media_id) + ")";
    if (stale) exec_write(storage, "UPDATE file_entry SET revision=2 WHERE id=" + file);
    exec_write(storage,
               "INSERT OR IGNORE INTO processor VALUES('p','native','m','r',NULL,'MIT','{}');"
               "INSERT INTO analysis_run(file_id,file_revision,stage,processor_id,config_digest,"
               "provider,precision,active,completed_ms,elapsed_ms) VALUES(" +
                   file + ",1,'run" + std::to_string(++runs) + "','p','d','cpu','f32'," +
                   (active ? "1" : "0") +
                   ",1,0);"
                   "INSERT INTO tag_evidence(run_id,tag_id,confidence_bp,decision) VALUES((SELECT "
                   "max(id) FROM analysis_run)," +
                   std::to_string(tag_id) + ",5000,'" + decision + "')");
  }
};

}  // namespace corvale::commands::testing
