/*
 * Opens storage engines on files in a temporary folder and checks how a path is resolved, which
 * settings the connections get, and how a lock file admits one engine per catalogue. The path is
 * made canonical first, so different spellings of one file meet at the same lock. That lock goes
 * when the engine is closed or its last copy is dropped, but a read lease still out holds it
 * longer; the tests use scopes and resets to decide when the next open may succeed. The last test
 * leaves the engine aside and sets up a bare connection against a second SQLite handle.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "storage/connection.h"
#include "storage/database_path.h"
#include "storage/lock_file.h"
#include "storage/storage.h"
#include "storage_test_support.h"

namespace corvale::storage {
namespace {

using testing::TempFolder;

TEST(ResolveDatabasePath, RefusesMemoryAndEmptyWithoutCreatingFolders) {
  TempFolder tmp;
  // Relative names resolve against the working directory, so the test moves into its empty folder.
  // Anything a refused name created would then show up in the emptiness check at the end.
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(tmp.path());
  for (const std::string p : {"", ":memory:", "./:memory:"}) {
    auto r = resolve_database_path(p);
    if (p == "./:memory:") {
      // Component by component "./:memory:" is not ":memory:": a file name.
      ASSERT_TRUE(r.ok());
      EXPECT_EQ(*r, tmp.file(":memory:"));
      continue;
    }
    ASSERT_FALSE(r.ok()) << p;
    EXPECT_EQ(to_string(r.error()),
              "invalid storage configuration: a file-backed SQLite path is required for WAL and "
              "independent readers");
  }
  // This covers the accepted name too: resolving "./:memory:" gives a path but leaves creating the
  // file to whoever opens it.
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
  std::filesystem::current_path(previous);
}

TEST(ResolveDatabasePath, CreatesMissingFoldersAndCanonicalises) {
  TempFolder tmp;
  auto r = resolve_database_path(tmp.file("a/b/c/catalog.sqlite"));
  ASSERT_TRUE(r.ok()) << to_string(r.error());
  EXPECT_EQ(*r, tmp.file("a/b/c/catalog.sqlite"));
  EXPECT_TRUE(std::filesystem::is_directory(tmp.file("a/b/c")));
  EXPECT_FALSE(std::filesystem::exists(*r));

  // Through a symbolic link and with "." and ".." parts.
  std::filesystem::create_directory_symlink(tmp.file("a/b"), tmp.file("link"));
  // The link stands for a/b, so "link/./c/../c" comes to a/b/c. Neither the link nor the dots may
  // be left in the result, or two spellings of one file would give two names.
  auto via_link = resolve_database_path(tmp.file("link/./c/../c/catalog.sqlite"));
  ASSERT_TRUE(via_link.ok());
  EXPECT_EQ(*via_link, tmp.file("a/b/c/catalog.sqlite"));

  // An existing file through the link resolves the same way.
  std::ofstream(tmp.file("a/b/c/catalog.sqlite")).put('x');
  auto existing = resolve_database_path(tmp.file("link/c/catalog.sqlite"));
  ASSERT_TRUE(existing.ok());
  EXPECT_EQ(*existing, tmp.file("a/b/c/catalog.sqlite"));

  // The trailing slash leaves nothing after the last separator, so there is no file name to open
  // and the path counts as a configuration error, not an I/O one.
  auto no_name = resolve_database_path(tmp.file("nothing-here/"));
  ASSERT_FALSE(no_name.ok());
  EXPECT_EQ(to_string(no_name.error()), "invalid storage configuration: database filename missing");
}

TEST(ResolveDatabasePath, UnreachableParentIsIo) {
  TempFolder tmp;
  // A regular file stands where a folder is needed, so "sub" cannot be made below it. The failure
  // comes from the file system and must keep the Io type.
  std::ofstream(tmp.file("plain-file")).put('x');
  auto r = resolve_database_path(tmp.file("plain-file/sub/catalog.sqlite"));
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().is<Io>()) << to_string(r.error());
}

TEST(StripVerbatimPrefix, ReturnsItsInputHere) {
  // The second input carries the prefix and still comes back whole: on this platform backslashes
  // are ordinary characters in a name, and cutting them off would name another file.
  for (const std::string p : {"/data/catalog.sqlite", R"(\\?\C:\data\catalog.sqlite)", ""})
    EXPECT_EQ(strip_verbatim_prefix(p), p);
}

TEST(OpenStorage, AppliesTheConnectionSettingsAndPutsTheLockBesideTheCatalogue) {
  TempFolder tmp;
  std::filesystem::create_directory(tmp.file("real"));
  std::filesystem::create_directory_symlink(tmp.file("real"), tmp.file("link"));
  // The link leads to "real", its parent is the temporary folder, and the second "link" leads to
  // "real" again. The lock's name is built from that canonical path, so it lies in "real" beside
  // the catalogue.
  auto s = open_storage(tmp.file("link/../link/catalog.sqlite"), StorageConfig{});
  ASSERT_TRUE(s.ok()) << to_string(s.error());
  EXPECT_EQ(s->path(), tmp.file("real/catalog.sqlite"));
  EXPECT_TRUE(std::filesystem::exists(tmp.file("real/catalog.sqlite.storage-lock")));

  auto lease = lease_read_connection(s->read_pool(), "OpenStorage.settings");
  ASSERT_TRUE(lease.ok());
  sqlite3* db = lease->connection();
  // These are SQLite's own units: synchronous 1 is NORMAL, the busy timeout is in milliseconds, a
  // negative cache size counts KiB (8192 KiB, or 8 MiB), and the journal limit is in bytes (64
  // MiB).
  EXPECT_EQ(*query_text(db, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(*query_int64(db, "PRAGMA synchronous"), 1);
  EXPECT_EQ(*query_int64(db, "PRAGMA busy_timeout"), 3000);
  EXPECT_EQ(*query_int64(db, "PRAGMA cache_size"), -8192);
  EXPECT_EQ(*query_int64(db, "PRAGMA journal_size_limit"), 67108864);
  EXPECT_EQ(*query_int64(db, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(*query_int64(db, "PRAGMA query_only"), 1);
  EXPECT_EQ(*query_int64(db, "PRAGMA user_version"), kSupportedSchemaVersion);

  // The writer's connection has the same settings, and copies the log back
  // at its own checkpoint size.
  auto writer_settings =
      write_transaction(*s, [](sqlite3* w) -> Result<std::vector<int64_t>, StorageError> {
        // A query that fails leaves the closure through TRY, so wait() hands back that error and
        // not a list with a gap. The order here must match the expected vector below.
        return std::vector<int64_t>{TRY(query_int64(w, "PRAGMA synchronous")),
                                    TRY(query_int64(w, "PRAGMA busy_timeout")),
                                    TRY(query_int64(w, "PRAGMA cache_size")),
                                    TRY(query_int64(w, "PRAGMA journal_size_limit")),
                                    TRY(query_int64(w, "PRAGMA foreign_keys")),
                                    TRY(query_int64(w, "PRAGMA wal_autocheckpoint"))};
      }).wait();
  ASSERT_TRUE(writer_settings.ok()) << to_string(writer_settings.error());
  EXPECT_EQ(*writer_settings,
            (std::vector<int64_t>{1, 3000, -8192, 67108864, 1, kWriterCheckpointPages}));
}

TEST(OpenStorage, ASecondEngineOnTheSameFileIsRefusedUntilTheFirstCloses) {
  TempFolder tmp;
  // The lock's holder hears of it before the catalogue is opened; the
  // refused engine never does.
  int first_locked = 0, second_locked = 0;
  // Starts as true, so the check after the open passes only if the callback ran and found no
  // catalogue yet.
  bool schema_at_lock = true;
  StorageConfig first_config;
  first_config.on_locked = [&] {
    ++first_locked;
    schema_at_lock = std::filesystem::exists(tmp.file("catalog.sqlite"));
  };
  auto first = open_storage(tmp.file("catalog.sqlite"), first_config);
  ASSERT_TRUE(first.ok()) << to_string(first.error());
  EXPECT_EQ(first_locked, 1);
  EXPECT_FALSE(schema_at_lock);

  // Named differently, the same canonical file.
  StorageConfig second_config;
  second_config.on_locked = [&] { ++second_locked; };
  // The "x/.." part cancels out, and the error below names the canonical path, not the spelling
  // asked for.
  auto second = open_storage(tmp.file("./x/../catalog.sqlite"), second_config);
  EXPECT_EQ(second_locked, 0);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), StorageError{DatabaseInUse{tmp.file("catalog.sqlite")}});
  EXPECT_EQ(to_string(second.error()),
            "database is already managed by another storage engine: " + tmp.file("catalog.sqlite"));

  // The first engine is untouched.
  auto w = write_transaction(*first, [](sqlite3* db) -> Result<void, StorageError> {
             return exec_batch(db, "CREATE TABLE still_here (x INTEGER) STRICT");
           }).wait();
  EXPECT_TRUE(w.ok());

  // An explicit close gives up the lock even though the object "first" is still in scope.
  close_storage(*first);
  auto again = open_storage(tmp.file("catalog.sqlite"), StorageConfig{});
  EXPECT_TRUE(again.ok()) << to_string(again.error());
}

TEST(OpenStorage, DroppingTheLastCopyClosesTheEngine) {
  TempFolder tmp;
  {
    auto s = open_storage(tmp.file("catalog.sqlite"), StorageConfig{});
    ASSERT_TRUE(s.ok());
    Storage copy = *s;
    s = Err{StorageError{Closed{}}};  // the original goes; the copy keeps the engine
    // One copy is left and keeps the lock, so this open must fail; leaving the block drops that
    // copy and frees the file.
    EXPECT_FALSE(open_storage(tmp.file("catalog.sqlite"), StorageConfig{}).ok());
  }
  EXPECT_TRUE(open_storage(tmp.file("catalog.sqlite"), StorageConfig{}).ok());
}

TEST(OpenStorage, ALeaseStillOutKeepsTheLockAfterClose) {
  TempFolder tmp;
  // Declared outside the block so that it outlives the engine object opened inside it.
  std::optional<ReadLease> lease;
  {
    auto s = open_storage(tmp.file("catalog.sqlite"), StorageConfig{});
    ASSERT_TRUE(s.ok());
    auto l = lease_read_connection(s->read_pool(), "OpenStorage.lease_out");
    ASSERT_TRUE(l.ok());
    lease.emplace(std::move(l).value());
  }
  auto blocked = open_storage(tmp.file("catalog.sqlite"), StorageConfig{});
  ASSERT_FALSE(blocked.ok());
  EXPECT_TRUE(blocked.error().is<DatabaseInUse>());
  // The lease was the last holder. Returning it has to release the lock before reset() comes back,
  // since the next open does not wait.
  lease.reset();
  EXPECT_TRUE(open_storage(tmp.file("catalog.sqlite"), StorageConfig{}).ok());
}

TEST(OpenStorage, LockFileDescriptorIsCloseOnExec) {
  TempFolder tmp;
  auto lock = acquire_storage_lock(tmp.file("catalog.sqlite"));
  ASSERT_TRUE(lock.ok());
  // With this flag the descriptor is closed when a child process executes its program, so a child
  // cannot carry the lock on after its parent has gone.
  int flags = ::fcntl((*lock)->fd(), F_GETFD);
  EXPECT_TRUE(flags & FD_CLOEXEC);
}

}  // namespace
}  // namespace corvale::storage

namespace corvale::storage {
namespace {

// A connection being opened while another one holds a lock on the file
// waits for it (the settings' first statements take locks of their own)
// instead of failing at once with "database is locked".
TEST(OpenConnection, TheSettingsWaitForALockHeldElsewhere) {
  testing::TempFolder tmp;
  const std::string path = tmp.file("catalog.sqlite");
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
  // The exclusive transaction shuts out readers as well as writers, so even a statement that
  // merely reads the file has to wait.
  ASSERT_EQ(sqlite3_exec(other, "CREATE TABLE t(x); BEGIN EXCLUSIVE; INSERT INTO t VALUES(1);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  std::thread release([other] {
    // 300 ms is well inside the 3000 ms busy timeout the settings ask for, yet long enough for the
    // statements to meet the lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  });
  auto db = open_connection(path, kWriterOpenFlags);
  ASSERT_TRUE(db.ok()) << to_string(db.error());
  auto applied = apply_connection_pragmas(db->get());
  // The thread still uses "other" until its COMMIT is done, so it must be joined before the handle
  // is closed.
  release.join();
  EXPECT_TRUE(applied.ok()) << to_string(applied.error());
  sqlite3_close(other);
}

}  // namespace
}  // namespace corvale::storage
