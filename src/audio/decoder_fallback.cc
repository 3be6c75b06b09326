#include "audio/decoder_fallback.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "base/owned_temp_file.h"
#include "tools/native_tools.h"

namespace corvale::audio {
namespace {

// A new empty copy in the per-user temporary folder, or nothing.
std::optional<OwnedTempFile> create_copy() {
  auto copy = create_user_temp_file(kCopyPrefix, kCopySuffix);
  if (!copy.ok()) return std::nullopt;
  return std::move(copy).value();
}

// Steps a to f: the converted copy, or nothing.
std::optional<OwnedTempFile> convert(const std::string& path, const tools::RunTimes& times) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  auto ffmpeg = tools::resolve_native_tool("ffmpeg");
  if (!ffmpeg.ok()) return std::nullopt;
  auto copy = create_copy();
  if (!copy) return std::nullopt;
  tools::RunSpec spec;
  spec.program = std::move(*ffmpeg);
  spec.args = {"-nostdin", "-v",    "error", "-y",
               "-threads", "2",     "-i",    tools::tool_file_url(path),
               "-map",     "0:a:0", "-vn",   "-ac",
               "1",        "-ar",   "16000", "-c:a",
               "aac",      "-b:a",  "64k",   "-threads",
               "2",        "-f",    "mp4",   tools::tool_file_url(copy->path())};
  spec.out = tools::Output::Discard;
  spec.err = tools::Output::Discard;
  spec.times = times;
  auto ended = tools::run_to_end(spec);
  if (!ended.ok() || ended->timed_out || !ended->status.success()) return std::nullopt;
  if (::fstat(copy->fd(), &st) != 0 || st.st_size == 0) return std::nullopt;
  return copy;
}

}  // namespace

tools::RunTimes conversion_times() {
  tools::RunTimes times;
  times.deadline = std::chrono::seconds(170);
  times.poll = std::chrono::milliseconds(50);
  return times;
}

Result<AudioStream, AudioError> open_audio_with_fallback(const std::string& path,
                                                         const tools::RunTimes& times) {
  auto first = open_audio_stream(path);
  if (first.ok() || first.error().kind == AudioErrorKind::Io) return first;
  auto copy = convert(path, times);
  if (!copy) return first;
  auto second = open_audio_stream(copy->path());
  if (!second.ok()) return second;  // the copy goes with `copy`
  second->set_temp_file(std::move(*copy));
  return second;
}

}  // namespace corvale::audio
