// The voice-actor label forms of collectors' folder names, read by the
// organizer's evidence and by the automatic tagging from one table: both
// must name the same people, and a label is never a circle.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "catalog/cv_label.h"
#include "catalog/work_title.h"
#include "catalog_ext/tasks.h"
#include "organize/analyze/extract.h"

namespace corvale::organize::analyze {
namespace {

constexpr int64_t kKotori = 1;
constexpr int64_t kAoi = 2;

struct Form {
  const char* folder;
  std::vector<std::string> people;
};

const std::vector<Form>& forms() {
  static const std::vector<Form> all = {
      {"添い寝 (CV 七海ことり)", {"七海ことり"}},
      {"添い寝 (CV:秋月葵)", {"秋月葵"}},
      {"【CV：七海ことり】耳かき", {"七海ことり"}},
      {"【CV:七海ことり・秋月葵】添い寝", {"七海ことり", "秋月葵"}},
      {"【CV:七海ことり&秋月葵】添い寝", {"七海ことり", "秋月葵"}},
      {"【CV:秋月葵、七海ことり】添い寝", {"秋月葵", "七海ことり"}},
      {"CV.七海ことり 囁きの夜", {"七海ことり"}},
      {"CV／秋月葵 お休み前の耳かき", {"秋月葵"}},
      {"〔CV：七海ことり〕ねんねの時間", {"七海ことり"}},
      {"［ＣＶ．秋月葵］ぐっすりおやすみ", {"秋月葵"}},
  };
  return all;
}

std::set<std::string> sorted(const std::vector<std::string>& names) {
  return {names.begin(), names.end()};
}

TEST(CvLabelForms, TheSharedReadingNamesThePeople) {
  for (const Form& f : forms()) {
    SCOPED_TRACE(f.folder);
    std::vector<std::string> names;
    for (const catalog::CvLabel& label : catalog::find_cv_labels(f.folder))
      names.insert(names.end(), label.names.begin(), label.names.end());
    EXPECT_EQ(names, f.people);
  }
}

TEST(CvLabelForms, TheOrganizerNamesThePeopleAndNoCircle) {
  for (const Form& f : forms()) {
    SCOPED_TRACE(f.folder);
    WorkReading reading;
    reading.title = f.folder;
    reading.work_folder_names = {f.folder};
    std::vector<std::string> voice_actors;
    for (const EvidenceCandidate& c : extract_evidence(reading)) {
      if (c.field == EvidenceField::voice_actor) voice_actors.push_back(c.value);
      EXPECT_NE(c.field, EvidenceField::circle) << c.value;
    }
    EXPECT_EQ(sorted(voice_actors), sorted(f.people));
    EXPECT_EQ(catalog::clean_work_title(f.folder).circle, std::nullopt);
  }
}

TEST(CvLabelForms, AutomaticTaggingNamesThePeople) {
  // The two people, and the made-up names an older reading left in the
  // catalogue: none of those may match any more.
  const std::vector<catalog_ext::NameCandidate> people = {
      {kKotori, "七海ことり", {}},
      {kAoi, "秋月葵", {}},
      {3, "七海ことり・秋月葵", {}},
      {4, "七海ことり 囁きの夜", {}},
      {5, "秋月葵 お休み前の耳かき", {}},
      {6, "七海ことり〕ねんねの時間", {}},
      {7, "ＣＶ．秋月葵", {}},
  };
  const catalog_ext::NameIndexes indexes{catalog_ext::NameIndex(people),
                                         catalog_ext::NameIndex({{1, "ＣＶ．秋月葵", {}}}),
                                         catalog_ext::NameIndex({})};
  for (const Form& f : forms()) {
    SCOPED_TRACE(f.folder);
    const std::string path = std::string("Circle/") + f.folder + "/01 track.mp3";
    const std::vector<catalog_ext::AutoTagPlanEntry> plan =
        catalog_ext::plan_auto_tag_page({{1, path, "01 track.mp3"}}, indexes);
    ASSERT_EQ(plan.size(), 1u);
    std::vector<std::string> named;
    for (int64_t id : plan[0].person_ids) named.push_back(people[static_cast<size_t>(id - 1)].name);
    EXPECT_EQ(sorted(named), sorted(f.people));
    EXPECT_EQ(plan[0].organization_id, std::nullopt);
  }
}

TEST(CvLabelForms, WhatIsNotALabel) {
  for (const char* text :
       {"MCV:七海ことり", "cvs 七海ことり", "CV2 七海ことり", "【CV】", "CV:", "CVS", "ACV七海"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(catalog::find_cv_labels(text).empty());
  }
  // White space before a name separator does not end the names; a path's
  // '/' ends a component, not a name.
  const std::vector<catalog::CvLabel> spaced =
      catalog::find_cv_labels("【CV:七海ことり / 秋月葵】");
  ASSERT_EQ(spaced.size(), 1u);
  EXPECT_EQ(spaced[0].names, (std::vector<std::string>{"七海ことり", "秋月葵"}));
  const std::string path = "CV.七海ことり/01.mp3";
  const std::vector<catalog::CvLabel> in_path = catalog::find_path_cv_labels(path);
  ASSERT_EQ(in_path.size(), 1u);
  EXPECT_EQ(in_path[0].names, (std::vector<std::string>{"七海ことり"}));
  EXPECT_EQ(catalog::without_cv_labels(path, in_path).substr(in_path[0].end), "/01.mp3");
}

}  // namespace
}  // namespace corvale::organize::analyze
