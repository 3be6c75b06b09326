#include "storage/migrations.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "storage/connection.h"
#include "storage/schema/scripts.h"

namespace corvale::storage {

namespace {

constexpr std::string_view kBodyMarker = "BEGIN IMMEDIATE;";

StorageError sqlite_error(sqlite3* db, int rc) { return StorageError{sqlite_failure(db, rc)}; }

std::string uuid_v4() {
  uuid_t id;
  uuid_generate_random(id);
  char text[37];
  uuid_unparse_lower(id, text);
  return std::string(text, 36);
}

// Rolls back a failed script's transaction when one is still open.
// Returns the rollback's own error, if any.
std::optional<SqliteError> rollback_if_open(sqlite3* db) {
  if (in_autocommit(db)) return std::nullopt;
  auto r = exec_batch(db, "ROLLBACK");
  if (r.ok()) return std::nullopt;
  if (const auto* s = r.error().get_if<Sqlite>()) return s->error;
  return sqlite_failure(SQLITE_ERROR, to_string(r.error()));
}

// Everything held while a backup copy is being made; the destructor undoes
// what a failed copy leaves behind.
struct BackupCopy {
  std::string file;
  int fd = -1;
  sqlite3* copy = nullptr;
  sqlite3_backup* backup = nullptr;
  bool keep = false;

  ~BackupCopy() {
    if (backup != nullptr) sqlite3_backup_finish(backup);
    if (copy != nullptr) sqlite3_close_v2(copy);
    if (fd >= 0) ::close(fd);
    if (!keep && !file.empty()) {
      std::error_code ec;
      std::filesystem::remove(file, ec);
      std::filesystem::remove(file + "-journal", ec);
      std::filesystem::remove(file + "-wal", ec);
      std::filesystem::remove(file + "-shm", ec);
    }
  }
};

// The SQL text of each schema object, keyed by (type, name), with every run
// of white space collapsed to one blank and none at either end.
using SchemaTexts = std::map<std::pair<std::string, std::string>, std::string>;

std::string collapse_white_space(std::string_view sql) {
  std::string out;
  out.reserve(sql.size());
  bool blank = false;
  for (char c : sql) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      blank = !out.empty();
      continue;
    }
    if (blank) out.push_back(' ');
    blank = false;
    out.push_back(c);
  }
  return out;
}

Result<SchemaTexts, StorageError> read_schema_texts(sqlite3* db) {
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db, "SELECT type,name,sql FROM sqlite_schema WHERE sql IS NOT NULL",
                              -1, &raw, nullptr);
  if (rc != SQLITE_OK) return Err{sqlite_error(db, rc)};
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw, sqlite3_finalize);
  SchemaTexts texts;
  auto text = [&](int column) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), column));
    return std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(stmt.get(), column)));
  };
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW)
    texts[{text(0), text(1)}] = collapse_white_space(text(2));
  if (rc != SQLITE_DONE) return Err{sqlite_error(db, rc)};
  return texts;
}

// The objects of a new catalogue: every script applied in order to an
// empty database in memory, as a fresh catalogue gets them. Built once.
Result<const SchemaTexts*, StorageError> reference_schema_texts() {
  static std::mutex mu;
  static std::optional<SchemaTexts> built;
  std::lock_guard hold(mu);
  if (built) return &*built;
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close_v2);
  if (rc != SQLITE_OK) return Err{sqlite_error(db.get(), rc)};
  for (int version = 1; version <= kSchemaVersion; ++version)
    TRY(exec_batch(db.get(), schema_script(version)));
  built = TRY(read_schema_texts(db.get()));
  return &*built;
}

}  // namespace

Result<int64_t, StorageError> read_user_version(sqlite3* db) {
  int64_t v = TRY(query_int64(db, "PRAGMA user_version"));
  if (v > kSupportedSchemaVersion)
    return Err{StorageError{UnsupportedSchema{v, kSupportedSchemaVersion}}};
  return v;
}

std::string backup_folder_for(const std::string& catalogue_path) {
  return std::filesystem::path(catalogue_path).replace_extension("backups").string();
}

Result<void, StorageError> backup_before_upgrade(sqlite3* db, const std::string& catalogue_path,
                                                 const MigrationOptions& options) {
  int64_t v = TRY(read_user_version(db));
  if (v == 0 || v == kSupportedSchemaVersion) return {};

  const std::string folder = backup_folder_for(catalogue_path);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return Err{io_error("backup folder " + folder, ec.value())};

  BackupCopy c;
  const std::string name = "v" + std::to_string(v) + "-before-v" +
                           std::to_string(kSupportedSchemaVersion) + "-" + uuid_v4() + ".sqlite";
  const std::string file = (std::filesystem::path(folder) / name).string();
  c.fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (c.fd < 0) return Err{io_error("backup file " + file, errno)};
  c.file = file;

  int rc = sqlite3_open_v2(file.c_str(), &c.copy, kBackupOpenFlags, nullptr);
  if (rc != SQLITE_OK) return Err{sqlite_error(c.copy, rc)};

  c.backup = sqlite3_backup_init(c.copy, "main", db, "main");
  if (c.backup == nullptr) return Err{sqlite_error(c.copy, sqlite3_errcode(c.copy))};

  const Clock& clock = *options.clock;
  const auto deadline = clock.monotonic() + options.backup_time_limit;
  for (;;) {
    rc = sqlite3_backup_step(c.backup, 256);
    if (rc == SQLITE_DONE) {
      sqlite3_backup_finish(c.backup);
      c.backup = nullptr;
      break;
    }
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
      if (options.sleep)
        options.sleep(std::chrono::milliseconds(10));
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } else if (rc != SQLITE_OK) {
      return Err{sqlite_error(c.copy, rc)};
    }
    if (clock.monotonic() >= deadline)
      return Err{StorageError{
          InvalidConfiguration{"pre-upgrade backup exceeded 120 seconds; database not migrated"}}};
  }

  auto check = query_text(c.copy, "PRAGMA quick_check");
  if (!check.ok()) return Err{std::move(check).error()};
  if (*check != "ok")
    return Err{StorageError{InvalidSchema{"pre-upgrade backup failed integrity check"}}};

  sqlite3_close_v2(c.copy);
  c.copy = nullptr;
  if (::fsync(c.fd) != 0) return Err{io_error("backup file " + file, errno)};
  ::close(c.fd);
  c.fd = -1;
  c.keep = true;
  return {};
}

