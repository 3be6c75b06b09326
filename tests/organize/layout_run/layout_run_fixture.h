// A library root in a temporary folder with its catalogue: files made on
// disk and recorded as file entries (each with its own media item, whose
// title keeps the file's first path), folder works, layout batches written
// straight into the journal, and read-backs of what the runs left.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/clock.h"
#include "organize/layout/layout_batch.h"
#include "organize/layout_run/layout_marker.h"
#include "organize/layout_run/layout_run.h"
#include "scan/path_blob.h"
#include "storage/statement.h"
#include "storage/storage.h"
#include "support/sql_literals.h"

namespace corvale::organize::layout::testing {

namespace fs = std::filesystem;

// One row of organize_op to be. `kind` goes into the SQL as it stands, "move_file" or "move_dir"
// in these tests, and both paths are relative to the library root.
struct PlannedStep {
  std::string kind;
  std::string from;
  std::string to;
};

// Setup errors are thrown rather than returned, so a test ends at once instead of running on
// without a catalogue.
inline storage::Storage open_layout_storage(const fs::path& folder) {
  storage::StorageConfig config;
  config.read_connections = 2;
  // A clock that never moves: no write budget runs out on a loaded machine.
  config.clock = std::make_shared<ManualClock>();
  // The database lies in `folder` itself, beside the library root and not in it, so the tree
  // read-backs do not list it.
  auto s = storage::open_storage((folder / "catalog.sqlite").string(), config);
  if (!s) throw std::runtime_error("open_storage: " + storage::to_string(s.error()));
  return std::move(s).value();
}

// Runs all statements of `sql` in one transaction and blocks until it is over. A failure throws
// with the SQL text, which names the insert that did not fit the schema.
inline void sql_exec(const storage::Storage& s, const std::string& sql) {
  auto r = storage::write_transaction(
               s, [sql](sqlite3* db) { return storage::exec_batch(db, sql); }, std::chrono::seconds(60))
               .wait();
  if (!r) throw std::runtime_error(storage::to_string(r.error()) + " in " + sql);
}

// The rows of a query, each row's columns joined by "|" (NULL as "<null>",
// a blob as its decoded path).
inline std::vector<std::string> sql_rows(const storage::Storage& s, const std::string& sql) {
  // Reads inside a write transaction, as sql_exec writes, so the rows come from the latest
  // committed state of the catalogue.
  auto r = storage::write_transaction(
               s,
               [sql](sqlite3* db) -> Result<std::vector<std::string>, storage::StorageError> {
                 sqlite3_stmt* st = nullptr;
                 // No tail pointer is asked for, so only the first statement of `sql` is run: pass
                 // a single SELECT.
                 if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
                   throw std::runtime_error(sqlite3_errmsg(db));
                 std::vector<std::string> out;
                 while (sqlite3_step(st) == SQLITE_ROW) {
                   std::string row;
                   for (int c = 0; c < sqlite3_column_count(st); ++c) {
                     if (c) row += "|";
                     // The type is asked before the value is fetched, because SQLite leaves the
                     // type undefined once a fetch has converted the column.
                     const int type = sqlite3_column_type(st, c);
                     if (type == SQLITE_NULL) {
                       row += "<null>";
                     } else if (type == SQLITE_BLOB) {
                       // Copied by its byte count, so a zero byte does not end it, and before the
                       // next step, which invalidates SQLite's pointer.
                       const std::string bytes(static_cast<const char*>(sqlite3_column_blob(st, c)),
                                               static_cast<size_t>(sqlite3_column_bytes(st, c)));
                       auto path = scan::decode_path_blob(bytes);
                       // A blob that does not decode becomes a visible value, so it fails the
                       // comparison in the test instead of stopping the read.
                       row += path ? *path : "<bad blob>";
                     } else {
                       row += reinterpret_cast<const char*>(sqlite3_column_text(st, c));
                     }
                   }
                   out.push_back(row);
                 }
                 sqlite3_finalize(st);
                 return out;
               },
               std::chrono::seconds(60))
               .wait();
  if (!r) throw std::runtime_error(storage::to_string(r.error()) + " in " + sql);
  return *r;
}

inline std::string sql_one(const storage::Storage& s, const std::string& sql) {
  auto rows = sql_rows(s, sql);
  return rows.empty() ? "<none>" : rows.front();
}

// A path as a blob literal in the encoding the path columns use. The result goes into the SQL
// without quotes around it.
inline std::string blob_sql(const std::string& path) { return corvale::testing::sql_blob(scan::encode_path_blob(path)); }

// Makes the missing parents and replaces a file that is already there. The temporary stream is
// closed at the end of its statement, so the next call can read, move or measure the file.
inline void write_bytes(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// A file that is missing gives "", the same as an empty one. Comparing with non-empty bytes
// therefore also proves that the file exists.
inline std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Every regular file below `root` by relative path, with its bytes; links
// and other entries as "<link>" and "<other>".
inline std::map<std::string, std::string> tree_files(const fs::path& root) {
  std::map<std::string, std::string> out;
  if (!fs::exists(root)) return out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = fs::relative(it->path(), root).string();
    // Asked first because is_regular_file and is_directory follow links: a link to a file would
    // otherwise be listed with the bytes of its target.
    if (it->is_symlink()) {
      out[rel] = "<link>";
    } else if (it->is_regular_file()) {
      out[rel] = read_bytes(it->path());
    } else if (!it->is_directory()) {
      out[rel] = "<other>";
    }
  }
  return out;
}

// Complements tree_files, which leaves folders out: an empty folder that a run forgot or removed
// shows up only here.
inline std::set<std::string> tree_folders(const fs::path& root) {
  std::set<std::string> out;
  if (!fs::exists(root)) return out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
    if (it->is_directory() && !it->is_symlink()) out.insert(fs::relative(it->path(), root).string());
  return out;
}

// `base` holds the library root in "lib", the markers in "data/layout-journal" and the catalogue.
// One root row and one work row are made up front, and the file entries and steps refer to them by
// `root_id` and `work_id`.
struct LayoutLibrary {
  // An empty tag whose only use is to select the constructor that inserts no rows.
  struct Reopen {};
  // The library of an earlier LayoutLibrary in `folder`, as it was left.
  LayoutLibrary(fs::path folder, Reopen)
      : base(std::move(folder)),
        root((base / "lib").string()),
        markers(base / "data" / "layout-journal"),
        storage(open_layout_storage(base)) {
    root_id = std::stoll(sql_one(storage, "SELECT min(id) FROM library_root"));
    // The lowest id is the work the first constructor made. folder_work() adds further works
    // later, so the highest id could be one of those.
    work_id = std::stoll(sql_one(storage, "SELECT min(id) FROM work"));
  }

