/*
 * Brings the catalogue in line with a folder or file that has moved, and records the states of ops
 * and batches. rewrite_paths reads the entries at or beneath the old path once, writes their new
 * paths in groups, and lets the folder works follow their files. Where a folder work belongs is
 * decided in one place: folder_work_files gathers its files and choose_work_folder picks the
 * folder, and both follow_folder_works and the split note rest on that choice. Stored paths are
 * blobs of 16-bit units, low byte first, and are matched and cut as bytes.
 */
#include "organize/layout_run/layout_rewrite.h"

#include <algorithm>
#include <map>
#include <utility>

#include "base/utf8.h"
#include "catalog/generic_folders.h"
#include "json/writer.h"
#include "organize/layout/layout_batch.h"
#include "records/interface_payloads.h"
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
  // A clock set before 1970 gives a negative count, which becomes 0.
  return ms < 0 ? 0 : ms;
}

std::string_view bytes_of(const storage::Blob& blob) {
  return {reinterpret_cast<const char*>(blob.data()), blob.size()};
}

// The rows of a statement that reads an id and a path blob. A NULL path
// cannot match; an empty blob reads as "".
Result<std::vector<EntryPath>, StorageError> read_id_paths(Statement& st) {
  // The query must select the id as column 0 and the path blob as column 1.
  return st.collect_rows([](Statement& row) -> Result<EntryPath, StorageError> {
    EntryPath e;
    e.id = TRY(row.integer(0));
    auto blob = TRY(row.optional_blob(1));
    if (blob) e.path = std::string(bytes_of(*blob));
    return e;
  });
}

}  // namespace

// Swaps the front of a path by length alone; the caller must make sure that old_path is from_blob
// or lies beneath it. Written with / as separator, from "old/Work" and to "Circle/Work" turn
// "old/Work/01" into "Circle/Work/01": the last 3 units, 6 bytes, are kept. A path equal to
// from_blob has no rest and becomes to_blob.
std::string moved_path_blob(std::string_view old_path, std::string_view from_blob,
                            std::string_view to_blob) {
  std::string out(to_blob);
  if (old_path.size() > from_blob.size()) out.append(old_path.substr(from_blob.size()));
  return out;
}

// Takes the part after the last separator, or the whole path when there is none. The bytes 0x42
// 0x30 make the unit 0x3042. The casts to unsigned char keep a byte such as 0xE5 from turning
// negative and filling the high bits. A blob of odd length gives an empty name.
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

// For a file ?3 is 0 and only the exact path matches; for a folder the rows beneath it match too.
// The prefix is compared with substr and not LIKE, so nothing in a path acts as a wildcard; on
// blobs substr and length count bytes.
Result<std::vector<EntryPath>, StorageError> read_moved_entries(sqlite3* db, int64_t root_id,
                                                                std::string_view from_blob, bool folder) {
  const std::string prefix = scan::folder_prefix_blob(from_blob);
  auto st = TRY(Statement::prepare(
      db,
      "SELECT id,relative_path FROM file_entry WHERE root_id=?1 AND (relative_path=?2 OR "
      "(?3 AND substr(relative_path,1,length(?4))=?4))"));
  st.bind(1, root_id).bind_blob(2, from_blob).bind(3, int64_t{folder ? 1 : 0}).bind_blob(4, std::string_view(prefix));
  return read_id_paths(st);
}

// Writes rows from begin up to but not including end. Each new path comes from the path held in
// rows, not from the database as it stands now, so writing a range twice gives the same paths,
// though the media revision goes up each time. For an entry with no media_id the inner SELECT
// yields NULL, which matches no media_item.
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

// Reads all works before updating the first, so the query never meets a path this call has just
// changed. The prefix test has no switch as in read_moved_entries: this is for folder moves only.
Result<void, StorageError> write_moved_folder_works(sqlite3* db, int64_t root_id, std::string_view from_blob,
                                                    std::string_view to_blob) {
  const std::string prefix = scan::folder_prefix_blob(from_blob);
  auto read = TRY(Statement::prepare(
      db,
      "SELECT work_id,relative_path FROM folder_work WHERE root_id=?1 AND (relative_path=?2 OR "
      "substr(relative_path,1,length(?3))=?3)"));
  read.bind(1, root_id).bind_blob(2, from_blob).bind_blob(3, std::string_view(prefix));
  const auto works = TRY(read_id_paths(read));
  auto update = TRY(Statement::prepare(db, "UPDATE folder_work SET relative_path=?2 WHERE work_id=?1"));
  for (const EntryPath& w : works) {
    const std::string moved = moved_path_blob(w.path, from_blob, to_blob);
    update.reset();
    update.bind(1, w.id).bind_blob(2, std::string_view(moved));
    TRY(update.run());
  }
  return {};
}

