// organize_groups: the kinds and the clamps of its arguments, the groups
// it reads one after the other through the works listing, the group of the
// works without a value, the all-ages setting and a failing read.
#include "commands/organizer/work_groups.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "commands/browse/works_list.h"
#include "commands/organizer/organizer_frame.h"
#include "library_test_support.h"

namespace corvale::commands {
namespace {

using testing::answer_json;
using testing::exec_write;
using testing::LibraryFixture;

// Matching is by exact text: a capital, a space or hyphen in place of the underscore, or a
// trailing space gives no kind at all instead of a near match.
TEST(GroupKinds, OnlyTheThreeExactTexts) {
  EXPECT_EQ(parse_group_kind("voice_actor"), GroupKind::VoiceActor);
  EXPECT_EQ(parse_group_kind("circle"), GroupKind::Circle);
  EXPECT_EQ(parse_group_kind("genre"), GroupKind::Genre);
  for (const char* other :
       {"Voice_actor", "voice actor", "voice-actor", "", "Genre", "genre ", "tag", "illustrator"})
    EXPECT_EQ(parse_group_kind(other), std::nullopt) << other;
}

TEST(GroupKinds, CountsTakeTheirDefaultWhenAbsentAndStayWithinOneToTheCap) {
  // Each row gives the value, the default, the cap and the expected count. An absent value takes
  // the default, while an explicit 0 is raised to 1 and 61 is lowered to 60. The last row is the
  // largest uint32_t, which must be capped without wrapping.
  const struct {
    std::optional<uint32_t> value;
    uint32_t fallback, most, counted;
  } cases[] = {
      {std::nullopt, 24, 60, 24},
      {0, 24, 60, 1},
      {1, 24, 60, 1},
      {60, 24, 60, 60},
      {61, 24, 60, 60},
      {1000, 24, 60, 60},
      {std::nullopt, 60, 200, 60},
      {500, 60, 200, 200},
      {4294967295u, 60, 200, 200},
  };
  // The 12345 only marks an absent value in the failure message; it is never passed to the
  // function.
  for (const auto& c : cases)
    EXPECT_EQ(clamp_group_count(c.value, c.fallback, c.most), c.counted)
        << c.value.value_or(12345) << " " << c.most;
}

TEST(GroupKinds, EachGroupFilterSetsOnlyTheKindsFields) {
  records::MediaFilter voice;
  voice.person_id = 7;
  voice.person_role = "voice_actor";
  records::MediaFilter circle;
  circle.circle_id = 7;
  records::MediaFilter genre;
  genre.tag_id = 7;
  // Whole filters are compared, so a stray extra field fails the test as surely as a missing one.
  // A voice actor needs the role beside the person id, since the same person may be credited in
  // another role.
  EXPECT_EQ(group_filter(GroupKind::VoiceActor, 7), voice);
  EXPECT_EQ(group_filter(GroupKind::Circle, 7), circle);
  EXPECT_EQ(group_filter(GroupKind::Genre, 7), genre);
  for (const auto& [kind, text] :
       {std::pair{GroupKind::VoiceActor, "voice_actor"}, std::pair{GroupKind::Circle, "circle"},
        std::pair{GroupKind::Genre, "genre"}}) {
    records::MediaFilter missing;
    missing.missing = text;
    EXPECT_EQ(missing_filter(kind), missing) << text;
  }
}

// The works listing of the program, counting its reads; from read number
// `fail_at` on (1-based; 0: never) it fails instead.
struct GroupsFixture : LibraryFixture {
  // The real listing is wrapped, so answers come from true queries while the reads are counted.
  // The counters have default initialisers and so exist before this body runs. The lambda copies
  // the shared pointers, which lets a test change fail_at after the listing is registered.
  GroupsFixture() {
    auto listing = std::make_shared<WorksListing>(works_listing(media_filter_sql_builder({})));
    auto counting = std::make_shared<WorksListing>();
    counting->first_works = [listing, reads = reads, fail_at = fail_at](
                                const storage::Storage& s, const records::MediaFilter& filter,
                                uint32_t limit) -> Result<WorksSlice, storage::StorageError> {
      // The count goes up before the failure check, so the failing read is included. With fail_at
      // at 2, read 1 succeeds, read 2 fails, and any further read would fail too.
      const int n = ++*reads;
      if (*fail_at != 0 && n >= *fail_at) return Err{coded("BROKEN_READ")};
      return listing->first_works(s, filter, limit);
    };
    objects->manage(counting);
  }
  // The count starts again with each call to groups(), but fail_at keeps its value until a test
  // sets it back to 0.
  std::shared_ptr<std::atomic<int>> reads = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<int>> fail_at = std::make_shared<std::atomic<int>>(0);

