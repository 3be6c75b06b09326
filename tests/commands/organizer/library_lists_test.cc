// organize_stats, work_people, list_people, list_circles, list_field_tags,
// library_classifications and library_work_types through the dispatcher:
// the arguments and defaults, the refusals, and the JSON of their rows.
#include "commands/organizer/library_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library_test_support.h"

namespace corvale::commands {
namespace {

using testing::array_size;
using testing::exec_write;
using testing::LibraryFixture;
using testing::quoted;
using testing::repeat;

// Checks the library's read commands by comparing whole answer strings, so key order, row order,
// null values and the "ok " or "err " prefix are all part of what is fixed. Tests fill a
// LibraryFixture with works, people, circles, tags and evidence through SQL, send a command with
// JSON arguments, and build the expected rows with row(), which does not escape names. Cases that
// must not count, such as works whose file is missing, sit beside those that must. Argument errors
// are compared only up to the colon, and one test calls serialize_people_rows directly, without a
// database.
std::string row(int64_t id, const std::string& name, int64_t works) {
  return R"({"id":)" + std::to_string(id) + R"(,"name":")" + name + R"(","works":)" +
         std::to_string(works) + "}";
}

// ---------------------------------------------------------------------------
// organize_stats

TEST(StatsCommand, EmptyCatalogueGivesSixZeros) {
  LibraryFixture f;
  EXPECT_EQ(f.call("organize_stats", "{}"),
            R"(ok {"works":0,"with_voice_actor":0,"with_circle":0,"voice_actors":0,"circles":0,)"
            R"("suggestions":0})");
}

TEST(StatsCommand, AdultWorksLeaveTheFirstFiveCountsOnlyWhileTheSettingIsOn) {
  LibraryFixture f;
  // Work a is the plain case: it adds one to each of the first five counts.
  const int64_t a = f.live_work();
  f.credit(a, f.person("P1"), "voice_actor");
  f.set_circle(a, f.org("O1"));
  // A performer credit alone adds to the works count but not to with_voice_actor or voice_actors.
  const int64_t performer_only = f.live_work();
  f.credit(performer_only, f.person("P2"), "performer");
  // The only file of this work is missing, so it is left out of works, yet its open evidence "g"
  // still counts as a suggestion.
  const int64_t gone = f.work();
  f.media(gone, "missing");
  f.evidence(gone, "genre", "g", "g");
  f.evidence(a, "genre", "h", "h");
  // Evidence already accepted is no longer a suggestion, so "g", "h" and "j" make the 3.
  f.evidence(a, "genre", "i", "i", "accepted");
  const int64_t adult = f.live_work();
  f.credit(adult, f.person("P3"), "voice_actor");
  // An organization of kind publisher counts as a circle here, which brings circles to 2.
  f.set_circle(adult, f.org("O2", "publisher"));
  f.store("RJ01000001", adult, 3);
  f.evidence(adult, "genre", "j", "j");

  const std::string all =
      R"({"works":3,"with_voice_actor":2,"with_circle":2,"voice_actors":2,"circles":2,)"
      R"("suggestions":3})";
  // The adult work takes one off each of the first five counts, for example works from 3 to 2.
  // Suggestions stay at 3 because its evidence "j" is counted under either setting.
  const std::string all_ages =
      R"({"works":2,"with_voice_actor":1,"with_circle":1,"voice_actors":1,"circles":1,)"
      R"("suggestions":3})";
  EXPECT_EQ(f.call("organize_stats", "{}"), "ok " + all) << "setting absent";
  // A stored JSON null acts like false and like no setting. Each pass replaces the same setting
  // row, so one fixture serves all three.
  const std::pair<const char*, std::string> cases[] = {
      {"true", all_ages}, {"false", all}, {"null", all}};
  for (const auto& [setting, answer] : cases) {
    f.all_ages_only(setting);
    EXPECT_EQ(f.call("organize_stats", "{}"), "ok " + answer) << setting;
  }
  EXPECT_EQ(f.publications(), 0u);
}

// ---------------------------------------------------------------------------
// work_people

TEST(WorkPeopleCommand, AnIdWithoutAWorkGivesTheEmptyRecordAndAMissingIdIsRefused) {
  LibraryFixture f;
  const std::string empty =
      R"(ok {"circle":null,"voice_actors":[],"illustrators":[],"writers":[],"composers":[],)"
      R"("tags":[],"suggestions":0})";
  // An unknown id is not an error: it gives the same record as a work that has nothing attached.
  EXPECT_EQ(f.call("work_people", R"({"workId":987654})"), empty);
  EXPECT_EQ(f.call("work_people", R"({"workId":0})"), empty);
  // A work without a circle answers null, not an empty object.
  EXPECT_EQ(f.call("work_people", R"({"workId":)" + std::to_string(f.live_work()) + "}"), empty);
  // A missing id, a string and a fraction are all argument errors; the string "1" is not converted
  // to a number.
  for (const char* bad : {"{}", R"({"workId":"1"})", R"({"workId":1.5})"})
    EXPECT_EQ(f.call("work_people", bad)
                  .rfind("err invalid args `workId` for command `work_people`: ", 0),
              0u)
        << bad;
}

TEST(WorkPeopleCommand, PeopleByRoleWithWorksZeroTagsCountedByMediaItemAndOpenSuggestions) {
  LibraryFixture f;
  const int64_t w = f.work();
  std::vector<int64_t> items;
  // Five items let a tag on some of them be told apart from a tag on all of them in the counts
  // below.
  for (int i = 0; i < 5; ++i) items.push_back(f.media(w));
  const int64_t circle = f.org("Label X", "publisher");
  f.set_circle(w, circle);
  // Bo is inserted before Al, so the expected order Al, Bo, Cy can't come from insertion order.
  const int64_t bo = f.person("Bo");
  const int64_t al = f.person("Al");
  const int64_t cy = f.person("Cy");
  const int64_t ink = f.person("Ink");
  const int64_t pen = f.person("Pen");
  const int64_t mel = f.person("Mel");
  f.credit(w, bo, "voice_actor");
  f.credit(w, al, "voice_actor");
  // A performer is listed among the voice actors here, although organize_stats leaves performers
  // out of its voice actor counts.
  f.credit(w, cy, "performer");
  f.credit(w, ink, "illustrator");
  f.credit(w, pen, "writer");
  f.credit(w, mel, "composer");
  // Credits as character or other belong to none of the four people lists and must not show up in
  // the answer.
  f.credit(w, f.person("Role"), "character");
  f.credit(w, f.person("Else"), "other");
  const int64_t genre = f.tag("genre", "g", "Healing");
  const int64_t lang = f.tag("language", "ja", "Japanese");
  // Two tags that must stay out of the answer: this one is attached with accepted 0, and the next
  // is accepted but sits in the wd14 namespace.
  const int64_t refused = f.tag("genre", "r", "Refused");
  const int64_t machine = f.tag("wd14", "m", "machine");
  // Tags three of the five items, so Healing is expected with 3, while tag_work() below puts
  // Japanese on all five.
  for (int i = 0; i < 3; ++i)
    exec_write(f.storage, "INSERT INTO manual_tag VALUES(" + std::to_string(items[i]) + "," +
                              std::to_string(genre) + ",1,1)");
  f.tag_work(w, lang);
  f.tag_work(w, refused, 0);
  f.tag_work(w, machine);
  // Two pieces of evidence stay open and give suggestions 2; the accepted and the rejected one
  // drop out.
  f.evidence(w, "genre", "s1", "s1");
  f.evidence(w, "circle", "s2", "s2");
  f.evidence(w, "genre", "a", "a", "accepted");
  f.evidence(w, "genre", "r", "r", "rejected");

  // People and the circle carry works 0 in this answer, while a tag's works field holds its number
  // of media items. Healing with 3 comes before Japanese with 5, so tags are not ranked by count.
  EXPECT_EQ(f.call("work_people", R"({"workId":)" + std::to_string(w) + "}"),
            R"(ok {"circle":)" + row(circle, "Label X", 0) + R"(,"voice_actors":[)" +
                row(al, "Al", 0) + "," + row(bo, "Bo", 0) + "," + row(cy, "Cy", 0) +
                R"(],"illustrators":[)" + row(ink, "Ink", 0) + R"(],"writers":[)" +
                row(pen, "Pen", 0) + R"(],"composers":[)" + row(mel, "Mel", 0) + R"(],"tags":[)" +
                row(genre, "Healing", 3) + "," + row(lang, "Japanese", 5) +
                R"(],"suggestions":2})");
}

// ---------------------------------------------------------------------------
// list_people, list_circles, list_field_tags

struct ManyPeople : LibraryFixture {
  // 2100 voice actors on one live work, and one circle of 2100 works.
  ManyPeople() {
    // Has to be the first work made: it takes id 1, which leaves 2 to 2101 for the bulk works, and
    // the id arithmetic at the end relies on that.
    const int64_t w = live_work();
    exec_write(storage,
               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<2100) "
               "INSERT INTO contributor(name,kind) SELECT 'Person '||i,'person' FROM n");
    // Credits every contributor in the table, so it must run while only the 2100 persons are
    // there.
    exec_write(storage, "INSERT INTO work_credit SELECT " + std::to_string(w) +
                            ",id,'voice_actor' FROM contributor");
    exec_write(storage,
               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<2100) "
               "INSERT INTO organization(name,kind) SELECT 'Circle '||i,'circle' FROM n");
    for (const int64_t id : live_works(2100)) (void)id;
    // Gives each bulk work its own circle: work 2 gets organization 1, and work 2101 gets
    // organization 2100. The title filter leaves out the first work, "W", which would otherwise
    // point to organization 0.
    exec_write(storage, "UPDATE work SET organization_id=id-1 WHERE title LIKE 'B%'");
  }
};

