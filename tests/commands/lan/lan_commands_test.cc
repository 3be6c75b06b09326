/*
 * Drives the LAN sharing commands through the dispatcher and compares their text replies with the
 * state they leave behind. The fixture and the commands share one `LanState`, so a test can
 * replace its address, accept and resolve hooks between calls and look at the track cell directly.
 * Each stored track carries a gen number that rises with every store, and the tests use it to tell
 * whether a call stored a track, even one that went on to fail. Servers listen on loopback except
 * where a test substitutes another address, and teardown stops whatever is still running.
 */
#include "commands/lan/lan_state.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "dispatch_test_support.h"
#include "json/json.h"

namespace corvale::commands {
namespace {

using lan_sharing::LanState;
using lan_sharing::LanTrackFile;
using testing::call_command;
using testing::family_registry;

// The media id that the fixture's resolver refuses with FILE_CHANGED; other ids resolve to the
// same file.
constexpr int64_t kChangedMedia = 99;

class LanCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // canonical resolves symbolic links and fails on a path that does not exist, so it relies on
    // `dir_` having been constructed already.
    root_ = std::filesystem::canonical(dir_.path());
    std::ofstream(root_ / "a.mp3", std::ios::binary) << "ID3 track a";
    auto state = new_desktop_state(storage_, root_ / "preview-cache");
    ASSERT_TRUE(state.ok());
    manage_desktop_state(*objects_, std::make_shared<DesktopState>(std::move(state).value()));
    lan_ = std::make_shared<LanState>();
    // Loopback lets a server start on a machine without a network, and it fixes the "ip" that the
    // replies contain.
    lan_->network.address = []() -> Result<lan::Ipv4, std::string> {
      return lan::Ipv4{127, 0, 0, 1};
    };
    // Every media item plays a.mp3; one stands for a file changed since
    // the scan.
    lan_->resolve = [root = root_](const storage::Storage&, int64_t media_id)
        -> asio::awaitable<Result<LanTrackFile, CommandError>> {
      if (media_id == kChangedMedia) co_return Err{CommandError{ErrorCode{"FILE_CHANGED"}, {}}};
      // The coroutine reads `root` through the lambda's closure, not from its own frame, so the
      // closure has to outlive the awaitable it returned.
      co_return LanTrackFile{root / "a.mp3", root, "audio/mpeg"};
    };
    // The fixture keeps its own pointer, so changes to `lan_` after this point reach the object
    // the commands use.
    objects_->manage(lan_);
  }
  // A test may end with a server running or with the server slot poisoned, so the result is
  // dropped.
  void TearDown() override { (void)lan_sharing::lan_stop(*lan_); }

  std::string call(const std::string& name, json::Value args = json::Value::object()) {
    return call_command(family_registry<register_lan_commands>(), objects_, name, std::move(args));
  }
  // `title` is pasted into the JSON unescaped, so it must not contain quotes or backslashes.
  static json::Value track_args(int64_t media_id, const std::string& title) {
    return json::parse("{\"track\":{\"mediaId\":" + std::to_string(media_id) + ",\"title\":\"" +
                       title + "\",\"durationMs\":1000,\"lines\":[]}}")
        .value();
  }
  // The stored track's title and gen; "none" when the cell is empty.
  std::string current() {
    // A track titled "two" with gen 4 reads as "two@4".
    auto track = lan::current_track(*lan_->track);
    return track ? track->title + "@" + std::to_string(track->gen) : "none";
  }

  testing::TempDir dir_;
  std::filesystem::path root_;
  storage::Storage storage_ = testing::open_test_storage(dir_);
  std::shared_ptr<ManagedObjects> objects_ = std::make_shared<ManagedObjects>();
  std::shared_ptr<LanState> lan_;
};

// The gens trace the stores: the two starts give 1 and 2, the two equal updates 3 and 4, the later
// update 5, and the start after the stop 6. Clearing the track uses up no number and does not
// reset the count.
TEST_F(LanCommandsTest, StartsOnceAndKeepsItsAddressAcrossStarts) {
  EXPECT_EQ(call("lan_status"), "ok {\"running\":false,\"info\":null}");
  const std::string first = call("lan_start", track_args(1, "one"));
  ASSERT_TRUE(first.starts_with("ok {\"ip\":\"127.0.0.1\",\"port\":")) << first;
  EXPECT_EQ(current(), "one@1");
  // A start while running repeats the first reply word for word, so the server is kept, yet the
  // new track still replaces the old one.
  EXPECT_EQ(call("lan_start", track_args(2, "two")), first);
  EXPECT_EQ(current(), "two@2");
  // substr(3) drops the leading "ok ", which leaves the start reply's object to be compared as
  // `info`.
  EXPECT_EQ(call("lan_status"), "ok {\"running\":true,\"info\":" + first.substr(3) + "}");

  // Updates: the same track twice gets two gens; null clears and keeps
  // the server; an absent track counts as null.
  EXPECT_EQ(call("lan_update", track_args(2, "two")), "ok null");
  EXPECT_EQ(call("lan_update", track_args(2, "two")), "ok null");
  EXPECT_EQ(current(), "two@4");
  EXPECT_EQ(call("lan_update", json::parse("{\"track\":null}").value()), "ok null");
  EXPECT_EQ(current(), "none");
  EXPECT_TRUE(call("lan_status").starts_with("ok {\"running\":true,")) << call("lan_status");
  EXPECT_EQ(call("lan_update", track_args(1, "one")), "ok null");
  EXPECT_EQ(call("lan_update"), "ok null");
  EXPECT_EQ(current(), "none");

  // Stop, then a new start: a new token, gens go on.
  EXPECT_EQ(call("lan_stop"), "ok null");
  EXPECT_EQ(call("lan_status"), "ok {\"running\":false,\"info\":null}");
  const std::string again = call("lan_start", track_args(1, "one"));
  ASSERT_TRUE(again.starts_with("ok {")) << again;
  auto token_of = [](const std::string& answer) {
    // `"token":` is 8 characters long, and the next 66 take in the value. Comparing this slice
    // alone keeps a changed port from passing for a changed token.
    return answer.substr(answer.find("\"token\":"), 8 + 66);
  };
  EXPECT_NE(token_of(again), token_of(first));
  EXPECT_EQ(current(), "one@6");
}

