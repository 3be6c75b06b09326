#include "commands/playback/waveform.h"

#include <gtest/gtest.h>

#include <asio/experimental/awaitable_operators.hpp>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/playback/waveform_file.h"
#include "commands/playback/waveform_key_lock.h"
#include "json/writer.h"
#include "preview_fixture.h"
#include "runtime/runtime.h"

namespace corvale::commands::playback {
namespace {

namespace fs = std::filesystem;
using commands::testing::exec_write;

using records::WaveformInfo;
using test::kWaveformReply;
using WaveformResult = Result<WaveformInfo, PlaybackError>;

const WaveformInfo kReplied{{0.5f, 1.0f}, 1200};

std::string waveform_text(const WaveformInfo& info) {
  json::Writer w;
  records::write_waveform(w, info);
  return w.take();
}

struct WaveformFixture : test::PreviewFixture {
  WaveformFixture() { serve(kWaveformReply); }

  Result<std::optional<WaveformInfo>, PlaybackError> peek(int64_t media_id) {
    return commands::testing::await_value(peek_waveform(f.state.storage, f.state, media_id));
  }
  Result<bool, PlaybackError> prefetch(int64_t media_id) {
    return commands::testing::await_value(prefetch_waveform(f.state.storage, f.state, media_id));
  }
  WaveformResult get(int64_t media_id) {
    return commands::testing::await_value(get_waveform(f.state.storage, f.state, media_id));
  }
  std::future<WaveformResult> start_get(int64_t media_id) {
    return test::start_task(get_waveform(f.state.storage, f.state, media_id));
  }
  std::future<Result<bool, PlaybackError>> start_prefetch(int64_t media_id) {
    return test::start_task(prefetch_waveform(f.state.storage, f.state, media_id));
  }
  std::string name(int64_t file_id) { return waveform_cache_name(file_id, revision(file_id)); }
  fs::path wave(int64_t file_id) { return cache / name(file_id); }
  std::string row(int64_t file_id, size_t size) {
    return std::to_string(file_id) + ":" + std::to_string(revision(file_id)) + ":" +
           name(file_id) + ":" + std::to_string(size);
  }
  // Calls waiting for the key lock of `name`.
  size_t waiting_for(const std::string& key) {
    auto guard = f.state.preview_pool->waveform_key_locks.lock();
    auto it = guard->find(key);
    return it == guard->end() ? 0 : it->second->waiting();
  }
  bool no_key_locks() { return f.state.preview_pool->waveform_key_locks.lock()->empty(); }
};

TEST(Waveform, PeekFindsWhatGetMadeAndPrefetchReusesIt) {
  WaveformFixture x;
  const int64_t file = x.item(1, "audio", "a.flac");
  EXPECT_EQ(waveform_cache_name(12, 3), "wave-12-3-v2.json");

  auto before = x.peek(1);
  ASSERT_TRUE(before.ok()) << to_string(before.error());
  EXPECT_EQ(*before, std::nullopt);
  EXPECT_TRUE(x.requests().empty());

  auto got = x.get(1);
  ASSERT_TRUE(got.ok()) << to_string(got.error());
  EXPECT_EQ(*got, kReplied);
  EXPECT_EQ(worker::latest_waveform_media.load(), 1);
  const std::string text = waveform_text(kReplied);
  EXPECT_EQ(corvale::testing::read_file(x.wave(file).string()), text);
  EXPECT_EQ(x.rows("waveform"), x.row(file, text.size()));

  auto after = x.peek(1);
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(*after, kReplied);
  auto prefetched = x.prefetch(1);
  ASSERT_TRUE(prefetched.ok()) << to_string(prefetched.error());
  EXPECT_TRUE(*prefetched);
  EXPECT_EQ(x.requests().size(), 1u);
  EXPECT_EQ(x.cached(), std::vector<std::string>{x.name(file)});
  EXPECT_TRUE(x.no_key_locks());
}

TEST(Waveform, MediaThatIsNotAudioHasNone) {
  WaveformFixture x;
  x.item(1, "video", "v.mp4");
  x.item(2, "image", "i.png");
  for (int64_t id : {1, 2}) {
    auto peek = x.peek(id);
    ASSERT_TRUE(peek.ok());
    EXPECT_EQ(*peek, std::nullopt);
    auto prefetch = x.prefetch(id);
    ASSERT_TRUE(prefetch.ok());
    EXPECT_FALSE(*prefetch);
    auto get = x.get(id);
    ASSERT_FALSE(get.ok());
    EXPECT_EQ(to_string(get.error()), "NOT_AUDIO");
  }
  EXPECT_EQ(to_string(x.get(99).error()), "MEDIA_MISSING");
  EXPECT_TRUE(x.requests().empty());
}

TEST(Waveform, TwoGetsForOneFileAskTheWorkerOnce) {
  WaveformFixture x;
  const int64_t file = x.item(1, "audio", "a.flac");
  x.gate(kWaveformReply);
  auto first = x.start_get(1);
  ASSERT_TRUE(test::eventually([&] { return x.requests().size() == 1; }));
  auto second = x.start_get(1);
  ASSERT_TRUE(test::eventually([&] { return x.waiting_for(x.name(file)) == 1; }));
  x.drop_tokens(1);
  auto a = first.get();
  auto b = second.get();
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(*a, kReplied);
  EXPECT_EQ(*b, *a);
  EXPECT_EQ(x.requests().size(), 1u);
  EXPECT_TRUE(x.no_key_locks());
}

TEST(Waveform, AnOlderGetIsSupersededWhileEveryWorkerIsBusy) {
  WaveformFixture x;
  for (int64_t id = 1; id <= 5; ++id) x.item(id, "audio", std::to_string(id) + ".flac");
  x.gate(kWaveformReply);
  std::vector<std::future<Result<bool, PlaybackError>>> busy;
  for (int64_t id = 1; id <= 3; ++id) busy.push_back(x.start_prefetch(id));
  ASSERT_TRUE(test::eventually([&] { return x.requests().size() == 3; }));

  auto a = x.start_get(4);
  ASSERT_TRUE(test::eventually([&] { return worker::latest_waveform_media.load() == 4; }));
  auto b = x.start_get(5);
  ASSERT_TRUE(test::eventually([&] { return worker::latest_waveform_media.load() == 5; }));
  ASSERT_TRUE(test::eventually([&] { return x.f.state.preview_pool->queue.waiting() == 2; }));
  x.drop_tokens(4);
  auto older = a.get();
  ASSERT_FALSE(older.ok());
  EXPECT_EQ(to_string(older.error()), "PREVIEW_SUPERSEDED");
  auto newer = b.get();
  ASSERT_TRUE(newer.ok()) << to_string(newer.error());
  for (auto& p : busy) EXPECT_TRUE(p.get().ok());
  EXPECT_EQ(x.requests().size(), 4u);
  EXPECT_FALSE(fs::exists(x.wave(4)));
  EXPECT_TRUE(fs::exists(x.wave(5)));
}

TEST(Waveform, CacheFilesThatDoNotReadBackAreMadeAgain) {
  WaveformFixture x;
  const int64_t file = x.item(1, "audio", "a.flac");
  // Keys in the other order and an unknown key: read as they are.
  corvale::testing::write_file(x.wave(file).string(),
                               R"({"duration_ms":7,"note":"x","peaks":[0.25]})");
  auto reordered = x.peek(1);
  ASSERT_TRUE(reordered.ok());
  EXPECT_EQ(*reordered, (WaveformInfo{{0.25f}, 7}));

  // One byte over the limit: absent for peek, computed again by get.
  std::string big = waveform_text(kReplied);
  big.resize(kWaveformFileLimit + 1, ' ');
  corvale::testing::write_file(x.wave(file).string(), big);
  EXPECT_EQ(*x.peek(1), std::nullopt);
  auto got = x.get(1);
  ASSERT_TRUE(got.ok()) << to_string(got.error());
  EXPECT_EQ(corvale::testing::read_file(x.wave(file).string()), waveform_text(kReplied));
  EXPECT_EQ(x.requests().size(), 1u);
}

TEST(WaveformFile, OnlyOneWellFormedObjectWithinTheLimitReadsBack) {
  std::string at_limit = R"({"peaks":[1.0],"duration_ms":5})";
  at_limit.resize(kWaveformFileLimit, '\n');
  struct Case {
    std::string text;
    bool readable;
  };
  const std::vector<Case> cases = {
      {R"({"peaks":[0.5,1.0],"duration_ms":1200})", true},
      {" \n{\"duration_ms\":0,\"peaks\":[]}\t", true},
      {at_limit, true},
      {at_limit + " ", false},
      {R"({"peaks":[1.0]})", false},
      {R"({"duration_ms":5})", false},
      {R"({"peaks":[1.0],"duration_ms":5,"peaks":[2.0]})", false},
      {R"({"peaks":[1.0],"duration_ms":-5})", false},
      {R"({"peaks":[1.0],"duration_ms":5.5})", false},
      {R"({"peaks":[1.0],"duration_ms":5} x)", false},
      {R"({"peaks":[1.0],"duration_ms":5}{})", false},
      {R"([[1.0],5])", false},
      {R"({"peaks":["a"],"duration_ms":5})", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_waveform_file(c.text).has_value(), c.readable) << c.text.substr(0, 60);
  }

  corvale::testing::TempDir dir;
  const fs::path file = dir / "wave-1-1-v2.json";
  corvale::testing::write_file(file.string(), cases[0].text);
  EXPECT_EQ(read_waveform_file(file), (WaveformInfo{{0.5f, 1.0f}, 1200}));
  // A link is not followed, a folder does not read.
  const fs::path link = dir / "wave-2-1-v2.json";
  fs::create_symlink(file, link);
  EXPECT_EQ(read_waveform_file(link), std::nullopt);
  EXPECT_EQ(read_waveform_file(dir.path()), std::nullopt);
  EXPECT_EQ(read_waveform_file(dir / "missing.json"), std::nullopt);
}

TEST(Waveform, ASourceChangedDuringTheComputationLeavesNoFileAndNoRow) {
  WaveformFixture x;
  x.item(1, "audio", "a.flac");
  x.gate(kWaveformReply);
  auto call = x.start_get(1);
  ASSERT_TRUE(test::eventually([&] { return x.requests().size() == 1; }));
  corvale::testing::write_file(x.path("a.flac"), "edited while the worker ran");
  x.drop_tokens(1);
  auto r = call.get();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(to_string(r.error()), R"(FILE_CHANGED.during {"path":")" +
                                      fs::canonical(x.path("a.flac")).string() + R"("})");
  EXPECT_TRUE(x.cached().empty());
  EXPECT_EQ(x.rows("waveform"), "");
  EXPECT_TRUE(x.no_key_locks());
}

