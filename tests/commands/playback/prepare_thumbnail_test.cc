#include "commands/playback/prepare_thumbnail.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "preview_fixture.h"
#include "scan/path_blob.h"
#include "worker/protocol/preview_messages.h"

namespace corvale::commands::playback {
namespace {

namespace fs = std::filesystem;
using commands::testing::exec_write;

using test::kThumbnailBytes;
using test::kThumbnailReply;
using test::kWaveformReply;
using ThumbnailResult = Result<std::optional<records::PlaybackAsset>, PlaybackError>;

struct ThumbnailFixture : test::PreviewFixture {
  ThumbnailResult prepare(int64_t media_id) {
    return commands::testing::await_value(prepare_thumbnail(f.state.storage, f.state, registry, media_id));
  }
  std::future<ThumbnailResult> start(int64_t media_id) {
    return test::start_task(prepare_thumbnail(f.state.storage, f.state, registry, media_id));
  }
  std::string error_of(int64_t media_id) {
    auto r = prepare(media_id);
    if (!r) return to_string(r.error());
    return *r ? "asset " + (*r)->url : "null";
  }
  fs::path thumb(int64_t file_id) { return cache / thumbnail_cache_name(file_id, revision(file_id)); }
  uint64_t commits() { return f.storage.engine().commits->load(); }
};

TEST(PrepareThumbnail, TracksOfAWorkShowItsCoverMadeOnceAndRegisteredAgainLater) {
  ThumbnailFixture x;
  const int64_t work = commands::testing::insert_work(x.f.storage, "w");
  const int64_t cover = x.item(10, "image", "cover.png", work, "cover");
  x.item(11, "audio", "01.mp3", work);
  x.item(12, "audio", "02.mp3", work);
  const int64_t bare = commands::testing::insert_work(x.f.storage, "no cover");
  x.item(13, "audio", "lone.mp3", bare);
  const int64_t video = x.item(14, "video", "clip.mp4");

  auto first = x.prepare(11);
  ASSERT_TRUE(first.ok()) << to_string(first.error());
  ASSERT_TRUE(first->has_value());
  EXPECT_EQ((*first)->mime, "image/jpeg");
  EXPECT_EQ((*first)->kind, "image");
  EXPECT_EQ((*first)->playback_note, std::nullopt);
  EXPECT_EQ(thumbnail_cache_name(812, 3), "thumb-812-3-v1.jpg");
  EXPECT_EQ(x.served_path((*first)->token), x.thumb(cover));
  EXPECT_EQ(corvale::testing::read_file(x.thumb(cover).string()), kThumbnailBytes);
  {
    auto guard = x.registry->entries.lock();
    EXPECT_EQ(guard->at((*first)->token).media_id, std::nullopt);
  }
  // The worker was asked for the cover's canonical path.
  ASSERT_EQ(x.requests().size(), 1u);
  auto asked = worker::parse_preview_request(x.requests()[0]);
  ASSERT_TRUE(asked.ok());
  const std::string blob = scan::encode_path_blob(fs::canonical(x.path("cover.png")).string());
  EXPECT_EQ(std::get<worker::preview_request::Thumbnail>(*asked).path,
            std::vector<uint8_t>(blob.begin(), blob.end()));
  const std::string row = std::to_string(cover) + ":" + std::to_string(x.revision(cover)) + ":" +
                          x.thumb(cover).filename().string() + ":4";
  EXPECT_EQ(x.rows("thumbnail"), row);

  // The other track and a second call use the same file: no request, no
  // catalogue write, a new token each time.
  const fs::path made = x.thumb(cover);
  const uint64_t commits = x.commits();
  auto second = x.prepare(12);
  auto again = x.prepare(11);
  ASSERT_TRUE(second.ok() && again.ok());
  EXPECT_EQ(x.commits(), commits);
  EXPECT_EQ(x.served_path((*second)->token), made);
  EXPECT_NE((*again)->token, (*first)->token);
  EXPECT_EQ(x.requests().size(), 1u);
  EXPECT_EQ(x.cached(), std::vector<std::string>{x.thumb(cover).filename().string()});

  // Audio of a work without a cover has none; a video has its own.
  EXPECT_EQ(x.error_of(13), "null");
  auto clip = x.prepare(14);
  ASSERT_TRUE(clip.ok()) << to_string(clip.error());
  EXPECT_EQ(x.served_path((*clip)->token), x.thumb(video));
  EXPECT_EQ(x.requests().size(), 2u);
}

TEST(PrepareThumbnail, ARescannedCoverGetsANewFileAndTheOldOneStays) {
  ThumbnailFixture x;
  const int64_t work = commands::testing::insert_work(x.f.storage, "w");
  const int64_t cover = x.item(10, "image", "cover.png", work, "cover");
  x.item(11, "audio", "01.mp3", work);
  ASSERT_TRUE(x.prepare(11).ok());
  const fs::path old = x.thumb(cover);

  corvale::testing::write_file(x.path("cover.png"), "a replaced, longer cover");
  x.restamp(cover, "cover.png", true);
  auto after = x.prepare(11);
  ASSERT_TRUE(after.ok()) << to_string(after.error());
  const fs::path renewed = x.thumb(cover);
  EXPECT_NE(renewed, old);
  EXPECT_EQ(x.served_path((*after)->token), renewed);
  EXPECT_EQ(x.cached(), (std::vector<std::string>{old.filename().string(),
                                                 renewed.filename().string()}));
  EXPECT_EQ(x.requests().size(), 2u);
  EXPECT_EQ(x.rows("thumbnail"), std::to_string(cover) + ":1:" + old.filename().string() + ":4 " +
                                     std::to_string(cover) + ":2:" +
                                     renewed.filename().string() + ":4");
}

TEST(PrepareThumbnail, ASourceThatChangesWhileTheWorkerRunsLeavesNothing) {
  ThumbnailFixture x;
  const int64_t file = x.item(1, "image", "a.png");
  x.gate(kThumbnailReply);
  auto call = x.start(1);
  ASSERT_TRUE(test::eventually([&] { return x.requests().size() == 1; }));
  corvale::testing::write_file(x.path("a.png"), "edited while the worker ran");
  x.drop_tokens(1);
  auto r = call.get();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(to_string(r.error()), R"(FILE_CHANGED.during {"path":")" +
                                      fs::canonical(x.path("a.png")).string() + R"("})");
  EXPECT_TRUE(x.cached().empty());
  EXPECT_EQ(x.rows("thumbnail"), "");
  (void)file;
}

