// Fixtures of the exchange tests: a catalogue in a temporary folder with
// small writers of the rows an export reads, and reads of written folders.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "base/clock.h"
#include "scan/path_blob.h"
#include "storage/storage.h"
#include "support/sql_literals.h"
#include "support/temp_dir.h"
#include "support/writer_sql.h"

namespace corvale::exchange::testing {

using corvale::testing::sql_blob;
using corvale::testing::sql_text;

// Builds the catalogue an export reads and reads back the folder it wrote. A Catalogue opens a
// database in its own temporary folder, and its writers splice their arguments into SQL text that
// goes to the storage's writer. The writers that return an id feed the later ones: a root and a
// media item come before their file, a file before its fingerprint, a marker before its tags. The
// folder readers at the end work on plain paths and need no Catalogue.
inline std::string path_blob(std::string_view path) {
  return sql_blob(scan::encode_path_blob(path));
}

// An absent value becomes the bare keyword NULL, so the column holds SQL NULL and not 0: nullopt
// gives NULL, 5 gives 5.
inline std::string opt_int(std::optional<int64_t> v) {
  return v ? std::to_string(*v) : std::string("NULL");
}

// The constructor either opens the storage or throws, so the other members may dereference
// storage_ without a check.
class Catalogue {
 public:
  // `clock`: the one the writes' budgets run on (the real one unless given).
  explicit Catalogue(std::shared_ptr<const Clock> clock = nullptr) {
    storage::StorageConfig config;
    config.read_connections = 2;
    // A null clock leaves the one the config starts with in place.
    if (clock) config.clock = std::move(clock);
    auto s = storage::open_storage(dir_.path() + "/catalog.sqlite", config);
    // gtest's ASSERT macros cannot be used in a constructor, so a failed open is reported by
    // throwing.
    if (!s.ok()) throw std::runtime_error(storage::to_string(s.error()));
    storage_.emplace(std::move(s).value());
  }

  const storage::Storage& storage() const { return *storage_; }
  const corvale::testing::TempDir& dir() const { return dir_; }

  // The text runs as it stands: values inside it must already be SQL literals, as from sql_text or
  // sql_blob.
  void exec(const std::string& sql) { corvale::testing::writer_exec(storage(), sql); }
  int64_t insert(const std::string& sql) { return corvale::testing::writer_insert(storage(), sql); }

  // aliases_json is stored as given and not checked here, so a test can also store text that is
  // not a list.
  int64_t person(std::string_view name, std::string_view aliases_json = "[]",
                 std::string_view kind = "person") {
    return insert("INSERT INTO contributor(name,kind,aliases_json) VALUES(" + sql_text(name) +
                  "," + sql_text(kind) + "," + sql_text(aliases_json) + ")");
  }

  int64_t studio(std::string_view name, std::optional<int64_t> parent = std::nullopt,
                 std::string_view kind = "studio") {
    return insert("INSERT INTO organization(name,kind,parent_id) VALUES(" + sql_text(name) + "," +
                  sql_text(kind) + "," + opt_int(parent) + ")");
  }

  // The display text is also written as the canonical key, without folding: tag("Rock") gets the
  // key Rock, not rock.
  int64_t tag(std::string_view display, std::string_view ns = "user") {
    return insert("INSERT INTO tag(namespace,canonical_key,display_name) VALUES(" + sql_text(ns) +
                  "," + sql_text(display) + "," + sql_text(display) + ")");
  }
  // The alias goes into the 'user' namespace whatever namespace the tag has, and is stored as
  // passed, so give it in its normalized form.
  void tag_alias(int64_t tag_id, std::string_view alias) {
    exec("INSERT INTO tag_alias(namespace,normalized_alias,tag_id) VALUES('user'," +
         sql_text(alias) + "," + std::to_string(tag_id) + ")");
  }
  // The child comes first in the arguments, while the row lists the parent first; swapping them
  // turns the edge around.
  void tag_parent(int64_t child, int64_t parent) {
    exec("INSERT INTO tag_edge(parent_id,child_id) VALUES(" + std::to_string(parent) + "," +
         std::to_string(child) + ")");
  }

  // A root by its stored path blob (as SQL literal).
  int64_t root_blob(const std::string& blob_sql) {
    // One literal fills both native_path and path_key, so roots of the same path also share their
    // key.
    return insert("INSERT INTO library_root(native_path,path_key,display_name) VALUES(" +
                  blob_sql + "," + blob_sql + ",'root')");
  }
  int64_t root(std::string_view path) { return root_blob(path_blob(path)); }

