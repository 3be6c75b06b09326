#include "assets/media_probe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>

#include "assets/mpeg_audio_length.h"
#include "audio/av_file_input.h"
#include "image/image_decode.h"
#include "jobs/probe/probe_naming.h"
#include "json/value.h"
#include "tools/native_tools.h"
#include "worker/video/tool_output.h"
#include "worker/video/video_tools.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
}

namespace corvale::assets {
namespace {

constexpr int64_t kMaxMs = std::numeric_limits<int64_t>::max();

// The demuxers the audio decoder reads; an audio file of any other container
// is not one the library can play.
constexpr const char* kAudioFormats = "wav,mov,aac,mp3,flac,ogg";

// The first bytes of an image file the header is looked for in; a header
// beyond them (a JPEG with large metadata segments) makes the whole file be
// read.
constexpr size_t kImageHeadBytes = size_t{1} << 20;

// seconds x 1000, rounded half away from zero, saturating; none unless the
// text holds a finite number above 0.
std::optional<int64_t> duration_text_ms(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double seconds = 0;
  const auto parsed = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size()) return std::nullopt;
  if (!std::isfinite(seconds) || seconds <= 0) return std::nullopt;
  const double ms = std::round(seconds * 1000.0);
  if (ms >= 9223372036854775807.0) return kMaxMs;
  return static_cast<int64_t>(ms);
}

// A JSON integer above 0 within the signed 64-bit range.
std::optional<int64_t> positive_size(const json::Value* value) {
  if (!value || value->kind() != json::Value::Kind::U64) return std::nullopt;
  int64_t out = 0;
  if (!value->get_i64(out) || out <= 0) return std::nullopt;
  return out;
}

const std::string* string_member(const json::Value& object, std::string_view key) {
  const json::Value* member = object.find(key);
  return member ? member->as_string() : nullptr;
}

void read_streams(const json::Value& streams, VideoFacts& facts) {
  const json::Value::Array* elements = streams.as_array();
  if (!elements) return;
  bool video_taken = false;
  bool audio_taken = false;
  for (const json::Value& element : *elements) {
    if (!element.is_object()) continue;
    const std::string* type = string_member(element, "codec_type");
    if (!type) continue;
    if (*type == "video" && !video_taken) {
      if (const std::string* codec = string_member(element, "codec_name")) {
        facts.video_codec = *codec;
        video_taken = true;
      }
      facts.width = positive_size(element.find("width"));
      facts.height = positive_size(element.find("height"));
    } else if (*type == "audio" && !audio_taken) {
      if (const std::string* codec = string_member(element, "codec_name")) {
        facts.audio_codec = *codec;
        audio_taken = true;
      }
    }
  }
}

// frames x 1000 / rate, 128-bit, saturating.
int64_t frames_ms(int64_t frames, int rate) {
  const __int128 ms = static_cast<__int128>(frames) * 1000 / rate;
  return ms > kMaxMs ? kMaxMs : static_cast<int64_t>(ms);
}

std::string errno_text(int code) { return std::error_code(code, std::generic_category()).message(); }

Result<jobs::MediaFacts, std::string> audio_facts(const std::string& path,
                                                  jobs::MediaFacts facts) {
  audio::quiet_av_log();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Err{errno_text(errno)};
  audio::AvFileInput input;
  if (const int r = input.open(fd, path, kAudioFormats, nullptr); r < 0) {
    if (input.read_errno() != 0) return Err{errno_text(input.read_errno())};
    return Err{audio::av_error_text(r)};
  }
  AVFormatContext* format = input.format();
  // The lengths the container's header declares, before anything estimates.
  std::vector<int64_t> declared;
  bool described = false;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVStream* stream = format->streams[i];
    declared.push_back(stream->duration);
    const AVCodecParameters* par = stream->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->sample_rate > 0 &&
        par->ch_layout.nb_channels > 0)
      described = true;
  }
  if (!described) {
    // Containers without a stream header (MPEG audio, ADTS) describe the
    // stream in its first frame headers; the library reads them from the
    // first packets (and would estimate a length from the bit rate, which is
    // not taken: only `declared` counts).
    if (const int r = avformat_find_stream_info(format, nullptr); r < 0)
      return Err{audio::av_error_text(r)};
  }
  const int index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (index < 0) return Err{std::string("no audio track")};
  const AVStream* stream = format->streams[index];
  const AVCodecParameters* par = stream->codecpar;
  const int64_t duration =
      static_cast<size_t>(index) < declared.size() ? declared[static_cast<size_t>(index)]
                                                   : AV_NOPTS_VALUE;
  // The library writes 0 for a rate it was not told.
  if (par->sample_rate > 0) facts.sample_rate = par->sample_rate;
  if (par->ch_layout.order == AV_CHANNEL_ORDER_NATIVE) {
    facts.channels = __builtin_popcountll(par->ch_layout.u.mask);
  } else if (par->ch_layout.nb_channels > 0) {
    facts.channels = par->ch_layout.nb_channels;
  }
  if (par->sample_rate > 0 && duration != AV_NOPTS_VALUE && duration >= 0 &&
      stream->time_base.num > 0 && stream->time_base.den > 0) {
    const int64_t frames =
        av_rescale_q(duration, stream->time_base, AVRational{1, par->sample_rate});
    if (frames >= 0) facts.duration_ms = frames_ms(frames, par->sample_rate);
  }
  // An MPEG audio stream without a Xing, Info or VBRI frame declares its
  // frame count by the size of its data when all its frames share one
  // header.
  if (!facts.duration_ms && par->sample_rate > 0 &&
      std::strcmp(format->iformat->name, "mp3") == 0) {
    const std::optional<MpegAudioLength> length = constant_bitrate_length(path);
    if (length && length->sample_rate == par->sample_rate)
      facts.duration_ms = frames_ms(length->samples, length->sample_rate);
  }
  return facts;
}

