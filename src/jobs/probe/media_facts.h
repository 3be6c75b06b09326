// Media facts: what a reader of a file's container says about it, and the
// reader interface the probe run calls on its blocking part.
//
// The full reader (duration, stream parameters, codecs) belongs to another
// module (assets::media_facts_reader, which the desktop uses); tests give
// container_only_facts_reader or a scripted function.
//
//   MediaFactsReader reader = container_only_facts_reader();
//   Result<MediaFacts, std::string> facts = reader("/lib/a.mkv", "video");
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace corvale::jobs {

struct MediaFacts {
  std::optional<int64_t> duration_ms;
  std::optional<int64_t> sample_rate;
  std::optional<int64_t> channels;
  std::optional<int64_t> width;
  std::optional<int64_t> height;
  std::optional<std::string> container;
  std::optional<std::string> video_codec;
  std::optional<std::string> audio_codec;
  friend bool operator==(const MediaFacts&, const MediaFacts&) = default;
};

// Reads the facts of the file at `path` of media kind `kind` ("audio",
// "video" or "image"); a failure is its text. Runs on a blocking thread and
// may take long; it must be safe to call from several threads at once.
using MediaFactsReader =
    std::function<Result<MediaFacts, std::string>(const std::string& path, std::string_view kind)>;

// A reader that gives only the container: the file name's extension in
// ASCII lower case (mp4, mkv, flac, jpg ...). Fails with "no container" for
// a name without an extension. Never opens the file.
MediaFactsReader container_only_facts_reader();

}  // namespace corvale::jobs
