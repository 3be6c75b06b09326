// The media queue part of the jobs module: enqueueing of the media stages
// and the wanted-audio sync (media_enqueue.h) with the windows their audio
// statements fall back to on a large library (audio_windows.h), the
// subtitle pause, pace and sync passes (subtitle_controls.h), the queue
// queries (media_queries.h) and the wake-ups they give (media_wakes.h).
#pragma once  // Map: docs/architecture.md#jobs

#include "jobs/media_queue/audio_windows.h"
#include "jobs/media_queue/media_enqueue.h"
#include "jobs/media_queue/media_queries.h"
#include "jobs/media_queue/media_wakes.h"
#include "jobs/media_queue/subtitle_controls.h"
