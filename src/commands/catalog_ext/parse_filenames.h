// The command that reads titles, dates, ratings, performers, studios and
// tags out of the file names of library media, and on request writes them
// (the scan and apply of catalog_ext/filename_fill.h):
//
//   parse_filenames {request: FilenameParseRequest}
//     -> {"scanned":n,"matched":n,"applied":n,"rows":[FilenameParseRow, ...]}
//
// `request` is an object (or the array of its values in field order); every
// member may be left out and takes its value in FilenameParseRequest{};
// unknown members are ignored. An absent or null request, a member given
// twice or a value of the wrong type is the argument error naming
// `request`. Refusals, in this order:
//   INVALID_PATTERN                    a pattern of more than 512 code points
//                                      or more than 256 ignored words;
//   the pattern compiler's text        "filename_field_unclosed",
//                                      "filename_field_unknown {"field":"{x}"}",
//                                      or the expression engine's message;
//   INVALID_IDS                        more than 10,000 media ids or one below 1;
//   STORAGE_ERROR: <text>              a page read or an apply failed (pages
//                                      applied before stay written).
// The rows are the first 500 matches by media id and carry what was read
// from the names, also after an apply. A call with `apply` publishes the
// library progress once when it ends, whatever it applied.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "catalog_ext/filename_fill.h"
#include "commands/command_errors.h"
#include "commands/command_registry.h"
#include "json/json.h"

namespace corvale::commands {

struct FilenameParseRequest {
  std::string pattern = "{title}{ext}";
  std::vector<std::string> ignored_words;
  std::string whitespace_chars = "._";
  bool capitalize_title = false;
  std::optional<std::vector<int64_t>> media_ids;  // none: no restriction by id
  std::optional<int64_t> root_id;                 // none: every root
  bool apply = false;
  bool set_title = true;
  bool set_date = true;
  bool set_rating = true;
  bool set_performers = true;
  bool set_studio = true;
  bool set_tags = true;
};
CORVALE_JSON_RECORD(FilenameParseRequest, "FilenameParseRequest",
                    CORVALE_FIELD(pattern).or_default(), CORVALE_FIELD(ignored_words).or_default(),
                    CORVALE_FIELD(whitespace_chars).or_default(),
                    CORVALE_FIELD(capitalize_title).or_default(), CORVALE_FIELD(media_ids),
                    CORVALE_FIELD(root_id), CORVALE_FIELD(apply).or_default(),
                    CORVALE_FIELD(set_title).or_default(), CORVALE_FIELD(set_date).or_default(),
                    CORVALE_FIELD(set_rating).or_default(),
                    CORVALE_FIELD(set_performers).or_default(),
                    CORVALE_FIELD(set_studio).or_default(), CORVALE_FIELD(set_tags).or_default());

// The scan the request asks for: the limits checked, the pattern compiled
// once. Fails with the command's error (INVALID_PATTERN or the compiler's
// text).
Result<catalog_ext::FilenameScan, CommandError> filename_scan_of(
    const FilenameParseRequest& request);

// The answer: scanned, matched, applied and rows in this order; each row
// media_id, file_name, title, date, rating, performers, studio, tags (absent
// values null, lists as arrays).
std::string write_filename_parse_result(const catalog_ext::FilenameScanTotals& totals);

void register_parse_filenames_command(CommandRegistry& registry);

}  // namespace corvale::commands
