#include "roots/root_import.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

#include "json/json.h"
#include "records/interface_payloads.h"
#include "roots/drop_grants.h"
#include "roots/import_writes.h"
#include "roots/roots_catalogue.h"
#include "runtime/blocking.h"
#include "scan/import_classification.h"
#include "scan/media_kind.h"
#include "scan/path_blob.h"
#include "scan/paths.h"
#include "scan/zip_unpack.h"
#include "storage/awaited.h"

namespace corvale::roots {

// Every awaited call and every lambda handed to one is made a named object
// first: GCC 12 mishandles temporaries with destructors inside a co_await
// operand.

namespace {

using records::LibraryProgress;

std::optional<std::string> canonical_path(const std::string& path) {
  // A NUL would cut the path short at the system call: such a path names
  // nothing.
  if (path.find('\0') != std::string::npos) return std::nullopt;
  std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

bool is_folder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The extension after the last dot of the file name is zip (any case); a
// name whose only dot is its first character has none.
bool is_zip_file_name(std::string_view path) {
  auto ext = scan::file_name_extension(scan::path_file_name(path));
  return ext && ext->size() == 3 && scan::is_zip_or_7z_extension(*ext);
}

// The folder a canonical input path would bring into the library, and
// whether it is the path itself: a folder is itself, an archive its
// unpacked folder beside it, a media file its parent folder. None for paths
// that bring nothing.
struct BroughtFolder {
  std::string folder;
  bool is_input_folder = false;
};
std::optional<BroughtFolder> brought_folder(const std::string& canonical) {
  if (is_folder(canonical)) return BroughtFolder{canonical, true};
  if (is_zip_file_name(canonical)) {
    auto folders = scan::zip_folders(canonical);
    if (!folders) return std::nullopt;
    return BroughtFolder{folders->target, false};
  }
  if (scan::media_kind_for_extension(canonical)) {
    auto parent = scan::path_parent(canonical);
    if (!parent) return std::nullopt;
    return BroughtFolder{*parent, false};
  }
  return std::nullopt;
}

// Outcome of the permission check of paths that did not come from a dialog
// or a drop.
struct Vetted {
  bool permitted = true;
  std::vector<std::optional<std::string>> canonical;  // per input path
};

// Checks every input path before anything is unpacked or written: the
// folder it brings must lie inside a registered root or hold a live drop
// grant (not used up here; the folder loop takes it). A protected system
// folder is let through: the loop refuses it without writing anything.
Result<Vetted, storage::StorageError> vet_unpicked_paths(const RootsContext& state,
                                                         const std::vector<std::string>& paths) {
  Vetted out;
  out.canonical.reserve(paths.size());
  for (const std::string& p : paths) out.canonical.push_back(canonical_path(p));

  std::vector<std::string> roots;
  {
    auto lease = storage::lease_read_connection(state.storage.read_pool(), kAddRootsLabel);
    if (!lease) return Err{std::move(lease).error()};
    auto read = read_registered_root_paths(lease->connection());
    if (!read) return Err{std::move(read).error()};
    roots = std::move(read).value();
  }
  const scan::ProtectedFolders protected_folders = scan::protected_system_folders();
  const std::vector<std::string> granted = live_drop_grants(state.drop_grants);
  for (const auto& canonical : out.canonical) {
    if (!canonical) continue;  // reported as FOLDER_OFFLINE, nothing done
    auto brought = brought_folder(*canonical);
    if (!brought) continue;  // skipped by the classification
    if (brought->is_input_folder &&
        scan::is_protected_system_folder(brought->folder, protected_folders))
      continue;
    const bool inside_root = std::any_of(roots.begin(), roots.end(), [&](const std::string& r) {
      return scan::path_starts_with(brought->folder, r);
    });
    if (inside_root) continue;
    if (match_granted_path(granted, brought->folder)) continue;
    out.permitted = false;
    return out;
  }
  return out;
}

// Classification of vetted paths: the canonical paths that were checked are
// the ones classified; paths that did not resolve count as offline, in
// input order.
scan::ImportCandidates classify_vetted(const std::vector<std::optional<std::string>>& canonical) {
  scan::ImportCandidates out;
  std::vector<std::string> folders;
  for (const auto& c : canonical) {
    if (!c) {
      out.errors.emplace_back(scan::kFolderOffline);
      continue;
    }
    scan::ImportCandidates one = scan::classify_import_paths({*c});
    out.errors.insert(out.errors.end(), one.errors.begin(), one.errors.end());
    out.unpacked += one.unpacked;
    out.skipped += one.skipped;
    if (!out.shortened_notice) out.shortened_notice = std::move(one.shortened_notice);
    folders.insert(folders.end(), one.folders.begin(), one.folders.end());
  }
  // Sorting, duplicates and nesting as the classification does them; the
  // folders are directories now, so nothing is unpacked again.
  scan::ImportCandidates merged = scan::classify_import_paths(folders);
  out.folders = std::move(merged.folders);
  out.errors.insert(out.errors.end(), merged.errors.begin(), merged.errors.end());
  return out;
}

// Clears the intake label however the import ends.
class IntakeLabel {
 public:
  IntakeLabel(const RootsContext& state, std::optional<std::string> label)
      : state_(state), active_(label.has_value()) {
    if (active_)
      state_.update_progress([&](LibraryProgress& p) { p.intake = std::move(label); }, false);
  }
  ~IntakeLabel() {
    if (active_) state_.update_progress([](LibraryProgress& p) { p.intake.reset(); }, false);
  }
  IntakeLabel(const IntakeLabel&) = delete;
  IntakeLabel& operator=(const IntakeLabel&) = delete;

 private:
  const RootsContext& state_;
  bool active_;
};

}  // namespace

std::string intake_label(const std::vector<std::string>& paths) {
  for (const std::string& p : paths)
    if (is_zip_file_name(p)) return "zip";
  return "folder";
}

std::string coded_text(std::string_view code, const std::map<std::string, std::string>& params) {
  std::string out(code);
  if (params.empty()) return out;
  json::Writer w;
  w.begin_object();
  for (const auto& [key, value] : params) {
    w.key(key);
    w.write_string(value);
  }
  w.end_object();
  out += ' ';
  out += w.take();
  return out;
}

asio::awaitable<ImportResult> add_roots(RootsContext state, std::vector<std::string> paths,
                                        bool user_picked) {
  // 1. The start time and the drop target, once.
  const int64_t since = stamp_ms(*state.clock);
  std::optional<int64_t> drop_target;
  {
    auto guard = state.drop_target->lock();
    if (!guard.poisoned()) drop_target = *guard;
  }
  // 2. Limits.
  if (paths.empty() || paths.size() > kMaxImportPaths)
    co_return Err{RootsError{RootsFault::InvalidRoots}};

  // 3. The intake label of a picked import.
  IntakeLabel intake(state,
                     user_picked ? std::optional<std::string>(intake_label(paths)) : std::nullopt);

  // 4. Classification; paths from outside the dialogs are vetted first.
  scan::ImportCandidates classified;
  try {
    if (user_picked) {
      auto job = [paths] { return scan::classify_import_paths(paths); };
      auto classified_call = runtime::run_blocking(std::move(job));
      classified = co_await std::move(classified_call);
    } else {
      auto vet_job = [state, paths]() -> Result<Vetted, storage::StorageError> {
        try {
          return vet_unpicked_paths(state, paths);
        } catch (...) {
          return Err{
              storage::StorageError{storage::BlockingTask{runtime::describe_current_exception()}}};
        }
      };
      auto vetted_call = runtime::run_blocking(std::move(vet_job));
      auto vetted = co_await std::move(vetted_call);
      if (!vetted) co_return Err{RootsError{std::move(vetted).error()}};
      if (!vetted->permitted) co_return Err{RootsError{RootsFault::RootPermission}};
      auto job = [canonical = std::move(vetted->canonical)] { return classify_vetted(canonical); };
      auto classified_call = runtime::run_blocking(std::move(job));
      classified = co_await std::move(classified_call);
    }
  } catch (const runtime::BlockingTaskFailed& e) {
    co_return Err{RootsError{RootsTaskFailed{e.what()}}};
  }

  // 5. Something to import, and not too much.
  if (classified.folders.empty()) {
    if (!classified.errors.empty())
      co_return Err{RootsError{RootsMessage{classified.errors.front()}}};
    co_return Err{RootsError{RootsFault::DropNothing}};
  }
  if (classified.folders.size() > kMaxImportFolders)
    co_return Err{RootsError{RootsFault::TooManyFolders}};

  // 6. One folder at a time.
  const scan::ProtectedFolders protected_folders = scan::protected_system_folders();
  uint64_t system_folders = 0;
  uint64_t already_held = 0;
  std::vector<int64_t> root_ids;
  std::vector<int64_t> intake_ids;
  for (const std::string& folder : classified.folders) {
    if (scan::is_protected_system_folder(folder, protected_folders)) {
      ++system_folders;
      continue;
    }
    auto held_check = [folder](const ReadPoolRef& pool) {
      return work_held_elsewhere(pool, folder);
    };
    auto held_call = storage::catalogue_task(state.storage, std::move(held_check));
    auto held = co_await std::move(held_call);
    if (!held) co_return Err{RootsError{std::move(held).error()}};
    if (*held) {
      ++already_held;
      continue;
    }
    std::string blob = scan::encode_path_blob(folder);
    bool granted = false;
    if (!user_picked) {
      auto granted_call = recent_paths(state.drop_grants, folder);
      granted = co_await std::move(granted_call);
      if (!granted) {
        auto inside_check = [folder](const ReadPoolRef& pool) {
          return inside_existing_root(pool, folder);
        };
        auto inside_call = storage::catalogue_task(state.storage, std::move(inside_check));
        auto inside = co_await std::move(inside_call);
        if (!inside) co_return Err{RootsError{std::move(inside).error()}};
        if (!*inside) co_return Err{RootsError{RootsFault::RootPermission}};
      }
    }
    const bool picked = user_picked || granted;

    ImportRootRequest request{.drop_target = drop_target,
                              .path_blob = std::move(blob),
                              .folder_path = folder,
                              .picked = picked};
    auto root_write = [request](sqlite3* db) { return write_import_root(db, request); };
    auto written_call = storage::catalogue_write_again(state.storage, std::move(root_write));
    auto written = co_await std::move(written_call);
    if (!written) co_return Err{RootsError{std::move(written).error()}};
    const int64_t root_id = written->root_id;

    // A picked folder, and a root row made anew (its id may be one a removed
    // root had), is no longer marked for removal.
    if (picked || written->created) {
      auto guard = state.scan_activity->lock();
      if (guard.poisoned()) co_return Err{RootsError{RootsFault::ScanLock}};
      guard->removal_marks.erase(root_id);
    }
    root_ids.push_back(root_id);
    if (picked) intake_ids.push_back(root_id);

    // The driver takes out exactly the path of the request it handled.
    const std::filesystem::path queued_path(folder);
    {
      auto guard = state.queued_scan_paths->lock();
      if (guard.poisoned()) co_return Err{RootsError{RootsFault::RootLock}};
      if (!guard->insert(queued_path).second) continue;  // already queued or running
    }
    if (written->created) {
      auto guard = state.scan_activity->lock();
      if (guard.poisoned()) co_return Err{RootsError{RootsFault::ScanLock}};
      guard->new_root_marks.insert(root_id);
    }
    bool listed_here = false;
    state.update_progress(
        [&](LibraryProgress& p) {
          p.pending += 1;
          if (std::find(p.queued_roots.begin(), p.queued_roots.end(), root_id) ==
              p.queued_roots.end()) {
            p.queued_roots.push_back(root_id);
            listed_here = true;
          }
        },
        false);

    bool sent = false;
    if (state.scan_queue) {
      std::shared_ptr<services::ScanQueueSender> sender = state.scan_queue;
      services::ScanRequest scan_request{root_id, queued_path};
      auto send_job = [sender, scan_request] { return sender->send(scan_request); };
      auto sent_call = runtime::run_blocking(std::move(send_job));
      sent = co_await std::move(sent_call);
    }
    if (!sent) {
      {
        auto guard = state.queued_scan_paths->lock();
        if (!guard.poisoned()) guard->erase(queued_path);
      }
      // The request never reached the driver: undo what was counted for it.
      state.update_progress(
          [&](LibraryProgress& p) {
            if (p.pending > 0) p.pending -= 1;
            if (listed_here) std::erase(p.queued_roots, root_id);
          },
          false);
      co_return Err{RootsError{RootsFault::ScannerClosed}};
    }
  }

  // 7. The intake of picked roots; its outcome does not change the result,
  // but a write lost on every try is the import's notice.
  bool intake_lost = false;
  if (!intake_ids.empty()) {
    const int64_t now = stamp_ms(*state.clock);
    auto intake_write = [intake_ids, since, now](sqlite3* db) {
      return record_subtitles_intake(db, intake_ids, since, now);
    };
    // Its error is not the import's: one that ran past its budget is made
    // again, and one that still failed is told in the notice below.
    auto recorded_call = storage::catalogue_write_again(state.storage, std::move(intake_write));
    auto recorded = co_await std::move(recorded_call);
    intake_lost = !recorded.ok();
  }

  // 8. Nothing resulted.
  if (root_ids.empty()) {
    co_return Err{
        RootsError{system_folders > 0 ? RootsFault::SystemFolder : RootsFault::DropAlready}};
  }

  // 9. The notice.
  const uint64_t skipped = system_folders + already_held + classified.errors.size();
  std::optional<std::string> notice;
  if (intake_lost) {
    // A failure the user would not see otherwise goes before the counts.
    notice = std::string(kSubtitlesIntakeLost);
  } else if (skipped > 0) {
    notice = coded_text("DROP_SKIPPED", {{"count", std::to_string(skipped)}});
  } else if (classified.shortened_notice) {
    notice = classified.shortened_notice;
  } else if (classified.unpacked > 0) {
    notice = coded_text("DROP_UNPACKED", {{"count", std::to_string(classified.unpacked)}});
  }
  state.update_progress([&](LibraryProgress& p) { p.notice = notice; }, false);

  // 10. Ascending, each id once.
  std::sort(root_ids.begin(), root_ids.end());
  root_ids.erase(std::unique(root_ids.begin(), root_ids.end()), root_ids.end());
  co_return root_ids;
}

}  // namespace corvale::roots
