/*
 * Checks the two stages between a media id and a file that may be played: the catalogue lookup and
 * the check of the file on disk. The fixture writes rows and real files under one library root,
 * and a test then bends one of them. The lookup gives a PlaybackSource with root, path and
 * recorded size and time; the check resolves links, compares those values with the disk and
 * requires the result to lie inside the root. Errors are compared as text, so the tests also fix
 * their wording.
 */
#include "commands/playback/playback_source.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "roots_test_support.h"
#include "scan/path_blob.h"

namespace corvale::commands::playback {
namespace {

namespace fs = std::filesystem;
using commands::testing::exec_write;

// A catalogue with one library root on a real folder; items and files are
// added per test. Stored sizes and times are the files' own unless a test
// changes them.
struct SourceFixture {
  // The order matters: root is made by f, and root_id records that folder in the storage of f.
  commands::testing::RootsFixture f;
  std::string root = f.folder("lib");
  int64_t root_id = commands::testing::insert_root(f.storage, root);
  int64_t work_id = commands::testing::insert_work(f.storage, "w");

  // An item with the given id, kind, role and work (0: none).
  void item(int64_t id, const std::string& kind, const std::string& role, int64_t work) {
    exec_write(f.storage,
               "INSERT INTO media_item(id,work_id,kind,role,title,normalized_title,created_ms,"
               "updated_ms) VALUES(" +
                   std::to_string(id) + "," + (work ? std::to_string(work) : "NULL") + ",'" +
                   kind + "','" + role + "','t','t',1,1)");
  }
  // A file of the item at `rel` under the root (created on disk unless the
  // stored path cannot name one), recorded with its real size and time.
  int64_t file(int64_t media_id, const std::string& rel, const std::string& state = "present",
               bool primary = true, bool create = true) {
    const fs::path on_disk = fs::path(root) / rel;
    // These values stay in the row when no file is created; such a row can be looked up but has
    // nothing on disk to match.
    int64_t size = 1, mtime = 1;
    if (create) {
      // The file is written before it is stamped, so the row gets the size and time that the later
      // check will read.
      commands::testing::make_file(on_disk, "body of " + rel);
      auto stamp = scan::stat_file_stamp(on_disk.string());
      if (stamp) size = stamp->byte_size, mtime = stamp->mtime_ns;
    }
    const int64_t id =
        commands::testing::insert_file(f.storage, root_id, media_id, rel, state, primary);
    exec_write(f.storage, "UPDATE file_entry SET byte_size=" + std::to_string(size) +
                              ",mtime_ns=" + std::to_string(mtime) +
                              " WHERE id=" + std::to_string(id));
    return id;
  }
  Result<PlaybackSource, PlaybackError> load(int64_t media_id, bool cover_fallback) {
    // The lookup is a coroutine; await_value runs it to its end, so the tests can stay plain
    // functions.
    return commands::testing::await_value(
        load_playback_source(f.storage, media_id, cover_fallback));
  }
  // The file id the lookup found, or its error text.
  std::string found(int64_t media_id, bool cover_fallback) {
    auto source = load(media_id, cover_fallback);
    return source ? "file " + std::to_string(source->file_id) : to_string(source.error());
  }
  Result<ResolvedSource, PlaybackError> check(const PlaybackSource& source) {
    return commands::testing::await_value(check_source_file(source));
  }
};

TEST(PlaybackSource, CoverFallbackPicksTheLowestCoverOfTheWork) {
  SourceFixture s;
  s.item(1, "audio", "track", s.work_id);
  // Item 12 goes in before item 9, so taking the first cover inserted would give the wrong answer;
  // the lowest id has to win.
  s.item(12, "image", "cover", s.work_id);
  s.item(9, "image", "cover", s.work_id);
  const int64_t track = s.file(1, "t.mp3");
  s.file(12, "c12.jpg");
  const int64_t cover9 = s.file(9, "c9.jpg");
  EXPECT_EQ(s.found(1, true), "file " + std::to_string(cover9));
  // With the fallback off, the covers of the work play no part and the track's own file is found.
  EXPECT_EQ(s.found(1, false), "file " + std::to_string(track));

  auto source = s.load(1, false);
  ASSERT_TRUE(source) << to_string(source.error());
  EXPECT_EQ(source->root, fs::path(s.root));
  EXPECT_EQ(source->path, fs::path(s.root) / "t.mp3");
  EXPECT_EQ(source->kind, "audio");
  EXPECT_EQ(source->revision, 1);
}

TEST(PlaybackSource, FallbackWithoutACoverLooksTheItemUpAndAMissingCoverHasNoSecondFallback) {
  SourceFixture s;
  // Three ways into the fallback: item 1 has no work, item 2 has a work without a cover, and item
  // 3 has a work whose cover file is missing.
  const int64_t bare_work = commands::testing::insert_work(s.f.storage, "no cover");
  s.item(1, "audio", "track", 0);
  s.item(2, "audio", "track", bare_work);
  s.item(3, "audio", "track", s.work_id);
  s.item(4, "image", "cover", s.work_id);
  const int64_t lone = s.file(1, "lone.mp3");
  const int64_t bare = s.file(2, "bare.mp3");
  s.file(3, "three.mp3");
  s.file(4, "cover.jpg", "missing");
  EXPECT_EQ(s.found(1, true), "file " + std::to_string(lone));
  EXPECT_EQ(s.found(2, true), "file " + std::to_string(bare));
  // Item 3 has a present file of its own, yet the cover was chosen first and its missing file ends
  // the lookup.
  EXPECT_EQ(s.found(3, true), "MEDIA_MISSING");
}

TEST(PlaybackSource, NoPresentPrimaryFileIsMediaMissing) {
  SourceFixture s;
  s.item(1, "audio", "main", 0);
  s.item(2, "audio", "main", 0);
  s.file(1, "gone.mp3", "missing");
  // Present but not primary, so it does not count as the item's file.
  s.file(2, "extra.mp3", "present", false);
  EXPECT_EQ(s.found(1, false), "MEDIA_MISSING");
  EXPECT_EQ(s.found(2, false), "MEDIA_MISSING");
  // An id that is not in the catalogue gives the same error as an item without a usable file, with
  // the fallback on or off.
  EXPECT_EQ(s.found(777, false), "MEDIA_MISSING");
  EXPECT_EQ(s.found(777, true), "MEDIA_MISSING");
}

// The rule works on whole components: ".." is refused at the start, middle or end, and so are an
// absolute path and an empty component. A single "." passes, and so does "b..c.mp3", where the
// dots are just part of a name.
TEST(PlaybackSource, StoredRelativePathsThatCouldLeaveTheRootAreRefused) {
  struct Case {
    std::string rel;
    std::string expected;  // "ok" or the error
  };
  const std::vector<Case> cases = {
      {"../x.mp3", "INVALID_PATH"}, {"a/../b.mp3", "INVALID_PATH"}, {"a/..", "INVALID_PATH"},
      {"/x.mp3", "INVALID_PATH"},   {"a//b.mp3", "INVALID_PATH"},   {"a/./b.mp3", "ok"},
      {"a/b..c.mp3", "ok"},
  };
  SourceFixture s;
  int64_t id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rel);
    s.item(id, "audio", "main", 0);
    // A refused path gets a row but no file. Joined to the root, "/x.mp3" replaces it altogether
    // and "../x.mp3" lands beside it, so creating either would write outside the library folder.
    s.file(id, c.rel, "present", true, c.expected == "ok");
    auto source = s.load(id, false);
    if (c.expected == "ok") {
      ASSERT_TRUE(source) << to_string(source.error());
      // Paths compare component by component without being normalised, so the "." must still be
      // there after the lookup; it goes when the check resolves the file.
      EXPECT_EQ(source->path, fs::path(s.root + "/" + c.rel));
      auto resolved = s.check(*source);
      ASSERT_TRUE(resolved) << to_string(resolved.error());
    } else {
      EXPECT_EQ(source ? std::string("ok") : to_string(source.error()), c.expected);
    }
    ++id;
  }
}

