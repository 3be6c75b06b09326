// The native folder and file pickers, and the save-file dialog, as the
// commands see them.
//
// The window shell registers one DialogProvider as a managed object; the
// commands choose_roots and choose_files (pickers) and export_transcript
// (save-file dialog) hand it a DialogRequest and await its one answer
// (ask_dialog). The shell shows the picker from its own main thread and
// answers through the DialogReply exactly once:
//
//   reply.answer(DialogSelection{});                      // the user cancelled
//   reply.answer(DialogSelection{{DialogEntry{"/music/A"}}});
//
// A reply dropped without an answer (the shell could not run the picker or
// is shutting down) reaches the command as a closed channel. Tests register
// a provider that answers at once.
#pragma once

#include <asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "commands/command_request.h"

namespace corvale::commands {

// Save: one file to be written, chosen by folder and name; the answer has
// at most one entry.
enum class DialogKind { Folders, Files, Save };

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;  // without dots
  friend bool operator==(const DialogFilter&, const DialogFilter&) = default;
};

struct DialogRequest {
  DialogKind kind = DialogKind::Folders;
  std::string title;
  std::vector<DialogFilter> filters;
  bool multiple = true;
  // Save only: the file name proposed to the user.
  std::string proposed_name;
  // The calling window, when the shell can own the picker by it.
  std::shared_ptr<WebViewRef> owner;
};

// One selected entry: a local path, or (for a picker that can return other
// locations) the entry's text and no path.
struct DialogEntry {
  std::optional<std::string> path;
  std::string uri;
};

// No entry: the user cancelled.
struct DialogSelection {
  std::vector<DialogEntry> entries;
};

// The one-shot answer channel of one picker.
class DialogReply {
 public:
  using Callback = std::function<void(std::optional<DialogSelection>)>;
  explicit DialogReply(Callback callback);
  // Answers once; later answers are ignored.
  void answer(DialogSelection selection) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

class DialogProvider {
 public:
  virtual ~DialogProvider() = default;
  // Shows the picker; must not block the caller.
  virtual void show(DialogRequest request, DialogReply reply) = 0;
};

// A provider over a picker call that blocks until the user closes it (the
// shell's file chooser): each picker runs on the blocking pool and its
// answer goes back through the reply. The call answers the chosen local
// paths (empty: cancelled) or none when it could not show the picker, which
// reaches the command as the closed channel.
using BlockingPicker =
    std::function<std::optional<std::vector<std::string>>(const DialogRequest& request)>;
std::shared_ptr<DialogProvider> blocking_dialog_provider(BlockingPicker pick);

// The errors of a dialog that ended without an answer (the channel closed)
// and of a chosen entry that is no path on this computer: codes the
// interface shows in the user's language.
namespace codes {
inline constexpr ErrorCode DIALOG_CLOSED{"DIALOG_CLOSED"};
inline constexpr ErrorCode NOT_LOCAL_PATH{"NOT_LOCAL_PATH"};
}  // namespace codes
// DIALOG_CLOSED.
CommandError dialog_closed_error();
// NOT_LOCAL_PATH {"uri":"<uri>"}.
CommandError not_local_path_error(std::string_view uri);

// Shows the dialog and waits for its one answer without holding a thread;
// none when the reply was dropped unanswered (the channel closed).
asio::awaitable<std::optional<DialogSelection>> ask_dialog(std::shared_ptr<DialogProvider> provider,
                                                           DialogRequest request);

// The titles and the file filter of the two pickers.
inline constexpr std::string_view kChooseRootsTitle = "미디어 폴더 선택";
inline constexpr std::string_view kChooseFilesTitle = "파일 불러오기";
DialogFilter media_zip_filter();

}  // namespace corvale::commands
