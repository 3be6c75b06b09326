// The five questions the translation stage asks the catalogue before its
// next move. Each is one statement answering a single boolean on a leased
// read connection (blocking; never call from a task of the catalogue's
// pool); nothing is changed.
//
//   paused          background subtitle work is paused ("subtitles.paused"
//                   holds JSON true or 1)
//   focus_waiting   a translate job of the focus media is ready, or (with
//                   `queueing_pending`) the focus media's audio is being
//                   transcribed, whatever its configuration
//   fast_waiting    a ready translate job of another file whose media is in
//                   the focus set
//   focus_warming   not paused, and the wanted focus media's audio job of the
//                   given configuration is running or queued and due
//   held            not paused, and a translate job of a wanted media is
//                   queued, due or not
//
// Translate jobs count only through the key range "translate:".."translate;",
// on their file's current revision, with the file present, the model
// revision given and a target of `targets_json` (a JSON array text; "[]"
// matches nothing). Ready means queued with next_attempt_ms <= `now_ms`.
// Audio jobs are reached from the media's files (file first, then the job's
// (file_id, stage, state) index).
//
//   bool give_back = TRY(fast_waiting(storage, model, R"(["ko"])", now, job_file));
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

namespace corvale::translation::stage {

Result<bool, storage::StorageError> paused(const storage::Storage& storage);

Result<bool, storage::StorageError> focus_waiting(const storage::Storage& storage,
                                                  std::string_view model_revision,
                                                  std::string_view targets_json,
                                                  int64_t focus_media_id, int64_t now_ms,
                                                  bool queueing_pending);

// `held_file_id` is the file of the job the runner holds: its own jobs do
// not count, other files of the same media do.
Result<bool, storage::StorageError> fast_waiting(const storage::Storage& storage,
                                                 std::string_view model_revision,
                                                 std::string_view targets_json, int64_t now_ms,
                                                 int64_t held_file_id);

Result<bool, storage::StorageError> focus_warming(const storage::Storage& storage,
                                                  std::string_view audio_config_digest,
                                                  int64_t focus_media_id, int64_t now_ms);

Result<bool, storage::StorageError> held(const storage::Storage& storage,
                                         std::string_view model_revision,
                                         std::string_view targets_json);

// The statement texts, for plan checks.
const std::string& fast_waiting_sql();
const std::string& focus_waiting_sql();
const std::string& focus_warming_sql();
const std::string& held_sql();

}  // namespace corvale::translation::stage