TEST(PlaybackSource, AnOddLengthBlobGivesTheDecodingErrorText) {
  SourceFixture s;
  s.item(1, "audio", "main", 0);
  s.item(2, "audio", "main", 0);
  const int64_t bad_rel = s.file(1, "a.mp3");
  // Three bytes cannot be UTF-16, which needs two for each unit, so the last byte is left over.
  exec_write(s.f.storage,
             "UPDATE file_entry SET relative_path=X'610062' WHERE id=" + std::to_string(bad_rel));
  const std::string undecodable =
      R"(UNDECODABLE_PATH {"cause":"invalid scan configuration: invalid UTF-16 path BLOB"})";
  EXPECT_EQ(s.found(1, false), undecodable);

  s.file(2, "b.mp3");
  // The same fault placed in the root's native_path, with a well-formed path_key. The root is
  // decoded as well as the file's relative path, and both give the same text.
  exec_write(s.f.storage, "INSERT INTO library_root(native_path,path_key,display_name,"
                          "access_state) VALUES(X'2F00610062',X'2F0061006200','odd','available')");
  // Moves the file of item 2 to the root just added, which has the highest id.
  exec_write(s.f.storage,
             "UPDATE file_entry SET root_id=(SELECT max(id) FROM library_root) WHERE media_id=2");
  EXPECT_EQ(s.found(2, false), undecodable);
}

