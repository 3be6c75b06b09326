// The media probes: the technical facts of one media file.
//
//   auto video = TRY(probe_video_facts("/lib/a.mp4"));     // ffprobe, then the duration fallback
//   auto facts = TRY(probe_media_facts("/lib/a.flac", "audio"));
//   jobs::MediaFactsReader reader = media_facts_reader();  // for the probe stage
//
// probe_video_facts runs the native folder's ffprobe (through
// worker::video_tool_output: 30-second deadline, 1 MiB of output, exit 0)
// with "-v error -show_entries
// format=format_name,duration:stream=codec_type,codec_name,width,height -of
// json" and the path as tools::tool_file_url gives it. A tool that cannot be
// resolved or run fails with the worker error's display text ("worker
// protocol: video_unreadable", ...), of the kind VideoUnreadable when the
// tool ran and could not read the file (generate_failure.h), else Other;
// output that is no JSON fails with the JSON reader's text (".. at line L column C"). Inside a document, anything
// missing or malformed is an absence:
//   format.format_name  a string
//   format.duration     a string holding a finite decimal above 0; seconds x
//                       1000 rounded half away from zero, saturating at
//                       INT64_MAX
//   streams             in order; elements that are no object or have no
//                       string codec_type are skipped. The first "video"
//                       element with a string codec_name gives the video
//                       codec; every video element visited until then
//                       overwrites width and height (each only a JSON
//                       integer above 0). The first "audio" element with a
//                       string codec_name gives the audio codec.
// Without a duration there, worker::probe_video_duration is asked; its
// failure leaves the duration absent.
//
// probe_media_facts: the container is the file name's extension in ASCII
// lower case (jobs::lower_extension) for every kind; then by kind (exact):
//   "audio"  the file's container headers through libavformat (our own
//            65,536-byte reads, the decoder's demuxers, the extension as the
//            probe's hint; the first packets only for a container whose
//            header does not describe its audio, as MPEG audio and ADTS
//            describe it in their frame headers), its best audio stream:
//            the sample rate when declared, the channel count of the
//            declared layout, and a duration only from a frame count the
//            container declares (frames x 1000 / rate, 128-bit, saturating);
//            an estimate from the bit rate is no declared count. An MPEG
//            audio stream without a Xing, Info or VBRI frame declares its
//            count by its data's size when its frames share one header
//            (constant_bitrate_length, mpeg_audio_length.h). Fails with
//            the system's text when the file cannot be opened, the
//            library's text when the container cannot be read, "no audio
//            track" without one.
//   "image"  width and height from the header (format from the first 16
//            bytes, else the extension), without decoding pixels; fails
//            with "<path>: <system error>" or the image reader's text.
//   "video"  probe_video_facts: duration, sizes and codecs (not the format
//            name); its failure is dropped and the record keeps the
//            container alone.
// Any other kind gives the container alone. Everything here blocks; calls
// may run in parallel.
#pragma once  // Map: docs/architecture.md#assets

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "assets/generate_failure.h"
#include "base/result.h"
#include "jobs/probe/media_facts.h"

namespace corvale::assets {

struct VideoFacts {
  std::optional<int64_t> duration_ms;
  std::optional<int64_t> width;
  std::optional<int64_t> height;
  std::optional<std::string> video_codec;
  std::optional<std::string> audio_codec;
  std::optional<std::string> format_name;
  friend bool operator==(const VideoFacts&, const VideoFacts&) = default;
};

Result<VideoFacts, GenerateFailure> probe_video_facts(const std::string& path);

Result<jobs::MediaFacts, std::string> probe_media_facts(const std::string& path,
                                                        std::string_view kind);

// probe_media_facts as the probe stage's reader.
jobs::MediaFactsReader media_facts_reader();

}  // namespace corvale::assets
