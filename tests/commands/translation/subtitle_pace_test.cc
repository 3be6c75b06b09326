// The subtitle pace: the catalogue facts, the report and its JSON form, and
// the two commands with their arguments.
#include "commands/translation/subtitle_pace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/translation/translation_commands.h"
#include "request_fixture.h"

namespace corvale::commands::translation {
namespace {

struct PaceFixture : testing::RequestFixture {
  std::shared_ptr<std::atomic<int>> level = std::make_shared<std::atomic<int>>(1);
  std::shared_ptr<std::atomic<bool>> saver = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<ManagedObjects> objects = std::make_shared<ManagedObjects>();

  PaceFixture() {
    manage_desktop_state(*objects, std::make_shared<DesktopState>(f.state));
    objects->manage(std::make_shared<SubtitleSteps>(paced()));
  }
  SubtitleSteps paced() {
    SubtitleSteps s = steps();
    s.pace_level = [l = level] { return static_cast<uint8_t>(l->load()); };
    s.set_pace_level = [l = level, r = rec](uint8_t v) {
      *l = v;
      r->add("level " + std::to_string(v));
    };
    s.energy_saver_on = [b = saver] { return b->load(); };
    return s;
  }
  std::string call(const char* name, const char* args) {
    const auto& registry = commands::testing::family_registry<register_translation_commands>();
    return commands::testing::call_command(registry, objects, name, json::parse(args).value());
  }
  requests::PaceFacts facts() {
    auto read = commands::testing::await_value(requests::pace_db(f.storage));
    EXPECT_TRUE(read);
    return read ? *read : requests::PaceFacts{};
  }
  // Whether `key` holds exactly the JSON text `value`.
  bool stored(const char* key, const std::string& value) {
    return q(std::string("SELECT count(*) FROM app_setting WHERE key='") + key +
             "' AND value_json='" + value + "'") == 1;
  }
};

TEST(SubtitlePace, FreshReport) {
  PaceFixture x;
  EXPECT_EQ(x.call("subtitle_pace", "{}"),
            R"(ok {"speed":"normal","target":"all","effective":"normal","reason":null,)"
            R"("library_wide":false,"background_only":false,"recent":[]})");
  EXPECT_TRUE(x.rec->take().empty());
  for (int level : {7, 0, 2}) {
    *x.level = level;
    const std::string answer = x.call("subtitle_pace", "{}");
    EXPECT_NE(answer.find(level == 0 ? R"("speed":"quiet")" : level == 2 ? R"("speed":"max")"
                                                                         : R"("speed":"normal")"),
              std::string::npos)
        << answer;
  }
}

TEST(SubtitlePace, SetPace) {
  PaceFixture x;
  // No arguments: nothing stored, both runners woken, the pace reported.
  EXPECT_EQ(x.call("set_subtitle_pace", "{}").rfind(R"(ok {"speed":"normal")", 0), 0u);
  EXPECT_EQ(x.rec->take(), (std::vector<std::string>{"wake media", "wake translation"}));
  EXPECT_EQ(x.q("SELECT count(*) FROM app_setting"), 0);

  *x.saver = true;
  EXPECT_EQ(x.call("set_subtitle_pace", R"({"speed":"max"})"),
            R"(ok {"speed":"max","target":"all","effective":"quiet","reason":"power",)"
            R"("library_wide":false,"background_only":false,"recent":[]})");
  EXPECT_EQ(x.rec->take(),
            (std::vector<std::string>{"level 2", "wake media", "wake translation"}));
  EXPECT_TRUE(x.stored("subtitles.speed", R"("max")"));

  *x.saver = false;
  EXPECT_NE(x.call("set_subtitle_pace", R"({"target":"folder"})").find(R"("target":"all")"),
            std::string::npos);
  EXPECT_TRUE(x.stored("subtitles.fast_target", R"("folder")"));
  EXPECT_EQ(x.call("set_subtitle_pace", R"({"target":{"selected":null},"speed":"quiet"})")
                .rfind(R"(ok {"speed":"quiet","target":"all","effective":"quiet","reason":null)", 0),
            0u);
  EXPECT_TRUE(x.stored("subtitles.fast_target", R"("selected")"));
  x.rec->take();

  for (const char* bad : {R"({"speed":"Max"})", R"({"target":"Folder"})", R"({"speed":3})"}) {
    EXPECT_EQ(x.call("set_subtitle_pace", bad).rfind("err invalid args", 0), 0u) << bad;
  }
  EXPECT_TRUE(x.stored("subtitles.speed", R"("quiet")"));
  EXPECT_TRUE(x.stored("subtitles.fast_target", R"("selected")"));
  EXPECT_TRUE(x.rec->take().empty());
}

TEST(SubtitlePace, Facts) {
  PaceFixture x;
  x.works(1, 2);
  const auto root = [&x](int64_t id) { return commands::testing::insert_root(x.f.storage, "/r" + std::to_string(id)); };
  x.items(1, 1, "1", "audio", 1, "100");  // explicit, untranscribed
  EXPECT_EQ(x.facts(), requests::PaceFacts{});  // no bulk request

  x.setting("subtitles.bulk_ms", "900");
  x.items(2, 2, "2", "audio", 1, "900");
  EXPECT_EQ(x.facts(), (requests::PaceFacts{true, false, {}}));
  // The explicit track is finished: only the bulk rest remains.
  const int64_t r = root(0);
  const int64_t file = commands::testing::insert_file(x.f.storage, r, 1, "a.mp3");
  x.exec("INSERT INTO job(idempotency_key,file_id,input_revision,stage,state) VALUES('audio:1'," +
         std::to_string(file) + ",1,'audio','done')");
  EXPECT_EQ(x.facts(), (requests::PaceFacts{true, true, {}}));
  // A focus in work 2 puts that work's bulk tracks ahead.
  x.exec("UPDATE media_item SET subtitle_wanted=2 WHERE id=2");
  EXPECT_EQ(x.facts(), (requests::PaceFacts{true, false, {}}));
  // Every bulk item finished but still stamped: still library-wide.
  x.exec("UPDATE media_item SET subtitle_wanted=1 WHERE id=2");
  for (int64_t id : {2, 3}) {
    const int64_t f2 = commands::testing::insert_file(x.f.storage, r, id, "b" + std::to_string(id));
    x.exec("INSERT INTO job(idempotency_key,file_id,input_revision,stage,state) VALUES('audio:" +
           std::to_string(f2) + "'," + std::to_string(f2) + ",1,'audio','done')");
  }
  EXPECT_EQ(x.facts(), (requests::PaceFacts{true, true, {}}));

  // Five intake roots: the first three names; a deleted root is skipped.
  std::vector<int64_t> roots;
  for (int i = 1; i <= 5; ++i) roots.push_back(root(i));
  std::string intake = "[";
  for (size_t i = 0; i < roots.size(); ++i) {
    intake += (i ? "," : "") + std::string("{\"root\":") + std::to_string(roots[i]) +
              ",\"since\":1}";
  }
  intake += "]";
  x.setting("subtitles.intake", intake);
  EXPECT_EQ(x.facts().recent, (std::vector<std::string>{"r1", "r2", "r3"}));
  x.exec("DELETE FROM library_root WHERE id=" + std::to_string(roots[0]));
  EXPECT_EQ(x.facts().recent, (std::vector<std::string>{"r2", "r3", "r4"}));
}

}  // namespace
}  // namespace corvale::commands::translation
