/*
 * Checks the text form of command errors against a JSON table of cases. The table is read into
 * FormCase records, and two tests use them. The first builds an error from each record and encodes
 * it. The second takes the errors that the storage, roots, scan and playback conversions really
 * make and compares code, form, detail and text with the case that names them. A change in the
 * table, the encoder or a producer therefore shows up as a disagreement.
 */
#include "commands/error_text.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <map>
#include <string>
#include <vector>

#include "commands/command_args.h"
#include "commands/command_errors.h"
#include "commands/playback/playback_errors.h"
#include "commands/roots_errors.h"
#include "commands/scan_errors.h"
#include "json/json.h"
#include "storage/storage_error.h"
#include "support/files.h"

namespace corvale::commands {
namespace {

// The table of error forms the interface's decoder reads too.
const std::string kFormsPath = CORVALE_SOURCE_DIR "/tests/commands/error_forms.json";

struct FormCase {
  std::string name;
  // The key of the matching entry in made_errors, or empty when the case describes a form without
  // naming a producer.
  std::string made_by;
  std::string code;
  ErrorCode::Form form = ErrorCode::Form::Code;
  std::string detail;
  std::string text;
};

// A form that is missing or misspelt fails the test here and then reads as Code, so the remaining
// cases are still checked.
ErrorCode::Form form_named(const std::string& name) {
  if (name == "prefixed") return ErrorCode::Form::Prefixed;
  if (name == "text") return ErrorCode::Form::Text;
  EXPECT_EQ(name, "code");
  return ErrorCode::Form::Code;
}

// A missing member, a member that is not a string and an empty string all come back as empty. This
// is what lets a case leave out made_by or detail.
std::string string_at(const json::Value& object, std::string_view key) {
  const json::Value* value = object.find(key);
  return value && value->as_string() ? *value->as_string() : std::string();
}

std::vector<FormCase> read_cases() {
  auto parsed = json::parse(testing::read_file(kFormsPath));
  // GoogleTest's fatal assertions need a function that returns void, so problems are recorded with
  // EXPECT and followed by an ordinary return of the cases read so far.
  EXPECT_TRUE(parsed.ok()) << kFormsPath;
  std::vector<FormCase> cases;
  if (!parsed.ok()) return cases;
  const json::Value* list = parsed->find("cases");
  EXPECT_TRUE(list && list->as_array());
  if (!list || !list->as_array()) return cases;
  for (const json::Value& entry : *list->as_array()) {
    const json::Value* error = entry.find("error");
    EXPECT_TRUE(error) << string_at(entry, "name");
    // One entry without an error object is reported by name and skipped; the others are still
    // read.
    if (!error) continue;
    cases.push_back(FormCase{string_at(entry, "name"), string_at(entry, "made_by"),
                             string_at(*error, "code"), form_named(string_at(*error, "form")),
                             string_at(*error, "detail"), string_at(entry, "text")});
  }
  return cases;
}

// The codes of this layer by name: a case that names one takes its form.
const std::map<std::string, ErrorCode>& known_codes() {
  // Built on the first call, when the tests already run, so it does not rely on the order in which
  // static objects of different files are initialised.
  static const std::map<std::string, ErrorCode> known = {
      {"INVALID_ARGS", codes::INVALID_ARGS},
      {"HANDLER_FAILED", codes::HANDLER_FAILED},
      {"STORAGE_ERROR", codes::STORAGE_ERROR},
      {"MESSAGE", codes::MESSAGE},
      {"UNMANAGED_OBJECT", codes::UNMANAGED_OBJECT},
      {"MEDIA_MISSING", codes::MEDIA_MISSING},
      {"SCAN_IN_PROGRESS.remove", codes::SCAN_IN_PROGRESS_REMOVE},
      {"COMMAND_FAILED", codes::COMMAND_FAILED},
      {"TASK_FAILED", codes::TASK_FAILED},
      {"FILE_CHANGED.during", codes::FILE_CHANGED_DURING},
      {"FILE_IO", codes::FILE_IO},
      {"SCAN_CONFIG", codes::SCAN_CONFIG},
      {"CACHE_IO.list", codes::CACHE_IO_LIST},
      {"video_convert_abandoned", codes::VIDEO_CONVERT_ABANDONED},
  };
  return known;
}

// The errors the table's made_by names, as their producers make them.
std::map<std::string, CommandError> made_errors() {
  using storage::StorageError;
  // emplace keeps the first entry of a name, so a second producer added under the same name would
  // be dropped without notice. Give each one its own name.
  std::map<std::string, CommandError> made;
  made.emplace("no row", storage_error_code(StorageError{storage::sqlite_no_row()}));
  // The path contains a colon and a blank, the same characters that separate code and detail in a
  // text such as "STORAGE_ERROR: ...". The scan case with /m/a: b.wav does the same for a plain
  // path.
  made.emplace("refusal with parameters",
               storage_error_code(storage::Refusal{"FILE_CHANGED.rescan", R"({"path":"a b: c"})"}));
  made.emplace("refusal with words",
               storage_error_code(storage::Refusal{"PACK_INVALID", "no tracks"}));
  made.emplace("storage closed", storage_error_code(StorageError{storage::Closed{}}));
  made.emplace("blocking task", storage_error_code(StorageError{storage::BlockingTask{"task cancelled"}}));
  made.emplace("sqlite constraint",
               storage_error_code(StorageError{
                   storage::sqlite_failure(SQLITE_CONSTRAINT, std::string("constraint failed"))}));
  made.emplace("missing argument",
               CommandError{codes::INVALID_ARGS, missing_arg_text("mediaId", "get_media")});
  made.emplace("unmanaged object",
               CommandError{codes::UNMANAGED_OBJECT, unmanaged_object_text("state", "list_roots")});
  // A command that answers a catalogue failure with its display text.
  made.emplace("catalogue display text",
               CommandError{codes::MESSAGE,
                            storage::to_string(StorageError{storage::Refusal{"INVALID_TAG"}})});
  // The words happen to look like a code, but they arrive as the message of a configuration error,
  // and the table fixes how that is written.
  made.emplace("words like a code",
               storage_command_error(storage::InvalidConfiguration{"INVALID_LIMIT"}, std::nullopt));
  made.emplace("task threw", roots_command_error(roots::RootsTaskFailed{"std::bad_alloc"}));
  made.emplace("scan file changed", scan_command_error(scan::FileChanged{"/m/a: b.wav"}));
  made.emplace("scan io",
               scan_command_error(scan::IoFailure{"/m/a.wav", 13, "Permission denied"}));
  made.emplace("scan config",
               scan_command_error(scan::InvalidConfig{"invalid UTF-16 path BLOB"}));
  made.emplace("cache list",
               playback::playback_command_error(playback::PlaybackIo{
                   playback::CacheStep::ListFolder, "/c/video", "Permission denied"}));
  made.emplace("conversion abandoned",
               playback::playback_command_error(playback::PlaybackFault::ConvertAbandoned));
  return made;
}

TEST(EncodeErrorText, WritesEveryFormOfTheTable) {
  const std::vector<FormCase> cases = read_cases();
  // Without this a table that is empty or could not be read would pass, since the loop would have
  // nothing to check.
  ASSERT_GE(cases.size(), 10u);
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from what the table says, so codes unknown to this layer can be tested too. A known
    // code is replaced by the real constant, after checking that both have the same form.
    ErrorCode code{c.code, c.form};
    if (auto known = known_codes().find(c.code); known != known_codes().end()) {
      EXPECT_EQ(known->second.form, c.form) << "the table gives " << c.code << " another form";
      code = known->second;
    }
    const CommandError error{code, c.detail};
    EXPECT_EQ(encode_error_text(error), c.text);
    // The member function must give the same text as the free function.
    EXPECT_EQ(error.text(), c.text);
  }
}

// The table's texts are those the producers make: a change of a producer's
// words fails here, and the interface's decoder is tested on the same texts.
TEST(EncodeErrorText, TheTableHoldsWhatTheProducersMake) {
  std::map<std::string, CommandError> made = made_errors();
  size_t checked = 0;
  for (const FormCase& c : read_cases()) {
    if (c.made_by.empty()) continue;
    SCOPED_TRACE(c.name);
    auto it = made.find(c.made_by);
    // Fatal, because the lines below read through the iterator, which is not allowed at the end of
    // the map.
    ASSERT_NE(it, made.end()) << "no producer named " << c.made_by;
    EXPECT_EQ(it->second.code.name, c.code);
    EXPECT_EQ(it->second.code.form, c.form);
    EXPECT_EQ(it->second.detail, c.detail);
    EXPECT_EQ(encode_error_text(it->second), c.text);
    ++checked;
  }
  // The loop finds cases that name no known producer; this finds producers that no case names. It
  // compares plain counts, so it relies on each producer being named by just one case.
  EXPECT_EQ(checked, made.size()) << "a producer that no case of the table names";
}

}  // namespace
}  // namespace corvale::commands