  std::string groups(const std::string& args) {
    *reads = 0;
    return call("organize_groups", args);
  }
};

// One group of an answer: its id (-1 for null), name, total and work ids.
struct Group {
  int64_t id = 0;
  std::string name;
  int64_t total = 0;
  std::vector<int64_t> works;
  friend bool operator==(const Group&, const Group&) = default;
};

// An answer that is not a JSON array gives an empty vector. Within an array, each group must have
// id, name, total and works, because the found pointers are used directly.
std::vector<Group> read_groups(const std::string& answer) {
  std::vector<Group> out;
  const json::Value v = answer_json(answer);
  if (!v.as_array()) return out;
  for (const json::Value& g : *v.as_array()) {
    Group group;
    // The group of the works without a value has a null id. Mapping it to -1 keeps it apart from
    // the default 0, which would mean that no id was read.
    if (!g.find("id")->is_null())
      g.find("id")->get_i64(group.id);
    else
      group.id = -1;
    group.name = *g.find("name")->as_string();
    g.find("total")->get_i64(group.total);
    for (const json::Value& w : *g.find("works")->as_array()) {
      int64_t id = 0;
      w.find("id")->get_i64(id);
      group.works.push_back(id);
    }
    out.push_back(std::move(group));
  }
  return out;
}

// The ids from `last` down to `first`, newest first.
std::vector<int64_t> newest(const std::vector<int64_t>& ids, size_t first, size_t last) {
  std::vector<int64_t> out;
  // The test compares before it decrements, so the body sees last first and first last: for 1 and
  // 3 it pushes the ids at 3, 2 and 1. With first at 0 the loop ends before an index below zero is
  // used.
  for (size_t i = last + 1; i-- > first;) out.push_back(ids[i]);
  return out;
}

TEST(GroupsCommand, AnUnknownKindIsRefusedBeforeAnyReadAndArgumentErrorsComeFirst) {
  GroupsFixture f;
  f.live_work();
  for (const char* kind : {"Voice_actor", "voice actor", "", "tag"}) {
    EXPECT_EQ(f.groups(std::string(R"({"kind":")") + kind + R"("})"), "err INVALID_GROUP") << kind;
    // A live work exists, so a count of 0 shows that the kind is checked before the catalogue is
    // read.
    EXPECT_EQ(*f.reads, 0) << kind;
  }
  // The second text is the argument the error must name. 4294967296 is one more than a uint32_t
  // holds. The last row has both an unknown kind and a bad maxGroups, and the argument error must
  // win because arguments are parsed before the kind is judged.
  const char* const refused[][2] = {
      {"{}", "kind"},
      {R"({"kind":5})", "kind"},
      {R"({"kind":"circle","perGroup":-1})", "perGroup"},
      {R"({"kind":"circle","perGroup":2.5})", "perGroup"},
      {R"({"kind":"circle","maxGroups":4294967296})", "maxGroups"},
      {R"({"kind":"nope","maxGroups":-1})", "maxGroups"},
  };
  for (const auto& c : refused) {
    const std::string answer = f.groups(c[0]);
    EXPECT_EQ(
        answer.rfind(std::string("err invalid args `") + c[1] + "` for command `organize_groups`: ",
                     0),
        0u)
        << c[0] << " -> " << answer;
    EXPECT_EQ(*f.reads, 0) << c[0];
  }
}

TEST(GroupsCommand, AnEmptyCatalogueHasNoGroupOfAnyKind) {
  GroupsFixture f;
  for (const char* kind : {"voice_actor", "circle", "genre"}) {
    EXPECT_EQ(f.groups(std::string(R"({"kind":")") + kind + R"("})"), "ok []") << kind;
    // With no value in use there is no group to read, but the works without a value are still
    // looked up, and that empty result adds no group.
    EXPECT_EQ(*f.reads, 1) << kind;  // only the works without a value
  }
}

TEST(GroupsCommand, TheGroupWithoutAValueIsLastAndOnlyThereWhenSomeWorkLacksTheValue) {
  GroupsFixture f;
  const int64_t a = f.live_work();
  const int64_t b = f.live_work();
  const int64_t c = f.live_work();
  const int64_t circle = f.org("Circle");
  for (const int64_t w : {a, b, c}) f.set_circle(w, circle);
  const int64_t va = f.person("Kana");
  f.credit(b, va, "voice_actor");
  // A credit in another role does not make this person a voice actor, so work c must still land in
  // the group without a value.
  f.credit(c, f.person("Only performing"), "performer");

  // Every work has the circle, so no null group follows. For voice actors b belongs to Kana, which
  // leaves c and a, and for genres all three works fall into the null group. Works are listed
  // newest first.
  EXPECT_EQ(read_groups(f.groups(R"({"kind":"circle"})")),
            (std::vector<Group>{{circle, "Circle", 3, {c, b, a}}}));
  EXPECT_EQ(read_groups(f.groups(R"({"kind":"voice_actor"})")),
            (std::vector<Group>{{va, "Kana", 1, {b}}, {-1, "", 2, {c, a}}}));
  EXPECT_EQ(read_groups(f.groups(R"({"kind":"genre"})")),
            (std::vector<Group>{{-1, "", 3, {c, b, a}}}));
  // The exact form of a group, the work rows included.
  const std::string answer = f.groups(R"({"kind":"voice_actor","perGroup":1})");
  EXPECT_EQ(answer.rfind(R"(ok [{"id":)" + std::to_string(va) +
                             R"(,"name":"Kana","total":1,"works":[{"id":)" + std::to_string(b) +
                             R"(,"title":"W",)",
                         0),
            0u)
      << answer;
  EXPECT_NE(
      answer.find(R"(]},{"id":null,"name":"","total":2,"works":[{"id":)" + std::to_string(c) + ","),
      std::string::npos)
      << answer;
  EXPECT_EQ(f.publications(), 0u);
}

// 300 live works; genre G000 on the first 280, G001 to G249 each on one
// work (the second to the 250th); the last 20 works have no genre.
struct ManyGenres : GroupsFixture {
  ManyGenres() {
    works = live_works(300);
    for (int i = 0; i < 250; ++i) {
      char name[8];
      std::snprintf(name, sizeof name, "G%03d", i);
      genres.push_back(tag("genre", name, name));
    }
    // The range covers the first 280 works and relies on their ids being in ascending order with
    // no foreign work between them. The tag is attached to media items, selected through their
    // work.
    exec_write(storage, "INSERT INTO manual_tag SELECT m.id," + std::to_string(genres[0]) +
                            ",1,1 FROM media_item m WHERE m.work_id BETWEEN " +
                            std::to_string(works[0]) + " AND " + std::to_string(works[279]));
    // Works 1 to 249 thus have two genres each, and works 280 to 299 stay without any.
    for (int i = 1; i < 250; ++i) tag_work(works[i], genres[i]);
  }
  std::vector<int64_t> works;
  std::vector<int64_t> genres;
};

TEST(GroupsCommand, GroupSizeAndGroupCountAreClampedAndEachGroupIsOneRead) {
  ManyGenres f;
  struct Case {
    const char* more;
    size_t groups;      // listed groups, the group without a genre not counted
    size_t first_size;  // works listed in the first group
  };
  // There are 250 genres, more than the cap of 200, so the group limit decides in every row. A
  // null argument counts as absent, and 0 becomes 1. The null group comes on top of maxGroups, so
  // a limit of 0 gives one genre and the null group.
  const Case cases[] = {
      {"", 60, 24},
      {R"(,"perGroup":null,"maxGroups":null)", 60, 24},
      {R"(,"perGroup":0)", 60, 1},
      {R"(,"perGroup":1000)", 60, 60},
      {R"(,"maxGroups":0)", 1, 24},
      {R"(,"maxGroups":500)", 200, 24},
      {R"(,"maxGroups":200,"perGroup":5)", 200, 5},
  };
  for (const Case& c : cases) {
    const std::vector<Group> groups =
        read_groups(f.groups(std::string(R"({"kind":"genre")") + c.more + "}"));
    ASSERT_EQ(groups.size(), c.groups + 1) << c.more;
    // One read per listed group and one for the works without a genre: 61 by default and 201 at
    // the cap.
    EXPECT_EQ(*f.reads, static_cast<int>(c.groups + 1)) << c.more;
    // The most used genre first, with its newest works and its full total.
    EXPECT_EQ(groups[0].id, f.genres[0]) << c.more;
    EXPECT_EQ(groups[0].total, 280) << c.more;
    // For a size of 24 these are the works at positions 279 down to 256.
    EXPECT_EQ(groups[0].works, newest(f.works, 280 - c.first_size, 279)) << c.more;
    // The other genres all have a total of 1, so this also fixes the order among equals, which
    // must follow the order of creation.
    for (size_t i = 1; i < c.groups; ++i) {
      EXPECT_EQ(groups[i].id, f.genres[i]) << c.more << " group " << i;
      EXPECT_EQ(groups[i].total, 1) << c.more << " group " << i;
    }
    const Group& rest = groups.back();
    EXPECT_EQ(rest.id, -1) << c.more;
    EXPECT_EQ(rest.name, "") << c.more;
    EXPECT_EQ(rest.total, 20) << c.more;
    // Twenty works have no genre, so a limit of 24 or 60 lists all 20, while limits of 1 and 5 cut
    // the list and leave the total alone.
    EXPECT_EQ(rest.works.size(), std::min<size_t>(20, c.first_size)) << c.more;
  }
}

TEST(GroupsCommand, WhileTheSettingIsOnAdultWorksAreNeitherListedNorCounted) {
  GroupsFixture f;
  const int64_t plain = f.live_work();
  const int64_t adult = f.live_work();
  const int64_t adult_only = f.live_work();
  const int64_t shared = f.org("Shared");
  const int64_t hidden = f.org("Hidden");
  f.set_circle(plain, shared);
  f.set_circle(adult, shared);
  f.set_circle(adult_only, hidden);
  // The two adult works are stored with different last arguments, 2 and 3, and both must disappear
  // under the setting. The plain work has no store entry and must stay listed.
  f.store("RJ01000001", adult, 2);
  f.store("RJ01000002", adult_only, 3);
  const std::vector<Group> all{{shared, "Shared", 2, {adult, plain}},
                               {hidden, "Hidden", 1, {adult_only}}};
  EXPECT_EQ(read_groups(f.groups(R"({"kind":"circle"})")), all);
  f.all_ages_only("true");
  // Shared drops from 2 to 1, so the total follows the setting as well as the list. Hidden has no
  // work left and vanishes entirely, and its work does not turn up in a null group either.
  EXPECT_EQ(read_groups(f.groups(R"({"kind":"circle"})")),
            (std::vector<Group>{{shared, "Shared", 1, {plain}}}));
  f.all_ages_only("false");
  EXPECT_EQ(read_groups(f.groups(R"({"kind":"circle"})")), all);
}

TEST(GroupsCommand, AnyFailedReadFailsTheWholeCommandWithoutPartialGroups) {
  GroupsFixture f;
  for (int i = 0; i < 3; ++i) {
    const int64_t w = f.live_work();
    f.set_circle(w, f.org("C" + std::to_string(i)));
  }
  f.live_work();  // without a circle
  // Reads 1 to 3 are the groups, read 4 the works without a circle.
  for (const int fail_at : {1, 2, 4}) {
    *f.fail_at = fail_at;
    EXPECT_EQ(f.groups(R"({"kind":"circle"})"), "err BROKEN_READ") << fail_at;
    // The count equals the failing read, so the command stops there and asks for nothing more.
    EXPECT_EQ(*f.reads, fail_at) << fail_at;
  }
  *f.fail_at = 0;
  // Three circles and the null group make 4, which shows that the earlier failures left nothing
  // behind.
  EXPECT_EQ(read_groups(f.groups(R"({"kind":"circle"})")).size(), 4u);
}

TEST(GroupsCommand, WithoutAWorksListingTheCommandSaysWhichObjectIsMissing) {
  // The plain fixture is used on purpose, since GroupsFixture would register a listing. The
  // command must answer with an error that names the absent object.
  LibraryFixture f;
  const std::string answer = f.call("organize_groups", R"({"kind":"circle"})");
  EXPECT_EQ(answer.rfind("err ", 0), 0u) << answer;
  EXPECT_NE(answer.find("works listing"), std::string::npos) << answer;
}

}  // namespace
}  // namespace corvale::commands