// Takes the folder with the most counted files. Among equals the current folder wins, so a work
// does not move without need; then the lowest track number decides, a number beating none, and
// last the map's order. Say A holds 3 files from track 5, B 3 from track 1 and C 1, with C
// current: A is best first, then B replaces it, as 1 < 5. split is true whenever more than one
// folder counted, even with a clear majority.
std::optional<WorkFolderChoice> choose_work_folder(const std::vector<WorkFolderFile>& files,
                                                   std::string_view current) {
  struct Count {
    size_t files = 0;
    std::optional<int64_t> lowest;
  };
  std::map<std::string, Count> counts;
  for (const WorkFolderFile& f : files) {
    if (!counts_for_place(files, f)) continue;
    Count& c = counts[f.folder];
    ++c.files;
    if (f.number && (!c.lowest || *f.number < *c.lowest)) c.lowest = f.number;
  }
  if (counts.empty()) return std::nullopt;
  if (counts.size() == 1) return WorkFolderChoice{counts.begin()->first, false, counts.begin()->second.files};
  size_t most = 0;
  for (const auto& [folder, c] : counts) most = std::max(most, c.files);
  const std::map<std::string, Count>::value_type* best = nullptr;
  for (const auto& entry : counts) {
    if (entry.second.files != most) continue;
    if (entry.first == current) return WorkFolderChoice{entry.first, true, most};
    if (best == nullptr) {
      best = &entry;
      continue;
    }
    const auto& a = entry.second.lowest;
    const auto& b = best->second.lowest;
    if (a && (!b || *a < *b)) best = &entry;
  }
  return WorkFolderChoice{best->first, true, most};
}

// Tracks always count; other files count only when the list holds no track. Ten tracks and two
// images are placed by the tracks alone, a work of images only by its images.
bool counts_for_place(const std::vector<WorkFolderFile>& files, const WorkFolderFile& file) {
  if (file.track) return true;
  return std::none_of(files.begin(), files.end(), [](const WorkFolderFile& f) { return f.track; });
}

// Reads only primary, present entries of this root, so files of the work in another root have no
// say in its place.
Result<std::vector<WorkFolderFile>, StorageError> folder_work_files(sqlite3* db, int64_t work_id,
                                                                    int64_t root_id) {
  auto files = TRY(Statement::cached(
      db,
      "SELECT f.relative_path,m.kind IN ('audio','video'),m.track_number FROM media_item m JOIN file_entry f "
      "ON f.media_id=m.id AND f.is_primary=1 AND f.state='present' WHERE m.work_id=?1 AND f.root_id=?2"));
  files->bind(1, work_id).bind(2, root_id);
  std::vector<WorkFolderFile> placed;
  while (TRY(files->step())) {
    auto blob = TRY(files->optional_blob(0));
    if (!blob) continue;
    auto path = scan::decode_path_blob(bytes_of(*blob));
    if (!path) continue;  // a path that does not decode places nothing
    WorkFolderFile f;
    f.folder = catalog::climb_generic_folders(*path);
    f.track = TRY(files->integer(1)) != 0;
    f.number = TRY(files->optional_integer(2));
    placed.push_back(std::move(f));
  }
  return placed;
}

// The result is empty both when the work has no folder_work row and when none of its files can be
// placed. A stored path that is NULL or does not decode leaves current_path empty, and the files
// still decide.
Result<std::optional<WorkFolderChoice>, StorageError> folder_work_choice(sqlite3* db, int64_t work_id,
                                                                         int64_t root_id) {
  std::string current_path;
  {
    auto current = TRY(Statement::cached(db, "SELECT relative_path FROM folder_work WHERE work_id=?1"));
    current->bind(1, work_id);
    if (!TRY(current->step())) return std::optional<WorkFolderChoice>();
    if (auto blob = TRY(current->optional_blob(0))) {
      auto decoded = scan::decode_path_blob(bytes_of(*blob));
      if (decoded) current_path = *decoded;
    }
  }
  const auto placed = TRY(folder_work_files(db, work_id, root_id));
  return choose_work_folder(placed, current_path);
}