TEST(PeopleListCommands, DefaultLimitIsFiveHundredAndTheReadClampsTheRest) {
  ManyPeople f;
  // Absent and null limits both mean 500, 0 is raised to 1, and 5000 is cut to 2000, which shows
  // only because 2100 rows exist. "Person 210" matches itself and "Person 2100", hence 2. A query
  // of blanks filters nothing.
  const std::pair<std::string, int64_t> cases[] = {
      {"", 500},
      {R"(,"query":null)", 500},
      {R"(,"limit":null)", 500},
      {R"(,"limit":0)", 1},
      {R"(,"limit":7)", 7},
      {R"(,"limit":5000)", 2000},
      {R"(,"query":"Person 210")", 2},
      {R"(,"query":"   ")", 500},
  };
  for (const auto& [more, n] : cases) {
    EXPECT_EQ(array_size(f.call("list_people", R"({"role":"voice_actor")" + more + "}")), n)
        << "list_people" << more;
    // The fragments begin with a comma because they follow the role argument. list_circles has no
    // role, so that comma becomes the opening brace: `,"limit":7` turns into `{"limit":7`, and an
    // empty fragment into a lone brace.
    std::string circles = more;
    if (!circles.empty())
      circles[0] = '{';
    else
      circles = "{";
    // The circles are named "Circle 1" and so on, so the person query finds none of them.
    EXPECT_EQ(array_size(f.call("list_circles", circles + "}")),
              more == R"(,"query":"Person 210")" ? 0 : n)
        << "list_circles" << more;
  }
  EXPECT_EQ(f.publications(), 0u);
}

