// The project's lines: the machine text chosen for each line, the edit
// fields, and the failures.
#include "studio/lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/json.h"
#include "studio_fixture.h"

namespace corvale::studio {
namespace {

using testing::StudioCatalogue;
using testing::Track;

Result<std::vector<StudioLine>, storage::StorageError> read(StudioCatalogue& c, int64_t project) {
  return testing::await_value(lines(c.storage, project));
}

TEST(StudioLines, MachineTextBySidecarThenNewestNeverOwn) {
  StudioCatalogue c;
  const int64_t work = c.work("W");
  const int64_t run = c.run(c.track(work, "t").file);
  struct Row {
    const char* revision;
    const char* text;
    int64_t created_ms;
  };
  struct Case {
    const char* name;
    std::vector<Row> rows;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"no rows", {}, std::nullopt},
      {"newest model row", {{"m1", "old", 10}, {"m2", "new", 20}}, "new"},
      {"sidecar beats a newer model row", {{"sidecar", "side", 1}, {"m1", "model", 99}}, "side"},
      {"own and own-off never", {{"own", "mine", 50}, {"own-off", "parked", 60}}, std::nullopt},
      {"own is newest, model shows", {{"m1", "model", 5}, {"own", "mine", 50}}, "model"},
      {"other language only", {}, std::nullopt},
  };
  std::vector<int64_t> spans;
  for (size_t i = 0; i < cases.size(); ++i) {
    spans.push_back(c.span(run, static_cast<int64_t>(i) * 1000));
    for (const Row& r : cases[i].rows)
      c.translation(spans.back(), "en", r.revision, r.text, r.created_ms);
  }
  c.translation(spans.back(), "ko", "m1", "korean", 5);
  const int64_t project = c.project(work, "en");

  auto got = read(c, project);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ((*got)[i].span_id, spans[i]) << cases[i].name;
    EXPECT_EQ((*got)[i].machine, cases[i].expected) << cases[i].name;
  }
}

TEST(StudioLines, EditFieldsAndJsonForm) {
  StudioCatalogue c;
  const int64_t work = c.work("W");
  const Track t = c.track(work, "Track \"1\"");
  const int64_t run = c.run(t.file);
  const int64_t plain = c.span(run, 0, "src");
  const int64_t empty_edit = c.span(run, 1000);
  const int64_t locked = c.span(run, 2000);
  const int64_t project = c.project(work, "en");
  c.edit(project, empty_edit, "");
  c.edit(project, locked, "done", true);
  c.exec("UPDATE subtitle_edit SET note='n' WHERE span_id=" + std::to_string(locked));

  auto got = read(c, project);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 3u);
  EXPECT_EQ(json::to_json((*got)[0]),
            "{\"span_id\":" + std::to_string(plain) + ",\"media_id\":" + std::to_string(t.media) +
                ",\"track\":\"Track \\\"1\\\"\",\"start_ms\":0,\"end_ms\":1000,\"source\":\"src\","
                "\"machine\":null,\"edit\":null,\"note\":\"\",\"locked\":false}");
  EXPECT_EQ((*got)[1].edit, "");
  EXPECT_FALSE((*got)[1].locked);
  EXPECT_EQ((*got)[2].edit, "done");
  EXPECT_EQ((*got)[2].note, "n");
  EXPECT_TRUE((*got)[2].locked);
}

TEST(StudioLines, EmptyWorkGivesNoLinesAndUnknownProjectIsMissing) {
  StudioCatalogue c;
  const int64_t work = c.work("W");
  c.track(work, "untranscribed");
  const int64_t project = c.project(work, "en");
  auto none = read(c, project);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  for (int64_t id : {int64_t{0}, project + 1}) {
    auto missing = read(c, id);
    ASSERT_FALSE(missing);
    EXPECT_EQ(storage::to_string(missing.error()),
              "invalid storage configuration: PROJECT_MISSING");
  }
}

}  // namespace
}  // namespace corvale::studio