namespace {

// How many of the folder work's counted files lie in `folder`.
Result<size_t, StorageError> files_of_work_in(sqlite3* db, int64_t work_id, int64_t root_id,
                                              const std::string& folder) {
  const auto placed = TRY(folder_work_files(db, work_id, root_id));
  size_t n = 0;
  // Adds 1 or 0 per file, by the same counting rule as choose_work_folder, since
  // follow_folder_works compares the two numbers.
  for (const WorkFolderFile& f : placed) n += counts_for_place(placed, f) && f.folder == folder;
  return n;
}

}  // namespace

// Starts from the files, not the works: a work with an entry at at_blob, or beneath it for a
// folder, has its place chosen anew from where its files are. It therefore has to run after the
// entries carry their new paths.
Result<void, StorageError> follow_folder_works(sqlite3* db, int64_t root_id, std::string_view at_blob,
                                               bool folder) {
  const std::string prefix = scan::folder_prefix_blob(at_blob);
  auto read = TRY(Statement::prepare(
      db,
      "SELECT DISTINCT w.work_id,w.relative_path FROM file_entry f JOIN media_item m ON m.id=f.media_id "
      "JOIN folder_work w ON w.work_id=m.work_id AND w.root_id=?1 WHERE f.root_id=?1 AND "
      "(f.relative_path=?2 OR (?3 AND substr(f.relative_path,1,length(?4))=?4))"));
  read.bind(1, root_id).bind_blob(2, at_blob).bind(3, int64_t{folder ? 1 : 0}).bind_blob(4, std::string_view(prefix));
  const auto works = TRY(read_id_paths(read));
  auto holder = TRY(Statement::prepare(db, "SELECT work_id FROM folder_work WHERE root_id=?1 AND relative_path=?2"));
  auto place = TRY(Statement::prepare(db, "UPDATE folder_work SET relative_path=?2 WHERE work_id=?1"));
  auto set_place = [&](int64_t work, std::string_view blob) -> Result<void, StorageError> {
    place.reset();
    place.bind(1, work).bind_blob(2, blob);
    return place.run();
  };
  for (const EntryPath& w : works) {
    const auto choice = TRY(folder_work_choice(db, w.id, root_id));
    if (!choice) continue;
    const std::string blob = scan::encode_path_blob(choice->folder);
    if (blob == w.path) continue;
    holder.reset();
    holder.bind(1, root_id).bind_blob(2, std::string_view(blob));
    if (!TRY(holder.step())) {
      TRY(set_place(w.id, blob));
      continue;
    }
    // Another folder work holds the folder: the work whose files are most
    // of the folder's takes it, and the other one gets the folder this work
    // leaves (a work split off by a rebuild, whose files come home).
    const int64_t other = TRY(holder.integer(0));
    // Ends the query before the updates below change the table it reads.
    holder.reset();
    // Only a strictly larger count takes the folder: 8 files against 3 swap the two works, 3
    // against 3 leaves both where they are.
    if (choice->files <= TRY(files_of_work_in(db, other, root_id, choice->folder))) continue;
    // A blob of odd length never decodes, so no folder work can hold it.
    TRY(set_place(w.id, std::string_view("\x01", 1)));
    // The order keeps the two works from holding the same path at any step: w is parked, other
    // moves to w.path, and only then is the folder free for w.
    TRY(set_place(other, w.path));
    TRY(set_place(w.id, blob));
  }
  return {};
}

// Ids with no folder_work row are passed over; the rest keep their input order.
Result<std::vector<int64_t>, StorageError> split_folder_works(sqlite3* db, const std::vector<int64_t>& work_ids) {
  auto root = TRY(Statement::prepare(db, "SELECT root_id FROM folder_work WHERE work_id=?1"));
  std::vector<int64_t> out;
  for (const int64_t id : work_ids) {
    root.reset();
    root.bind(1, id);
    if (!TRY(root.step())) continue;
    const int64_t root_id = TRY(root.integer(0));
    root.reset();
    const auto choice = TRY(folder_work_choice(db, id, root_id));
    if (choice && choice->split) out.push_back(id);
  }
  return out;
}

