// Fixtures of the analysis tests: a library root with media files and their
// analysis jobs, a digest slot and wake signals of the test's own, and calls
// through the dispatcher.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "commands/analysis/analysis_commands.h"
#include "commands/analysis/analysis_services.h"
#include "roots_test_support.h"
#include "shared/media_config_digest.h"

namespace corvale::commands::testing {

inline const std::string kDigestA(64, 'a');
inline const std::string kDigestB(64, 'b');

struct AnalysisFixture : RootsFixture {
  int64_t root = insert_root(storage, folder("lib"));
  std::shared_ptr<shared::MediaConfigDigestSlot> digest =
      std::make_shared<shared::MediaConfigDigestSlot>();
  std::shared_ptr<resources_budget::WakeSignal> media_wake =
      std::make_shared<resources_budget::WakeSignal>();
  std::shared_ptr<resources_budget::WakeSignal> translation_wake =
      std::make_shared<resources_budget::WakeSignal>();
  int64_t next_key = 0;

  AnalysisServices services() const {
    AnalysisServices s;
    s.current_digest = [slot = digest] { return slot->current(); };
    s.media_analysis_wake = media_wake;
    s.translation_wake = translation_wake;
    return s;
  }

  // A media item of `kind` with subtitles `wanted`; its id.
  int64_t media(const std::string& kind = "audio", int wanted = 1) {
    exec_write(storage,
               "INSERT INTO media_item(kind,title,normalized_title,created_ms,updated_ms,"
               "subtitle_wanted) VALUES('" +
                   kind + "','t','t',1,1," + std::to_string(wanted) + ")");
    return query_int(storage, "SELECT max(id) FROM media_item");
  }

  // A file of `media_id` named `name`, at `revision`; its id.
  int64_t file(int64_t media_id, const std::string& name, const std::string& state = "present",
               int64_t revision = 1) {
    const bool first = query_int(storage, "SELECT count(*) FROM file_entry WHERE media_id=" +
                                              std::to_string(media_id)) == 0;
    const int64_t id = insert_file(storage, root, media_id, name, state, first);
    exec_write(storage, "UPDATE file_entry SET revision=" + std::to_string(revision) +
                            " WHERE id=" + std::to_string(id));
    return id;
  }

  // A speech job ("audio:" key, stage 'audio') of the file; `digest` none
  // leaves `config_digest` out of the payload. Its id.
  int64_t speech_job(int64_t file_id, const std::string& state,
                     const std::optional<std::string>& digest, int64_t revision = 1) {
    return job("audio:", "audio", file_id, state,
               digest ? "{\"config_digest\":\"" + *digest + "\"}" : "{}", revision);
  }

  int64_t translation_job(int64_t file_id, const std::string& state, int64_t revision = 1) {
    return job("translate:", "translate", file_id, state, "{}", revision);
  }

  int64_t job(const std::string& key_prefix, const std::string& stage, int64_t file_id,
              const std::string& state, const std::string& payload, int64_t revision = 1) {
    const std::string running = state == "running" ? "'w',99" : "NULL,NULL";
    exec_write(storage,
               "INSERT INTO job(idempotency_key,file_id,input_revision,stage,state,attempts,"
               "error_code,lease_owner,lease_until_ms,fencing_token,next_attempt_ms,"
               "payload_json) VALUES('" +
                   key_prefix + std::to_string(file_id) + ":" + std::to_string(++next_key) + "'," +
                   std::to_string(file_id) + "," + std::to_string(revision) + ",'" + stage + "','" +
                   state + "',3,'boom'," + running + ",7,123,'" + payload + "')");
    return query_int(storage, "SELECT max(id) FROM job");
  }

  // The command through the dispatcher, with the fixture's state and
  // services: "ok <answer>", "err <text>" or "timeout".
  std::string call(const std::string& name, json::Value args = json::Value::object()) {
    auto objects = std::make_shared<ManagedObjects>();
    manage_desktop_state(*objects, std::make_shared<DesktopState>(state));
    objects->manage(std::make_shared<AnalysisServices>(services()));
    return call_command(family_registry<register_analysis_commands>(), std::move(objects), name,
                        std::move(args));
  }
};

}  // namespace corvale::commands::testing
