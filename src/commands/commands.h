// The command layer: the dispatcher, the command table and registry, the
// desktop state, and one folder per command family.
//
// The core, in this folder:
//   commands/dispatcher.h        dispatch_command, the not-found text
//   commands/command_table.h     the names and their kinds
//   commands/command_registry.h  the handlers a family registers
//   commands/command_request.h   requests, answers, managed objects
//   commands/command_args.h      reading arguments by key
//   commands/command_errors.h    storage_error_code and shared result forms
//   commands/catalogue_task.h    catalogue reads awaited from a command
//   commands/desktop_state.h     DesktopState and the library progress
//   commands/interface_events.h  events to the interface
//   commands/root_import.h       add_roots: every road by which paths enter the library
//   commands/root_operations.h   drop target, guarded removal and rescan of a root
//                                (the roots and works families both call them)
//
// The families, each with a thin handler file (decode the arguments, call
// the family's domain code, write the answer) that exports
// register_<family>_commands, and the domain code with its SQL beside it:
//   commands/app/           open_external, erase_app_data
//   commands/browse/        list_works, list_tracks, list_track_ids, list_transcript
//   commands/library_scan/  scan_snapshot, the scan driver and its follow-up step
//   commands/media/         list_media, seek_media, get_media, adjacent_media; `media:` serving
//   commands/roots/         add_roots, choose_roots, choose_files, set_drop_target,
//                           rescan_root, remove_root, list_roots; drops
//
// A family includes the core and, where it shares domain code, another
// family's headers; the core includes no family.
#pragma once  // Map: docs/architecture.md#commands
