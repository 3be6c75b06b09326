// The handlers that fetch only the desktop state's contexts (the catalogue,
// the clock, the progress publisher, the preview context, the roots
// context, the drop grants) answer when the whole state is not among the
// managed objects: manage_desktop_state registers everything they use.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "commands/analysis/analysis_commands.h"
#include "commands/catalog_ext/catalog_ext_commands.h"
#include "commands/desktop_state.h"
#include "commands/lan/lan_state.h"
#include "commands/library_scan/library_scan_commands.h"
#include "commands/organizer/organizer_commands.h"
#include "commands/playback/asset_registry.h"
#include "commands/playback/playback_commands.h"
#include "commands/roots/root_commands.h"
#include "commands/studio/studio_commands.h"
#include "commands/tags/tags_commands.h"
#include "commands/works/works_commands.h"
#include "dispatch_test_support.h"
#include "json/json.h"

namespace corvale::commands {
namespace {

struct Call {
  const char* name;
  const char* args;
};

TEST(NarrowContexts, HandlersAnswerWithoutTheWholeState) {
  testing::TempDir dir;
  auto state = new_desktop_state(testing::open_test_storage(dir), dir.path() / "preview-cache");
  ASSERT_TRUE(state.ok()) << state.error();
  auto objects = std::make_shared<ManagedObjects>();
  manage_desktop_state(*objects, std::make_shared<DesktopState>(std::move(state).value()));
  // The whole state is gone; its contexts stay.
  objects->manage(std::shared_ptr<DesktopState>());
  objects->manage(std::make_shared<playback::AssetRegistry>("http://127.0.0.1:1"));
  objects->manage(std::make_shared<lan_sharing::LanState>());

  const std::string missing_folder = (dir.path() / "no-such-folder").string();
  const std::string import_args = "{\"directory\":" + json::to_json(missing_folder) + "}";
  const std::vector<Call> calls = {
      // Catalogue and clock.
      {"set_setting", R"({"key":"a","value":1})"},
      {"add_exclude_pattern", R"({"pattern":"*.tmp"})"},
      {"record_play", R"({"mediaId":1})"},
      {"save_progress", R"({"mediaId":1,"playedDeltaMs":0,"resumeMs":0})"},
      {"generate_status", "{}"},
      {"studio_create", R"({"input":{"work_id":1,"target_lang":"en","rights":"personal"}})"},
      {"studio_update", R"({"projectId":1,"status":"draft",)"
                        R"("input":{"work_id":1,"target_lang":"en","rights":"personal"}})"},
      {"studio_edit", R"({"projectId":1,"spanId":1,"text":"t"})"},
      {"studio_accept_machine", R"({"projectId":1})"},
      {"studio_apply_player", R"({"projectId":1})"},
      // Catalogue, clock and drop grants: a path without a grant.
      {"subtitle_attach", R"({"mediaId":1,"path":"/nowhere/a.srt","languages":["en"]})"},
      // Catalogue and progress, with the clock where the write is stamped.
      {"set_favorite", R"({"mediaId":1,"favorite":true})"},
      {"set_works_favorite", R"({"workIds":[1],"favorite":true})"},
      {"set_tag_decision", R"({"mediaId":1,"tagId":1,"accepted":true,"expectedRevision":0})"},
      {"set_work_field", R"({"workId":1,"field":"genre","names":[]})"},
      {"organize_decide", R"({"evidenceId":1,"accept":true})"},
      {"add_work_tags", R"({"workIds":[1],"names":["x"]})"},
      {"remove_work_tag", R"({"workIds":[1],"tagId":1})"},
      {"shelf_create", R"({"name":"s"})"},
      {"shelf_rename", R"({"id":1,"name":"t"})"},
      {"shelf_move", R"({"id":1})"},
      {"shelf_delete", R"({"id":1})"},
      {"shelf_put", R"({"workIds":[1],"shelf":1})"},
      {"auto_tag", "{}"},
      {"clean_missing", "{}"},
      {"parse_filenames", R"({"request":{"pattern":""}})"},
      {"import_catalogue", import_args.c_str()},
      {"scan_snapshot", "{}"},
      {"retry_failed_analysis", "{}"},
      {"analysis_failures", "{}"},
      // Catalogue, clock and preview context.
      {"sweep_generated", "{}"},
      // Catalogue and preview context.
      {"prepare_playback", R"({"mediaId":1,"compatible":false})"},
      {"prepare_thumbnail", R"({"mediaId":1})"},
      {"sprite_info", R"({"mediaId":1})"},
      {"prepare_generated", R"({"mediaId":1,"kind":"cover"})"},
      {"peek_waveform", R"({"mediaId":1})"},
      {"prefetch_waveform", R"({"mediaId":1})"},
      {"get_waveform", R"({"mediaId":1})"},
      {"set_playback_active", R"({"token":"t","active":true})"},
      // The roots context, with the progress publisher for a restore.
      {"add_roots", R"({"paths":[]})"},
      {"set_drop_target", R"({"rootId":null})"},
      {"rescan_root", R"({"rootId":99})"},
      {"remove_root", R"({"rootId":99})"},
      {"list_roots", "{}"},
      {"list_excluded", "{}"},
      {"restore_excluded", R"({"id":99})"},
      // The catalogue, for the LAN track (no resolver: NOT_AVAILABLE).
      {"lan_update", R"({"track":{"mediaId":1,"title":"t","durationMs":1,"lines":[]}})"},
  };
  const CommandRegistry& registry =
      testing::family_registry<register_catalog_ext_commands, register_studio_commands,
                               register_tags_commands, register_organizer_commands,
                               register_library_scan_commands, register_analysis_commands,
                               register_playback_commands, register_roots_commands,
                               register_works_commands, register_lan_commands>();
  for (const Call& c : calls) {
    const std::string answer =
        testing::call_command(registry, objects, c.name, json::parse(c.args).value());
    EXPECT_EQ(answer.find("not managed"), std::string::npos) << c.name << ": " << answer;
    EXPECT_NE(answer.rfind("err invalid args", 0), 0u) << c.name << ": " << answer;
    EXPECT_NE(answer, "timeout") << c.name;
  }
  (void)lan_sharing::lan_stop(*objects->find<lan_sharing::LanState>());
}

}  // namespace
}  // namespace corvale::commands