TEST(PeopleListCommands, RolesQueriesAndNamespacesTheReadRefuseAnswerInvalidFilter) {
  LibraryFixture f;
  // Each of these characters takes three bytes in UTF-8, so 64 of them make 192 bytes. That they
  // are accepted shows the query limit counts characters, not bytes.
  const std::string kana64 = repeat("あ", 64);
  struct Case {
    const char* command;
    std::string args;
    bool refused;
  };
  // Roles and namespaces must match exactly, including case, and "character" is refused although
  // it can be stored as a credit. The query length is tested before blanks are trimmed: 64 letters
  // plus a space are 65 characters and are refused, as are 65 spaces.
  const Case cases[] = {
      {"list_people", R"({"role":"Voice_actor"})", true},
      {"list_people", R"({"role":"voice actor"})", true},
      {"list_people", R"({"role":""})", true},
      {"list_people", R"({"role":"character"})", true},
      {"list_people", R"({"role":"performer"})", false},
      {"list_people", R"({"role":"voice_actor","query":)" + quoted(repeat("a", 64)) + "}", false},
      {"list_people", R"({"role":"voice_actor","query":)" + quoted(kana64) + "}", false},
      {"list_people", R"({"role":"voice_actor","query":)" + quoted(repeat("a", 64) + " ") + "}",
       true},
      {"list_people", R"({"role":"voice_actor","query":)" + quoted(repeat(" ", 65)) + "}", true},
      {"list_circles", R"({"query":)" + quoted(kana64 + "あ") + "}", true},
      {"list_circles", R"({"query":)" + quoted(kana64) + "}", false},
      {"list_field_tags", R"({"namespace":"Genre"})", true},
      {"list_field_tags", R"({"namespace":"user"})", true},
      {"list_field_tags", R"({"namespace":"language"})", false},
  };
  // The library is empty, so an accepted filter can only answer an empty list.
  for (const Case& c : cases)
    EXPECT_EQ(f.call(c.command, c.args), c.refused ? "err INVALID_FILTER" : "ok []")
        << c.command << " " << c.args;
}

