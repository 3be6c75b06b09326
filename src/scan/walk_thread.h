// The walk-and-fingerprint thread of a scan (media-scan-fingerprint): walks
// the root under the walk rules, unpacks ZIP archives beside themselves and
// walks them too (nested down to three levels, counted from the markers of
// the unpacked folders as well, so later scans keep the limit), fingerprints
// every media file and sends one message per file to the ingest loop, then
// one WalkSummary. It never writes to the catalogue.
//
//   auto [tx, rx] = new_scan_channel();
//   Result<void, ScanError> r = walk_and_fingerprint(ctx, tx);   // on its own thread
//
// Folder walks wait on a stack (last in, first out): an unpacked folder is
// walked by its own frame after the frame that found its archive. The root
// folder is never excluded. Walk errors, per-file failures, unreadable
// archives and bad exclude patterns never stop the walk; they are counted
// or become the summary's notice. The walk ends early, without a summary,
// on the cancel flag ("scan cancelled; ..."), a storage error from the
// fingerprint step, or a lost ingest loop ("scan worker stopped
// unexpectedly").
//
// Change retries: a file that changed while it was read is sent as Retry
// and fingerprinted again after min(attempt, 5) x 50 ms, waited in 10 ms
// slices with the cancel flag tested before each and after the last, at
// most `max_change_retries` times; then it is a FileError.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "base/result.h"
#include "scan/scan_channel.h"
#include "scan/scan_context.h"
#include "scan/scan_error.h"

namespace corvale::scan {

// Archives inside archives are unpacked down to this nesting level.
inline constexpr uint8_t kMaxZipNesting = 3;

struct WalkTuning {
  // The pause between change retries, one 10 ms slice at a time. Empty: a
  // real sleep.
  std::function<void(std::chrono::milliseconds)> sleep;
};

Result<void, ScanError> walk_and_fingerprint(const ScanContext& ctx, ScanMessageSender& sender,
                                             const WalkTuning& tuning = {});

}  // namespace corvale::scan
