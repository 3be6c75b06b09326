#include "entry/role.h"

namespace corvale::entry {

bool has_flag(std::span<const std::string_view> args, std::string_view flag) {
  for (size_t i = 1; i < args.size(); ++i)
    if (args[i] == flag) return true;
  return false;
}

RoleChoice select_role(std::span<const std::string_view> args) {
  if (args.size() > 1 && args[1] == kEraseAppDataFlag) return {Role::Eraser, {}};
  WorkerFlags flags{
      .translate = has_flag(args, kTranslateWorkerFlag),
      .semantic = has_flag(args, kSemanticWorkerFlag),
      .preview = has_flag(args, kPreviewWorkerFlag),
  };
  if (flags.translate || flags.semantic || flags.preview) return {Role::Worker, flags};
  if (has_flag(args, kWorkerFlag)) return {Role::Worker, {}};
  return {Role::Desktop, {}};
}

RoleChoice select_role(int argc, const char* const* argv) {
  std::vector<std::string_view> args;
  args.reserve(argc > 0 ? static_cast<size_t>(argc) : 0);
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");
  return select_role(args);
}

WorkerLoop worker_loop(const WorkerFlags& flags, std::span<const std::string_view> args) {
  if (flags.translate) return WorkerLoop::Translation;
  if (flags.semantic) return WorkerLoop::Semantic;
  if (flags.preview) return WorkerLoop::Preview;
  if (has_flag(args, kMediaWorkerFlag)) return WorkerLoop::Media;
  return WorkerLoop::ImageTagging;
}

}  // namespace corvale::entry