  explicit LayoutLibrary(fs::path folder)
      : base(std::move(folder)),
        root((base / "lib").string()),
        markers(base / "data" / "layout-journal"),
        storage(open_layout_storage(base)) {
    fs::create_directories(root);
    // Only the parent of the marker folder is made here. Until something opens `markers` it does
    // not exist, which marker_count() reads as zero.
    fs::create_directories(base / "data");
    sql_exec(storage, "INSERT INTO library_root(native_path,path_key,display_name,access_state) VALUES(" +
                          blob_sql(root) + "," + blob_sql(root) + ",'lib','available')");
    root_id = std::stoll(sql_one(storage, "SELECT max(id) FROM library_root"));
    sql_exec(storage, "INSERT INTO work(title) VALUES('W')");
    work_id = std::stoll(sql_one(storage, "SELECT max(id) FROM work"));
  }

  // Declared first because `root`, `markers` and `storage` are initialised from it, and members
  // are initialised in the order of declaration.
  fs::path base;
  std::string root;
  fs::path markers;
  storage::Storage storage;
  int64_t root_id = 0;
  int64_t work_id = 0;

  // The same marker folder on each call, so a later run or recovery finds the markers an earlier
  // one left.
  RunOptions options() const {
    RunOptions o;
    o.marker_folder = markers;
    return o;
  }

