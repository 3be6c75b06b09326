#include "commands/roots_errors.h"

#include <gtest/gtest.h>

#include "commands/scan_errors.h"

namespace corvale::commands {
namespace {

// Each case of a root failure as the interface receives it.
TEST(RootsCommandError, EachCaseGivesItsCodeAndText) {
  struct Case {
    const char* name;
    roots::RootsError error;
    ErrorCode code;
    std::string text;
  };
  const Case cases[] = {
      {"fault", roots::RootsFault::DropAlready, codes::DROP_ALREADY, "DROP_ALREADY"},
      {"lock", roots::RootsFault::ScanLock, codes::SCAN_LOCK, "SCAN_LOCK"},
      {"refusal", storage::StorageError{storage::Refusal{"ROOT_MISSING"}},
       ErrorCode{"ROOT_MISSING"}, "ROOT_MISSING"},
      {"no row", storage::StorageError{storage::sqlite_no_row()}, codes::MEDIA_MISSING,
       "MEDIA_MISSING"},
      {"storage", storage::StorageError{storage::ReaderTimeout{}}, codes::STORAGE_ERROR,
       "STORAGE_ERROR: read connection pool checkout timed out"},
      {"stored path", scan::ScanError{scan::InvalidConfig{"invalid UTF-16 path BLOB"}},
       codes::SCAN_CONFIG, "SCAN_CONFIG: invalid UTF-16 path BLOB"},
      {"task threw", roots::RootsTaskFailed{"blocking task failed: x"}, codes::TASK_FAILED,
       "TASK_FAILED: blocking task failed: x"},
      {"classification", roots::RootsMessage{R"(FOLDER_OFFLINE {"path":"/m/a"})"}, codes::MESSAGE,
       R"(FOLDER_OFFLINE {"path":"/m/a"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandError error = roots_command_error(c.error);
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(error.text(), c.text);
    EXPECT_EQ(to_string(c.error), c.text);
  }
}

}  // namespace
}  // namespace corvale::commands
