/*
 * Picks the candidates of a root whose subtitle files can be read, then writes requests for them
 * in batches. With no such track, no write is made and the result is 0.
 */
#include "commands/library_scan/sidecar_requests.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "audio/sidecar/sidecar_files.h"
#include "translation/requests/sidecar_requests.h"

namespace corvale::commands {

namespace requests = ::corvale::translation::requests;

using storage::StorageError;

Result<uint64_t, StorageError> request_sidecar_tracks(const storage::Storage& storage,
                                                      int64_t root_id, int64_t now_ms) {
  auto read = requests::sidecar_request_candidates(storage, root_id);
  if (!read) return Err{std::move(read).error()};

  // Only a file the audio job would read counts: one that parses to lines.
  std::vector<int64_t> with_files;
  for (const requests::SidecarCandidate& candidate : *read) {
    auto found = audio::read_sidecar_subtitles(candidate.path);
    // A file that fails to read and a track without usable lines are both left out quietly;
    // neither ends the pass.
    if (found.ok() && found->has_value()) with_files.push_back(candidate.media_id);
  }

  uint64_t asked = 0;
  for (size_t at = 0; at < with_files.size(); at += kSidecarRequestBatch) {
    // The last batch takes the remainder: 600 tracks go as 256, 256 and 88.
    const size_t n = std::min(kSidecarRequestBatch, with_files.size() - at);
    std::vector<int64_t> batch(with_files.begin() + static_cast<std::ptrdiff_t>(at),
                               with_files.begin() + static_cast<std::ptrdiff_t>(at + n));
    auto written = requests::write_sidecar_requests(storage, std::move(batch), now_ms);
    // Stops at the first failed batch and returns its error without the count so far; earlier
    // batches stay written.
    if (!written) return Err{std::move(written).error()};
    asked += *written;
  }
  return asked;
}

}  // namespace corvale::commands
