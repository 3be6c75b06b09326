#include "catalog/layout_origins.h"

#include "scan/path_blob.h"
#include "storage/statement.h"

namespace corvale::catalog {

using storage::Statement;
using storage::StorageError;

namespace {

// The "done" ops, newest first; ops of roots that are gone went with them.
constexpr std::string_view kMovesSql =
    "SELECT o.root_id,r.native_path,o.from_rel,o.to_rel,o.kind='move_dir' FROM organize_op o JOIN library_root r ON "
    "r.id=o.root_id WHERE o.state='done' AND ";
constexpr std::string_view kNewestFirst = " ORDER BY o.batch_id DESC,o.seq DESC";

std::string text_of(const storage::Blob& blob) { return std::string(blob.begin(), blob.end()); }

Result<StandingMoves, StorageError> collect(Statement& st) {
  return st.collect_rows([](Statement& s) -> Result<StandingMove, StorageError> {
    StandingMove m;
    m.root_id = TRY(s.integer(0));
    m.root_path = text_of(TRY(s.blob(1)));
    m.from = text_of(TRY(s.blob(2)));
    m.to = text_of(TRY(s.blob(3)));
    m.folder = TRY(s.boolean(4));
    return m;
  });
}

// One move taken back from `path`, when it reaches it.
void take_back(const StandingMove& m, std::string& path) {
  if (path == m.to) {
    path = m.from;
  } else if (m.folder && path.starts_with(scan::folder_prefix_blob(m.to))) {
    path = m.from + path.substr(m.to.size());
  }
}

// `path` taken back through every move of the root `in` accepts.
template <class InRoot>
std::string taken_back(const StandingMoves& moves, std::string_view path, InRoot in) {
  std::string at(path);
  for (const StandingMove& m : moves)
    if (in(m)) take_back(m, at);
  return at;
}

}  // namespace

Result<StandingMoves, StorageError> standing_moves_of_work(sqlite3* db, int64_t work_id) {
  auto st = TRY(Statement::prepare(db, std::string(kMovesSql) + "o.work_id=?1" + std::string(kNewestFirst)));
  st.bind(1, work_id);
  return collect(st);
}

Result<StandingMoves, StorageError> standing_moves_of_roots(sqlite3* db, std::optional<int64_t> root_id) {
  auto st = TRY(Statement::prepare(
      db, std::string(kMovesSql) + "(?1 IS NULL OR o.root_id=?1)" + std::string(kNewestFirst)));
  if (root_id) st.bind(1, *root_id);
  return collect(st);
}

std::string origin_path_blob(const StandingMoves& moves, std::optional<int64_t> root_id,
                             std::string_view path) {
  return taken_back(moves, path, [&](const StandingMove& m) { return !root_id || m.root_id == *root_id; });
}

std::string origin_path_blob_in(const StandingMoves& moves, std::string_view root_path, std::string_view path) {
  return taken_back(moves, path, [&](const StandingMove& m) { return m.root_path == root_path; });
}

}  // namespace corvale::catalog
