#include "organize/layout_run/layout_rewrite.h"

#include <algorithm>
#include <utility>

#include "base/utf8.h"
#include "scan/path_blob.h"
#include "storage/awaited.h"
#include "storage/statement.h"

namespace corvale::organize::layout {

using storage::Statement;
using storage::StorageError;

namespace {

int64_t epoch_ms_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : ms;
}

std::string_view bytes_of(const storage::Blob& blob) {
  return {reinterpret_cast<const char*>(blob.data()), blob.size()};
}

}  // namespace

std::string moved_path_blob(std::string_view old_path, std::string_view from_blob,
                            std::string_view to_blob) {
  std::string out(to_blob);
  if (old_path.size() > from_blob.size()) out.append(old_path.substr(from_blob.size()));
  return out;
}

std::string entry_display_name(std::string_view path_blob) {
  if (path_blob.size() % 2 != 0) return {};
  std::u16string units(path_blob.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(static_cast<unsigned char>(path_blob[2 * i]) |
                                     (static_cast<unsigned char>(path_blob[2 * i + 1]) << 8));
  const size_t slash = units.rfind(static_cast<char16_t>(scan::kPathSeparator));
  const std::u16string_view name =
      slash == std::u16string::npos ? std::u16string_view(units) : std::u16string_view(units).substr(slash + 1);
  return utf16_to_utf8_lossy(name);
}

Result<std::vector<EntryPath>, StorageError> read_moved_entries(sqlite3* db, int64_t root_id,
                                                                std::string_view from_blob, bool folder) {
  const std::string prefix = scan::folder_prefix_blob(from_blob);
  auto st = TRY(Statement::prepare(
      db,
      "SELECT id,relative_path FROM file_entry WHERE root_id=?1 AND (relative_path=?2 OR "
      "(?3 AND substr(relative_path,1,length(?4))=?4))"));
  st.bind(1, root_id).bind_blob(2, from_blob).bind(3, int64_t{folder ? 1 : 0}).bind_blob(4, std::string_view(prefix));
  return st.collect_rows([](Statement& row) -> Result<EntryPath, StorageError> {
    EntryPath e;
    e.id = TRY(row.integer(0));
    // A NULL path cannot match; an empty blob reads as "".
    auto blob = TRY(row.optional_blob(1));
    if (blob) e.path = std::string(bytes_of(*blob));
    return e;
  });
}

Result<void, StorageError> write_moved_entries(sqlite3* db, const std::vector<EntryPath>& rows, size_t begin,
                                               size_t end, std::string_view from_blob,
                                               std::string_view to_blob, int64_t now_ms) {
  auto entry = TRY(Statement::cached(
      db, "UPDATE file_entry SET relative_path=?2,path_key=?2,display_name=?3 WHERE id=?1"));
  auto media = TRY(Statement::cached(
      db,
      "UPDATE media_item SET revision=revision+1,updated_ms=?2 WHERE id=(SELECT media_id FROM "
      "file_entry WHERE id=?1)"));
  for (size_t i = begin; i < end; ++i) {
    const std::string moved = moved_path_blob(rows[i].path, from_blob, to_blob);
    const std::string name = entry_display_name(moved);
    entry->reset();
    entry->bind(1, rows[i].id).bind_blob(2, std::string_view(moved)).bind(3, std::string_view(name));
    TRY(entry->run());
    media->reset();
    media->bind(1, rows[i].id).bind(2, now_ms);
    TRY(media->run());
  }
  return {};
}

Result<void, StorageError> write_moved_folder_works(sqlite3* db, int64_t root_id, std::string_view from_blob,
                                                    std::string_view to_blob) {
  const std::string prefix = scan::folder_prefix_blob(from_blob);
  auto read = TRY(Statement::prepare(
      db,
      "SELECT work_id,relative_path FROM folder_work WHERE root_id=?1 AND (relative_path=?2 OR "
      "substr(relative_path,1,length(?3))=?3)"));
  read.bind(1, root_id).bind_blob(2, from_blob).bind_blob(3, std::string_view(prefix));
  const auto works = TRY(read.collect_rows([](Statement& row) -> Result<EntryPath, StorageError> {
    EntryPath e;
    e.id = TRY(row.integer(0));
    auto blob = TRY(row.optional_blob(1));
    if (blob) e.path = std::string(bytes_of(*blob));
    return e;
  }));
  auto update = TRY(Statement::prepare(db, "UPDATE folder_work SET relative_path=?2 WHERE work_id=?1"));
  for (const EntryPath& w : works) {
    const std::string moved = moved_path_blob(w.path, from_blob, to_blob);
    update.reset();
    update.bind(1, w.id).bind_blob(2, std::string_view(moved));
    TRY(update.run());
  }
  return {};
}

asio::awaitable<Result<void, StorageError>> rewrite_paths(storage::Storage storage, int64_t root_id,
                                                          std::string from, std::string to, bool folder,
                                                          BetweenGroups between) {
  const std::string from_blob = scan::encode_path_blob(from);
  const std::string to_blob = scan::encode_path_blob(to);
  auto read = storage::read_on_lease(storage, "organize::layout::rewrite_paths",
                                     [root_id, from_blob, folder](sqlite3* db) {
                                       return read_moved_entries(db, root_id, from_blob, folder);
                                     });
  auto found = co_await std::move(read);
  if (!found) co_return Err{std::move(found).error()};
  auto rows = std::make_shared<const std::vector<EntryPath>>(std::move(found).value());
  for (size_t begin = 0; begin < rows->size(); begin += kRewriteGroup) {
    const size_t end = std::min(rows->size(), begin + kRewriteGroup);
    auto group = [rows, begin, end, from_blob, to_blob](sqlite3* db) {
      return write_moved_entries(db, *rows, begin, end, from_blob, to_blob, epoch_ms_now());
    };
    auto write = storage::catalogue_write(storage, std::move(group), kRewriteBudget);
    auto written = co_await std::move(write);
    if (!written) co_return Err{std::move(written).error()};
    if (end < rows->size() && between) between();
  }
  if (folder) {
    auto works = [root_id, from_blob, to_blob](sqlite3* db) {
      return write_moved_folder_works(db, root_id, from_blob, to_blob);
    };
    auto write = storage::catalogue_write(storage, std::move(works), kRewriteBudget);
    auto written = co_await std::move(write);
    if (!written) co_return Err{std::move(written).error()};
  }
  co_return Result<void, StorageError>{};
}

asio::awaitable<Result<void, StorageError>> set_op_state(storage::Storage storage, int64_t op_id,
                                                         std::string state, std::optional<std::string> error) {
  auto step = [op_id, state = std::move(state), error = std::move(error)](sqlite3* db) -> Result<void, StorageError> {
    auto st = TRY(Statement::prepare(db, "UPDATE organize_op SET state=?2,error=?3 WHERE id=?1"));
    st.bind(1, op_id).bind(2, std::string_view(state));
    if (error) {
      st.bind(3, std::string_view(*error));
    } else {
      st.bind_null(3);
    }
    return st.run();
  };
  auto write = storage::catalogue_write(storage, std::move(step), kStateWriteBudget);
  co_return co_await std::move(write);
}

asio::awaitable<Result<void, StorageError>> set_batch_state(storage::Storage storage, int64_t batch_id,
                                                            std::string state) {
  auto step = [batch_id, state = std::move(state)](sqlite3* db) -> Result<void, StorageError> {
    auto st = TRY(Statement::prepare(db, "UPDATE organize_batch SET state=?2 WHERE id=?1"));
    st.bind(1, batch_id).bind(2, std::string_view(state));
    return st.run();
  };
  auto write = storage::catalogue_write(storage, std::move(step), kStateWriteBudget);
  co_return co_await std::move(write);
}

asio::awaitable<Result<std::optional<std::string>, StorageError>> op_state(storage::Storage storage,
                                                                           int64_t op_id) {
  auto read = storage::read_on_lease(
      std::move(storage), "organize::layout::op_state",
      [op_id](sqlite3* db) -> Result<std::optional<std::string>, StorageError> {
        auto st = TRY(Statement::prepare(db, "SELECT state FROM organize_op WHERE id=?1"));
        st.bind(1, op_id);
        if (!TRY(st.step())) return std::optional<std::string>();
        return std::optional<std::string>(TRY(st.text(0)));
      });
  co_return co_await std::move(read);
}

}  // namespace corvale::organize::layout