TEST(PeopleListCommands, MissingOrMistypedArgumentsAreTheFramesArgumentError) {
  LibraryFixture f;
  // The third entry is the argument the error must name. A limit of -1 or 4294967296, one more
  // than 32 unsigned bits hold, is an argument error rather than being clamped like 5000. Null is
  // refused for namespace, which is required, though query and limit accept it.
  const char* const cases[][3] = {
      {"list_people", "{}", "role"},
      {"list_people", R"({"role":5})", "role"},
      {"list_people", R"({"role":"voice_actor","query":5})", "query"},
      {"list_people", R"({"role":"voice_actor","limit":-1})", "limit"},
      {"list_people", R"({"role":"voice_actor","limit":4294967296})", "limit"},
      {"list_circles", R"({"limit":2.5})", "limit"},
      {"list_circles", R"({"query":["a"]})", "query"},
      {"list_field_tags", "{}", "namespace"},
      {"list_field_tags", R"({"namespace":null})", "namespace"},
  };
  for (const auto& c : cases) {
    const std::string answer = f.call(c[0], c[1]);
    EXPECT_EQ(answer.rfind(
                  std::string("err invalid args `") + c[2] + "` for command `" + c[0] + "`: ", 0),
              0u)
        << c[0] << " " << c[1] << " -> " << answer;
  }
}

TEST(PeopleListCommands, RowsMostWorksFirstThenByNameAndAQueryMatchesLiterally) {
  LibraryFixture f;
  const int64_t w1 = f.live_work();
  const int64_t w2 = f.live_work();
  // "100%" and "1000" tell a literal match from a pattern: with % as a wildcard, the query "0%"
  // would find both names.
  const int64_t hundred = f.person("100%");
  const int64_t thousand = f.person("1000");
  // Zed is added last and sorts last by name, so only the second credit can bring this row to the
  // top.
  const int64_t zed = f.person("Zed");
  f.credit(w1, hundred, "voice_actor");
  f.credit(w1, thousand, "voice_actor");
  f.credit(w1, zed, "voice_actor");
  f.credit(w2, zed, "voice_actor");
  // An underscore read as a wildcard would make the query "a_" match "axb" too.
  const int64_t small = f.org("a_b");
  const int64_t big = f.org("axb");
  f.set_circle(w1, small);
  f.set_circle(w2, big);
  // The third work gives "axb" two works to one for "a_b", so it must come first although "a_b"
  // was made earlier and sorts before it by name.
  const int64_t w3 = f.live_work();
  f.set_circle(w3, big);
  const int64_t ja = f.tag("language", "ja", "Japanese");
  const int64_t en = f.tag("language", "en", "English");
  f.tag_work(w1, ja);
  f.tag_work(w1, en);
  f.tag_work(w2, en);

  // Among the people with one work each, "100%" comes before "1000" because % sorts before 0. The
  // query " zE " finds Zed, so the blanks around it are dropped and case is ignored.
  const std::pair<std::pair<const char*, std::string>, std::string> cases[] = {
      {{"list_people", R"({"role":"voice_actor"})"},
       "[" + row(zed, "Zed", 2) + "," + row(hundred, "100%", 1) + "," + row(thousand, "1000", 1) +
           "]"},
      {{"list_people", R"({"role":"voice_actor","query":"0%"})"},
       "[" + row(hundred, "100%", 1) + "]"},
      {{"list_people", R"({"role":"voice_actor","query":" zE "})"}, "[" + row(zed, "Zed", 2) + "]"},
      {{"list_people", R"({"role":"illustrator"})"}, "[]"},
      {{"list_circles", "{}"}, "[" + row(big, "axb", 2) + "," + row(small, "a_b", 1) + "]"},
      {{"list_circles", R"({"query":"a_"})"}, "[" + row(small, "a_b", 1) + "]"},
      {{"list_field_tags", R"({"namespace":"language"})"},
       "[" + row(en, "English", 2) + "," + row(ja, "Japanese", 1) + "]"},
      {{"list_field_tags", R"({"namespace":"genre"})"}, "[]"},
  };
  for (const auto& [call, answer] : cases)
    EXPECT_EQ(f.call(call.first, call.second), "ok " + answer) << call.first << " " << call.second;
}