TEST(Waveform, RevisionsGetTheirOwnFilesAndRowsFollowTheCatalogue) {
  WaveformFixture x;
  const int64_t file = x.item(1, "audio", "a.flac");
  x.gate(kWaveformReply);
  x.drop_tokens(2);  // the first two requests go straight through
  ASSERT_TRUE(x.get(1).ok());
  const std::string old_name = x.name(file);
  const std::string old_row = x.row(file, waveform_text(kReplied).size());

  // A rescan of the changed file: nothing cached for the new revision.
  corvale::testing::write_file(x.path("a.flac"), "a changed and rescanned track");
  x.restamp(file, "a.flac", true);
  EXPECT_EQ(*x.peek(1), std::nullopt);
  ASSERT_TRUE(x.get(1).ok());
  EXPECT_EQ(x.cached(), (std::vector<std::string>{old_name, x.name(file)}));
  const std::string new_row = x.row(file, waveform_text(kReplied).size());
  EXPECT_EQ(x.rows("waveform"), old_row + " " + new_row);

  // The revision moves on between the reply and the write: the file is
  // written, no row is added, the call succeeds.
  const fs::path second = x.wave(file);
  exec_write(x.f.storage, "UPDATE file_entry SET revision=revision+1 WHERE id=" +
                              std::to_string(file));
  const fs::path third = x.wave(file);
  auto call = x.start_get(1);
  ASSERT_TRUE(test::eventually([&] { return x.requests().size() == 3; }));
  exec_write(x.f.storage, "UPDATE file_entry SET revision=revision+1 WHERE id=" +
                              std::to_string(file));
  x.drop_tokens(1);
  auto r = call.get();
  ASSERT_TRUE(r.ok()) << to_string(r.error());
  EXPECT_TRUE(fs::exists(third));
  EXPECT_EQ(x.rows("waveform"), old_row + " " + new_row);

  // Computed again for a key that has a row (its file deleted by hand): the
  // file is replaced, the row stays as it was.
  exec_write(x.f.storage, "UPDATE file_entry SET revision=revision-2 WHERE id=" +
                              std::to_string(file));
  fs::remove(second);
  const WaveformInfo other{{0.125f, 0.25f, 0.5f}, 3000};
  x.serve(R"({"Waveform":{"peaks":[0.125,0.25,0.5],"duration_ms":3000}})");
  auto again = x.get(1);
  ASSERT_TRUE(again.ok()) << to_string(again.error());
  EXPECT_EQ(*again, other);
  EXPECT_EQ(corvale::testing::read_file(second.string()), waveform_text(other));
  EXPECT_EQ(x.rows("waveform"), old_row + " " + new_row);
}

