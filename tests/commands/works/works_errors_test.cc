/*
 * Runs a table of WorksError values through works_command_error and checks the code and the text
 * of each result. Faults and storage errors get their code from the conversion, while values that
 * are already a CommandError keep the one they have. Calling to_string on the unconverted error
 * must give the same text.
 */
#include "commands/works/works_errors.h"

#include <gtest/gtest.h>

#include "commands/scan_errors.h"

namespace corvale::commands {
namespace {

// Each case of a works failure as the interface receives it: the code comes
// from the case, another family's error keeps its own code.
TEST(WorksCommandError, EachCaseGivesItsCodeAndText) {
  struct Case {
    const char* name;
    WorksError error;
    ErrorCode code;
    std::string text;
  };
  // Where an error has details, the text is the code, a colon and the details; where it has none,
  // the text is the bare code. A missing row is a storage error too, but gives MEDIA_MISSING.
  const Case cases[] = {
      {"fault", WorksFault::ExcludedGone, codes::EXCLUDED_GONE, "EXCLUDED_GONE"},
      {"fault of the scan", WorksFault::ScanInProgressRemove, codes::SCAN_IN_PROGRESS_REMOVE,
       "SCAN_IN_PROGRESS.remove"},
      {"refusal", storage::StorageError{storage::Refusal{"WORK_UNSAFE"}}, ErrorCode{"WORK_UNSAFE"},
       "WORK_UNSAFE"},
      {"no row", storage::StorageError{storage::sqlite_no_row()}, codes::MEDIA_MISSING,
       "MEDIA_MISSING"},
      {"storage", storage::StorageError{storage::Closed{}}, codes::STORAGE_ERROR,
       "STORAGE_ERROR: storage has shut down"},
      {"path blob", scan_command_error(scan::InvalidConfig{"invalid UTF-16 path BLOB"}),
       codes::SCAN_CONFIG, "SCAN_CONFIG: invalid UTF-16 path BLOB"},
      {"task threw", CommandError{codes::TASK_FAILED, "blocking task failed: x"},
       codes::TASK_FAILED, "TASK_FAILED: blocking task failed: x"},
      {"withdrawal failed", CommandError{codes::STORAGE_ERROR, "SQLite: database is locked"},
       codes::STORAGE_ERROR, "STORAGE_ERROR: SQLite: database is locked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandError error = works_command_error(c.error);
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(error.text(), c.text);
    EXPECT_EQ(to_string(c.error), c.text);
  }
}

}  // namespace
}  // namespace corvale::commands
