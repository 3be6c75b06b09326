#include "commands/roots/window_drop.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "base/hash.h"
#include "base/write_all.h"
#include "commands/roots_errors.h"
#include "json/json.h"
#include "roots/drop_grants.h"
#include "roots/root_import.h"
#include "runtime/runtime.h"
#include "scan/path_blob.h"

namespace corvale::commands {

// Every awaited call and every lambda handed to one is made a named object
// first: GCC 12 mishandles temporaries with destructors inside a co_await
// operand.

std::string drop_receipt_json(const std::vector<std::string>& paths, uint64_t received_ms) {
  json::Writer w;
  w.begin_object();
  w.key("path_sha256");
  w.begin_array();
  for (const std::string& p : paths) w.write_string(sha256_hex(scan::encode_path_blob(p)));
  w.end_array();
  w.key("paths_count");
  w.write_u64(paths.size());
  w.key("received_ms");
  w.write_u64(received_ms);
  w.end_object();
  return w.take();
}

bool write_drop_receipt(const std::filesystem::path& preview_cache_dir,
                        const std::vector<std::string>& paths, uint64_t received_ms) {
  const std::filesystem::path data_dir = preview_cache_dir.parent_path();
  if (data_dir.empty() || data_dir == preview_cache_dir) return false;
  const std::string text = drop_receipt_json(paths, received_ms);
  // Written beside the target and renamed over it, so the receipt is always
  // whole; neither file is followed if it is a link.
  const std::filesystem::path target = data_dir / kDropReceiptName;
  const std::filesystem::path staging =
      data_dir /
      (std::string(".") + std::string(kDropReceiptName) + "." + std::to_string(::getpid()));
  ::unlink(staging.c_str());
  int fd = ::open(staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written = write_all(fd, text) == 0;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || std::rename(staging.c_str(), target.c_str()) != 0) {
    ::unlink(staging.c_str());
    return false;
  }
  return true;
}

void handle_dropped_paths(const DesktopState& state, const std::vector<std::string>& paths,
                          const ImportStarter& start_import) {
  // 1. The receipt; a failure is not the user's business.
  const uint64_t received_ms = static_cast<uint64_t>(stamp_ms(*state.clock));
  (void)write_drop_receipt(state.preview_cache_dir, paths, received_ms);

  // 2. Grants for a drop of 1 to 32 paths.
  roots::record_drop_grants(drop_grants_of(state), paths);

  // 3. Everything but subtitle files is imported.
  std::vector<std::string> rest;
  for (const std::string& p : paths)
    if (!studio::is_subtitle_file(p)) rest.push_back(p);
  if (rest.empty()) return;
  if (start_import) {
    start_import(state, std::move(rest));
    return;
  }
  runtime::spawn_detached(import_dropped_paths_task(state, std::move(rest)),
                          "import_dropped_paths");
}

void handle_window_drop(const std::shared_ptr<ManagedObjects>& objects, const WindowEvent& event) {
  if (event.kind != WindowEvent::Kind::Drop) return;
  if (!objects) return;
  std::shared_ptr<DesktopState> state = objects->find<DesktopState>();
  if (!state) return;
  DesktopState copy = *state;
  handle_dropped_paths(copy, event.paths);
}

asio::awaitable<void> import_dropped_paths_task(DesktopState state,
                                                std::vector<std::string> paths) {
  auto imported_call = roots::add_roots(roots_context(state), std::move(paths), true);
  auto imported = co_await std::move(imported_call);
  if (imported) co_return;
  std::string text = to_string(imported.error());
  update_library_progress(
      state, [&](records::LibraryProgress& p) { p.error = text; }, false);
}

}  // namespace corvale::commands
