// sweep_stale_audio_files: deletes converted audio copies that killed
// workers left behind in the per-user temporary folder.
//
// One clock reading; an entry is deleted when its name is "quillory-audio-"
// ... ".m4a", lstat shows a regular file (a folder or a link of that name
// stays, and a link's target is never touched), and it was last written at
// least an hour before the reading and not after it. Younger copies (a
// conversion in progress) stay. Every failure only skips an entry; an
// unlistable folder counts 0. The desktop starts it once at start-up on a
// detached thread of its own.
#pragma once  // Map: docs/architecture.md#audio

#include <cstddef>

#include "base/clock.h"

namespace corvale::audio {

inline constexpr int64_t kStaleCopyAgeMs = 3'600'000;

// The number of copies deleted.
size_t sweep_stale_audio_files(const Clock& clock = *system_clock());

}  // namespace corvale::audio
