// The path from a folder dropped on the window to its files in the media
// list: drop grant and import, the scan queue, the driver and the scanner,
// the catalogue rows, and the list command over them.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <thread>

#include "commands/browse/browse_commands.h"
#include "commands/desktop_state.h"
#include "commands/dispatcher.h"
#include "commands/library_scan/after_scan.h"
#include "commands/library_scan/library_scan_commands.h"
#include "commands/library_scan/scan_service.h"
#include "commands/media/media_commands.h"
#include "commands/roots/root_commands.h"
#include "commands/roots/window_drop.h"
#include "dispatch_test_support.h"
#include "json/json.h"
#include "support/ticking_clock.h"

namespace corvale::commands {
namespace {

using namespace std::chrono_literals;

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Dispatches one call and waits for its answer.
CommandResult call(const std::shared_ptr<ManagedObjects>& objects, std::string name,
                   std::string args_json) {
  auto promise = std::make_shared<std::promise<CommandResult>>();
  auto answer = promise->get_future();
  CommandRequest request;
  request.name = std::move(name);
  request.args = json::parse(args_json).value();
  request.context.objects = objects;
  request.responder = Responder([promise](CommandResult r) { promise->set_value(std::move(r)); });
  EXPECT_TRUE(dispatch_command(
      testing::family_registry<register_roots_commands, register_library_scan_commands,
                               register_media_commands, register_browse_commands>(),
      std::move(request)));
  if (answer.wait_for(30s) != std::future_status::ready)
    return command_error(codes::MESSAGE, "no answer");
  return answer.get();
}

TEST(LibraryFlow, DroppedFolderIsScannedAndListed) {
  testing::TempDir dir;
  const auto library = dir.path() / "library" / "RJ01234567 Rain";
  write_file(library / "cover.jpg", "not really a jpeg");
  write_file(library / "scans" / "page 1.png", "not really a png");
  write_file(library / "notes.txt", "not media");

  DesktopStateOptions options;
  options.scan_driver = library_scan_driver({}, make_after_scan({}));
  auto state = new_desktop_state(
      testing::open_test_storage(dir, std::make_shared<corvale::testing::UnhurriedClock>()),
      dir.path() / "data" / "preview-cache", std::move(options));
  ASSERT_TRUE(state.ok()) << state.error();
  auto objects = std::make_shared<ManagedObjects>();
  auto shared_state = std::make_shared<DesktopState>(std::move(state).value());
  objects->manage(shared_state);

  handle_window_drop(objects,
                     WindowEvent{WindowEvent::Kind::Drop, {library.parent_path().string()}});

  // The scan ends "completed" with both images indexed.
  records::LibraryProgress progress;
  for (int i = 0; i < 3000; ++i) {
    auto read = read_scan_progress(*shared_state);
    ASSERT_TRUE(read.ok());
    progress = *read;
    if (progress.status == records::LibraryStatus::Completed && progress.pending == 0) break;
    ASSERT_NE(progress.status, records::LibraryStatus::Failed) << progress.error.value_or("");
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(progress.status, records::LibraryStatus::Completed);
  EXPECT_EQ(progress.indexed, 2u);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "data" / "native-drop-receipt.json"));

  auto roots = call(objects, "list_roots", "{}");
  ASSERT_TRUE(roots.ok()) << roots.error().text();
  EXPECT_NE(roots->text.find("library"), std::string::npos) << roots->text;

  auto page = call(objects, "list_media", R"({"filter":{},"limit":10})");
  ASSERT_TRUE(page.ok()) << page.error().text();
  EXPECT_NE(page->text.find(R"("title":"cover","kind":"image")"), std::string::npos) << page->text;
  EXPECT_NE(page->text.find(R"("title":"page 1","kind":"image")"), std::string::npos) << page->text;
  EXPECT_NE(page->text.find(R"("total":2,)"), std::string::npos) << page->text;
}

}  // namespace
}  // namespace corvale::commands
