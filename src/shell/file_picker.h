// Native folder and file pickers and the save-file dialog as the command
// layer sees them. The
// desktop implementation uses the platform's file chooser; tests hand in a
// fake. Calls block until the user closes the picker and may come from any
// thread except the interface thread's own event handlers; an empty list
// means the user cancelled.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace corvale::shell {

struct FileFilter {
  std::string name;                   // shown to the user
  std::vector<std::string> patterns;  // "*.srt", ...
};

class FilePicker {
 public:
  virtual ~FilePicker() = default;
  virtual std::vector<std::string> choose_folders(const std::string& title, bool multiple) = 0;
  virtual std::vector<std::string> choose_files(const std::string& title, bool multiple,
                                                const std::vector<FileFilter>& filters) = 0;
  // Asks where to save one file: no title, `proposed_name` in the name
  // field, one filter. None when the user cancelled.
  virtual std::optional<std::string> choose_save_file(const std::string& proposed_name,
                                                      const FileFilter& filter) = 0;
};

}  // namespace corvale::shell