std::optional<size_t> schema_body_offset() {
  size_t pos = schema_script(1).find(kBodyMarker);
  if (pos == std::string_view::npos) return std::nullopt;
  return pos;
}

StorageError migration_tx_missing_error() {
  return StorageError{InvalidSchema{"migration transaction missing"}};
}

Result<void, StorageError> run_migrations(sqlite3* db) {
  int64_t v = TRY(read_user_version(db));
  if (v == 0) {
    int64_t objects =
        TRY(query_int64(db, "SELECT count(*) FROM sqlite_schema WHERE name NOT LIKE 'sqlite_%'"));
    if (objects != 0)
      return Err{
          StorageError{InvalidSchema{"unversioned database is not empty; refusing to overwrite"}}};
    std::optional<size_t> body = schema_body_offset();
    if (!body) return Err{migration_tx_missing_error()};
    auto r = exec_batch(db, schema_script(1).substr(*body));
    if (!r.ok()) {
      StorageError script_error = std::move(r).error();
      if (auto rollback = rollback_if_open(db))
        return Err{StorageError{MigrationRollback{
            std::make_shared<const StorageError>(std::move(script_error)), std::move(*rollback)}}};
      return Err{std::move(script_error)};
    }
  }
  for (int k = 1; k < kSchemaVersion; ++k) {
    v = TRY(read_user_version(db));
    if (v != k) continue;
    auto r = exec_batch(db, schema_script(k + 1));
    if (!r.ok()) {
      if (auto rollback = rollback_if_open(db)) return Err{StorageError{std::move(*rollback)}};
      return Err{std::move(r).error()};
    }
  }
  v = TRY(read_user_version(db));
  if (v != kSupportedSchemaVersion)
    return Err{StorageError{InvalidSchema{"migration did not set user_version"}}};
  return verify_schema(db);
}

Result<void, StorageError> verify_schema(sqlite3* db) {
  sqlite3_stmt* raw = nullptr;
  constexpr std::string_view kExists =
      "SELECT EXISTS(SELECT 1 FROM sqlite_schema WHERE type=?1 AND name=?2)";
  int rc = sqlite3_prepare_v2(db, kExists.data(), static_cast<int>(kExists.size()), &raw, nullptr);
  if (rc != SQLITE_OK) return Err{sqlite_error(db, rc)};
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw, sqlite3_finalize);
  const SchemaTexts& expected = *TRY(reference_schema_texts());
  const SchemaTexts found = TRY(read_schema_texts(db));

  for (int version = 1; version <= kSchemaVersion; ++version) {
    std::string_view script = schema_script(version);
    size_t start = 0;
    while (start < script.size()) {
      size_t end = script.find('\n', start);
      if (end == std::string_view::npos) end = script.size();
      std::string line(script.substr(start, end - start));
      start = end + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();

      std::istringstream words(line);
      std::string first, kind, name;
      if (!(words >> first) || first != "CREATE") continue;
      if (!(words >> kind)) continue;
      if (kind == "UNIQUE" || kind == "VIRTUAL") {
        if (!(words >> kind)) continue;
      }
      if (!(words >> name)) continue;
      // The name ends at the first "(" (a table written "name(col ...").
      if (size_t paren = name.find('('); paren != std::string::npos) name.resize(paren);

      std::string type = kind;
      for (char& ch : type) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      sqlite3_reset(stmt.get());
      sqlite3_bind_text(stmt.get(), 1, type.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(stmt.get(), 2, name.c_str(), -1, SQLITE_TRANSIENT);
      rc = sqlite3_step(stmt.get());
      if (rc != SQLITE_ROW) return Err{sqlite_error(db, rc)};
      bool exists = sqlite3_column_int(stmt.get(), 0) != 0;
      sqlite3_reset(stmt.get());
      if (!exists) return Err{StorageError{InvalidSchema{"missing " + kind + " " + name}}};
      // The object must also read as a new catalogue's does: a trigger
      // emptied or an index moved to other columns is as bad as a gap.
      const auto want = expected.find({type, name});
      const auto have = found.find({type, name});
      if (want != expected.end() && (have == found.end() || have->second != want->second))
        return Err{StorageError{InvalidSchema{"altered " + kind + " " + name}}};
    }
  }

  sqlite3_stmt* fk_raw = nullptr;
  rc = sqlite3_prepare_v2(db, "PRAGMA foreign_key_check", -1, &fk_raw, nullptr);
  if (rc != SQLITE_OK) return Err{sqlite_error(db, rc)};
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> fk(fk_raw, sqlite3_finalize);
  rc = sqlite3_step(fk.get());
  if (rc == SQLITE_ROW) return Err{StorageError{InvalidSchema{"foreign key violations"}}};
  if (rc != SQLITE_DONE) return Err{sqlite_error(db, rc)};
  return {};
}

}  // namespace corvale::storage
