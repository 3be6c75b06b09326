// The walk-and-fingerprint thread against real folders: messages sent,
// exclusions, archives nested in archives, change retries and a lost
// ingest loop.
#include "scan/walk_thread.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <thread>

#include "catalogue_fixture.h"
#include "scan/walk_rules.h"
#include "scan/zip_unpack.h"
#include "support/zip_builder.h"

namespace corvale::scan {
namespace {

using corvale::testing::make_zip;
using testing::write_file;

// A zip is read back as plain bytes in a std::string, so a finished archive can be stored as an
// entry of the next one.
std::string read_bytes(const std::string& path) { return testing::read_file(path); }

// What one walk sent, sorted by message type. The summary stays empty unless a WalkSummary message
// arrives, which is how a test tells a finished walk from one that was broken off.
struct WalkRun {
  Result<void, ScanError> result = {};
  std::vector<std::string> observed;  // paths, in order
  std::vector<std::string> file_errors;
  int retries = 0;
  int commit_requests = 0;
  std::optional<WalkSummary> summary;
};

// Plays the part of the ingest loop: the test thread drains the channel while the walk runs on a
// second thread, as the walk would otherwise block on a full channel or an unanswered commit
// request.
class WalkThreadTest : public testing::CatalogueTest {
 protected:
  // Runs the walk on its own thread and collects what it sends; CommitNow
  // is answered at once.
  WalkRun walk(const ScanContext& ctx, WalkTuning tuning = {}) {
    WalkRun run;
    auto [tx, rx] = new_scan_channel();
    // The sender moves into the closure, so this function holds no live sender while it drains the
    // channel. That matters because the loop below ends only when the channel reports Closed.
    std::thread walker(
        [&, tx = std::move(tx)]() mutable { run.result = walk_and_fingerprint(ctx, tx, tuning); });
    for (;;) {
      ScanReceive got = rx.receive_for(std::nullopt);
      if (got.status == ScanReceiveStatus::Closed) break;
      // Each branch is compiled only for its own message type, since the types have different
      // members. A message of another type is dropped without failing the test.
      std::visit(
          [&](auto& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, Observation>) run.observed.push_back(m.file.path);
            if constexpr (std::is_same_v<M, FileError>)
              run.file_errors.push_back(to_string(m.error));
            if constexpr (std::is_same_v<M, Retry>) ++run.retries;
            if constexpr (std::is_same_v<M, CommitNow>) {
              ++run.commit_requests;
              // The reply is the whole commit here: nothing is stored, the walk is just released
              // from its wait.
              m.reply.set_value();
            }
            if constexpr (std::is_same_v<M, WalkSummary>) run.summary = m;
          },
          *got.message);
    }
    // The walk's thread writes run.result through a reference, so it may be read only after the
    // join.
    walker.join();
    // Folder listings come in no fixed order. After sorting, tests can compare whole lists, and
    // their expected paths must be written in byte order, such as outer/l2/two.mp3 before
    // outer/one.mp3.
    std::sort(run.observed.begin(), run.observed.end());
    return run;
  }
};

TEST_F(WalkThreadTest, ZipsAreUnpackedDownToThreeLevels) {
  // outer.zip > l2.zip > l3.zip > l4.zip: the first three are unpacked.
  testing::TempDir work;
  // Built from the innermost archive outwards, because each one stores the bytes of the one
  // before. Only outer.zip goes into the library; the others stay in the work folder, where the
  // walk does not find them.
  make_zip(work / "l4.zip", {{"deep.mp3", "deep"}});
  make_zip(work / "l3.zip", {{"three.mp3", "three"}, {"l4.zip", read_bytes(work / "l4.zip")}});
  make_zip(work / "l2.zip", {{"two.mp3", "two"}, {"l3.zip", read_bytes(work / "l3.zip")}});
  make_zip(lib("outer.zip"), {{"one.mp3", "one"}, {"l2.zip", read_bytes(work / "l2.zip")}});
  write_file(lib("pack.7z"), "7z");
  write_file(lib("notes.txt"), "text");

  WalkRun run = walk(context_for(lib()));
  ASSERT_TRUE(run.result.ok()) << to_string(run.result.error());
  EXPECT_EQ(run.observed,
            (std::vector<std::string>{lib("outer/l2/l3/three.mp3"), lib("outer/l2/two.mp3"),
                                      lib("outer/one.mp3")}));
  ASSERT_TRUE(run.summary);
  // The notice names the archive it left packed.
  EXPECT_EQ(run.summary->notice, zip_failure_notice("ZIP_UNSUPPORTED", lib("outer/l2/l3/l4.zip")));
  // The archive left packed at the fourth level is counted like the three that were unpacked: 4
  // zips + 1 = 5.
  EXPECT_EQ(run.summary->archives, 5u);  // four zips and the 7z
  EXPECT_FALSE(std::filesystem::exists(lib("outer/l2/l3/l4")));
  EXPECT_FALSE(std::filesystem::exists(lib("pack")));

  // The limit holds on the next scans, which walk the unpacked folders as
  // ordinary folders, also from a root inside them.
  for (const std::string& root : {lib(), lib("outer/l2/l3")}) {
    // Started at outer/l2/l3, the walk does not pass outer.zip or l2.zip, so it cannot count
    // levels on its way down. The depth has to come from what the earlier unpacking left on disk.
    run = walk(context_for(root));
    ASSERT_TRUE(run.result.ok()) << to_string(run.result.error());
    ASSERT_TRUE(run.summary);
    EXPECT_EQ(run.summary->notice, zip_failure_notice("ZIP_UNSUPPORTED", lib("outer/l2/l3/l4.zip"))) << root;
    EXPECT_FALSE(std::filesystem::exists(lib("outer/l2/l3/l4"))) << root;
  }
}

TEST_F(WalkThreadTest, AZipWithAClashingEntryIsUnpackedWithoutItAndNamesIt) {
  // The first entry makes a.mp3 a file, so the second cannot have a folder of that name. Only that
  // entry is lost; b.mp3, which comes after it, is still unpacked.
  make_zip(lib("w.zip"), {{"a.mp3", "file"}, {"a.mp3/x.mp3", "under"}, {"b.mp3", "kept"}});
  WalkRun run = walk(context_for(lib()));
  ASSERT_TRUE(run.result.ok()) << to_string(run.result.error());
  EXPECT_EQ(run.observed, (std::vector<std::string>{lib("w/a.mp3"), lib("w/b.mp3")}));
  ASSERT_TRUE(run.summary);
  EXPECT_EQ(run.summary->notice, zip_entry_clash_notice(lib("w.zip"), "a.mp3/x.mp3"));
}

TEST_F(WalkThreadTest, AZipWithNamesTooLongIsUnpackedWithThemShortenedAndNamesTheFirst) {
  const std::string first = std::string(260, 'a') + ".mp3";
  const std::string second = "d/" + std::string(270, 'b') + ".mp3";
  make_zip(lib("l.zip"), {{first, "one"}, {second, "two"}, {"c.mp3", "kept"}});
  WalkRun run = walk(context_for(lib()));
  ASSERT_TRUE(run.result.ok()) << to_string(run.result.error());
  // All three are observed, so a shortened name still counts as an audio file. The names are 264
  // and 274 bytes long, and the second is too long only in its last part, below the folder d.
  EXPECT_EQ(run.observed.size(), 3u);
  ASSERT_TRUE(run.summary);
  EXPECT_EQ(run.summary->notice, zip_entry_shortened_notice(lib("l.zip"), first, 2));
}

TEST_F(WalkThreadTest, UppercaseZipBesideItsFolderIsOnlyCounted) {
  std::filesystem::create_directories(lib("Album"));
  write_file(lib("Album/a.mp3"), "a");
  make_zip(lib("Album.ZIP"), {{"b.mp3", "b"}});
  WalkRun run = walk(context_for(lib()));
  ASSERT_TRUE(run.result.ok());
  EXPECT_EQ(run.observed, (std::vector<std::string>{lib("Album/a.mp3")}));
  // The archive is counted despite its uppercase extension, yet b.mp3 is not observed and the
  // folder that was already there keeps its content.
  EXPECT_EQ(run.summary->archives, 1u);
  EXPECT_EQ(run.summary->notice, std::nullopt);
}

TEST_F(WalkThreadTest, ExclusionsIgnoreFilesAndExcludedPaths) {
  write_file(lib("keep/a.mp3"), "a");
  write_file(lib("cache/b.mp3"), "b");  // pattern: folder counted once
  write_file(lib("cache/c.mp3"), "c");
  write_file(lib("keep/skip.wav"), "s");  // ignore file
  write_file(lib("keep/.qyignore"), "*.wav\n");
  write_file(lib("gone/d.mp3"), "d");  // excluded path (folder): counted once
  write_file(lib("single.mp3"), "x");  // excluded path (file): not counted
  ScanContext ctx = context_for(lib());
  ctx.exclude_patterns = {"/cache$"};
  ctx.excluded_roots = {lib("gone"), lib("single.mp3")};
  WalkRun run = walk(ctx);
  ASSERT_TRUE(run.result.ok());
  EXPECT_EQ(run.observed, (std::vector<std::string>{lib("keep/a.mp3")}));
  EXPECT_EQ(run.summary->excluded, 3u);  // cache, skip.wav, gone
  EXPECT_EQ(run.summary->notice, std::nullopt);

  // A pattern that does not compile: no pattern applies, and the notice names it.
  ctx = context_for(lib());
  ctx.exclude_patterns = {"/cache$", "(unclosed"};
  run = walk(ctx);
  ASSERT_TRUE(run.result.ok());
  // The context was built anew, so the excluded roots are gone as well: keep/a, cache/b, cache/c,
  // gone/d and single make 5.
  EXPECT_EQ(run.observed.size(), 5u);  // everything but the ignored skip.wav
  ASSERT_TRUE(run.summary->notice);
  // rfind at position 0 is a starts-with test. Only the start of the notice and the pattern are
  // compared, so the wording of the regex error may differ.
  EXPECT_EQ(run.summary->notice->rfind("exclude_pattern_error {", 0), 0u) << *run.summary->notice;
  EXPECT_NE(run.summary->notice->find("\"pattern\":\"(unclosed\""), std::string::npos);
}

TEST_F(WalkThreadTest, IgnoreFilesPastTheLimitAreNotedOnce) {
  // One byte past the limit is enough. Both x.wav and y.wav lie below the two oversized files, yet
  // the notice names just the one in the root.
  const std::string huge(kMaxIgnoreFileBytes + 1, '#');
  write_file(lib(".qyignore"), huge);
  write_file(lib("a/.zuvarozider"), huge);
  write_file(lib("a/b/x.wav"), "x");
  write_file(lib("a/c/y.wav"), "y");
  WalkRun run = walk(context_for(lib()));
  ASSERT_TRUE(run.result.ok());
  EXPECT_EQ(run.observed, (std::vector<std::string>{lib("a/b/x.wav"), lib("a/c/y.wav")}));
  EXPECT_EQ(run.summary->notice, ignore_file_limit_notice(lib(".qyignore")));
}

TEST_F(WalkThreadTest, SameContentSentMomentsBeforeAsksForACommit) {
  write_file(lib("a/x.mp3"), "identical bytes");
  write_file(lib("b/y.mp3"), "identical bytes");
  WalkRun run = walk(context_for(lib()));
  ASSERT_TRUE(run.result.ok());
  EXPECT_EQ(run.observed.size(), 2u);
  // The first file has nothing to match, so two equal files make one request, not two.
  EXPECT_EQ(run.commit_requests, 1);  // the second file's digest was in the ring
}

TEST_F(WalkThreadTest, FileChangingOnEveryReadIsRetriedThenGivenUp) {
  write_file(lib("moving.mp3"), "start");
  ScanOptions options;
  std::string path = lib("moving.mp3");
  options.cancel_callback = std::make_shared<const ReadCallback>(
      [path](const std::string&, bool, uint64_t) -> Result<void, ScanError> {
        // The temporary stream closes at the end of this statement, so the new size is on disk
        // before the callback returns. The callback reports success, so the walk is disturbed but
        // not cancelled.
        std::ofstream(path, std::ios::app) << "+";  // changes size after every read
        return {};
      });
  std::vector<std::chrono::milliseconds> slept;
  WalkTuning tuning;
  // Replaces the real sleep, so the test takes no waiting time and can count the slices: 5 for the
  // first wait and 10 for the second.
  tuning.sleep = [&](std::chrono::milliseconds d) { slept.push_back(d); };
  WalkRun run = walk(context_for(lib(), options), tuning);
  ASSERT_TRUE(run.result.ok());
  EXPECT_EQ(run.retries, 2);
  ASSERT_EQ(run.file_errors.size(), 1u);
  EXPECT_EQ(run.file_errors[0], "file changed while fingerprinting or waiting for commit: " + path);
  EXPECT_EQ(slept.size(), 15u);  // 50 ms and 100 ms in slices of 10 ms
}

TEST_F(WalkThreadTest, CancelDuringARetryWaitEndsWithoutSummary) {
  write_file(lib("moving.mp3"), "start");
  ScanOptions options;
  std::string path = lib("moving.mp3");
  options.cancel_callback = std::make_shared<const ReadCallback>(
      [path](const std::string&, bool, uint64_t) -> Result<void, ScanError> {
        std::ofstream(path, std::ios::app) << "+";
        return {};
      });
  ScanContext ctx = context_for(lib(), options);
  WalkTuning tuning;
  // The flag is raised from inside the wait itself, so the cancel falls between two attempts and
  // not during a read. The lambda refers to the same context that the walk is given.
  tuning.sleep = [&](std::chrono::milliseconds) { ctx.cancel->store(true); };
  WalkRun run = walk(ctx, tuning);
  ASSERT_FALSE(run.result.ok());
  EXPECT_EQ(to_string(run.result.error()),
            "scan cancelled; previously committed batches remain durable");
  EXPECT_FALSE(run.summary);
}

TEST_F(WalkThreadTest, LostIngestLoopStopsTheWalk) {
  for (int i = 0; i < 5; ++i) write_file(lib("f" + std::to_string(i) + ".png"), std::to_string(i));
  ScanContext ctx = context_for(lib());
  // Five files against two slots force the sender to block. The walk() helper cannot be used,
  // since it would keep emptying the channel, and the sender stays in this thread so that its
  // queue can be polled.
  auto [tx, rx] = new_scan_channel(2);
  Result<void, ScanError> result = {};
  std::thread walker([&] { result = walk_and_fingerprint(ctx, tx); });
  // The walk fills the two slots and waits; dropping the receiver ends it.
  while (tx.queued() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  rx.close();
  walker.join();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(to_string(result.error()), "scan worker stopped unexpectedly");
}

TEST_F(WalkThreadTest, RootThatIsALinkIsNotEntered) {
  write_file(lib("real/a.mp3"), "a");
  std::filesystem::create_directory_symlink(lib("real"), lib("link"));
  WalkRun run = walk(context_for(lib("link")));
  ASSERT_TRUE(run.result.ok());
  EXPECT_TRUE(run.observed.empty());
  // A link given as the root is no error: the walk succeeds, counts it and leaves real/a.mp3
  // unobserved.
  EXPECT_EQ(run.summary->links, 1u);
}

}  // namespace
}  // namespace corvale::scan
