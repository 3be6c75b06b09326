// The built-in translation pack's revision, as the commands that pick one
// stored translation per line see it: the transcript listing
// (list_transcript) and the transcript export (export_transcript), which
// must prefer the same machine revision. Set-up may register one
// BuiltinTranslationRevision as a managed object; without one, or with its
// member empty, no revision is known and no machine revision is preferred
// over another.
//
//   auto known = std::make_shared<BuiltinTranslationRevision>();
//   known->revision = [] { return std::string("pack-7"); };
//   objects->manage(known);
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "commands/command_request.h"

namespace corvale::commands {

struct BuiltinTranslationRevision {
  std::function<std::string()> revision;
};

// The registered pack revision; none without a registered object or with
// its member empty.
std::optional<std::string> builtin_translation_revision(const CommandRequest& request);

}  // namespace corvale::commands
