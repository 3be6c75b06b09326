// The glossary commands through the dispatcher: upserts by key, scopes and
// their owners, the order of the refusals, deletes and seeding.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "studio_commands_fixture.h"

namespace corvale::commands {
namespace {

using testing::StudioCommands;

// The members initialise in the order they are declared, and each one needs the ids above it: the
// circle goes into the work and the work into the project. Moving a line up would pass an id that
// has not been set yet.
struct GlossaryFixture : StudioCommands {
  int64_t circle = organization("Circle");
  int64_t work_id = work("W", std::nullopt, circle);
  int64_t project_id = project(work_id, "en");

  // The JSON is joined by hand without escaping, so every argument must already be valid inside a
  // JSON string. `note_field` is a raw fragment with its own leading comma, such as
  // `,"note":"first"`. When it is empty the call carries no note key at all, which is a different
  // request from a blank note.
  std::string upsert(int64_t project, const std::string& scope, const std::string& source,
                     const std::string& target, const std::string& note_field = "") {
    return call("studio_upsert_term", "{\"projectId\":" + std::to_string(project) +
                                          ",\"scope\":\"" + scope + "\",\"source\":\"" + source +
                                          "\",\"target\":\"" + target + "\"" + note_field + "}");
  }
  std::string upsert(const std::string& scope, const std::string& source, const std::string& target,
                     const std::string& note_field = "") {
    return upsert(project_id, scope, source, target, note_field);
  }
  std::string listed(int64_t project) {
    return call("studio_glossary", "{\"projectId\":" + std::to_string(project) + "}");
  }
};

TEST(StudioUpsertTerm, OneRowPerKeyTrimmedSourcesAndNotesReplaced) {
  GlossaryFixture f;
  // `id` keeps the whole answer, "ok " and the number, so comparing later answers with it checks
  // success and row identity at once.
  const std::string id = f.upsert("work", " Alice ", "A", ",\"note\":\"first\"");
  // `rfind` with position 0 is a prefix test. It has to stop the test here, because two calls
  // failing with the same error would also compare equal below.
  ASSERT_EQ(id.rfind("ok ", 0), 0u) << id;
  // The source is trimmed before it serves as the key, so this hits the row made from " Alice ".
  // The note is not trimmed: its two blanks come back unchanged in the list.
  EXPECT_EQ(f.upsert("work", "Alice", "Alicia", ",\"note\":\"  \""), id);
  EXPECT_NE(
      f.listed(f.project_id).find("\"source\":\"Alice\",\"target\":\"Alicia\",\"note\":\"  \""),
      std::string::npos);
  EXPECT_EQ(f.upsert("work", "Alice", "Alicia"), id);  // no note: empties it
  EXPECT_EQ(f.value("SELECT count(*) FROM glossary_term WHERE note=''"), 1);
  // Case is part of the key, so "alice" gets a row of its own beside "Alice".
  const std::string lower = f.upsert("work", "alice", "a");
  EXPECT_NE(lower, id);
  EXPECT_EQ(f.value("SELECT count(*) FROM glossary_term"), 2);
}

TEST(StudioUpsertTerm, ScopesTakeTheirOwners) {
  GlossaryFixture f;
  // `sibling` shares the circle through another work, while `lone` belongs to a work without one.
  // Together they show how far each scope reaches.
  const int64_t sibling = f.project(f.work("Sibling", std::nullopt, f.circle), "en");
  const int64_t lone = f.project(f.work("Lone"), "en");
  ASSERT_EQ(f.upsert("circle", "C", "c").rfind("ok ", 0), 0u);
  ASSERT_EQ(f.upsert("global", "G", "g").rfind("ok ", 0), 0u);
  // A circle term is stored under the circle's id and not under the project's or the work's. A
  // global term has no owner and stores 0.
  EXPECT_EQ(f.value("SELECT scope_id FROM glossary_term WHERE scope='circle'"), f.circle);
  EXPECT_EQ(f.value("SELECT scope_id FROM glossary_term WHERE scope='global'"), 0);
  EXPECT_NE(f.listed(sibling).find("\"source\":\"C\""), std::string::npos);
  EXPECT_EQ(f.listed(lone).find("\"source\":\"C\""), std::string::npos);
  EXPECT_NE(f.listed(lone).find("\"source\":\"G\""), std::string::npos);

  struct Case {
    int64_t project;
    std::string scope, source;
    std::string expected;
  };
  // The rows pin the order of the checks. A missing project wins over the missing circle, and the
  // bad scope "Work" wins over the empty source. Scopes are matched exactly, so " work" is refused
  // too. The last source is one ideographic space, U+3000, which trims to nothing.
  const std::vector<Case> cases = {
      {lone, "circle", "x", "err NO_CIRCLE"},
      {lone + 50, "circle", "x", "err PROJECT_MISSING"},
      {f.project_id, "Work", "", "err INVALID_SCOPE"},
      {f.project_id, " work", "x", "err INVALID_SCOPE"},
      {f.project_id, "work", "\xE3\x80\x80", "err INVALID_TERM"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(f.upsert(c.project, c.scope, c.source, "t"), c.expected) << c.scope << c.source;
  // The two terms stored above are still the only ones, so none of the refused calls wrote a row.
  EXPECT_EQ(f.value("SELECT count(*) FROM glossary_term"), 2);
  EXPECT_EQ(f.listed(lone + 50), "err PROJECT_MISSING");
}

TEST(StudioUpsertTerm, ConcurrentUpsertsOfOneKeyEndAsOneRow) {
  GlossaryFixture f;
  // Declared after the fixture and so destroyed before it. A future from `std::async` waits in its
  // destructor, so even an early return at the ASSERT leaves no thread using `f`.
  std::vector<std::future<std::string>> calls;
  for (int i = 0; i < 4; ++i)
    calls.push_back(std::async(
        std::launch::async, [&f, i] { return f.upsert("work", "Same", "t" + std::to_string(i)); }));
  const std::string first = calls[0].get();
  ASSERT_EQ(first.rfind("ok ", 0), 0u) << first;
  // Which target ends up stored depends on timing and is not checked. All four answers must name
  // the same row.
  for (size_t i = 1; i < calls.size(); ++i) EXPECT_EQ(calls[i].get(), first);
  EXPECT_EQ(f.value("SELECT count(*) FROM glossary_term"), 1);
}

TEST(StudioDeleteTermAndSeed, DeleteAnyIdAndSeedCounts) {
  GlossaryFixture f;
  const std::string id = f.upsert("global", "G", "g");
  // `substr(3)` drops "ok ". The appended 9 turns an id such as 1 into 19, which no row has, and
  // the delete still answers null.
  EXPECT_EQ(f.call("studio_delete_term", "{\"termId\":" + id.substr(3) + "9}"), "ok null");
  EXPECT_EQ(f.value("SELECT count(*) FROM glossary_term"), 1);
  EXPECT_EQ(f.call("studio_delete_term", "{\"termId\":" + id.substr(3) + "}"), "ok null");
  EXPECT_EQ(f.value("SELECT count(*) FROM glossary_term"), 0);

  f.credit(f.work_id, "Voice");
  const std::string seed = "{\"projectId\":" + std::to_string(f.project_id) + "}";
  EXPECT_EQ(f.call("studio_seed_glossary", seed), "ok 2");  // Voice and Circle
  // The answer counts the terms added by this call, so a second run over the same names gives 0.
  EXPECT_EQ(f.call("studio_seed_glossary", seed), "ok 0");
  EXPECT_EQ(f.call("studio_seed_glossary", "{\"projectId\":0}"), "err PROJECT_MISSING");
}

}  // namespace
}  // namespace corvale::commands
