// Why the work of a generate job failed: the kind is set where the failure
// arises (the file's recheck, the image header, the video probe, the sprite
// sheet), so that the generate stage decides the job's fate from the kind;
// the text is the job's error text as it has always been written.
//
//   kind                     text
//   Other                    any other failure's own text (a read, a tool,
//                            a write); tried again
//   FileChanged              "FILE_CHANGED.rescan", "FILE_CHANGED.during"
//   ImageTooLarge            "image_too_large"
//   VideoUnreadable          "video_unreadable" (no video stream), or the
//                            probe tool's text when the tool could not read
//                            the file ("worker protocol: video_unreadable")
//   VideoDurationUnreadable  "video_duration_unreadable"
//   VideoFramesUnreadable    "video_frames_unreadable"
//   TimedOut                 "generate_timeout"
// generate_fault_final(kind): whether a failure of the kind fails the job at
// once, whatever its attempts: every kind but Other and TimedOut.
#pragma once  // Map: docs/architecture.md#assets

#include <string>
#include <utility>

namespace corvale::assets {

enum class GenerateFault {
  Other,
  FileChanged,
  ImageTooLarge,
  VideoUnreadable,
  VideoDurationUnreadable,
  VideoFramesUnreadable,
  TimedOut,
};

struct GenerateFailure {
  GenerateFault fault = GenerateFault::Other;
  std::string text;

  GenerateFailure() = default;
  GenerateFailure(GenerateFault f, std::string t) : fault(f), text(std::move(t)) {}
  // A failure that carries only its text is of the kind Other (so that TRY
  // passes the text errors of the steps below on).
  GenerateFailure(std::string t) : text(std::move(t)) {}  // NOLINT(google-explicit-constructor)
  friend bool operator==(const GenerateFailure&, const GenerateFailure&) = default;
};

constexpr bool generate_fault_final(GenerateFault fault) {
  switch (fault) {
    case GenerateFault::Other:
    case GenerateFault::TimedOut: return false;
    case GenerateFault::FileChanged:
    case GenerateFault::ImageTooLarge:
    case GenerateFault::VideoUnreadable:
    case GenerateFault::VideoDurationUnreadable:
    case GenerateFault::VideoFramesUnreadable: break;
  }
  return true;
}

// The failure's text (for logs and the result's own checks).
inline std::string to_string(const GenerateFailure& failure) { return failure.text; }

}  // namespace corvale::assets
