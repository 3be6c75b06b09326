#include "translation/pack/pack_removal.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "app/path_removal.h"
#include "base/capped_file.h"
#include "base/utf8.h"
#include "json/json.h"
#include "translation/pack/pack_marker.h"

namespace corvale::translation {
namespace {

// Whether the marker in `folder` names a revision of the pack `id`.
bool marker_names_pack(const std::filesystem::path& folder, const std::string& id) {
  auto text = read_file_capped((folder / kMarkerFileName).string(), kMarkerMaxBytes + 1);
  if (!text.ok() || text->size() > kMarkerMaxBytes) return false;
  auto value = json::parse(*text);
  if (!value.ok() || !value->is_object()) return false;
  const json::Value* revision = value->find("revision");
  if (!revision || !revision->is_string()) return false;
  return revision->as_string()->starts_with(id + "@");
}

}  // namespace

asio::awaitable<void> unmark_installed_pack(std::shared_ptr<PackHandle> pack) {
  pack->cancel.store(true);
  const Clock::Monotonic deadline = pack->clock->monotonic() + kUnmarkWait;
  while (pack->busy.load() && pack->clock->monotonic() < deadline) {
    co_await pack->sleep(kUnmarkPoll);
  }
  ::unlink((pack_folder(*pack) / kMarkerFileName).c_str());
}

PackOutcome remove_pack_files(PackHandle& pack) {
  const app::RemoveResult removed = app::remove_path_nofollow(pack.root.string());
  if (removed.outcome == app::RemoveOutcome::Failed) return Err{pack_io_error(removed.error)};
  set_pack_phase(pack, PackPhase::Idle, 0, std::nullopt);
  return {};
}

size_t remove_superseded_packs(const PackHandle& pack) {
  DIR* dir = ::opendir(pack.root.c_str());
  if (!dir) return 0;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.push_back(name);
  }
  ::closedir(dir);

  size_t removed = 0;
  for (const std::string& name : names) {
    if (utf8_lossy(name) == pack.spec.dir) continue;
    const std::filesystem::path entry = pack.root / name;
    struct stat st;
    if (::lstat(entry.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    if (!marker_names_pack(entry, pack.spec.id)) continue;
    if (app::remove_path_nofollow(entry.string()).outcome == app::RemoveOutcome::Removed) ++removed;
  }
  return removed;
}

}  // namespace corvale::translation
