#include "commands/works/works_errors.h"

namespace corvale::commands {

CommandError works_command_error(const std::string& text) {
  return text_command_error(text, {codes::INVALID_WORKS, codes::WORK_UNSAFE,
                                   codes::SCAN_IN_PROGRESS_REMOVE, codes::MEDIA_MISSING});
}

}  // namespace corvale::commands
