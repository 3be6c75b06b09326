// The program that the unfinished-scan restart test kills: it opens the
// catalogue in its folder, imports the root folders it is given, and the
// scan of the first one starts but never reports its end to the driver
// (the driver thread stays inside the scanner's start, as a kill mid-scan
// would leave it). It then writes "<folder>/child-ready" and waits for the
// test's SIGKILL.
//
// Usage: unfinished_scan_child FOLDER ROOT...
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "commands/desktop_state.h"
#include "commands/library_scan/scan_service.h"
#include "roots/root_import.h"
#include "support/await_task.h"
#include "support/ticking_clock.h"

using namespace corvale;

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::filesystem::path folder = argv[1];
  storage::StorageConfig config;
  config.read_connections = 2;
  config.clock = std::make_shared<testing::UnhurriedClock>();
  auto storage = storage::open_storage((folder / "catalog.sqlite").string(), config);
  if (!storage.ok()) return 3;

  services::LibraryScanOptions scan_options;
  auto marks =
      std::make_shared<services::UnfinishedScans>(services::unfinished_scans_path(*storage));
  scan_options.unfinished = marks;
  scan_options.make_scanner =
      [](const storage::Storage& storage) -> Result<services::StartScan, scan::ScanError> {
    auto scanner = scan::new_scanner(storage, scan::ScanOptions{});
    if (!scanner.ok()) return Err{std::move(scanner).error()};
    return services::StartScan(
        [scanner = std::move(scanner).value()](
            const std::filesystem::path& root) -> Result<scan::ScanHandle, scan::ScanError> {
          auto handle = scanner.start(root.string());
          for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
          return handle;
        });
  };
  commands::DesktopStateOptions options;
  options.scan_driver = commands::library_scan_driver(std::move(scan_options));
  auto state = commands::new_desktop_state(*storage, folder / "preview-cache", std::move(options));
  if (!state.ok()) return 4;

  std::vector<std::string> roots(argv + 2, argv + argc);
  auto imported =
      testing::await_on_runtime(roots::add_roots(commands::roots_context(*state), roots, true));
  if (!imported.ok()) return 5;
  // The first root's scan marks it as it begins, after the import returned:
  // ready only once the mark is in the file, so the kill comes after it.
  for (int i = 0; i < 6000 && marks->marked().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::ofstream(folder / "child-ready") << "ready\n";
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