  // A media item; its columns beyond kind and title through `set` (SQL
  // "col=value,..." of an UPDATE), none when empty.
  int64_t media(std::string_view kind, std::string_view title, const std::string& set = {},
                int64_t created_ms = 1'700'000'000'000, int64_t updated_ms = 1'700'000'100'000) {
    const int64_t id = insert(
        "INSERT INTO media_item(kind,title,normalized_title,created_ms,updated_ms) VALUES(" +
        sql_text(kind) + "," + sql_text(title) + "," + sql_text(title) + "," +
        std::to_string(created_ms) + "," + std::to_string(updated_ms) + ")");
    // Runs after the insert, so `set` can also replace what the insert wrote, such as title or
    // created_ms. It is raw SQL, so its texts need their own quotes.
    if (!set.empty()) exec("UPDATE media_item SET " + set + " WHERE id=" + std::to_string(id));
    return id;
  }

  int64_t file(int64_t media_id, int64_t root_id, std::string_view rel, bool primary = true) {
    return file_blob(media_id, root_id, path_blob(rel), primary);
  }
  int64_t file_blob(int64_t media_id, int64_t root_id, const std::string& rel_blob_sql,
                    bool primary = true) {
    // Shared by all catalogues of the process and never reset, so path keys run key1, key2 and so
    // on. As the key does not come from the relative path, two files may have the same relative
    // path and still differ in path_key.
    static int serial = 0;
    return insert(
        "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,byte_size,"
        "mtime_ns,is_primary) VALUES(" +
        std::to_string(media_id) + "," + std::to_string(root_id) + "," + rel_blob_sql + "," +
        path_blob("key" + std::to_string(++serial)) + ",'f',1,1," + (primary ? "1" : "0") + ")");
  }

  void fingerprint(int64_t file_id, std::string_view algorithm, std::string_view hex,
                   int64_t revision = 1) {
    // The digits are pasted into a blob literal, so `hex` needs an even number of hex digits: 00ff
    // is stored as two bytes.
    exec("INSERT INTO fingerprint(file_id,file_revision,algorithm,digest,is_full_file) VALUES(" +
         std::to_string(file_id) + "," + std::to_string(revision) + "," + sql_text(algorithm) +
         ",X'" + std::string(hex) + "',1)");
  }

  void credit(int64_t media_id, int64_t person_id, std::string_view role = "performer") {
    exec("INSERT INTO media_credit(media_id,contributor_id,role) VALUES(" +
         std::to_string(media_id) + "," + std::to_string(person_id) + "," + sql_text(role) + ")");
  }

  void manual_tag(int64_t media_id, int64_t tag_id, bool accepted = true) {
    // accepted = false still writes a row, holding 0, which is not the same as having no row for
    // the tag.
    exec("INSERT INTO manual_tag(media_id,tag_id,accepted,updated_ms) VALUES(" +
         std::to_string(media_id) + "," + std::to_string(tag_id) + "," + (accepted ? "1" : "0") +
         ",1)");
  }

  int64_t marker(int64_t media_id, std::string_view title, int64_t start_ms,
                 std::optional<int64_t> end_ms, std::optional<int64_t> primary_tag) {
    return insert("INSERT INTO marker(media_id,title,start_ms,end_ms,primary_tag_id) VALUES(" +
                  std::to_string(media_id) + "," + sql_text(title) + "," +
                  std::to_string(start_ms) + "," + opt_int(end_ms) + "," + opt_int(primary_tag) +
                  ")");
  }
  void marker_tag(int64_t marker_id, int64_t tag_id) {
    exec("INSERT INTO marker_tag(marker_id,tag_id) VALUES(" + std::to_string(marker_id) + "," +
         std::to_string(tag_id) + ")");
  }

 private:
  // Declared before storage_ so that it is destroyed after it: the database closes while its
  // folder still exists.
  corvale::testing::TempDir dir_;
  std::optional<storage::Storage> storage_;
};

inline std::string read_text(const std::filesystem::path& p) {
  // Binary mode keeps line ends as written. A file that cannot be opened reads as an empty text,
  // the same as an empty file.
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every regular file below `root`, by its path relative to it, with its text.
inline std::map<std::string, std::string> folder_files(const std::filesystem::path& root) {
  std::map<std::string, std::string> out;
  // The iterator would throw on a missing folder; here that counts as no files.
  if (!std::filesystem::exists(root)) return out;
  // Folders are walked but not listed, so an empty one leaves no trace in the map. The keys use
  // forward slashes, as in performers/a.json.
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    if (e.is_regular_file())
      out[std::filesystem::relative(e.path(), root).generic_string()] = read_text(e.path());
  return out;
}

// The names in one sub-folder, sorted.
inline std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  if (!std::filesystem::exists(folder)) return out;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    out.push_back(e.path().filename().string());
  // Directory iteration has no set order, so sorting is what lets a test compare the whole list.
  // Names of sub-folders are in it too.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace corvale::exchange::testing
