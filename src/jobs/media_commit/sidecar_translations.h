// store_sidecar_translations: the translations that came with a user's own
// subtitle file, attached to the speech spans of the file revision's active
// runs (run it with write_transaction and the default 50 ms budget).
//
// Each cue goes to the span whose start is nearest to the cue's start (no
// distance limit; on a tie the span first in (start, id) order, so a cue
// exactly between two spans goes to the earlier one), as model revision
// "sidecar" in the track's language, all rows stamped with one creation
// time. A span that already has a translation in that language and
// revision keeps it; so only the first of two cues nearest one span counts.
// Without speech spans nothing is written.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "records/transcript_segment.h"
#include "storage/storage_error.h"

namespace corvale::jobs {

struct TranslationTrack {
  std::string target_lang;  // 2 to 8 characters of a-z and '-' (the table checks)
  std::vector<records::TranscriptSegment> cues;  // only start_ms and text are used
};

Result<void, storage::StorageError> store_sidecar_translations(
    sqlite3* db, int64_t file_id, int64_t file_revision,
    const std::vector<TranslationTrack>& tracks, int64_t created_ms);

}  // namespace corvale::jobs
