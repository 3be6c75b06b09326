/*
 * Turns each dialog request into one call on the file picker and its answer into a list of paths.
 * Folder requests return first, without building filters; save and open requests share the filter
 * conversion.
 */
#include "shell/backend/picker_dialogs.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvale::shell {

std::shared_ptr<commands::DialogProvider> picker_dialog_provider(FilePicker& picker) {
  return commands::blocking_dialog_provider(
      [&picker](const commands::DialogRequest& request) -> std::optional<std::vector<std::string>> {
        if (request.kind == commands::DialogKind::Folders)
          return picker.choose_folders(request.title, request.multiple);
        std::vector<FileFilter> filters;
        for (const commands::DialogFilter& f : request.filters) {
          FileFilter filter{f.name, {}};
          // An extension "flac" becomes the pattern "*.flac".
          for (const std::string& ext : f.extensions) filter.patterns.push_back("*." + ext);
          filters.push_back(std::move(filter));
        }
        if (request.kind == commands::DialogKind::Save) {
          std::optional<std::string> chosen = picker.choose_save_file(
              request.proposed_name, filters.empty() ? FileFilter{} : filters.front());
          // No chosen file becomes an empty list here, not nullopt; folder and open requests pass
          // the picker's own result through.
          if (!chosen) return std::vector<std::string>{};
          return std::vector<std::string>{std::move(*chosen)};
        }
        return picker.choose_files(request.title, request.multiple, filters);
      });
}

}  // namespace corvale::shell
