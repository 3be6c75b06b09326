/*
 * Exercises the folder of converted videos: how its files are named, listed and totalled, which
 * are evicted to get under the size cap, and how an unfinished output is cleaned up. Eviction
 * joins two sources: the folder gives sizes and modification times, and the asset registry tells
 * which files are in use. Files registered and not yet expired are kept, the others go oldest
 * first. The fixture sets times explicitly, so the order does not depend on how fast the files are
 * created.
 */
#include "commands/playback/conversion_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "commands/playback/pending_output.h"
#include "playback_fixture.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace corvale::commands::playback {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The operand is 64 bits wide before the shift, so sums of several GiB do not overflow.
constexpr uint64_t kGiB = uint64_t{1} << 30;

// A conversion folder of sparse files with chosen modification times, and a
// registry on a manual clock.
struct CacheFixture {
  testing::TempDir dir;
  // Members are initialised in order of declaration: the folder needs dir, and the registry needs
  // the clock, so both must come after what they use.
  fs::path folder = conversion_folder(fs::path(dir.path()) / "preview-cache");
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  AssetRegistry registry{"http://127.0.0.1:1", clock};

  CacheFixture() { fs::create_directories(folder); }

  // A sparse file of `size` bytes last modified at `mtime_s` (Unix seconds).
  fs::path file(const std::string& name, uint64_t size, int64_t mtime_s) {
    const fs::path path = folder / name;
    test::make_file(path.string(), size, true);
    // The first entry is the access time and the second the modification time. Both are set, after
    // the file is made, because writing it would change the time again.
    const timespec times[2] = {{mtime_s, 0}, {mtime_s, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    return path;
  }
  // Puts the path in use by registering it. The gtest ASSERT macros need a function returning
  // void, and on failure they leave only this helper, not the calling test.
  void serve(const fs::path& path) {
    auto stamp = scan::stat_file_stamp(path.string());
    ASSERT_TRUE(stamp.ok());
    ASSERT_TRUE(register_asset(registry, 1, path, *stamp, "video/mp4", "video").ok());
  }
  std::vector<std::string> names() const { return testing::names_in(folder.string()); }
};

TEST(ConversionCache, OutputNamesComeFromTheCatalogueRecord) {
  PlaybackSource source;
  source.file_id = 7;
  source.revision = 3;
  source.byte_size = 1048576;
  source.mtime_ns = 1700000000123456789;
  EXPECT_EQ(conversion_output_name(source), "7-3-1048576-1700000000123456789.mp4");
  EXPECT_EQ(conversion_folder("/data/preview-cache"), fs::path("/data/preview-cache/video-playback"));
}

TEST(ConversionCache, PlainFileEntriesSkipFoldersLinksAndFilesInUse) {
  CacheFixture c;
  const fs::path plain = c.file("a.mp4", 10, 1000);
  const fs::path used = c.file("b.mp4", 20, 1000);
  fs::create_directory(c.folder / "sub");
  fs::create_symlink(plain, c.folder / "link.mp4");
  // A link with no target must be skipped like the others, not end the listing.
  fs::create_symlink(c.folder / "nowhere", c.folder / "dangling.mp4");

  auto listing = FolderListing::open(c.folder);
  ASSERT_TRUE(listing.ok());
  std::vector<std::string> found;
  // An empty result ends the loop, so skipped entries must be passed over inside the call.
  while (auto f = next_plain_file_entry(*listing, InUsePaths{used})) {
    found.push_back(f->path.filename().string() + " " + std::to_string(f->byte_size) + " " +
                    std::to_string(f->mtime_ns));
  }
  // The time is in nanoseconds: 1000 s is 1000000000000.
  EXPECT_EQ(found, std::vector<std::string>{"a.mp4 10 1000000000000"});
  EXPECT_FALSE(FolderListing::open(c.folder / "missing").ok());
}

TEST(ConversionCache, TheTotalCountsFilesOnlyAndNothingIsEvictedAtTheCap) {
  CacheFixture c;
  c.file("old.mp4", kGiB, 100);
  c.file("new.mp4", kGiB, 200);
  fs::create_directory(c.folder / "sub");
  test::make_file((c.folder / "sub" / "inner.mp4").string(), kGiB, true);
  fs::create_symlink(c.folder / "old.mp4", c.folder / "link.mp4");
  // The two files make exactly 2 GiB. The file inside sub and the link to old.mp4 would add more
  // if they were counted.
  EXPECT_EQ(folder_total(c.folder).value(), kConversionCacheCap);
  // The cap itself is allowed; eviction starts only above it.
  EXPECT_EQ(make_room(c.folder, c.registry).value(), kConversionCacheCap);
  EXPECT_EQ(c.names(), (std::vector<std::string>{"link.mp4", "new.mp4", "old.mp4", "sub"}));
}

TEST(ConversionCache, AboveTheCapTheOldestUnusedFilesGoUntilTheTotalFits) {
  CacheFixture c;
  const fs::path served = c.file("served.mp4", kGiB, 50);  // oldest, but in use
  c.file("old.mp4", kGiB, 100);
  c.file("mid.mp4", kGiB / 2, 150);
  c.file("new.mp4", 1, 300);
  fs::create_directory(c.folder / "sub");
  fs::create_symlink(c.folder / "new.mp4", c.folder / "link.mp4");
  c.serve(served);
  // 2.5 GiB + 1: old goes (1.5 GiB + 1 left), then nothing more is needed.
  EXPECT_EQ(make_room(c.folder, c.registry).value(), kGiB + kGiB / 2 + 1);
  EXPECT_EQ(c.names(), (std::vector<std::string>{"link.mp4", "mid.mp4", "new.mp4", "served.mp4",
                                                 "sub"}));

  // A total of the cap plus one byte: the oldest unused file goes.
  c.file("big.mp4", kGiB / 2, 400);
  EXPECT_EQ(folder_total(c.folder).value(), kConversionCacheCap + 1);
  // The total of 2 GiB + 1 is one byte too many, and mid.mp4 at 150 is now the oldest unused file.
  // Its half GiB goes as a whole.
  EXPECT_EQ(make_room(c.folder, c.registry).value(), kGiB + kGiB / 2 + 1);
  EXPECT_EQ(c.names(),
            (std::vector<std::string>{"big.mp4", "link.mp4", "new.mp4", "served.mp4", "sub"}));
}

TEST(ConversionCache, FilesInUseAreKeptEvenWhenNothingElseFits) {
  CacheFixture c;
  const fs::path a = c.file("a.mp4", kGiB + 1, 100);
  const fs::path b = c.file("b.mp4", kGiB, 200);
  c.serve(a);
  c.serve(b);
  // The total is the cap plus one byte, but both files are in use, so there is nothing to evict
  // and the call fails without deleting.
  EXPECT_EQ(to_string(make_room(c.folder, c.registry).error()), "video_temp_space");
  EXPECT_EQ(c.names(), (std::vector<std::string>{"a.mp4", "b.mp4"}));

  // Once the registrations have expired the oldest one may go.
  c.clock->advance(kAssetLifetime);
  EXPECT_EQ(make_room(c.folder, c.registry).value(), kGiB);
  EXPECT_EQ(c.names(), std::vector<std::string>{"b.mp4"});

  // Brings the total to the cap plus one byte again, so room is needed and the files in use must
  // be read from the registry, whose lock is now broken.
  c.file("c.mp4", kGiB + 1, 300);
  c.registry.entries.poison();
  // Without knowing what is in use, the call reports the lock error.
  EXPECT_EQ(to_string(make_room(c.folder, c.registry).error()), "ASSET_LOCK");
}

TEST(PendingOutput, IsNewEveryTimeAndDeletedUnlessMovedIntoPlace) {
  CacheFixture c;
  fs::path kept;
  {
    auto first = create_pending_output(c.folder);
    auto second = create_pending_output(c.folder);
    ASSERT_TRUE(first.ok() && second.ok());
    const std::string name = first->path().filename().string();
    // 8 for "pending-", 6 for the part that varies and 4 for ".mp4".
    ASSERT_EQ(name.size(), 8u + 6u + 4u);
    EXPECT_TRUE(name.starts_with("pending-") && name.ends_with(".mp4")) << name;
    EXPECT_NE(first->path(), second->path());
    EXPECT_EQ(c.names().size(), 2u);
    ASSERT_TRUE(first->move_to(c.folder / "out.mp4").ok());
    // After the move the object holds no path, so its destructor has nothing to delete and out.mp4
    // survives the end of the block.
    EXPECT_TRUE(first->path().empty());
  }
  // The second output was never moved, so leaving the block deleted its file.
  EXPECT_EQ(c.names(), std::vector<std::string>{"out.mp4"});
  EXPECT_FALSE(create_pending_output(c.folder / "missing").ok());
}

}  // namespace
}  // namespace corvale::commands::playback
