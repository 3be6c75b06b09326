// The role switch of the one executable: eraser, worker or desktop program,
// chosen once from the raw argument list before anything else starts.
//
// Flags match only exactly (same length, same bytes, case-sensitive; no
// "=value" form). "--erase-app-data" counts only as the first argument after
// the program path; the worker flags count anywhere. Precedence: eraser;
// then any of "--preview-worker", "--semantic-worker", "--translate-worker";
// then "--worker" (all three flags false); else the desktop program.
// "--media-worker" is read by the worker runner only.
//
//   RoleChoice c = select_role(argc, argv);
//   switch (c.role) { case Role::Eraser: ...; case Role::Worker: ...(c.flags); ... }
#pragma once  // Map: docs/architecture.md#entry

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvale::entry {

enum class Role { Eraser, Worker, Desktop };

inline constexpr std::string_view kEraseAppDataFlag = "--erase-app-data";
inline constexpr std::string_view kPreviewWorkerFlag = "--preview-worker";
inline constexpr std::string_view kSemanticWorkerFlag = "--semantic-worker";
inline constexpr std::string_view kTranslateWorkerFlag = "--translate-worker";
inline constexpr std::string_view kWorkerFlag = "--worker";
inline constexpr std::string_view kMediaWorkerFlag = "--media-worker";

// The three flags the worker runner receives; it picks the loop itself.
struct WorkerFlags {
  bool translate = false;
  bool semantic = false;
  bool preview = false;
  friend bool operator==(const WorkerFlags&, const WorkerFlags&) = default;
};

struct RoleChoice {
  Role role = Role::Desktop;
  WorkerFlags flags;  // all false unless the role is Worker
  friend bool operator==(const RoleChoice&, const RoleChoice&) = default;
};

// `args` is the whole list, program path first.
RoleChoice select_role(std::span<const std::string_view> args);
RoleChoice select_role(int argc, const char* const* argv);

// True when `flag` is one of the arguments after the program path.
bool has_flag(std::span<const std::string_view> args, std::string_view flag);

// The worker loop a worker process runs, as the worker runner picks it:
// translation, else semantic, else preview, else the media worker when
// "--media-worker" is present, else the image-tagging worker.
enum class WorkerLoop { Translation, Semantic, Preview, Media, ImageTagging };
WorkerLoop worker_loop(const WorkerFlags& flags, std::span<const std::string_view> args);

}  // namespace corvale::entry
