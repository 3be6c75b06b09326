/*
 * Checks three ways of taking packs off the disk. unmark_installed_pack raises the cancel flag,
 * waits a limited time for running work and deletes the marker but not the model;
 * remove_pack_files deletes the whole root and resets the progress; remove_superseded_packs
 * deletes only folders whose marker names another revision of the same pack. The links in these
 * tests must never lead to their targets being deleted. Waiting uses a sleep that moves the manual
 * clock, so thirty seconds pass without a real delay.
 */
#include "translation/pack/pack_removal.h"

#include "support/await_task.h"
#include "pack_fixture.h"

namespace corvale::translation::testing {
namespace {

using namespace std::chrono_literals;

// Takes the handle by value, so the coroutine keeps it alive while suspended.
asio::awaitable<bool> unmarked(std::shared_ptr<PackHandle> pack) {
  co_await unmark_installed_pack(std::move(pack));
  co_return true;
}

class PackRemovalTest : public PackTest {
 protected:
  void unmark() { corvale::testing::await_on_runtime(unmarked(pack_)); }

  // A sleep that moves the manual clock and counts; after `clear_after`
  // sleeps it clears the busy flag (the running work has stopped).
  PackSleep counting_sleep(int clear_after) {
    // The coroutine reaches its captures through the lambda object, so the stored PackSleep must
    // outlive each sleep being awaited.
    return [this, clear_after](std::chrono::nanoseconds d) -> asio::awaitable<void> {
      clock_->advance(d);
      // The count goes up before the comparison, so clear_after 40 clears the flag during the 40th
      // sleep. With -1 it never matches and the work seems to run on.
      if (++sleeps_ == clear_after) pack_->busy = false;
      co_return;
    };
  }
  std::atomic<int> sleeps_{0};
};

TEST_F(PackRemovalTest, UnmarkWaitsForRunningWorkToStop) {
  make(two_file_spec(), counting_sleep(40));  // stops after 2 s
  write_all_files();
  write_marker_text(write_marker(good_marker()));
  pack_->busy = true;
  unmark();
  EXPECT_EQ(sleeps_.load(), 40);
  EXPECT_TRUE(pack_->cancel.load());
  EXPECT_FALSE(corvale::testing::present(in_pack(kMarkerFileName)));
  EXPECT_TRUE(corvale::testing::present(in_pack("model.gguf")));
}

TEST_F(PackRemovalTest, UnmarkGivesUpWaitingAfterThirtySeconds) {
  make(two_file_spec(), counting_sleep(-1));
  write_all_files();
  write_marker_text(write_marker(good_marker()));
  pack_->busy = true;
  const auto start = clock_->monotonic();
  unmark();
  EXPECT_EQ(clock_->monotonic() - start, 30s);
  // 30 s in 600 sleeps is 50 ms each, the same step that makes 40 sleeps last 2 s.
  EXPECT_EQ(sleeps_.load(), 600);
  // The marker goes even though the work is still busy when the wait runs out.
  EXPECT_FALSE(corvale::testing::present(in_pack(kMarkerFileName)));
}

TEST_F(PackRemovalTest, UnmarkWithoutWorkDoesNotWait) {
  make(two_file_spec(), counting_sleep(-1));
  unmark();
  EXPECT_EQ(sleeps_.load(), 0);
  // The flag is raised even with no work running; the next begin_pack_work lowers it.
  EXPECT_TRUE(pack_->cancel.load());
}

TEST_F(PackRemovalTest, RemovePackFilesDeletesTheRootButNotWhatLinksPointAt) {
  make();
  write_all_files();
  write("model.gguf.partial", "abc");
  const std::string outside = dir_ / "keep/data.bin";
  corvale::testing::write_file(outside, "keep me");
  // The link sits inside the pack and its target outside the root, so a removal that followed
  // links would delete data.bin.
  std::filesystem::create_symlink(dir_ / "keep", in_pack("linked"));
  // A folder other than the current one, to show that the whole root goes.
  corvale::testing::write_file(root() + "/older-revision/x", "x");
  // Starts from Failed, so that the return to Idle is a visible change.
  set_pack_phase(*pack_, PackPhase::Failed, 0, "PACK_SOURCE");
  const size_t before = sent_.count();

  ASSERT_TRUE(remove_pack_files(*pack_).ok());
  EXPECT_FALSE(corvale::testing::present(root()));
  EXPECT_EQ(corvale::testing::read_file(outside), "keep me");
  EXPECT_EQ(pack_->progress.lock()->phase, PackPhase::Idle);
  EXPECT_EQ(sent_.count(), before + 1);

  ASSERT_TRUE(remove_pack_files(*pack_).ok()) << "nothing there is success";
}

TEST_F(PackRemovalTest, RemovePackFilesThatIsALinkRemovesOnlyTheLink) {
  make();
  corvale::testing::write_file(dir_ / "real/tiny/model.gguf", "m");
  // Here the root itself is the link. Creating it works because make() does not create the root
  // folder.
  std::filesystem::create_symlink(dir_ / "real", root());
  ASSERT_TRUE(remove_pack_files(*pack_).ok());
  EXPECT_FALSE(corvale::testing::present(root()));
  EXPECT_TRUE(corvale::testing::present(dir_ / "real/tiny/model.gguf"));
}

TEST_F(PackRemovalTest, SupersededRevisionsAreDeletedOthersStay) {
  make();
  auto marker_in = [&](const std::string& folder, const std::string& text) {
    corvale::testing::write_file(root() + "/" + folder + "/installed.json", text);
    corvale::testing::write_file(root() + "/" + folder + "/model.gguf", "m");
  };
  marker_in("tiny-mt-abc123-q4", R"({"revision":"tiny-mt@abc123:q4"})");  // current dir
  marker_in("tiny-mt-old", R"({"revision":"tiny-mt@old:q4","files":[]})");
  // The pack is recognised by its id followed by "@", so "tiny-mt@" alone is enough, while
  // "tiny-mt" in no-at-sign is not. Blanks around the object do no harm.
  marker_in("tiny-mt-older", R"(  {"x":1,"revision":"tiny-mt@"}  )");
  marker_in("other-pack", R"({"revision":"other@1"})");
  marker_in("no-at-sign", R"({"revision":"tiny-mt"})");
  marker_in("not-an-object", R"(["tiny-mt@old"])");
  marker_in("broken", R"({"revision":"tiny-mt@old")");
  // Valid JSON with a matching revision, padded with blanks past kMarkerMaxBytes, so only its size
  // keeps the folder.
  marker_in("huge", R"({"revision":"tiny-mt@old"})" + std::string(kMarkerMaxBytes, ' '));
  corvale::testing::write_file(root() + "/no-marker/model.gguf", "m");
  corvale::testing::write_file(root() + "/plain-file", R"({"revision":"tiny-mt@old"})");
  // A link to a folder whose marker matches: the link and its target stay.
  marker_in("../outside-pack", R"({"revision":"tiny-mt@old"})");
  // The "../outside-pack" path above leads out of the root, so the matching folder can be reached
  // from inside it only through this link.
  std::filesystem::create_symlink(dir_ / "outside-pack", root() + "/linked-pack");

  EXPECT_EQ(remove_superseded_packs(*pack_), 2u);
  for (const char* gone : {"tiny-mt-old", "tiny-mt-older"}) {
    EXPECT_FALSE(corvale::testing::present(root() + "/" + gone)) << gone;
  }
  for (const char* kept : {"tiny-mt-abc123-q4", "other-pack", "no-at-sign", "not-an-object",
                           "broken", "huge", "no-marker", "plain-file", "linked-pack"}) {
    EXPECT_TRUE(corvale::testing::present(root() + "/" + kept)) << kept;
  }
  EXPECT_TRUE(corvale::testing::present(dir_ / "outside-pack/model.gguf"));
}

TEST_F(PackRemovalTest, SupersededWithoutRootRemovesNothing) {
  make();
  EXPECT_EQ(remove_superseded_packs(*pack_), 0u);
}

}  // namespace
}  // namespace corvale::translation::testing