TEST(Waveform, AFailedRenameGivesTheSystemTextAndLeavesNoPartialFile) {
  WaveformFixture x;
  const int64_t file = x.item(1, "audio", "a.flac");
  fs::create_directories(x.wave(file) / "inside");
  auto r = x.get(1);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(to_string(r.error()).find(std::strerror(EISDIR)), std::string::npos)
      << to_string(r.error());
  EXPECT_EQ(x.cached(), std::vector<std::string>{x.name(file)});
  EXPECT_EQ(x.rows("waveform"), "");
  EXPECT_TRUE(x.no_key_locks());
}

TEST(WaveformKeyLock, CallsForOneNameWaitAndTheEntryGoesWithTheLast) {
  auto pool = worker::new_preview_pool();
  auto holder = corvale::testing::await_on_runtime(lock_waveform_key(pool, "wave-1-1-v2.json"));
  EXPECT_TRUE(holder.held());

  // A waiter that gives up leaves no reference behind.
  using namespace asio::experimental::awaitable_operators;
  auto give_up = [](std::shared_ptr<worker::PreviewPool> p) -> asio::awaitable<bool> {
    auto outcome = co_await (lock_waveform_key(p, "wave-1-1-v2.json") ||
                             runtime::sleep_for(std::chrono::milliseconds(20)));
    co_return outcome.index() == 0;
  };
  EXPECT_FALSE(corvale::testing::await_on_runtime(give_up(pool)));
  {
    auto guard = pool->waveform_key_locks.lock();
    ASSERT_EQ(guard->size(), 1u);
    EXPECT_EQ(guard->begin()->second.use_count(), 2);  // the map and the holder
  }

  auto next = test::start_task(lock_waveform_key(pool, "wave-1-1-v2.json"));
  EXPECT_EQ(next.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  holder.release();
  auto second = next.get();
  EXPECT_TRUE(second.held());
  EXPECT_EQ(pool->waveform_key_locks.lock()->size(), 1u);
  second.release();
  EXPECT_TRUE(pool->waveform_key_locks.lock()->empty());
}

}  // namespace
}  // namespace corvale::commands::playback
