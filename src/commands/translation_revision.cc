/*
 * Looks up the managed revision callback and calls it afresh for each request, answering none when
 * any link is missing.
 */
#include "commands/translation_revision.h"

namespace corvale::commands {

std::optional<std::string> builtin_translation_revision(const CommandRequest& request) {
  if (!request.context.objects) return std::nullopt;
  auto found = request.context.objects->find<BuiltinTranslationRevision>();
  if (!found || !found->revision) return std::nullopt;
  return found->revision();
}

}  // namespace corvale::commands
