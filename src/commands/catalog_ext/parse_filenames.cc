/*
 * Turns a filename-parsing request into a scan, runs it and writes the totals as JSON.
 * filename_scan_of does all checking and pattern compiling that needs no catalogue, so a refused
 * pattern ends the command before the write contexts are fetched. The finished scan is then moved
 * into run_filename_scan together with the catalogue and the clock. Whether the scan also writes
 * depends on scan.apply being set, and the same flag decides if the library progress is published.
 */
#include "commands/catalog_ext/parse_filenames.h"

#include <utility>

#include "commands/catalog_ext/catalog_ext_errors.h"
#include "commands/clock_context.h"
#include "commands/command_args.h"
#include "commands/desktop_state.h"
#include "commands/write_contexts.h"
#include "json/writer.h"

namespace corvale::commands {
namespace {

using catalog_ext::FilenameParseRow;

// Wraps the request so that it is decoded from the argument named `request` and not from the top
// level of the arguments.
struct ParseFilenamesArgs {
  FilenameParseRequest request;
};
CORVALE_JSON_RECORD(ParseFilenamesArgs, "ParseFilenamesArgs", CORVALE_FIELD(request));

// Code points of UTF-8 text (the JSON reader hands over well-formed text):
// every byte that does not continue a sequence starts one.
size_t code_point_count(std::string_view text) {
  // Continuation bytes have the form 10xxxxxx and are skipped. For "é", bytes C3 A9, C3 masks to
  // C0 and counts, A9 masks to 80 and does not, which gives 1.
  size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

void write_row(json::Writer& w, const FilenameParseRow& row) {
  const catalog::ParsedFilename& f = row.fields;
  w.begin_object();
  w.key("media_id");
  w.write_i64(row.media_id);
  w.key("file_name");
  w.write_string(row.file_name);
  w.key("title");
  write_optional_text(w, f.title);
  w.key("date");
  write_optional_text(w, f.date);
  w.key("rating");
  if (f.rating) {
    w.write_u64(*f.rating);
  } else {
    w.write_null();
  }
  w.key("performers");
  w.begin_array();
  for (const std::string& name : f.performers) w.write_string(name);
  w.end_array();
  w.key("studio");
  write_optional_text(w, f.studio);
  w.key("tags");
  w.begin_array();
  for (const std::string& name : f.tags) w.write_string(name);
  w.end_array();
  w.end_object();
}

}  // namespace

Result<catalog_ext::FilenameScan, CommandError> filename_scan_of(
    const FilenameParseRequest& request) {
  // Both limits are tested before compiling, so an oversized pattern never reaches the compiler.
  // The pattern is measured in code points, not bytes: 512 two-byte letters are 1024 bytes and
  // still pass.
  if (code_point_count(request.pattern) > catalog::kMaxFilenamePatternChars ||
      request.ignored_words.size() > catalog::kMaxIgnoredWords)
    return Err{catalog_ext_command_error(CatalogExtFault::LongFilenamePattern)};
  catalog_ext::FilenameScan scan;
  // Filled in before the compile call, which takes the same options that the scan carries along.
  scan.options = catalog::FilenameParseOptions{.ignored_words = request.ignored_words,
                                               .whitespace_chars = request.whitespace_chars,
                                               .capitalize_title = request.capitalize_title};
  auto compiled = catalog::compile_filename_pattern(request.pattern, scan.options);
  if (!compiled)
    return Err{catalog_ext_command_error(CatalogExtMessage{std::move(compiled).error()})};
  scan.pattern = std::move(compiled).value();
  scan.media_ids = request.media_ids;
  scan.root_id = request.root_id;
  // Without `apply` the optional stays empty and the set_* members have no effect, even though
  // they default to true. With it, they select which fields may be written.
  if (request.apply) {
    scan.apply = catalog_ext::FilenameApplyFlags{.title = request.set_title,
                                                 .date = request.set_date,
                                                 .rating = request.set_rating,
                                                 .performers = request.set_performers,
                                                 .studio = request.set_studio,
                                                 .tags = request.set_tags};
  }
  return scan;
}

std::string write_filename_parse_result(const catalog_ext::FilenameScanTotals& totals) {
  json::Writer w;
  w.begin_object();
  w.key("scanned");
  w.write_u64(totals.scanned);
  w.key("matched");
  w.write_u64(totals.matched);
  w.key("applied");
  w.write_u64(totals.applied);
  w.key("rows");
  w.begin_array();
  for (const FilenameParseRow& row : totals.rows) write_row(w, row);
  w.end_array();
  w.end_object();
  return w.take();
}

namespace {

// The scan is built as a named local before it is awaited: g++ 12
// mishandles non-trivial temporaries inside a co_await expression.
asio::awaitable<CommandResult> parse_filenames_command(CommandRequest& request) {
  CO_TRY(const ParseFilenamesArgs args, decode_args<ParseFilenamesArgs>(request));
  CO_TRY(catalog_ext::FilenameScan scan, filename_scan_of(args.request));
  CO_TRY(WriteContexts ctx, write_contexts(request));
  // Read before the scan is moved into the call below; afterwards scan.apply could no longer be
  // relied on.
  const bool applying = scan.apply.has_value();
  auto run = catalog_ext::run_filename_scan(*ctx.catalogue, ctx.timing->clock, std::move(scan));
  auto totals = co_await std::move(run);
  if (!totals) co_return command_error(storage_error_code(std::move(totals).error()));
  // A failed scan has already returned above, so it does not get here.
  if (applying) publish_library_progress(*ctx.progress);
  co_return raw_json_answer(write_filename_parse_result(*totals));
}

}  // namespace

void register_parse_filenames_command(CommandRegistry& registry) {
  registry.add_task("parse_filenames", &parse_filenames_command);
}

}  // namespace corvale::commands