TEST(PlaybackSource, ACatalogueFailureIsAStorageError) {
  SourceFixture s;
  s.item(1, "audio", "main", 0);
  s.file(1, "a.mp3");
  // With the table gone the lookup's query fails in the database. The rest of the message is the
  // database's own wording, so only the prefix is compared.
  exec_write(s.f.storage, "ALTER TABLE library_root RENAME TO library_root_gone");
  EXPECT_TRUE(s.found(1, false).starts_with("STORAGE_ERROR: ")) << s.found(1, false);
}

TEST(SourceCheck, PathWithinComparesWholeComponents) {
  EXPECT_TRUE(path_within("/lib/Music", "/lib/Music/x.flac"));
  // The root counts as lying within itself.
  EXPECT_TRUE(path_within("/lib/Music", "/lib/Music"));
  EXPECT_TRUE(path_within("/lib/Music/", "/lib/Music/a/b"));
  EXPECT_TRUE(path_within("/", "/x.flac"));
  // As plain text "/lib/Music" is a prefix of "/lib/Music2/x.flac", but the second components
  // differ, so a bare prefix test would wrongly accept it.
  EXPECT_FALSE(path_within("/lib/Music", "/lib/Music2/x.flac"));
  EXPECT_FALSE(path_within("/lib/Music", "/lib"));
  EXPECT_FALSE(path_within("/lib/Music", "/other/x.flac"));
}

