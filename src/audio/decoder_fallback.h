// open_audio_with_fallback: the opening every audio reader uses. The
// built-in decoders first; when they refuse the content, ffmpeg from the
// native folder converts the file into a 16 kHz mono AAC copy in the
// per-user temporary folder and the copy is opened instead.
//
//   auto stream = TRY(open_audio_with_fallback(path));   // blocks during a conversion
//
// Outcomes:
//   the built-in opening succeeds                  that stream
//   the file cannot be opened (AudioErrorKind::Io) that error, nothing converted
//   the conversion fails (the path is no regular   the built-in opening's error;
//     file, no ffmpeg, no copy made, ffmpeg not     the copy is deleted
//     started, the wait fails, the deadline
//     passes, a non-zero exit, an empty copy)
//   the copy cannot be decoded either              that second error; the copy
//                                                  is deleted
//   the copy opens                                 its stream, which owns the copy
//                                                  and deletes it when dropped
//
// The copy is "quillory-audio-" + 6 random letters or digits + ".m4a",
// created with O_CREAT|O_EXCL|O_NOFOLLOW|O_CLOEXEC (a new name on a
// collision) and kept open through the conversion. ffmpeg gets the input
// and the copy as "file:" + absolute path, argv only, all standard streams
// on /dev/null, its own process group; at the deadline (170 s from just
// after the start, polled every 50 ms) its group is killed and reaped.
#pragma once  // Map: docs/architecture.md#audio

#include <string>
#include <string_view>

#include "audio/audio_error.h"
#include "audio/audio_stream.h"
#include "base/result.h"
#include "tools/run.h"

namespace corvale::audio {

inline constexpr std::string_view kCopyPrefix = "quillory-audio-";
inline constexpr std::string_view kCopySuffix = ".m4a";

// The times of one conversion: 170 s, polled every 50 ms, on the system
// clock unless a test sets another.
tools::RunTimes conversion_times();

Result<AudioStream, AudioError> open_audio_with_fallback(
    const std::string& path, const tools::RunTimes& times = conversion_times());

}  // namespace corvale::audio
