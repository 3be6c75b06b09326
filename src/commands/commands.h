// The command layer: the dispatcher, the desktop state and the command
// handlers, one file per command family.
//
//   commands/dispatcher.h       dispatch_command, the not-found text
//   commands/command_table.h    the 145 names, handler registration
//   commands/command_request.h  requests, answers, managed objects
//   commands/command_args.h     reading arguments by key
//   commands/command_errors.h   storage_error_code and shared result forms
//   commands/catalogue_task.h   catalogue reads awaited from a command
//   commands/desktop_state.h    DesktopState and the library progress
//   commands/events.h           events to the interface
//   commands/media_request.h    the `media:` request gate
//   commands/scan_snapshot.h    the command scan_snapshot
#pragma once
