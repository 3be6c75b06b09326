// Argument readers of the list filter and the list cursor, for the
// commands' argument records (commands/command_args.h): both are read from
// their JSON value by the records module's own readers, whose error texts
// the argument errors carry.
#pragma once

#include "commands/command_args.h"
#include "records/media_filter.h"

namespace corvale::commands {

template <>
struct ArgReader<records::MediaFilter> {
  static Result<records::MediaFilter, json::JsonError> read(const json::Value& v) {
    return records::read_media_filter(v);
  }
};

template <>
struct ArgReader<records::Cursor> {
  static Result<records::Cursor, json::JsonError> read(const json::Value& v) {
    return records::parse_cursor(v);
  }
};

}  // namespace corvale::commands
