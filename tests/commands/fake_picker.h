// A picker or save dialog for the command tests: it answers with what the test set
// (nothing set: the reply is dropped unanswered) and remembers the request.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "commands/dialogs.h"

namespace corvale::commands::testing {

class FakePicker final : public DialogProvider {
 public:
  std::optional<DialogSelection> answer;  // none: drop the reply unanswered
  std::optional<DialogRequest> last;
  int shown = 0;
  void show(DialogRequest request, DialogReply reply) override {
    ++shown;
    last = std::move(request);
    if (answer) reply.answer(*answer);
  }
  // Answers with the one local path.
  void choose(const std::string& path) {
    answer = DialogSelection{{DialogEntry{path, "file://" + path}}};
  }
  // Answers as a cancelled dialog.
  void cancel() { answer = DialogSelection{}; }
};

}  // namespace corvale::commands::testing
