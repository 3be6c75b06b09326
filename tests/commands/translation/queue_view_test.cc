// The subtitle queue command: its limit and what the queue waits for.
#include "commands/desktop_state.h"

#include <gtest/gtest.h>

#include <string>

#include "commands/translation/translation_commands.h"
#include "jobs/media_queue/media_enqueue.h"
#include "request_fixture.h"

namespace corvale::commands::translation {
namespace {

TEST(QueueView, CommandLimit) {
  testing::RequestFixture x;
  // 501 tracks is one more than the largest list the command returns, so the cap can be seen. They
  // have no work, and each counts as a waiting work of its own.
  x.items(1, 501, "NULL", "audio", 1, "100");
  const int64_t root = commands::testing::insert_root(x.f.storage, "/lib");
  x.exec("INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,byte_size,"
         "mtime_ns) SELECT id," +
         std::to_string(root) + ",CAST(id AS BLOB),CAST('k'||id AS BLOB),'f',1,1 FROM media_item");
  auto objects = std::make_shared<ManagedObjects>();
  manage_desktop_state(*objects, std::make_shared<DesktopState>(x.f.state));
  objects->manage(std::make_shared<SubtitleSteps>(x.steps()));
  const auto& registry = commands::testing::family_registry<register_translation_commands>();
  // Returns the length of "next", or -1 for an error answer. It also checks that the waiting count
  // stays 501 whatever the limit is, since the limit cuts the list and not the count.
  auto entries = [&](const char* args) -> int64_t {
    const std::string answer = commands::testing::call_command(registry, objects, "subtitle_queue",
                                                               json::parse(args).value());
    if (answer.rfind("ok ", 0) != 0) return -1;
    auto view = json::parse(answer.substr(3)).value();
    int64_t waiting = 0;
    EXPECT_TRUE(view.find("waiting_works")->get_i64(waiting));
    EXPECT_EQ(waiting, 501);
    return static_cast<int64_t>(view.find("next")->as_array()->size());
  };
  EXPECT_EQ(entries("{}"), 5);
  // An explicit null is treated like a missing limit and gives the default of 5.
  EXPECT_EQ(entries(R"({"limit":null})"), 5);
  // Too large a limit is cut to 500 without an error, and zero is a valid request for an empty
  // list. A negative or fractional limit is refused: the -1 expected there is the lambda's sign
  // for an error.
  EXPECT_EQ(entries(R"({"limit":1000})"), 500);
  EXPECT_EQ(entries(R"({"limit":0})"), 0);
  EXPECT_EQ(entries(R"({"limit":-1})"), -1);
  EXPECT_EQ(entries(R"({"limit":1.5})"), -1);
}

TEST(QueueView, TheCommandSaysWhenTracksWaitForTheSpeechPack) {
  // The speech pack is named as the reason when a track is waiting and the digest is either absent
  // or the one for subtitle files only. An empty queue waits for nothing, even with no digest.
  struct Case {
    const char* name;
    bool waiting;  // a wanted track with a present file
    std::optional<std::string> digest;
    bool says_speech_pack;
  };
  // Stands for a loaded recogniser: it has to differ from the subtitle-files-only digest.
  const std::string recogniser(64, 'a');
  const std::string sidecar_only(jobs::kSidecarOnlyDigest);
  const Case cases[] = {
      {"nothing loaded yet", true, std::nullopt, true},
      {"subtitle files only", true, sidecar_only, true},
      {"a recogniser", true, recogniser, false},
      {"an empty queue", false, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::RequestFixture x;
    // Wanted level 0 leaves the track and its file in place but outside the queue, which makes the
    // empty case.
    x.items(1, 1, "NULL", "audio", c.waiting ? 1 : 0, "100");
    const int64_t root = commands::testing::insert_root(x.f.storage, "/lib");
    x.exec("INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,byte_size,"
           "mtime_ns) SELECT id," +
           std::to_string(root) + ",CAST(id AS BLOB),CAST('k'||id AS BLOB),'f',1,1 FROM media_item");
    SubtitleSteps steps = x.steps();
    // Holds a reference to the current case, which lives until the end of this loop pass, as long
    // as the steps are used.
    steps.current_media_config_digest = [&c] { return c.digest; };
    auto objects = std::make_shared<ManagedObjects>();
    manage_desktop_state(*objects, std::make_shared<DesktopState>(x.f.state));
    objects->manage(std::make_shared<SubtitleSteps>(steps));
    const auto& registry = commands::testing::family_registry<register_translation_commands>();
    const std::string answer =
        commands::testing::call_command(registry, objects, "subtitle_queue", json::parse("{}").value());
    ASSERT_EQ(answer.rfind("ok ", 0), 0u) << answer;
    auto view = json::parse(answer.substr(3)).value();
    const json::Value* reason = view.find("waiting_for");
    // The field must be present in each answer; having no reason is written as a JSON null, not by
    // leaving it out.
    ASSERT_NE(reason, nullptr);
    if (c.says_speech_pack) {
      ASSERT_NE(reason->as_string(), nullptr);
      EXPECT_EQ(*reason->as_string(), "speech_pack");
    } else {
      EXPECT_TRUE(reason->is_null());
    }
  }
}

}  // namespace
}  // namespace corvale::commands::translation