// An update needs no server: the track is stored with gen 1 all the same, and a stop without a
// server still succeeds and clears it.
TEST_F(LanCommandsTest, StopWithNothingRunningClearsTheTrack) {
  EXPECT_EQ(call("lan_update", track_args(1, "one")), "ok null");
  EXPECT_EQ(current(), "one@1");
  EXPECT_EQ(call("lan_stop"), "ok null");
  EXPECT_EQ(current(), "none");
}

TEST_F(LanCommandsTest, FailedStartsAndResolutions) {
  // No LAN: the track stays stored, nothing runs.
  lan_->network.address = []() -> Result<lan::Ipv4, std::string> {
    return Err{std::string("NO_LAN")};
  };
  EXPECT_EQ(call("lan_start", track_args(1, "one")), "err NO_LAN");
  EXPECT_EQ(current(), "one@1");
  EXPECT_EQ(call("lan_status"), "ok {\"running\":false,\"info\":null}");

  // An address nothing can listen on.
  lan_->network.address = []() -> Result<lan::Ipv4, std::string> {
    // This address belongs to a block reserved for documentation, so no local interface is
    // expected to hold it and binding fails.
    return lan::Ipv4{192, 0, 2, 1};
  };
  EXPECT_EQ(call("lan_start", track_args(1, "one")), "err BIND_FAILED");

  // A changed file: its error unchanged, the previous track stays.
  EXPECT_EQ(call("lan_update", track_args(kChangedMedia, "changed")), "err FILE_CHANGED");
  EXPECT_EQ(call("lan_start", track_args(kChangedMedia, "changed")), "err FILE_CHANGED");
  // Gen 2 shows that both earlier starts stored the track before failing, with NO_LAN giving 1 and
  // BIND_FAILED giving 2. The two FILE_CHANGED calls stored nothing, since resolving fails before
  // the cell is touched.
  EXPECT_EQ(current(), "one@2");
  EXPECT_TRUE(call("lan_start", json::Value::object()).starts_with("err ")) << "missing track";
}

TEST_F(LanCommandsTest, AServerWhoseAcceptFailedIsNotRunningAndIsReplaced) {
  // Replaces accept with one that fails at once. The start itself still succeeds, and the server
  // ends afterwards.
  lan_->network.accept = [](int) {
    errno = EBADF;
    return -1;
  };
  const std::string first = call("lan_start", track_args(1, "one"));
  ASSERT_TRUE(first.starts_with("ok {")) << first;
  // The server ends some time after the start has answered, so this polls for up to 200 × 10 ms =
  // 2 s. On a timeout the check below reports the last status.
  for (int i = 0; i < 200 && call("lan_status") != "ok {\"running\":false,\"info\":null}"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(call("lan_status"), "ok {\"running\":false,\"info\":null}");
  lan_->network.accept = nullptr;
  const std::string second = call("lan_start", track_args(1, "one"));
  ASSERT_TRUE(second.starts_with("ok {")) << second;
  // A server still running would have repeated its first reply, so a different one shows that a
  // new server took its place.
  EXPECT_NE(second, first);
  EXPECT_TRUE(call("lan_status").starts_with("ok {\"running\":true,")) << call("lan_status");
}

TEST_F(LanCommandsTest, APoisonedSlotIsLanLock) {
  try {
    // The exception leaves the scope while `guard` is held, and unwinding releases it. That marks
    // the slot as poisoned, which later calls report as LAN_LOCK.
    auto guard = lan_->server.lock();
    throw 1;
  } catch (int) {
  }
  EXPECT_EQ(call("lan_status"), "err LAN_LOCK");
  EXPECT_EQ(call("lan_stop"), "err LAN_LOCK");
  EXPECT_EQ(call("lan_start", track_args(1, "one")), "err LAN_LOCK");
  // The start stored its track before it reached the poisoned slot, so the track remains although
  // the call failed.
  EXPECT_EQ(current(), "one@1");
}

}  // namespace
}  // namespace corvale::commands
