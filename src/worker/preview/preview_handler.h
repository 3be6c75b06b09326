// run_preview_request: the preview worker's handler of one PreviewRequest.
//
//   auto reply = run_preview_request(request);   // Thumbnail, Waveform or a WorkerError
//
// In this order, every error a Protocol one unless named:
//   the path blob does not decode          the ScanError's text
//   the file's stamp cannot be taken       the ScanError's text
//   Thumbnail: video_thumbnail for a video (is_video_path), else
//     image_thumbnail (thumbnail.h); Waveform: make_waveform (waveform.h);
//     their errors unchanged
//   the stamp differs or cannot be taken   the check's text, and no result
// Nothing is kept between requests and no file is written.
#pragma once  // Map: docs/architecture.md#worker

#include "base/result.h"
#include "tools/run.h"
#include "worker/preview/waveform.h"
#include "worker/protocol/preview_messages.h"
#include "worker/protocol/worker_error.h"

namespace corvale::worker {

struct PreviewOptions {
  // The deadlines of the video frame tools.
  tools::RunTimes capture;
  // The waveform's fallback after the direct path failed.
  WaveformFallback fallback = decoder_waveform;
};

Result<PreviewResponse, WorkerError> run_preview_request(const PreviewRequest& request,
                                                         const PreviewOptions& options = {});

}  // namespace corvale::worker