TEST(PeopleRows, SerialisedAsIdNameWorksObjectsInListOrder) {
  EXPECT_EQ(serialize_people_rows({}), "[]");
  // The ids 9, 3 and the counts 2, 7 are in neither ascending id order nor descending count order,
  // so a serializer that sorted by either would fail. The quotes in the name must come out
  // escaped.
  EXPECT_EQ(serialize_people_rows({{9, "B \"q\"", 2}, {3, "A", 7}}),
            R"([{"id":9,"name":"B \"q\"","works":2},{"id":3,"name":"A","works":7}])");
}

// ---------------------------------------------------------------------------
// library_classifications, library_work_types

TEST(ClassificationsCommand, FourListsInTheirKeyOrderEvenWhenEmpty) {
  LibraryFixture f;
  EXPECT_EQ(f.call("library_classifications", "{}"),
            R"(ok {"voice_actor":[],"circle":[],"illustrator":[],"genre":[]})");
  std::vector<int64_t> works;
  for (int i = 0; i < 3; ++i) works.push_back(f.live_work());
  const int64_t p = f.person("Kana");
  for (const int64_t w : works) f.credit(w, p, "voice_actor");
  // The same person is counted per role, giving 3 under voice_actor and 1 under illustrator.
  f.credit(works[0], p, "illustrator");
  // A name made only of blanks must not appear in the list.
  f.credit(works[1], f.person("  "), "voice_actor");
  const int64_t circle = f.org("Circle");
  f.set_circle(works[0], circle);
  // Kind publisher stays out of the circle list here, unlike in organize_stats and work_people,
  // which both accept it.
  f.set_circle(works[1], f.org("Publisher", "publisher"));
  const int64_t genre = f.tag("genre", "g", "ASMR");
  f.tag_work(works[2], genre);
  // With its only file missing, this work does not count, and the person credited on it is not
  // listed at all.
  const int64_t gone = f.work();
  f.media(gone, "missing");
  f.credit(gone, f.person("Gone"), "voice_actor");
  EXPECT_EQ(f.call("library_classifications", "{}"),
            R"(ok {"voice_actor":[)" + row(p, "Kana", 3) + R"(],"circle":[)" +
                row(circle, "Circle", 1) + R"(],"illustrator":[)" + row(p, "Kana", 1) +
                R"(],"genre":[)" + row(genre, "ASMR", 1) + "]}");
}

TEST(WorkTypesCommand, CountDescendingThenCodeBytesWithANullLabelWhenNoneIsStored) {
  LibraryFixture f;
  EXPECT_EQ(f.call("library_work_types", "{}"), "ok []");
  // SOU is stored before ADV and both end with one work, so the expected ADV first comes from the
  // code order and not from insertion.
  f.store("RJ01", f.live_work(), 0, "SOU", "ボイス");
  f.store("RJ02", f.live_work(), 0, "ADV");
  // Two records share MOV and only one has a label; the group must show "Video" rather than null
  // and count both works.
  f.store("RJ03", f.live_work(), 0, "MOV", "Video");
  f.store("RJ04", f.live_work(), 0, "MOV");
  // A record tied to no work adds nothing, so ACN is absent from the answer even though it has a
  // label.
  f.store("RJ05", std::nullopt, 0, "ACN", "linked to no work");
  EXPECT_EQ(f.call("library_work_types", "{}"),
            R"(ok [{"work_type":"MOV","label":"Video","works":2},)"
            R"({"work_type":"ADV","label":null,"works":1},)"
            R"({"work_type":"SOU","label":"ボイス","works":1}])");
}

}  // namespace
}  // namespace corvale::commands