// Renews the split records in the batch's note and keeps the others: old split records are dropped
// while reading, and one is added for each work that is split now. A repeated call thus does not
// pile them up, and a work whose files have come together again loses its record.
Result<void, StorageError> write_split_note(sqlite3* db, int64_t batch_id) {
  auto note = TRY(Statement::prepare(db, "SELECT note FROM organize_batch WHERE id=?1"));
  note.bind(1, batch_id);
  if (!TRY(note.step())) return {};
  const std::string text = TRY(note.text(0));
  auto works = TRY(Statement::prepare(
      db,
      "SELECT DISTINCT o.work_id FROM organize_op o JOIN folder_work w ON w.work_id=o.work_id "
      "WHERE o.batch_id=?1 ORDER BY o.work_id"));
  works.bind(1, batch_id);
  const auto ids = TRY(works.collect_rows([](Statement& row) { return row.integer(0); }));
  const auto split = TRY(split_folder_works(db, ids));
  std::vector<records::Skipped> records;
  bool had_split = false;
  for (records::Skipped& r : read_batch_note(text)) {
    if (r.reason == kFolderWorkSplit) {
      had_split = true;
      continue;
    }
    records.push_back(std::move(r));
  }
  // With old split records but no split now, the note is still written, to drop them.
  if (split.empty() && !had_split) return {};
  auto title = TRY(Statement::prepare(db, "SELECT title FROM work WHERE id=?1"));
  for (const int64_t id : split) {
    title.reset();
    title.bind(1, id);
    std::string name;
    if (TRY(title.step())) name = TRY(title.text(0));
    records.push_back({id, std::move(name), std::string(kFolderWorkSplit)});
  }
  json::Writer writer;
  records::write_skipped(writer, records);
  auto update = TRY(Statement::prepare(db, "UPDATE organize_batch SET note=?2 WHERE id=?1"));
  update.bind(1, batch_id).bind(2, std::string_view(writer.take()));
  return update.run();
}

asio::awaitable<Result<void, StorageError>> note_split_folder_works(storage::Storage storage, int64_t batch_id) {
  auto step = [batch_id](sqlite3* db) { return write_split_note(db, batch_id); };
  auto write = storage::catalogue_write_again(storage, std::move(step), kRewriteBudget);
  co_return co_await std::move(write);
}

// A failed group ends the call with the earlier groups already written. Calling again picks up the
// rest, since rewritten entries no longer match the old path.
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
  // With a group size of 100, 250 rows would go as 0 to 100, 100 to 200 and 200 to 250, and
  // between would run twice, not after the last group.
  for (size_t begin = 0; begin < rows->size(); begin += kRewriteGroup) {
    const size_t end = std::min(rows->size(), begin + kRewriteGroup);
    // A file move's works follow in the transaction that moves its entry.
    const bool follow = !folder && end == rows->size();
    auto group = [rows, begin, end, from_blob, to_blob, follow, root_id](sqlite3* db) -> Result<void, StorageError> {
      TRY(write_moved_entries(db, *rows, begin, end, from_blob, to_blob, epoch_ms_now()));
      if (follow) TRY(follow_folder_works(db, root_id, to_blob, false));
      return {};
    };
    auto write = storage::catalogue_write_again(storage, std::move(group), kRewriteBudget);
    auto written = co_await std::move(write);
    if (!written) co_return Err{std::move(written).error()};
    if (end < rows->size() && between) between();
  }
  if (folder) {
    // Run also when an earlier, interrupted call rewrote every entry: the
    // works follow where the files are.
    auto works = [root_id, from_blob, to_blob](sqlite3* db) -> Result<void, StorageError> {
      // The works stored at or beneath the old path move first, by prefix. That also carries works
      // with no file to place them by, which follow_folder_works leaves alone; it then corrects
      // those whose files point to another folder.
      TRY(write_moved_folder_works(db, root_id, from_blob, to_blob));
      return follow_folder_works(db, root_id, to_blob, true);
    };
    auto write = storage::catalogue_write_again(storage, std::move(works), kRewriteBudget);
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
      // Without an error the column is set to NULL, which clears what an earlier state left there.
      st.bind_null(3);
    }
    return st.run();
  };
  auto write = storage::catalogue_write_again(storage, std::move(step), kStateWriteBudget);
  co_return co_await std::move(write);
}

// Changes the batch row alone; the states of its ops go through set_op_state.
asio::awaitable<Result<void, StorageError>> set_batch_state(storage::Storage storage, int64_t batch_id,
                                                            std::string state) {
  auto step = [batch_id, state = std::move(state)](sqlite3* db) -> Result<void, StorageError> {
    auto st = TRY(Statement::prepare(db, "UPDATE organize_batch SET state=?2 WHERE id=?1"));
    st.bind(1, batch_id).bind(2, std::string_view(state));
    return st.run();
  };
  auto write = storage::catalogue_write_again(storage, std::move(step), kStateWriteBudget);
  co_return co_await std::move(write);
}

// An unknown op gives an empty optional as a success; an error means that the read itself failed.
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
