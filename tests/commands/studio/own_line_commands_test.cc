// subtitle_own_state, subtitle_own_show, subtitle_own_remove and
// studio_apply_player through the dispatcher: answers, argument checks and
// the error texts.
#include <gtest/gtest.h>

#include <string>

#include "studio_commands_fixture.h"

namespace corvale::commands {
namespace {

using testing::StudioCommands;

// The track is kept whole because the tests need both of its ids: the run is made over its file,
// while the subtitle_own commands take its media id. Its two spans start at 0 and 1000 ms.
struct OwnFixture : StudioCommands {
  int64_t work_id = work("W");
  studio::testing::Track t = track(work_id, "t");
  int64_t run_id = run(t.file);
  int64_t s1 = span(run_id, 0);
  int64_t s2 = span(run_id, 1000);
  int64_t project_id = project(work_id, "ko");

  // `rest` starts with a comma and holds the remaining keys.
  std::string media_args(const std::string& rest) {
    return "{\"mediaId\":" + std::to_string(t.media) + rest + "}";
  }
};

TEST(OwnLineCommands, StateShowAndRemoveAnswer) {
  OwnFixture f;
  // The first span gets a shown own line and a machine line, the second a parked own line. The
  // counts are therefore 1, 1 and 1.
  f.translation(f.s1, "ko", "own");
  f.translation(f.s1, "ko", "m1");
  f.translation(f.s2, "ko", "own-off");
  EXPECT_EQ(f.call("subtitle_own_state", f.media_args(",\"language\":\"ko\"")),
            "ok {\"own\":1,\"parked\":1,\"machine\":1}");
  // Only the parked row has to change, so the answer is 1 and not 2. The state below then reads
  // two own lines and none parked.
  EXPECT_EQ(f.call("subtitle_own_show", f.media_args(",\"language\":\"ko\",\"mine\":true")),
            "ok 1");
  EXPECT_EQ(f.call("subtitle_own_state", f.media_args(",\"language\":\"ko\"")),
            "ok {\"own\":2,\"parked\":0,\"machine\":1}");
  // Both own lines go, including the one that was parked before. The row left over is the machine
  // line.
  EXPECT_EQ(f.call("subtitle_own_remove", f.media_args(",\"language\":\"ko\"")), "ok 2");
  EXPECT_EQ(f.value("SELECT count(*) FROM transcript_translation"), 1);
}

TEST(OwnLineCommands, BadArgumentsChangeNothing) {
  OwnFixture f;
  f.translation(f.s1, "ko", "own");
  // In turn: `mine` is missing, `language` is a number, and `mediaId` is missing.
  for (const std::string& args :
       {f.media_args(",\"language\":\"ko\""), f.media_args(",\"language\":1,\"mine\":false"),
        std::string("{\"language\":\"ko\",\"mine\":false}")})
    EXPECT_EQ(f.call("subtitle_own_show", args).rfind("err ", 0), 0u) << args;
  // An id sent as a JSON string is refused and not converted.
  EXPECT_EQ(f.call("subtitle_own_remove", "{\"mediaId\":\"1\",\"language\":\"ko\"}").rfind("err ", 0),
            0u);
  EXPECT_EQ(f.value("SELECT count(*) FROM transcript_translation WHERE model_revision='own'"), 1);
}

TEST(StudioApplyPlayer, AnswersTheRowsWrittenAndTheErrorTexts) {
  OwnFixture f;
  // No edits yet, so there is nothing to write, and that is a success with 0 rows.
  EXPECT_EQ(f.call("studio_apply_player", "{\"projectId\":" + std::to_string(f.project_id) + "}"),
            "ok 0");
  f.edit(f.project_id, f.s1, "one");
  f.edit(f.project_id, f.s2, "two");
  EXPECT_EQ(f.call("studio_apply_player", "{\"projectId\":" + std::to_string(f.project_id) + "}"),
            "ok 2");
  EXPECT_EQ(f.call("studio_apply_player",
                   "{\"projectId\":" + std::to_string(f.project_id + 1) + "}"),
            "err PROJECT_MISSING");
  // The trigger makes every later insert into the table fail with the text 'refused', which must
  // reach the caller behind the storage prefix.
  f.exec("CREATE TRIGGER refuse BEFORE INSERT ON transcript_translation "
         "BEGIN SELECT RAISE(ABORT,'refused'); END");
  EXPECT_EQ(f.call("studio_apply_player", "{\"projectId\":" + std::to_string(f.project_id) + "}"),
            "err STORAGE_ERROR: SQLite: refused");
  // The two rows are those of the earlier successful call. The failed one must not have cost them.
  EXPECT_EQ(f.value("SELECT count(*) FROM transcript_translation WHERE model_revision='own'"), 2);
}

}  // namespace
}  // namespace corvale::commands
