#include "commands/command_table.h"

#include <algorithm>

namespace corvale::commands {

namespace {

constexpr CommandKind Task = CommandKind::Task;
constexpr CommandKind Immediate = CommandKind::Immediate;

constexpr std::array<CommandEntry, kCommandCount> kTable{{
    {"add_exclude_pattern", Task},
    {"add_roots", Task},
    {"add_work_tags", Task},
    {"adjacent_media", Task},
    {"analysis_failures", Task},
    {"auto_tag", Task},
    {"cancel_generate", Task},
    {"cancel_prepare", Task},
    {"cancel_translation_pack", Task},
    {"choose_directory", Task},
    {"choose_files", Task},
    {"choose_roots", Task},
    {"clean_missing", Task},
    {"clear_external_translation_endpoint", Task},
    {"delete_translation_pack", Task},
    {"dlsite_cancel", Task},
    {"dlsite_fetch", Task},
    {"dlsite_open", Immediate},
    {"dlsite_settings", Task},
    {"dlsite_status", Immediate},
    {"dlsite_work", Task},
    {"download_translation_pack", Task},
    {"enqueue_generate", Task},
    {"erase_app_data", Task},
    {"export_catalogue", Task},
    {"export_transcript", Task},
    {"external_translation_config", Task},
    {"generate_status", Task},
    {"get_media", Task},
    {"get_settings", Task},
    {"get_waveform", Task},
    {"hide_works", Task},
    {"import_catalogue", Task},
    {"install_translation_pack", Task},
    {"lan_start", Task},
    {"lan_status", Immediate},
    {"lan_stop", Immediate},
    {"lan_update", Task},
    {"library_classifications", Task},
    {"library_work_types", Task},
    {"list_circles", Task},
    {"list_exclude_patterns", Task},
    {"list_excluded", Task},
    {"list_field_tags", Task},
    {"list_media", Task},
    {"list_people", Task},
    {"list_roots", Task},
    {"list_smart_tags", Task},
    {"list_track_ids", Task},
    {"list_tracks", Task},
    {"list_transcript", Task},
    {"list_works", Task},
    {"open_external", Immediate},
    {"organize_analyze", Task},
    {"organize_apply", Task},
    {"organize_batch", Task},
    {"organize_batches", Task},
    {"organize_decide", Task},
    {"organize_evidence", Task},
    {"organize_groups", Task},
    {"organize_plan", Task},
    {"organize_presets", Immediate},
    {"organize_stats", Task},
    {"organize_suggestions", Task},
    {"organize_undo", Task},
    {"organize_work_ids", Task},
    {"parse_filenames", Task},
    {"peek_waveform", Task},
    {"prefetch_waveform", Task},
    {"prepare_generated", Task},
    {"prepare_playback", Task},
    {"prepare_similar", Task},
    {"prepare_subtitles", Task},
    {"prepare_thumbnail", Task},
    {"prioritize_translation", Task},
    {"record_play", Task},
    {"release_playback", Immediate},
    {"remove_exclude_pattern", Task},
    {"remove_root", Task},
    {"remove_work_tag", Task},
    {"reorder_subtitle_queue", Task},
    {"rescan_root", Task},
    {"restore_excluded", Task},
    {"restore_subtitle_request", Task},
    {"retry_failed_analysis", Task},
    {"save_progress", Task},
    {"scan_snapshot", Task},
    {"scene_search", Task},
    {"search_lines", Task},
    {"seek_media", Task},
    {"semantic_search", Task},
    {"set_dlsite_settings", Task},
    {"set_drop_target", Task},
    {"set_external_translation_enabled", Task},
    {"set_external_translation_endpoint", Task},
    {"set_favorite", Task},
    {"set_high_quality_asr", Task},
    {"set_playback_active", Immediate},
    {"set_setting", Task},
    {"set_subtitle_offset", Task},
    {"set_subtitle_pace", Task},
    {"set_subtitles_paused", Task},
    {"set_tag_decision", Task},
    {"set_translation", Task},
    {"set_work_field", Task},
    {"set_works_favorite", Task},
    {"shelf_all", Task},
    {"shelf_create", Task},
    {"shelf_delete", Task},
    {"shelf_list", Task},
    {"shelf_move", Task},
    {"shelf_put", Task},
    {"shelf_rename", Task},
    {"shelf_trail", Task},
    {"similar_progress", Task},
    {"sprite_info", Task},
    {"studio_accept_machine", Task},
    {"studio_apply_player", Task},
    {"studio_create", Task},
    {"studio_delete", Task},
    {"studio_delete_term", Task},
    {"studio_edit", Task},
    {"studio_export", Task},
    {"studio_glossary", Task},
    {"studio_import_pack", Task},
    {"studio_import_tsv", Task},
    {"studio_lines", Task},
    {"studio_pack", Task},
    {"studio_projects", Task},
    {"studio_qa", Task},
    {"studio_seed_glossary", Task},
    {"studio_update", Task},
    {"studio_upsert_term", Task},
    {"subtitle_attach", Task},
    {"subtitle_own_remove", Task},
    {"subtitle_own_show", Task},
    {"subtitle_own_state", Task},
    {"subtitle_pace", Task},
    {"subtitle_queue", Task},
    {"subtitle_summary", Task},
    {"sweep_generated", Task},
    {"track_subtitle_states", Task},
    {"transcript_progress", Task},
    {"translation_status", Task},
    {"work_people", Task},
}};

constexpr bool table_is_sorted() {
  for (size_t i = 1; i < kTable.size(); ++i)
    if (!(kTable[i - 1].name < kTable[i].name)) return false;
  return true;
}
static_assert(table_is_sorted(), "command names sorted and unique");

constexpr size_t count_immediate() {
  size_t n = 0;
  for (const auto& e : kTable) n += e.kind == CommandKind::Immediate ? 1 : 0;
  return n;
}
static_assert(count_immediate() == kImmediateCommandCount);

constexpr bool lengths_in_range() {
  for (const auto& e : kTable)
    if (e.name.size() < kMinCommandNameLength || e.name.size() > kMaxCommandNameLength)
      return false;
  return true;
}
static_assert(lengths_in_range());

}  // namespace

const std::array<CommandEntry, kCommandCount>& command_table() { return kTable; }

const CommandEntry* find_command(std::string_view name) {
  if (name.size() < kMinCommandNameLength || name.size() > kMaxCommandNameLength) return nullptr;
  auto it = std::lower_bound(kTable.begin(), kTable.end(), name,
                             [](const CommandEntry& e, std::string_view n) { return e.name < n; });
  if (it == kTable.end() || it->name != name) return nullptr;
  return &*it;
}

}  // namespace corvale::commands
