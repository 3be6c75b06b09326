#include "commands/scan_errors.h"

#include <gtest/gtest.h>

#include <string>

namespace corvale::commands {
namespace {

// Each case of a scan error as the interface receives it: a code of its own,
// the path as a parameter (native bytes shown as UTF-8), the system's words
// as the cause.
TEST(ScanCommandError, EachCaseGivesItsCodeAndText) {
  struct Case {
    const char* name;
    scan::ScanError error;
    ErrorCode code;
    std::string text;
  };
  const Case cases[] = {
      {"io", scan::IoFailure{"/m/a.wav", 13, "Permission denied"}, codes::FILE_IO,
       R"(FILE_IO {"path":"/m/a.wav","cause":"Permission denied"})"},
      {"changed", scan::FileChanged{"/m/\"q\".wav"}, codes::FILE_CHANGED_DURING,
       R"(FILE_CHANGED.during {"path":"/m/\"q\".wav"})"},
      {"not regular", scan::NotRegular{"/m/fifo"}, codes::NOT_REGULAR_FILE,
       R"(NOT_REGULAR_FILE {"path":"/m/fifo"})"},
      {"root", scan::InvalidRoot{"/m"}, codes::SCAN_ROOT_INVALID, R"(SCAN_ROOT_INVALID {"path":"/m"})"},
      {"undecodable bytes", scan::Unrepresentable{"/m/\xff.wav"}, codes::PATH_UNREPRESENTABLE,
       "PATH_UNREPRESENTABLE {\"path\":\"/m/\xEF\xBF\xBD.wav\"}"},
      {"storage", scan::StorageFailure{storage::StorageError{storage::Closed{}}},
       codes::STORAGE_ERROR, "STORAGE_ERROR: storage has shut down"},
      {"running", scan::AlreadyRunning{}, codes::SCAN_RUNNING, "SCAN_RUNNING"},
      {"cancelled", scan::Cancelled{}, codes::CANCELLED, "CANCELLED"},
      {"worker stopped", scan::WorkerStopped{}, codes::SCAN_WORKER_STOPPED, "SCAN_WORKER_STOPPED"},
      {"worker panicked", scan::WorkerPanicked{}, codes::SCAN_WORKER_FAILED, "SCAN_WORKER_FAILED"},
      {"config", scan::InvalidConfig{"invalid UTF-16 path BLOB"}, codes::SCAN_CONFIG,
       "SCAN_CONFIG: invalid UTF-16 path BLOB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandError error = scan_command_error(c.error);
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(error.text(), c.text);
  }
}

}  // namespace
}  // namespace corvale::commands
