/*
 * Keeps a set of root ids in a text file and joins it with the catalogue's root rows to choose
 * what to scan again. The file is the only state: no copy stays in memory, so marking and clearing
 * each read it, change the set and rewrite it under one mutex.
 */
#include "services/library_scan/unfinished_scans.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>

#include "storage/read_pool.h"
#include "storage/statement.h"

namespace corvale::services {

std::filesystem::path unfinished_scans_path(const storage::Storage& storage) {
  return std::filesystem::path(storage.path() + ".unfinished-scans");
}

UnfinishedScans::UnfinishedScans(std::filesystem::path file) : file_(std::move(file)) {}

namespace {

// A file that is missing or can't be opened gives an empty set, as the first getline fails.
std::set<int64_t> read_ids(const std::filesystem::path& file) {
  std::set<int64_t> ids;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    int64_t id = 0;
    auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), id);
    // The whole line must be one positive number: "12" is kept, while "12x", "0", "-3", an empty
    // line and a value too large for int64_t are dropped.
    if (ec == std::errc() && end == line.data() + line.size() && id > 0) ids.insert(id);
  }
  return ids;
}

}  // namespace

std::set<int64_t> UnfinishedScans::marked() const {
  std::lock_guard lock(mu_);
  return read_ids(file_);
}

void UnfinishedScans::mark(int64_t root_id) {
  std::lock_guard lock(mu_);
  std::set<int64_t> ids = read_ids(file_);
  if (!ids.insert(root_id).second) return;
  write_locked(ids);
}

void UnfinishedScans::clear(int64_t root_id) {
  std::lock_guard lock(mu_);
  std::set<int64_t> ids = read_ids(file_);
  if (ids.erase(root_id) == 0) return;
  write_locked(ids);
}

// The caller holds mu_, which also keeps two writers off the one temporary name.
void UnfinishedScans::write_locked(const std::set<int64_t>& ids) const {
  std::error_code ec;
  if (ids.empty()) {
    std::filesystem::remove(file_, ec);
    return;
  }
  std::string text;
  for (int64_t id : ids) text += std::to_string(id) + "\n";
  // Written whole beside the file, then renamed over it: a kill leaves the
  // old list or the new one. (No fsync: after a power cut the worst is a
  // lost list, which loses only the resumption.)
  const std::filesystem::path temp = file_.string() + ".part";
  bool ok = false;
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    // Tested after the flush, so that a write error still sitting in the buffer counts; the block
    // then closes the stream before the rename.
    ok = static_cast<bool>(out);
  }
  if (ok) std::filesystem::rename(temp, file_, ec);
  if (!ok || ec) std::filesystem::remove(temp, ec);
}

Result<std::vector<int64_t>, storage::StorageError> roots_to_resume(
    const storage::Storage& storage, const UnfinishedScans& marks) {
  const std::set<int64_t> marked = marks.marked();
  auto lease = TRY(storage::lease_read_connection(storage.read_pool(),
                                                  "corvale::commands::roots_to_resume"));
  auto stmt = TRY(storage::Statement::prepare(lease.connection(),
                                              "SELECT id,last_scan_epoch FROM library_root ORDER BY id"));
  std::vector<int64_t> out;
  while (TRY(stmt.step())) {
    const int64_t id = stmt.column_int64(0);
    // With marks {2, 9} and rows 1 (epoch 5), 2 (epoch 7) and 3 (epoch 0), the result is 2, 3: id
    // 9 has no row.
    if (stmt.column_int64(1) == 0 || marked.count(id)) out.push_back(id);
  }
  return out;
}

}  // namespace corvale::services
