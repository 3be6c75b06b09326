// The command table: every command name the interface may call, each with
// its kind. The table below is the one list of the names: the registry's
// slots, the counts and the interface's table
// (ui/src/ipc/command-table.json, held equal by
// tests/shell/client_table_test.cc) follow it, and
// tests/shell/backend/command_registry_test.cc holds that every name has
// its handler.
//
// Task commands run as their own task on the shared runtime; their handler
// is a coroutine. Immediate commands run on the thread that called the
// dispatcher and have answered when it returns. Handlers are registered in
// a CommandRegistry (commands/command_registry.h); a table name with no
// registered handler answers "NOT_AVAILABLE".
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace corvale::commands {

// Fixes at compile time which command names exist and how each one runs. dispatch_command looks a
// request's name up with find_command; a null result makes it return false, and a found entry
// decides the path. A Task entry moves the whole request into a detached coroutine, while an
// Immediate entry calls its handler on the caller's thread, so slow work there holds that thread
// up. The entry itself is passed to the registry to get the handler, through a different call for
// each kind. The count is derived from the rows, but the two length bounds are written by hand and
// must be kept in step with them.
enum class CommandKind { Task, Immediate };

// One row of the table, a plain aggregate filled by position, so the order of the two members must
// stay as the braces in the rows give it. The dispatcher hands the found entry, not the request's
// text, to registry.immediate_handler or registry.task_handler. A null handler from either call
// leaves the prepared NOT_AVAILABLE result as the answer.
struct CommandEntry {
  // Views a string literal, so it stays valid for the whole process. The dispatcher relies on this
  // when it labels a detached task with entry->name, as the request's own name has been moved away
  // by then. In the byte order of the rows, '_' (0x5F) comes before the lowercase letters, which
  // puts "set_work_field" before "set_works_favorite", and a prefix comes before the longer name:
  // "organize_batch", then "organize_batches".
  std::string_view name;
  // Must fit the form of the handler, since the dispatcher awaits a Task handler but calls an
  // Immediate one directly and takes its result. For an Immediate entry the dispatcher sends that
  // result itself before returning, except when request.answer_deferred is set after the call. A
  // throw from either kind becomes COMMAND_FAILED.
  CommandKind kind;
};

// Every command, sorted by name (byte order).
inline constexpr std::array kCommandTable = std::to_array<CommandEntry>({
    {"add_exclude_pattern", CommandKind::Task},
    {"add_roots", CommandKind::Task},
    {"add_work_tags", CommandKind::Task},
    {"adjacent_media", CommandKind::Task},
    {"analysis_failures", CommandKind::Task},
    {"auto_tag", CommandKind::Task},
    {"cancel_generate", CommandKind::Task},
    {"cancel_prepare", CommandKind::Task},
    {"cancel_translation_pack", CommandKind::Task},
    {"choose_directory", CommandKind::Task},
    {"choose_files", CommandKind::Task},
    {"choose_roots", CommandKind::Task},
    {"clean_missing", CommandKind::Task},
    {"clear_external_translation_endpoint", CommandKind::Task},
    {"delete_translation_pack", CommandKind::Task},
    {"dlsite_cancel", CommandKind::Task},
    {"dlsite_fetch", CommandKind::Task},
    {"dlsite_open", CommandKind::Immediate},
    {"dlsite_settings", CommandKind::Task},
    {"dlsite_status", CommandKind::Immediate},
    {"dlsite_work", CommandKind::Task},
    {"download_translation_pack", CommandKind::Task},
    {"enqueue_generate", CommandKind::Task},
    {"erase_app_data", CommandKind::Task},
    {"export_catalogue", CommandKind::Task},
    {"export_transcript", CommandKind::Task},
    {"external_translation_config", CommandKind::Task},
    {"generate_status", CommandKind::Task},
    {"get_media", CommandKind::Task},
    {"get_settings", CommandKind::Task},
    {"get_waveform", CommandKind::Task},
    {"hide_works", CommandKind::Task},
    {"import_catalogue", CommandKind::Task},
    {"install_translation_pack", CommandKind::Task},
    {"lan_start", CommandKind::Task},
    {"lan_status", CommandKind::Immediate},
    {"lan_stop", CommandKind::Immediate},
    {"lan_update", CommandKind::Task},
    {"library_classifications", CommandKind::Task},
    {"library_work_types", CommandKind::Task},
    {"list_circles", CommandKind::Task},
    {"list_exclude_patterns", CommandKind::Task},
    {"list_excluded", CommandKind::Task},
    {"list_field_tags", CommandKind::Task},
    {"list_media", CommandKind::Task},
    {"list_people", CommandKind::Task},
    {"list_roots", CommandKind::Task},
    {"list_smart_tags", CommandKind::Task},
    {"list_track_ids", CommandKind::Task},
    {"list_tracks", CommandKind::Task},
    {"list_transcript", CommandKind::Task},
    {"list_works", CommandKind::Task},
    {"open_external", CommandKind::Immediate},
    {"organize_analyze", CommandKind::Task},
    {"organize_apply", CommandKind::Task},
    {"organize_batch", CommandKind::Task},
    {"organize_batches", CommandKind::Task},
    {"organize_decide", CommandKind::Task},
    {"organize_evidence", CommandKind::Task},
    {"organize_groups", CommandKind::Task},
    {"organize_plan", CommandKind::Task},
    {"organize_presets", CommandKind::Immediate},
    {"organize_stats", CommandKind::Task},
    {"organize_suggestions", CommandKind::Task},
    {"organize_undo", CommandKind::Task},
    {"organize_work_ids", CommandKind::Task},
    {"parse_filenames", CommandKind::Task},
    {"peek_waveform", CommandKind::Task},
    {"prefetch_waveform", CommandKind::Task},
    {"prepare_generated", CommandKind::Task},
    {"prepare_playback", CommandKind::Task},
    {"prepare_similar", CommandKind::Task},
    {"prepare_subtitles", CommandKind::Task},
    {"prepare_thumbnail", CommandKind::Task},
    {"prioritize_translation", CommandKind::Task},
    {"record_play", CommandKind::Task},
    {"release_playback", CommandKind::Immediate},
    {"remove_exclude_pattern", CommandKind::Task},
    {"remove_root", CommandKind::Task},
    {"remove_work_tag", CommandKind::Task},
    {"reorder_subtitle_queue", CommandKind::Task},
    {"rescan_root", CommandKind::Task},
    {"restore_excluded", CommandKind::Task},
    {"restore_subtitle_request", CommandKind::Task},
    {"retry_failed_analysis", CommandKind::Task},
    {"save_progress", CommandKind::Task},
    {"scan_snapshot", CommandKind::Task},
    {"scene_search", CommandKind::Task},
    {"search_lines", CommandKind::Task},
    {"seek_media", CommandKind::Task},
    {"semantic_search", CommandKind::Task},
    {"set_dlsite_settings", CommandKind::Task},
    {"set_drop_target", CommandKind::Task},
    {"set_external_translation_enabled", CommandKind::Task},
    {"set_external_translation_endpoint", CommandKind::Task},
    {"set_favorite", CommandKind::Task},
    {"set_high_quality_asr", CommandKind::Task},
    {"set_playback_active", CommandKind::Immediate},
    {"set_setting", CommandKind::Task},
    {"set_subtitle_offset", CommandKind::Task},
    {"set_subtitle_pace", CommandKind::Task},
    {"set_subtitles_paused", CommandKind::Task},
    {"set_tag_decision", CommandKind::Task},
    {"set_translation", CommandKind::Task},
    {"set_work_field", CommandKind::Task},
    {"set_works_favorite", CommandKind::Task},
    {"shelf_all", CommandKind::Task},
    {"shelf_create", CommandKind::Task},
    {"shelf_delete", CommandKind::Task},
    {"shelf_list", CommandKind::Task},
    {"shelf_move", CommandKind::Task},
    {"shelf_put", CommandKind::Task},
    {"shelf_rename", CommandKind::Task},
    {"shelf_trail", CommandKind::Task},
    {"similar_progress", CommandKind::Task},
    {"sprite_info", CommandKind::Task},
    {"studio_accept_machine", CommandKind::Task},
    {"studio_apply_player", CommandKind::Task},
    {"studio_create", CommandKind::Task},
    {"studio_delete", CommandKind::Task},
    {"studio_delete_term", CommandKind::Task},
    {"studio_edit", CommandKind::Task},
    {"studio_export", CommandKind::Task},
    {"studio_glossary", CommandKind::Task},
    {"studio_import_pack", CommandKind::Task},
    {"studio_import_tsv", CommandKind::Task},
    {"studio_lines", CommandKind::Task},
    {"studio_pack", CommandKind::Task},
    {"studio_projects", CommandKind::Task},
    {"studio_qa", CommandKind::Task},
    {"studio_seed_glossary", CommandKind::Task},
    {"studio_update", CommandKind::Task},
    {"studio_upsert_term", CommandKind::Task},
    {"subtitle_attach", CommandKind::Task},
    {"subtitle_own_remove", CommandKind::Task},
    {"subtitle_own_show", CommandKind::Task},
    {"subtitle_own_state", CommandKind::Task},
    {"subtitle_pace", CommandKind::Task},
    {"subtitle_queue", CommandKind::Task},
    {"subtitle_summary", CommandKind::Task},
    {"sweep_generated", CommandKind::Task},
    {"track_subtitle_states", CommandKind::Task},
    {"transcript_progress", CommandKind::Task},
    {"translation_status", CommandKind::Task},
    {"work_people", CommandKind::Task},
});

// Taken from the array, whose length std::to_array deduces from the rows, so adding or removing a
// command needs no edit here. It is a constant expression and can therefore size other arrays, as
// in the return type of command_table below.
inline constexpr size_t kCommandCount = kCommandTable.size();
// Bounds of a name's length, which find_command checks first (every name
// of the table lies inside them).
inline constexpr size_t kMinCommandNameLength = 8;
// The longest name is "clear_external_translation_endpoint": 5 + 8 + 11 + 8 letters and 3
// underscores make 35 bytes. At the lower end stand "auto_tag" and "lan_stop" with 8. Both bounds
// are inclusive. A new row with a 36-byte or 7-byte name needs its bound moved too; otherwise the
// length check turns the name away although the table has it, and the call ends as not found.
inline constexpr size_t kMaxCommandNameLength = 35;

// Gives the table by reference, without copying it. The length is part of the return type, so a
// changed number of rows changes the type, and code that includes this header has to be rebuilt
// with it.
const std::array<CommandEntry, kCommandCount>& command_table();

// The table entry whose name equals `name` exactly (all bytes, same case),
// or null.
const CommandEntry* find_command(std::string_view name);

}  // namespace corvale::commands