TEST(SourceCheck, TheResolvedFileMustStayInsideTheResolvedRoot) {
  SourceFixture s;
  const std::string music = s.f.folder("Music");
  const std::string music2 = s.f.folder("Music2");
  commands::testing::make_file(fs::path(music2) / "x.flac", "flac");
  // The stamp belongs to the real file, so size and time match in both refusals below and only the
  // location can be the reason.
  auto stamp = *scan::stat_file_stamp(music2 + "/x.flac");
  EXPECT_EQ(
      to_string(
          resolve_source_file(music, music2 + "/x.flac", stamp.byte_size, stamp.mtime_ns).error()),
      "ASSET_SCOPE");
  // A link inside the root to a folder outside it.
  fs::create_directory_symlink(music2, fs::path(music) / "out");
  // By its text the path lies under Music; only after the link is followed does it turn out to be
  // in Music2.
  EXPECT_EQ(
      to_string(resolve_source_file(music, music + "/out/x.flac", stamp.byte_size, stamp.mtime_ns)
                    .error()),
      "ASSET_SCOPE");
  // A link to a file inside the root resolves to that file.
  commands::testing::make_file(fs::path(music) / "in.flac", "in");
  fs::create_symlink(fs::path(music) / "in.flac", fs::path(music) / "alias.flac");
  auto in_stamp = *scan::stat_file_stamp(music + "/in.flac");
  auto resolved =
      resolve_source_file(music, music + "/alias.flac", in_stamp.byte_size, in_stamp.mtime_ns);
  ASSERT_TRUE(resolved) << to_string(resolved.error());
  // The result names the link's target and not the link. The comparison holds as long as the
  // fixture's own folder path contains no link.
  EXPECT_EQ(resolved->canonical_path, fs::path(music) / "in.flac");
  EXPECT_EQ(resolved->stamp, in_stamp);
}

TEST(SourceCheck, OfflineChangedAndUnstampableFiles) {
  SourceFixture s;
  s.item(1, "audio", "main", 0);
  s.file(1, "sub/a.mp3");
  auto source = s.load(1, false);
  ASSERT_TRUE(source) << to_string(source.error());
  auto good = s.check(*source);
  ASSERT_TRUE(good) << to_string(good.error());
  EXPECT_EQ(good->canonical_path, fs::path(s.root) / "sub/a.mp3");
  EXPECT_EQ(good->stamp.byte_size, source->byte_size);

  // The copies change the recorded values and leave the file alone, which the check cannot tell
  // from a file that has changed. Time and size are moved one at a time, so each must be enough by
  // itself.
  PlaybackSource touched = *source;
  touched.mtime_ns += 1'000'000'000;  // the file's time moved, its size did not
  EXPECT_EQ(to_string(s.check(touched).error()), "FILE_CHANGED");
  PlaybackSource grown = *source;
  grown.byte_size += 1;
  EXPECT_EQ(to_string(s.check(grown).error()), "FILE_CHANGED");

  // Size and time are still those of a.mp3, yet the error names the type of the path, not a
  // change.
  PlaybackSource folder = *source;
  folder.path = fs::path(s.root) / "sub";
  EXPECT_EQ(to_string(s.check(folder).error()),
            R"(NOT_REGULAR_FILE {"path":")" + (fs::path(s.root) / "sub").string() + R"("})");

  fs::remove(source->path);
  EXPECT_EQ(to_string(s.check(*source).error()), "FILE_OFFLINE");
  // The file was already gone; once its root is gone too, the error becomes the folder's, so the
  // root is looked at first.
  fs::remove_all(s.root);
  EXPECT_EQ(to_string(s.check(*source).error()), "FILE_OFFLINE.folder");
}

TEST(SourceCheck, ANonUtf8FileNameResolvesAndRoundTrips) {
  SourceFixture s;
  const std::string name = "caf\xe9-\xff.mp3";  // Latin-1 bytes, not UTF-8
  s.item(1, "audio", "main", 0);
  s.file(1, name);
  auto source = s.load(1, false);
  ASSERT_TRUE(source) << to_string(source.error());
  // Compared as raw bytes, since a conversion to UTF-8 on the way would replace or refuse 0xE9 and
  // 0xFF.
  EXPECT_EQ(source->path.string(), s.root + "/" + name);
  auto resolved = s.check(*source);
  ASSERT_TRUE(resolved) << to_string(resolved.error());
  EXPECT_EQ(resolved->canonical_path.string(), s.root + "/" + name);
  // The stored form of a path must carry such bytes both ways, or a file found once could not be
  // found again from the catalogue.
  EXPECT_EQ(scan::decode_path_blob(scan::encode_path_blob(resolved->canonical_path.string())).value(),
            s.root + "/" + name);
}

}  // namespace
}  // namespace corvale::commands::playback
