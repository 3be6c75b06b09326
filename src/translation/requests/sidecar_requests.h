// The catalogue half of asking subtitles for the tracks of a scanned root
// that carry the user's own subtitle files beside them: the candidates (the
// root's never-asked audio and video items, each with the path of its
// primary file) and the write that asks for a batch of them at the back of
// the queue. Whether a candidate has such a file is the caller's check.
//
//   auto candidates = TRY(sidecar_request_candidates(storage, root_id));
//   uint64_t asked = TRY(write_sidecar_requests(storage, {3, 7}, now_ms));
//
// A track whose request was withdrawn (wanted 0 with a time) is no
// candidate and is not asked for, nor is a track already asked for. Both
// calls block: the read on a read lease it gives back before it answers,
// the write as one transaction on the writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "storage/storage.h"
#include "storage/storage_error.h"

namespace corvale::translation::requests {

struct SidecarCandidate {
  int64_t media_id = 0;
  std::string path;  // the primary file's full path
};

// The candidates of `root_id`, by media id. A file whose stored path does
// not join to a path of this system is left out.
Result<std::vector<SidecarCandidate>, storage::StorageError> sidecar_request_candidates(
    const storage::Storage& storage, int64_t root_id);

// Asks for each of `batch` at `now_ms` in one transaction; gives the
// tracks asked for.
Result<uint64_t, storage::StorageError> write_sidecar_requests(const storage::Storage& storage,
                                                               std::vector<int64_t> batch,
                                                               int64_t now_ms);

}  // namespace corvale::translation::requests
