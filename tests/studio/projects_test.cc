// The project list: order, the work's code and circle, and the four counts.
#include "studio/projects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/json.h"
#include "studio_fixture.h"

namespace corvale::studio {
namespace {

using testing::StudioCatalogue;

// Waits for the asynchronous list and unwraps it, so the tests can treat it as a plain vector.
std::vector<ProjectSummary> listed(StudioCatalogue& c) {
  return testing::await_value(list(c.storage)).value();
}

TEST(StudioList, EmptyCatalogueGivesAnEmptyList) {
  StudioCatalogue c;
  EXPECT_TRUE(listed(c).empty());
  EXPECT_EQ(json::to_json(listed(c)), "[]");
}

TEST(StudioList, NewestChangeFirstThenHigherIdAndNullCodeAndCircle) {
  StudioCatalogue c;
  const int64_t org = c.organization("Circle");
  const int64_t coded = c.work("Coded", "RJ01234567", org);
  const int64_t bare = c.work("Bare");
  // The last argument is the change time. Two projects share 20, and the one created later, with
  // the higher id, has to come first.
  const int64_t older = c.project(coded, "en", 10);
  const int64_t tie_low = c.project(bare, "en", 20);
  const int64_t tie_high = c.project(coded, "ko", 20);

  const auto projects = listed(c);
  ASSERT_EQ(projects.size(), 3u);
  EXPECT_EQ(projects[0].id, tie_high);
  EXPECT_EQ(projects[1].id, tie_low);
  EXPECT_EQ(projects[2].id, older);
  // The whole JSON is compared, which fixes the member order and shows that a work without code or
  // circle gives null, not an empty string.
  EXPECT_EQ(
      json::to_json(projects[1]),
      "{\"id\":" + std::to_string(tie_low) + ",\"work_id\":" + std::to_string(bare) +
          ",\"work_title\":\"Bare\",\"code\":null,\"circle\":null,\"target_lang\":\"en\","
          "\"rights\":\"personal\",\"rights_note\":\"\",\"licensor\":\"\",\"translator\":\"\","
          "\"reviewer\":\"\",\"status\":\"draft\",\"lines\":0,\"machine\":0,\"edited\":0,"
          "\"locked\":0,\"updated_ms\":20}");
  EXPECT_EQ(projects[0].code, "RJ01234567");
  EXPECT_EQ(projects[0].circle, "Circle");
}

TEST(StudioList, CountsLinesMachineLinesAndEdits) {
  StudioCatalogue c;
  const int64_t work = c.work("W");
  const int64_t run = c.run(c.track(work, "t").file);
  const int64_t many = c.span(run, 0);
  const int64_t own_only = c.span(run, 1000);
  const int64_t sidecar = c.span(run, 2000);
  const int64_t other_lang = c.span(run, 3000);
  // A span with no translation at all. It still counts as a line, which makes five.
  c.span(run, 4000);
  // Several revisions of one span must count once, and the "own" revision beside them does not
  // take the span out of the machine count.
  for (const char* rev : {"m1", "m2", "m3", "own"}) c.translation(many, "en", rev);
  c.translation(own_only, "en", "own");
  c.translation(own_only, "en", "own-off");
  c.translation(sidecar, "en", "sidecar");
  c.translation(other_lang, "ko", "m1");
  const int64_t en = c.project(work, "en");
  c.edit(en, many, "e", /*locked=*/true);
  c.edit(en, own_only);

  const auto projects = listed(c);
  ASSERT_EQ(projects.size(), 1u);
  EXPECT_EQ(projects[0].lines, 5);
  // The two are `many` and `sidecar`. `own_only` has just "own" and "own-off" revisions, and the
  // Korean translation does not count for an English project.
  EXPECT_EQ(projects[0].machine, 2);
  // `many` and `own_only` both have edits, but only the first was locked, hence 2 edited and 1
  // locked.
  EXPECT_EQ(projects[0].edited, 2);
  EXPECT_EQ(projects[0].locked, 1);
}

// Edits of spans that are no longer lines still count.
TEST(StudioList, EditedCanExceedLines) {
  StudioCatalogue c;
  const int64_t work = c.work("W");
  const int64_t p = c.project(work, "en");
  // Spans of an inactive run are not lines, so the project has 0 lines while its three edits
  // remain.
  const int64_t r = c.run(c.track(work, "t").file, "asr/chunk-000000", /*active=*/false);
  for (int i = 0; i < 3; ++i) c.edit(p, c.span(r, i * 100));
  const auto projects = listed(c);
  EXPECT_EQ(projects[0].lines, 0);
  EXPECT_EQ(projects[0].edited, 3);
}

TEST(ProjectSummary, PicksOneOrGivesProjectMissing) {
  StudioCatalogue c;
  const int64_t work = c.work("W");
  c.transcribed(work, "t", 4);
  const int64_t p = c.project(work, "en");
  // A second project on the same work, so that picking by work instead of by project id would be
  // noticed.
  c.project(work, "ko");
  auto one = testing::await_value(project_summary(c.storage, p));
  ASSERT_TRUE(one);
  EXPECT_EQ(one->id, p);
  EXPECT_EQ(one->lines, 4);
  // Zero, a negative id and an id beyond those created have to give the same refusal.
  for (int64_t id : {int64_t{0}, int64_t{-1}, p + 100}) {
    auto missing = testing::await_value(project_summary(c.storage, id));
    ASSERT_FALSE(missing);
    EXPECT_EQ(storage::to_string(missing.error()),
              "invalid storage configuration: PROJECT_MISSING");
  }
}

}  // namespace
}  // namespace corvale::studio
