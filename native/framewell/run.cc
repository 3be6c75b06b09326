/*
 * Runs the steps in a fixed order: parse, silence the libraries, open, read the duration, then
 * answer or decode and encode. Each step's failure ends the run with nullopt, before any output
 * exists.
 */
#include "run.h"

#include <variant>

#include "command_line.h"
#include "jpeg_frame.h"
#include "media_file.h"

namespace corvale::framewell {

std::optional<std::string> run_framewell(int argc, const char* const* argv) {
  const auto invocation = parse_command_line(argc, argv);
  if (!invocation) return std::nullopt;
  quiet_media_libraries();
  // The explicit reference return type avoids copying the string; path points into invocation,
  // which outlives it.
  const std::string& path =
      std::visit([](const auto& run) -> const std::string& { return run.path; }, *invocation);
  auto file = MediaFile::open(path);
  if (!file) return std::nullopt;
  // Both modes need the duration.
  const auto duration = file->duration_ms();
  if (!duration) return std::nullopt;
  if (std::holds_alternative<InfoRun>(*invocation)) {
    return "{\"duration_ms\":" + std::to_string(*duration) + "}";
  }
  const auto& frame_run = std::get<FrameRun>(*invocation);
  auto decoded = file->grab_frame(frame_run.fraction);
  if (!decoded) return std::nullopt;
  return frame_to_jpeg(std::move(*decoded), frame_run.edge);
}

}  // namespace corvale::framewell