TEST(PrepareThumbnail, ARevisionThatMovedOnKeepsTheFileWithoutARow) {
  ThumbnailFixture x;
  const int64_t file = x.item(1, "image", "a.png");
  const fs::path made = x.thumb(file);
  x.gate(kThumbnailReply);
  auto call = x.start(1);
  ASSERT_TRUE(test::eventually([&] { return x.requests().size() == 1; }));
  exec_write(x.f.storage, "UPDATE file_entry SET revision=revision+1 WHERE id=" +
                              std::to_string(file));
  x.drop_tokens(1);
  auto r = call.get();
  ASSERT_TRUE(r.ok()) << to_string(r.error());
  EXPECT_EQ(x.served_path((*r)->token), made);
  EXPECT_EQ(corvale::testing::read_file(made.string()), kThumbnailBytes);
  EXPECT_EQ(x.rows("thumbnail"), "");
}

TEST(PrepareThumbnail, AnOfflineRootFailsEvenWithTheCacheFile) {
  ThumbnailFixture x;
  x.item(1, "image", "a.png");
  ASSERT_TRUE(x.prepare(1).ok());
  fs::rename(x.root, x.root + ".away");
  EXPECT_EQ(x.error_of(1), "FILE_OFFLINE.folder");
  EXPECT_EQ(x.requests().size(), 1u);
}

TEST(PrepareThumbnail, RepliesAndCacheEntriesThatAreNoThumbnail) {
  ThumbnailFixture x;
  const int64_t file = x.item(1, "image", "a.png");
  const fs::path path = x.thumb(file);

  x.serve(kWaveformReply);
  EXPECT_EQ(x.error_of(1), "PREVIEW_REPLY");
  x.serve(R"({"Failed":{"message":"decode failed: broken.png"}})");
  EXPECT_EQ(x.error_of(1), R"(PREVIEW_NOT_MADE {"detail":"decode failed: broken.png"})");
  EXPECT_TRUE(x.cached().empty());

  // A folder at the name is a miss, and the move onto it fails with the
  // system's text; no temporary file is left.
  x.serve(kThumbnailReply);
  fs::create_directories(path / "inside");
  const std::string moved = x.error_of(1);
  EXPECT_TRUE(moved.starts_with("CACHE_IO.move {")) << moved;
  EXPECT_NE(moved.find(std::strerror(EISDIR)), std::string::npos) << moved;
  EXPECT_EQ(x.cached(), std::vector<std::string>{path.filename().string()});
  fs::remove_all(path);

  // A link at the name is a miss too: the link is replaced, its target kept.
  const std::string target = x.logs / "elsewhere.jpg";
  corvale::testing::write_file(target, "not ours");
  fs::create_symlink(target, path);
  auto linked = x.prepare(1);
  ASSERT_TRUE(linked.ok()) << to_string(linked.error());
  EXPECT_FALSE(fs::is_symlink(path));
  EXPECT_EQ(corvale::testing::read_file(path.string()), kThumbnailBytes);
  EXPECT_EQ(corvale::testing::read_file(target), "not ours");
  EXPECT_EQ(x.requests().size(), 4u);
}

}  // namespace
}  // namespace corvale::commands::playback
