/*
 * Pins the code and the text that playback_command_error produces for each kind of failure in the
 * table. A PlaybackError can hold one of playback's own faults, a storage, scan, worker or preview
 * failure, a step of another module, a cache operation or a finished CommandError. The expected
 * texts come in four shapes: the code's name alone, the name with a JSON object, the name with a
 * colon and a detail, or a bare message. The second test covers an SQLite failure, whose exact
 * wording is not fixed here.
 */
#include "commands/playback/playback_errors.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>
#include <vector>

#include "commands/scan_errors.h"

namespace corvale::commands::playback {
namespace {

// Every playback failure as the interface receives it: the code the answer
// carries and its text, case by case.
TEST(PlaybackCommandError, EachCaseHasItsCodeAndText) {
  struct Case {
    // Only labels the trace of a failing row and need not be unique: "timeout" names both the
    // prepare timeout and the worker's.
    const char* name;
    // Built straight from the row's value, so a row can name a fault, a worker error or a cache
    // failure without wrapping it by hand.
    PlaybackError error;
    // Different failures may share a code: a missing video tool and the priority of playback both
    // give WORKER_FAILED, and only the detail tells them apart.
    ErrorCode code;
    // Compared as one string, so the order of JSON keys and the lack of spaces count as well: a
    // cache failure has "path" before "cause".
    std::string text;
  };
  // The texts are spelled out because they do not follow from the constants' names:
  // VIDEO_TEMP_SPACE reads "video_temp_space" and FILE_OFFLINE_FOLDER reads "FILE_OFFLINE.folder".
  // The JSON rows use raw strings, so they show the output exactly. In the "write file" row the
  // path holds plain quotes, /c/"q".png, and the expected text has a backslash before each of
  // them. Nothing checks that the table is complete, so a new failure is tested only once it has a
  // row here.
  const std::vector<Case> cases = {
      {"lock", PlaybackFault::AssetLock, codes::ASSET_LOCK, "ASSET_LOCK"},
      {"limit", PlaybackFault::AssetLimit, codes::ASSET_LIMIT, "ASSET_LIMIT"},
      {"random", PlaybackFault::AssetRandom, codes::ASSET_RANDOM, "ASSET_RANDOM"},
      {"unavailable", PlaybackFault::AssetUnavailable, codes::ASSET_UNAVAILABLE,
       "ASSET_UNAVAILABLE"},
      {"root offline", PlaybackFault::FolderOffline, codes::FILE_OFFLINE_FOLDER,
       "FILE_OFFLINE.folder"},
      {"file offline", PlaybackFault::FileOffline, codes::FILE_OFFLINE, "FILE_OFFLINE"},
      {"scope", PlaybackFault::Scope, codes::ASSET_SCOPE, "ASSET_SCOPE"},
      {"changed", PlaybackFault::FileChanged, codes::FILE_CHANGED, "FILE_CHANGED"},
      {"temp space", PlaybackFault::TempSpace, codes::VIDEO_TEMP_SPACE, "video_temp_space"},
      {"start", PlaybackFault::PrepareStart, codes::VIDEO_PREPARE_START, "video_prepare_start"},
      {"timeout", PlaybackFault::PrepareTimeout, codes::VIDEO_PREPARE_TIMEOUT,
       "video_prepare_timeout"},
      {"convert", PlaybackFault::ConvertFailed, codes::VIDEO_CONVERT_FAILED,
       "video_convert_failed"},
      {"incomplete", PlaybackFault::Incomplete, codes::VIDEO_INCOMPLETE, "video_incomplete"},
      {"video changed", PlaybackFault::VideoChanged, codes::VIDEO_CHANGED, "video_changed"},
      {"not audio", PlaybackFault::NotAudio, codes::NOT_AUDIO, "NOT_AUDIO"},
      {"abandoned", PlaybackFault::ConvertAbandoned, codes::VIDEO_CONVERT_ABANDONED,
       "video_convert_abandoned"},
      {"preview reply", PlaybackFault::InvalidPreviewResponse, codes::PREVIEW_REPLY,
       "PREVIEW_REPLY"},
      {"waveform reply", PlaybackFault::InvalidWaveformResponse, codes::WAVEFORM_REPLY,
       "WAVEFORM_REPLY"},
      // Catalogue failures map by their case, with no row as a missing item.
      {"no row", storage::StorageError{storage::sqlite_no_row()}, codes::MEDIA_MISSING,
       "MEDIA_MISSING"},
      {"unsafe path", storage::StorageError{storage::Refusal{codes::INVALID_PATH.name}},
       codes::INVALID_PATH, "INVALID_PATH"},
      {"blocking", storage::StorageError{storage::BlockingTask{"boom"}}, codes::STORAGE_ERROR,
       "STORAGE_ERROR: blocking task failed: boom"},
      {"words", storage::StorageError{storage::InvalidConfiguration{"no such pack"}},
       codes::MESSAGE, "no such pack"},
      {"stored path",
       storage::StorageError{storage::UndecodableValue{storage::UndecodableValue::Kind::Path,
                                                       "invalid UTF-16 path BLOB"}},
       codes::UNDECODABLE_PATH, R"(UNDECODABLE_PATH {"cause":"invalid UTF-16 path BLOB"})"},
      // Errors of the modules beneath: a scan error by its case, any other
      // worker failure with its display text as the detail.
      {"source moved on", scan::ScanError{scan::FileChanged{"/lib/a.flac"}},
       codes::FILE_CHANGED_DURING, R"(FILE_CHANGED.during {"path":"/lib/a.flac"})"},
      {"tool", worker::protocol_error("video_tool_missing"), codes::WORKER_FAILED,
       R"(WORKER_FAILED {"detail":"worker protocol: video_tool_missing"})"},
      {"priority", worker::WorkerError{worker::worker_error::PlaybackPriority{}},
       codes::WORKER_FAILED,
       R"(WORKER_FAILED {"detail":"playback has priority over background analysis"})"},
      // Steps of other modules, in their own words.
      {"converter", PlaybackStepFailed{ForeignStep::ConverterProcess, "No such file or directory"},
       codes::VIDEO_CONVERTER_PROCESS,
       R"(VIDEO_CONVERTER_PROCESS {"cause":"No such file or directory"})"},
      {"sprite meta", PlaybackStepFailed{ForeignStep::SpriteMeta, "missing key `columns`"},
       codes::SPRITE_META, R"(SPRITE_META {"cause":"missing key `columns`"})"},
      {"pipe", worker::pipe_error(worker::early_eof()), codes::WORKER_PIPE,
       R"(WORKER_PIPE {"cause":"early eof"})"},
      {"exited", worker::exited_error("preview pipe closed"), codes::WORKER_EXITED,
       R"(WORKER_EXITED {"cause":"preview pipe closed"})"},
      {"timeout", worker::WorkerError{worker::worker_error::Timeout{}}, codes::WORKER_TIMEOUT,
       "WORKER_TIMEOUT"},
      // The preview pool's failures.
      {"busy", worker::PreviewFailure{worker::PreviewFailure::Kind::Busy, {}}, codes::PREVIEW_BUSY,
       "PREVIEW_BUSY"},
      {"superseded", worker::PreviewFailure{worker::PreviewFailure::Kind::Superseded, {}},
       codes::PREVIEW_SUPERSEDED, "PREVIEW_SUPERSEDED"},
      {"exchange lost",
       worker::PreviewFailure{worker::PreviewFailure::Kind::Lost, "TimedOut (no reply within 5s)"},
       codes::PREVIEW_FAILED, "PREVIEW_FAILED: TimedOut (no reply within 5s)"},
      {"no start", worker::PreviewFailure{worker::PreviewFailure::Kind::Start, "preview stdin"},
       codes::PREVIEW_START, R"(PREVIEW_START {"cause":"preview stdin"})"},
      {"refused",
       worker::PreviewFailure{worker::PreviewFailure::Kind::Refused,
                              "worker protocol: video_tool_missing"},
       codes::PREVIEW_NOT_MADE,
       R"(PREVIEW_NOT_MADE {"detail":"worker protocol: video_tool_missing"})"},
      // Cache operations: the step's code, the path and the system's words.
      {"create folder", PlaybackIo{CacheStep::CreateFolder, "/cache/v", "Permission denied"},
       codes::CACHE_IO_FOLDER,
       R"(CACHE_IO.folder {"path":"/cache/v","cause":"Permission denied"})"},
      {"list folder",
       PlaybackIo{CacheStep::ListFolder, "/cache/video-playback", "Permission denied"},
       codes::CACHE_IO_LIST,
       R"(CACHE_IO.list {"path":"/cache/video-playback","cause":"Permission denied"})"},
      {"write file", PlaybackIo{CacheStep::WriteFile, "/c/\"q\".png", "No space left on device"},
       codes::CACHE_IO_FILE,
       R"(CACHE_IO.file {"path":"/c/\"q\".png","cause":"No space left on device"})"},
      {"move file", PlaybackIo{CacheStep::MoveFile, "/c/a.png", "Is a directory"},
       codes::CACHE_IO_MOVE, R"(CACHE_IO.move {"path":"/c/a.png","cause":"Is a directory"})"},
      {"task threw", CommandError{codes::TASK_FAILED, "blocking task failed: bad_alloc"},
       codes::TASK_FAILED, "TASK_FAILED: blocking task failed: bad_alloc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandError error = playback_command_error(c.error);
    // Needed beside the text, since the text does not always name the code: the "words" row yields
    // just "no such pack" under codes::MESSAGE.
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(error.text(), c.text);
    // The plain string form of the error has to match the answer's text to the letter, so a change
    // of wording must reach both.
    EXPECT_EQ(to_string(c.error), c.text);
  }
}

// A catalogue failure keeps its code and detail apart, as in every other
// family's answers.
TEST(PlaybackCommandError, ACatalogueFailureKeepsItsDetail) {
  // A busy database stands in for SQLite failures other than a missing row, which the table maps
  // to MEDIA_MISSING instead.
  const CommandError error =
      playback_command_error(storage::StorageError{storage::sqlite_failure(SQLITE_BUSY)});
  EXPECT_EQ(error.code, codes::STORAGE_ERROR);
  // Only the prefix is pinned, because the words after it may come from the SQLite library and can
  // differ between its releases. The detail is printed on failure, as the check itself would show
  // just true or false.
  EXPECT_TRUE(error.detail.starts_with("SQLite: ")) << error.detail;
  // The detail field holds no code name; text() puts that in front. A detail of "SQLite: x"
  // therefore reads "STORAGE_ERROR: SQLite: x", and the name must not turn up twice.
  EXPECT_EQ(error.text(), "STORAGE_ERROR: " + error.detail);
}

}  // namespace
}  // namespace corvale::commands::playback