// Up to `limit` bytes from the file's start; `whole` tells whether that was
// all of it.
Result<std::string, std::string> read_head(const std::string& path, size_t limit, bool& whole) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Err{path + ": " + errno_text(errno)};
  std::string bytes;
  char buffer[65536];
  whole = false;
  while (bytes.size() < limit) {
    const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, limit - bytes.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      ::close(fd);
      return Err{path + ": " + errno_text(code)};
    }
    if (n == 0) {
      whole = true;
      break;
    }
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return bytes;
}

Result<jobs::MediaFacts, std::string> image_facts(const std::string& path,
                                                  jobs::MediaFacts facts) {
  // Only the header is read, so no pixel limit applies.
  const image::ImageLimits header_only{std::numeric_limits<uint32_t>::max(),
                                       std::numeric_limits<uint32_t>::max(),
                                       std::numeric_limits<uint64_t>::max()};
  bool whole = false;
  std::string bytes = TRY(read_head(path, kImageHeadBytes, whole));
  std::optional<image::ImageFormat> format =
      image::sniff_image_format(std::string_view(bytes).substr(0, 16));
  if (!format) format = image::image_format_for_extension(path);
  if (!format) return Err{std::string("unsupported image format")};
  auto decoder = image::open_image_decoder(*format, bytes, header_only);
  // A header cut off by the head's end reads as an error or as no size.
  const auto sized = [&] {
    return decoder.ok() && (*decoder)->width() > 0 && (*decoder)->height() > 0;
  };
  if (!sized() && !whole) {
    // The image library's limit on what it holds bounds the whole read too.
    bytes = TRY(read_head(path, image::ImageLimits{}.max_bytes, whole));
    decoder = image::open_image_decoder(*format, std::move(bytes), header_only);
  }
  if (!decoder.ok()) return Err{std::move(decoder).error()};
  facts.width = (*decoder)->width();
  facts.height = (*decoder)->height();
  return facts;
}

}  // namespace

Result<VideoFacts, GenerateFailure> probe_video_facts(const std::string& path) {
  auto ffprobe = worker::resolve_video_tool("ffprobe");
  if (!ffprobe.ok()) return Err{worker::to_string(ffprobe.error())};
  auto out = worker::video_tool_output(
      std::move(ffprobe).value(),
      {"-v", "error", "-show_entries",
       "format=format_name,duration:stream=codec_type,codec_name,width,height", "-of", "json",
       tools::tool_file_url(path)});
  if (!out.ok()) {
    const GenerateFault fault = worker::is_unreadable_output(out.error()) ? GenerateFault::VideoUnreadable
                                                                          : GenerateFault::Other;
    return Err{GenerateFailure{fault, worker::to_string(out.error())}};
  }
  auto doc = json::parse(*out);
  if (!doc.ok()) return Err{GenerateFailure{doc.error().to_string()}};

  VideoFacts facts;
  if (doc->is_object()) {
    if (const json::Value* format = doc->find("format")) {
      if (const std::string* name = string_member(*format, "format_name"))
        facts.format_name = *name;
      if (const std::string* duration = string_member(*format, "duration"))
        facts.duration_ms = duration_text_ms(*duration);
    }
    if (const json::Value* streams = doc->find("streams")) read_streams(*streams, facts);
  }
  if (!facts.duration_ms) {
    if (auto ms = worker::probe_video_duration(path); ms.ok())
      facts.duration_ms = *ms > static_cast<uint64_t>(kMaxMs) ? kMaxMs : static_cast<int64_t>(*ms);
  }
  return facts;
}

Result<jobs::MediaFacts, std::string> probe_media_facts(const std::string& path,
                                                        std::string_view kind) {
  jobs::MediaFacts facts;
  facts.container = jobs::lower_extension(path);
  if (kind == "audio") return audio_facts(path, std::move(facts));
  if (kind == "image") return image_facts(path, std::move(facts));
  if (kind == "video") {
    if (auto video = probe_video_facts(path); video.ok()) {
      facts.duration_ms = video->duration_ms;
      facts.width = video->width;
      facts.height = video->height;
      facts.video_codec = std::move(video->video_codec);
      facts.audio_codec = std::move(video->audio_codec);
    }
  }
  return facts;
}

jobs::MediaFactsReader media_facts_reader() {
  return [](const std::string& path, std::string_view kind) {
    return probe_media_facts(path, kind);
  };
}

}  // namespace corvale::assets