  // Files on disk with their entries, all in one transaction: rel -> bytes.
  void files(const std::map<std::string, std::string>& made) {
    // The map is walked in path order, so ids follow the sorted paths and not the order written in
    // a test: {"a/one", "a/two", "a/three"} gets its ids as one, three, two. entries() and
    // entry_paths() list by id and show that order.
    std::string sql;
    for (const auto& [rel, bytes] : made) {
      write_bytes(fs::path(root) / rel, bytes);
      // `rel` stands between single quotes here, so test paths must not contain one.
      sql += "INSERT INTO media_item(work_id,kind,title,normalized_title,created_ms,updated_ms) VALUES(" +
             std::to_string(work_id) + ",'audio','" + rel + "','t',1,1);";
      // last_insert_rowid() is the media item inserted just before, so the two inserts of a file
      // must stay next to each other.
      sql += "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,byte_size,"
             "mtime_ns,is_primary,state) VALUES(last_insert_rowid()," +
             std::to_string(root_id) + "," + blob_sql(rel) + "," + blob_sql(rel) + ",'x'," +
             std::to_string(bytes.size()) + ",1,1,'present');";
    }
    if (!sql.empty()) sql_exec(storage, sql);
  }
  void file(const std::string& rel, const std::string& bytes = "x") { files({{rel, bytes}}); }
  // An entry without a file on disk.
  void entry(const std::string& rel) {
    sql_exec(storage,
             "INSERT INTO media_item(work_id,kind,title,normalized_title,created_ms,updated_ms) VALUES(" +
                 std::to_string(work_id) + ",'audio','" + rel + "','t',1,1);"
                 "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,byte_size,"
                 "mtime_ns,is_primary,state) VALUES(last_insert_rowid()," +
                 std::to_string(root_id) + "," + blob_sql(rel) + "," + blob_sql(rel) + ",'x',1,1,1,'present')");
  }
  void folder_work(const std::string& rel) {
    // The folder gets a work of its own instead of `work_id`, found through last_insert_rowid()
    // right after its insert.
    sql_exec(storage, "INSERT INTO work(title) VALUES('F');INSERT INTO folder_work(work_id,root_id,relative_path) "
                      "VALUES(last_insert_rowid()," +
                          std::to_string(root_id) + "," + blob_sql(rel) + ")");
  }

  // A batch in `state` with its steps in seq order (each "planned" unless
  // given); its id.
  int64_t batch(const std::vector<PlannedStep>& steps, const std::string& state = "planned",
                const std::vector<std::string>& step_states = {}) {
    sql_exec(storage, "INSERT INTO organize_batch(created_ms,template,state) VALUES(1,'{title}','" + state + "')");
    const int64_t id = std::stoll(sql_one(storage, "SELECT max(id) FROM organize_batch"));
    std::string sql;
    for (size_t i = 0; i < steps.size(); ++i) {
      // `step_states` may be shorter than `steps`: with {"done"} and three steps the states are
      // done, planned, planned.
      const std::string st = i < step_states.size() ? step_states[i] : "planned";
      sql += "INSERT INTO organize_op(batch_id,seq,kind,work_id,root_id,from_rel,to_rel,state) VALUES(" +
             std::to_string(id) + "," + std::to_string(i) + ",'" + steps[i].kind + "'," +
             std::to_string(work_id) + "," + std::to_string(root_id) + "," + blob_sql(steps[i].from) + "," +
             blob_sql(steps[i].to) + ",'" + st + "');";
    }
    if (!sql.empty()) sql_exec(storage, sql);
    return id;
  }

  // `seq` counts from 0, as batch() numbers the steps. A step that does not exist throws in
  // std::stoll.
  int64_t op_id(int64_t batch_id, int seq) {
    return std::stoll(sql_one(storage, "SELECT id FROM organize_op WHERE batch_id=" + std::to_string(batch_id) +
                                           " AND seq=" + std::to_string(seq)));
  }
  // "state|error" of each step in seq order.
  std::vector<std::string> steps(int64_t batch_id) {
    // A step that succeeded reads "done|<null>", a blocked one "failed|TARGET_EXISTS".
    return sql_rows(storage, "SELECT state,error FROM organize_op WHERE batch_id=" + std::to_string(batch_id) +
                                 " ORDER BY seq");
  }
  std::string batch_state(int64_t batch_id) {
    return sql_one(storage, "SELECT state FROM organize_batch WHERE id=" + std::to_string(batch_id));
  }
  // Every entry as "path|display name", by id.
  std::vector<std::string> entries() {
    return sql_rows(storage, "SELECT relative_path,display_name FROM file_entry ORDER BY id");
  }
  std::vector<std::string> entry_paths() {
    return sql_rows(storage, "SELECT relative_path FROM file_entry ORDER BY id");
  }
  std::vector<std::string> folder_works() {
    return sql_rows(storage, "SELECT relative_path FROM folder_work ORDER BY work_id");
  }
  // coalesce turns the NULL sum of an empty table into 0, which std::stoll can parse.
  int64_t revisions() { return std::stoll(sql_one(storage, "SELECT coalesce(sum(revision),0) FROM media_item")); }
  bool exists(const std::string& rel) const {
    struct stat st;
    // lstat does not follow links, so a link whose target is gone still counts as existing.
    return ::lstat((fs::path(root) / rel).c_str(), &st) == 0;
  }
  size_t marker_count() const {
    if (!fs::exists(markers)) return 0;
    size_t n = 0;
    // The comparison adds 1 or 0, so other files in the folder are not counted.
    for (const auto& e : fs::directory_iterator(markers)) n += e.path().extension() == ".marker";
    return n;
  }
};

}  // namespace corvale::organize::layout::testing
