#include "worker/video/video_tools.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "base/ascii.h"
#include "base/base64.h"
#include "base/utf8.h"
#include "json/value.h"
#include "scan/path_blob.h"

namespace corvale::worker {
namespace {

template <class T>
std::string plain_text(T value) {
  char buffer[512];
  const auto done = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (done.ec != std::errc()) return "0";
  return std::string(buffer, done.ptr);
}

// The ffprobe format duration, in milliseconds.
Result<uint64_t, WorkerError> ffprobe_duration(std::string_view path,
                                               const tools::RunTimes& options) {
  std::string ffprobe = TRY(resolve_video_tool("ffprobe"));
  const std::string out = TRY(video_tool_output(std::move(ffprobe),
                                                {"-v", "error", "-show_entries", "format=duration",
                                                 "-of", "json", tools::tool_file_url(path)},
                                                options));
  auto doc = json::parse(out);
  if (!doc.ok()) return Err{json_error(doc.error())};
  const json::Value* format = doc->find("format");
  const json::Value* duration = format ? format->find("duration") : nullptr;
  const std::string* text = duration ? duration->as_string() : nullptr;
  if (!text) return Err{protocol_error(std::string(kInvalidDuration))};
  std::string_view digits = *text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  double seconds = 0;
  const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), seconds);
  if (digits.empty() || parsed.ec != std::errc() || parsed.ptr != digits.data() + digits.size() ||
      !std::isfinite(seconds) || seconds <= 0) {
    return Err{protocol_error(std::string(kInvalidDuration))};
  }
  const double ms = std::round(seconds * 1000.0);
  if (ms >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(ms);
}

}  // namespace

std::string plain_number_text(float value) { return plain_text(value); }
std::string plain_number_text(double value) { return plain_text(value); }

std::string helper_path_argument(std::string_view path) {
  return base64_encode(scan::encode_path_blob(path));
}

Result<std::string, WorkerError> run_video_helper(std::string_view path, std::string_view mode,
                                                  const std::vector<std::string>& extra,
                                                  const tools::RunTimes& options) {
  std::vector<std::string> args = {std::string(mode), helper_path_argument(path)};
  args.insert(args.end(), extra.begin(), extra.end());
  std::string helper = TRY(resolve_video_tool("framewell", kHelperMissing));
  return video_tool_output(std::move(helper), args, options);
}

Result<std::string, WorkerError> video_helper_frame(std::string_view path, float fraction,
                                                    uint32_t edge, const tools::RunTimes& options) {
  return run_video_helper(path, "frame", {plain_number_text(fraction), std::to_string(edge)},
                          options);
}

Result<uint64_t, WorkerError> probe_video_duration(std::string_view path,
                                                   const tools::RunTimes& options) {
  auto helper = run_video_helper(path, "info", {}, options);
  if (helper.ok()) {
    auto doc = json::parse(*helper);
    if (!doc.ok()) return Err{json_error(doc.error())};
    uint64_t ms = 0;
    if (const json::Value* member = doc->find("duration_ms"); member && member->get_u64(ms)) {
      return ms;
    }
  }
  return ffprobe_duration(path, options);
}

Result<std::string, WorkerError> extract_video_frame(std::string_view path, float fraction,
                                                     uint32_t edge,
                                                     const tools::RunTimes& options) {
  auto helper = video_helper_frame(path, fraction, edge, options);
  if (helper.ok()) return helper;
  const uint64_t duration_ms = TRY(probe_video_duration(path, options));
  const double seek = static_cast<double>(fraction) * (static_cast<double>(duration_ms) / 1000.0);
  std::string ffmpeg = TRY(resolve_video_tool("ffmpeg"));
  const std::string e = std::to_string(edge);
  return video_tool_output(
      std::move(ffmpeg),
      {"-nostdin", "-v", "error", "-threads", "2", "-ss", plain_number_text(seek), "-i",
       tools::tool_file_url(path), "-frames:v", "1", "-vf",
       "scale=" + e + ":" + e + ":force_original_aspect_ratio=decrease", "-f", "image2pipe", "-c:v",
       "mjpeg", "pipe:1"},
      options);
}

bool is_video_path(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return false;
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view ext = name.substr(dot + 1);
  if (!is_well_formed_utf8(ext)) return false;
  const std::string lower = ascii_lower(ext);
  return lower == "mp4" || lower == "mkv" || lower == "mov" || lower == "webm";
}

}  // namespace corvale::worker
