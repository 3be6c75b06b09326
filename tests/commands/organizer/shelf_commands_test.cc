// The shelf commands on a real catalogue: the names they store, the lists
// they read, the numbered names of create, the cycle test of move, the
// hand-over of delete, the chunks and counts of put, and which of them
// publish the library progress.
#include "commands/organizer/shelf_commands.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "commands/organizer/organizer_frame.h"
#include "organize/shelves/shelves.h"
#include "organizer_test_support.h"

namespace corvale::commands {
namespace {

using testing::exec_write;
using testing::OrganizerFixture;
using testing::repeat;
using testing::id_list;
using testing::quoted;

// Runs the shelf commands through the dispatcher on a fresh catalogue for each test or case.
// ShelfFixture writes the starting shelves, works and covers with plain SQL, past the commands'
// own rules, so that states such as duplicate sibling names can be set up directly. A test then
// calls one command, compares the JSON or error text it answers, and reads the tables back. Cases
// that share one fixture build on each other, so their order matters. The name rules are also
// tested alone, straight on normalize_shelf_name.
std::string opt(std::optional<int64_t> id) { return id ? std::to_string(*id) : "NULL"; }

// A JSON string literal of `s`.
std::string js(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    // The cast matters where char is signed: the bytes of a UTF-8 character such as U+3000 would
    // be negative, fall below 0x20 and be escaped one by one. As it is, they are copied unchanged.
    if (static_cast<unsigned char>(c) < 0x20) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\u%04x", c);
      out += hex;
      continue;
    }
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

struct ShelfFixture : OrganizerFixture {
  // Set after the base class is complete, which it needs: both storage and dir are members of
  // OrganizerFixture.
  int64_t root = testing::insert_root(storage, (dir.path() / "lib").string());
  // Numbers the files of covered_work, so that each gets its own name: f1.jpg, f2.jpg and so on.
  int files = 0;

  // Neither normalises the name nor looks for siblings, unlike shelf_create. The name goes into
  // the SQL between single quotes as it is, so it must not contain one.
  int64_t shelf(const std::string& name, std::optional<int64_t> parent = std::nullopt) {
    exec_write(storage, "INSERT INTO shelf(parent_id,name,created_ms) VALUES(" + opt(parent) +
                            ",'" + name + "',1)");
    // The row just inserted has the highest id, so the maximum is its id.
    return value("SELECT max(id) FROM shelf");
  }
  // A plain insert, meant for a work that has no placement yet. The time can be set because covers
  // are ordered by it and moves are expected to keep it.
  void place(int64_t work_id, int64_t shelf_id, int64_t added_ms = 1) {
    exec_write(storage, "INSERT INTO shelf_work(work_id,shelf_id,added_ms) VALUES(" +
                            std::to_string(work_id) + "," + std::to_string(shelf_id) + "," +
                            std::to_string(added_ms) + ")");
  }
  // A work with one cover media item whose primary file is in `state`;
  // the cover's id.
  int64_t covered_work(int64_t* work_id, const std::string& state = "present") {
    *work_id = work();
    const int64_t media = testing::insert_media(storage, *work_id);
    // Sets the role afterwards, because insert_media is called without one.
    exec_write(storage, "UPDATE media_item SET role='cover' WHERE id=" + std::to_string(media));
    testing::insert_file(storage, root, media, "f" + std::to_string(++files) + ".jpg", state);
    return media;
  }
  std::string parent_of(int64_t id) {
    return text("SELECT coalesce(parent_id,'top') FROM shelf WHERE id=" + std::to_string(id));
  }
  std::string name_of(int64_t id) {
    return text("SELECT name FROM shelf WHERE id=" + std::to_string(id));
  }
  // The shelf of the work, "none" when it sits on none.
  std::string shelf_of(int64_t work_id) {
    // The inner SELECT is a value, not the row source, so the query yields a row even for a work
    // without a placement, and coalesce turns the NULL into 'none'.
    return text("SELECT coalesce((SELECT shelf_id FROM shelf_work WHERE work_id=" +
                std::to_string(work_id) + "),'none')");
  }
  int64_t added_ms(int64_t work_id) {
    return value("SELECT added_ms FROM shelf_work WHERE work_id=" + std::to_string(work_id));
  }
  int64_t shelves() { return value("SELECT count(*) FROM shelf"); }
  // `parent` is the text of a whole JSON member, such as "parent":null, and not just an id. That
  // lets a case leave the key out or give it the wrong type.
  std::string create(const std::string& name, const std::string& parent = "") {
    return call("shelf_create", "{" + parent + (parent.empty() ? "" : ",") + "\"name\":" +
                                    js(name) + "}");
  }
  // `shelf_arg` brings its own leading comma; an empty string leaves the shelf key out.
  std::string put(const std::vector<int64_t>& ids, const std::string& shelf_arg) {
    return call("shelf_put", "{\"workIds\":" + id_list(ids) + shelf_arg + "}");
  }
};

// ---- names

TEST(ShelfName, Normalises) {
  const std::string a80 = repeat("a", 80);
  const std::string kanji80 = repeat("\xE6\xBC\xA2", 80);  // 漢 ×80: 240 bytes
  // The limit of 80 counts characters, not bytes: 80 kanji pass with 240 bytes, one more is
  // refused. It applies after trimming, so 80 letters with a space on either side, 82 characters
  // in, are accepted. Inner runs of blanks, ideographic ones included, become one ASCII space.
  struct Case {
    std::string in;
    std::string out;  // the name, or the code
  } cases[] = {
      {"  \t\xE3\x80\x80", "SHELF_NAME_EMPTY"},  // two spaces, a tab, U+3000
      {"", "SHELF_NAME_EMPTY"},
      {" " + a80 + " ", a80},
      {a80 + "a", "SHELF_NAME_TOO_LONG"},
      {kanji80, kanji80},
      {kanji80 + "\xE6\xBC\xA2", "SHELF_NAME_TOO_LONG"},
      {"  Drama   CD ", "Drama CD"},
      {"New\xE3\x80\x80\xE3\x80\x80name", "New name"},  // ideographic spaces inside
      {"Drama", "Drama"},
      {"DRAMA", "DRAMA"},  // no case folding
  };
  for (const Case& c : cases) {
    auto got = organize::shelf::normalize_shelf_name(c.in);
    // A refusal is passed through organizer_failure, so the comparison is with the code a command
    // would answer.
    EXPECT_EQ(got ? *got : organizer_failure(got.error()).error().text(), c.out) << c.in;
  }
}

// ---- reads

TEST(ShelfList, OrdersByNameWithoutAsciiCaseThenById) {
  ShelfFixture f;
  const int64_t top = f.shelf("top");
  // Created in the order b, A, a, B, so their ids rise in that order. The expected list is A, a,
  // b, B: letters are compared without case and equal names go by id. Plain byte order would give
  // A, B, a, b, and ids alone the order of creation.
  const int64_t b = f.shelf("b", top), A = f.shelf("A", top), a = f.shelf("a", top),
                B = f.shelf("B", top);
  const uint64_t before = f.published();
  const std::string got = f.call("shelf_list", "{\"parent\":" + std::to_string(top) + "}");
  auto row = [&](int64_t id, const std::string& name) {
    return "{\"id\":" + std::to_string(id) + ",\"parent_id\":" + std::to_string(top) +
           ",\"name\":\"" + name + "\",\"works\":0,\"shelves\":0,\"cover_ids\":[]}";
  };
  EXPECT_EQ(got, "ok [" + row(A, "A") + "," + row(a, "a") + "," + row(b, "b") + "," +
                     row(B, "B") + "]");
  // Reading a list is not a change, so the publication count stays.
  EXPECT_EQ(f.published(), before);
}

TEST(ShelfList, TopLevelAndUnknownParents) {
  ShelfFixture f;
  const int64_t top = f.shelf("top");
  const std::string top_row = "[{\"id\":" + std::to_string(top) +
                              ",\"parent_id\":null,\"name\":\"top\",\"works\":0,\"shelves\":0,"
                              "\"cover_ids\":[]}]";
  // A parent that does not exist gives an empty list and no error, the same answer as for a shelf
  // with nothing in it. Null and a missing key both mean the top level.
  struct Case {
    std::string args;
    std::string want;
  } cases[] = {
      {"{}", top_row},
      {"{\"parent\":null}", top_row},
      {"{\"parent\":" + std::to_string(top) + "}", "[]"},
      {"{\"parent\":9999}", "[]"},
      {"{\"parent\":-1}", "[]"},
  };
  for (const Case& c : cases) EXPECT_EQ(f.call("shelf_list", c.args), "ok " + c.want) << c.args;
}

TEST(ShelfList, CountsTheWholeSubtree) {
  ShelfFixture f;
  // The two counts have different reach. For "outer", works is 3 + 4 = 7 from every depth, while
  // shelves is 2, its direct children, without "inner" one level further down. "empty" holds no
  // work itself and still shows the 3 from "inner".
  const int64_t outer = f.shelf("outer");
  const int64_t empty = f.shelf("empty", outer);
  const int64_t inner = f.shelf("inner", empty);
  const int64_t other = f.shelf("other", outer);
  for (int i = 0; i < 3; ++i) f.place(f.work(), inner);
  for (int i = 0; i < 4; ++i) f.place(f.work(), other);
  EXPECT_EQ(f.call("shelf_list", "{}"),
            "ok [{\"id\":" + std::to_string(outer) +
                ",\"parent_id\":null,\"name\":\"outer\",\"works\":7,\"shelves\":2,"
                "\"cover_ids\":[]}]");
  EXPECT_EQ(f.call("shelf_list", "{\"parent\":" + std::to_string(outer) + "}"),
            "ok [{\"id\":" + std::to_string(empty) + ",\"parent_id\":" + std::to_string(outer) +
                ",\"name\":\"empty\",\"works\":3,\"shelves\":1,\"cover_ids\":[]},{\"id\":" +
                std::to_string(other) + ",\"parent_id\":" + std::to_string(outer) +
                ",\"name\":\"other\",\"works\":4,\"shelves\":0,\"cover_ids\":[]}]");
}

TEST(ShelfList, CoversComeFromTheTwelveEarliestPlacedWorks) {
  // Each case places works on a child shelf in the order given, one
  // added_ms a work unless noted; the list names which ones carry a cover.
  struct Work {
    bool cover;
    int64_t added_ms;
    std::string state = "present";
  };
  struct Case {
    std::string what;
    std::vector<Work> works;
    // In the order the answer must give the covers, so {1, 3, 5, 4} checks the sorting as well as
    // the choice.
    std::vector<int> want;  // indexes into works
  };
  std::vector<Work> two_of_twelve(12, Work{false, 0});
  // Times 1 to 12 in creation order; the covers are then put at indexes 3 and 8, with ten bare
  // works around them. The answer has two covers although a thirteenth work could supply a third,
  // so works without a cover use up places among the twelve.
  for (int i = 0; i < 12; ++i) two_of_twelve[i].added_ms = i + 1;
  two_of_twelve[3].cover = two_of_twelve[8].cover = true;
  two_of_twelve.push_back({true, 13});  // the 13th is not looked at
  const Case cases[] = {
      {"two covers among the first twelve", two_of_twelve, {3, 8}},
      {"six covers: the four placed earliest",
       {{true, 60}, {true, 10}, {true, 50}, {true, 20}, {true, 40}, {true, 30}},
       {1, 3, 5, 4}},
      {"equal times by work id", {{true, 5}, {true, 5}, {true, 1}}, {2, 0, 1}},
      {"missing and unreadable files give nothing",
       {{true, 1, "missing"}, {true, 2, "unreadable"}, {true, 3}},
       {2}},
  };
  for (const Case& c : cases) {
    // A fresh catalogue for each case: the list of top-level shelves must hold just this one, with
    // the works of this case.
    ShelfFixture f;
    const int64_t top = f.shelf("top");
    const int64_t child = f.shelf("child", top);
    std::vector<int64_t> covers;
    for (const Work& w : c.works) {
      int64_t work_id = 0;
      if (w.cover) {
        covers.push_back(f.covered_work(&work_id, w.state));
      } else {
        work_id = f.work();
        // A placeholder that keeps covers in step with c.works, so that the indexes in want pick
        // the right ids. The cases list no index of a work without a cover.
        covers.push_back(0);
      }
      // The works sit on the child while the list shows "top", so the covers have to be gathered
      // from below the listed shelf. Its works count includes those that give no cover.
      f.place(work_id, child, w.added_ms);
    }
    std::vector<int64_t> want;
    for (int i : c.want) want.push_back(covers[i]);
    EXPECT_EQ(f.call("shelf_list", "{}"),
              "ok [{\"id\":" + std::to_string(top) + ",\"parent_id\":null,\"name\":\"top\","
                  "\"works\":" + std::to_string(c.works.size()) + ",\"shelves\":1,\"cover_ids\":" +
                  id_list(want) + "}]")
        << c.what;
  }
}

TEST(ShelfAll, PathsFromTopLevelShelvesByPath) {
  ShelfFixture f;
  const int64_t a = f.shelf("A");
  const int64_t b = f.shelf("B", a);
  const int64_t c = f.shelf("C", b);
  // Created after the chain below "A" and before its own child. The answer puts each shelf right
  // before its descendants, with the names joined by " / ".
  const int64_t music = f.shelf("music");
  const int64_t live = f.shelf("Live", music);
  EXPECT_EQ(f.call("shelf_all", "{}"),
            "ok [{\"id\":" + std::to_string(a) + ",\"path\":\"A\"},{\"id\":" + std::to_string(b) +
                ",\"path\":\"A / B\"},{\"id\":" + std::to_string(c) +
                ",\"path\":\"A / B / C\"},{\"id\":" + std::to_string(music) +
                ",\"path\":\"music\"},{\"id\":" + std::to_string(live) +
                ",\"path\":\"music / Live\"}]");
}

TEST(ShelfAll, KeepsTheFirst500Paths) {
  ShelfFixture f;
  // Makes 501 top-level shelves, s001 to s501. The zero padding makes the order of names the same
  // as the order of numbers, so s501 is the one that must be dropped.
  exec_write(f.storage,
             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<501) INSERT "
             "INTO shelf(parent_id,name,created_ms) SELECT NULL,printf('s%03d',i),1 FROM n");
  auto rows = f.call("shelf_all", "{}");
  // The quotes are part of the search text, so the whole path has to match.
  EXPECT_NE(rows.find("\"s500\""), std::string::npos);
  EXPECT_EQ(rows.find("\"s501\""), std::string::npos);
}

TEST(ShelfTrail, WalksUpToSixtyFiveSteps) {
  ShelfFixture f;
  // Builds a single chain of 70 shelves in which the id equals the depth: shelf 1 is at the top
  // and shelf i lies in shelf i-1.
  exec_write(f.storage,
             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<70) INSERT "
             "INTO shelf(id,parent_id,name,created_ms) SELECT i,CASE WHEN i=1 THEN NULL ELSE i-1 "
             "END,'L'||i,1 FROM n");
  // The expected trail from shelf `from` down to shelf `to`. Each step carries just the shelf's
  // own name in "path", unlike the joined paths of shelf_all.
  auto steps = [](int from, int to) {
    std::string out = "[";
    for (int i = from; i <= to; ++i)
      out += std::string(i > from ? "," : "") + "{\"id\":" + std::to_string(i) +
             ",\"path\":\"L" + std::to_string(i) + "\"}";
    return out + "]";
  };
  // 65 is the deepest shelf whose trail still reaches the top. For 70 the answer runs from 6 to
  // 70, again 65 steps: the upper end is cut off and the requested shelf stays last.
  struct Case {
    int64_t id;
    std::string want;
  } cases[] = {
      {1, "ok " + steps(1, 1)},
      {3, "ok " + steps(1, 3)},
      {65, "ok " + steps(1, 65)},
      {70, "ok " + steps(6, 70)},
      {71, "err SHELF_MISSING"},
      {0, "err SHELF_MISSING"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(f.call("shelf_trail", "{\"id\":" + std::to_string(c.id) + "}"), c.want) << c.id;
  // A missing id is refused as an argument error, before the question whether such a shelf exists.
  EXPECT_EQ(f.call("shelf_trail", "{}").rfind("err invalid args `id`", 0), 0u);
}

// ---- create and rename

TEST(ShelfCreate, NumbersATakenNameAmongExactSiblingsOnly) {
  // The lowest free number wins, starting at 2: with "Drama" and "Drama 3" taken the answer is
  // "Drama 2". A number is added only when the plain name itself is taken, so "Drama 2" alone
  // leaves "Drama" free. Names are compared with case, and a shelf of the same name under another
  // parent does not count.
  struct Case {
    std::string what;
    std::vector<std::string> siblings;  // under the parent
    std::vector<std::string> elsewhere;  // at the top level
    std::string want;
  } cases[] = {
      {"free", {}, {}, "Drama"},
      {"taken", {"Drama"}, {}, "Drama 2"},
      {"2 taken too", {"Drama", "Drama 2"}, {}, "Drama 3"},
      {"3 taken, 2 free", {"Drama", "Drama 3"}, {}, "Drama 2"},
      {"only 2 taken", {"Drama 2"}, {}, "Drama"},
      {"other case", {"drama"}, {}, "Drama"},
      {"another parent", {}, {"Drama"}, "Drama"},
  };
  for (const Case& c : cases) {
    ShelfFixture f;
    const int64_t parent = f.shelf("parent");
    for (const auto& n : c.siblings) f.shelf(n, parent);
    for (const auto& n : c.elsewhere) f.shelf(n);
    const uint64_t before = f.published();
    const std::string got = f.create("Drama", "\"parent\":" + std::to_string(parent));
    // Stops here on a refusal, because std::stoll on the error text would throw.
    ASSERT_EQ(got.rfind("ok ", 0), 0u) << c.what << ": " << got;
    const int64_t id = std::stoll(got.substr(3));
    EXPECT_EQ(f.name_of(id), c.want) << c.what;
    EXPECT_EQ(f.parent_of(id), std::to_string(parent)) << c.what;
    // The manual clock moves only at the start of call(), so it still shows the time at which the
    // command ran.
    EXPECT_EQ(f.value("SELECT created_ms FROM shelf WHERE id=" + std::to_string(id)),
              f.clock->now_ms())
        << c.what;
    EXPECT_EQ(f.published_at_answer, before + 1) << c.what;
  }
}

TEST(ShelfCreate, TopLevelWhenParentIsNullOrAbsent) {
  for (const std::string parent : {"", "\"parent\":null"}) {
    ShelfFixture f;
    const int64_t under = f.shelf("under");
    f.shelf("Drama", under);  // not a top-level sibling
    f.shelf("Drama");
    // The blanks are trimmed before the siblings are compared: "  Drama " meets the stored "Drama"
    // and becomes "Drama 2".
    const std::string got = f.create("  Drama ", parent);
    ASSERT_EQ(got.rfind("ok ", 0), 0u) << got;
    const int64_t id = std::stoll(got.substr(3));
    EXPECT_EQ(f.name_of(id), "Drama 2") << parent;
    EXPECT_EQ(f.parent_of(id), "top") << parent;
  }
}

TEST(ShelfCreate, RefusalsInsertNothingAndPublishNothing) {
  // An unknown parent is an error here, while shelf_list answers the same id with an empty list.
  struct Case {
    std::string parent;
    std::string name;
    std::string want;
  } cases[] = {
      {"\"parent\":0", "Drama", "err SHELF_MISSING"},
      {"\"parent\":-1", "Drama", "err SHELF_MISSING"},
      {"\"parent\":9999", "Drama", "err SHELF_MISSING"},
      {"", " \t\xE3\x80\x80", "err SHELF_NAME_EMPTY"},
      {"", repeat("x", 81), "err SHELF_NAME_TOO_LONG"},
      {"\"parent\":\"1\"", "Drama", "err invalid args `parent` for command `shelf_create`"},
  };
  for (const Case& c : cases) {
    ShelfFixture f;
    f.shelf("existing");
    const uint64_t before = f.published();
    const std::string got = f.create(c.name, c.parent);
    // Only the start is compared, because the argument error goes on with a reason after the
    // quoted command name.
    EXPECT_EQ(got.substr(0, c.want.size()), c.want) << c.parent << " " << got;
    EXPECT_EQ(f.shelves(), 1) << c.parent;
    EXPECT_EQ(f.published(), before) << c.parent;
  }
}

TEST(ShelfCreate, NumberNineHundredNinetyNineIsUsedUntested) {
  ShelfFixture f;
  exec_write(f.storage, "INSERT INTO shelf(parent_id,name,created_ms) VALUES(NULL,'Drama',1)");
  // With "Drama" and "Drama 2" to "Drama 999" taken there is no free number left. The command
  // neither fails nor goes on to 1000; it stores "Drama 999" a second time, so sibling names are
  // not guaranteed to be unique.
  exec_write(f.storage,
             "WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i+1 FROM n WHERE i<999) INSERT "
             "INTO shelf(parent_id,name,created_ms) SELECT NULL,'Drama '||i,1 FROM n");
  const std::string got = f.create("Drama");
  ASSERT_EQ(got.rfind("ok ", 0), 0u) << got;
  EXPECT_EQ(f.name_of(std::stoll(got.substr(3))), "Drama 999");
  EXPECT_EQ(f.value("SELECT count(*) FROM shelf WHERE name='Drama 999'"), 2);
}

TEST(ShelfCreate, NumberedLongNamesAreShortenedToFit) {
  const std::string a80 = repeat("a", 80);
  const std::string k80 = repeat("\xE6\xBC\xA2", 80);
  // The number has to fit into the 80 characters: " 2" takes two, so 78 of the name remain. The
  // shortened name is tested against the siblings again, which gives " 3" in the second case. A
  // name of 76 letters becomes 78 with its number and is not cut.
  struct Case {
    std::string name;
    std::vector<std::string> taken;
    std::string want;
  } cases[] = {
      {a80, {a80}, repeat("a", 78) + " 2"},
      {a80, {a80, repeat("a", 78) + " 2"}, repeat("a", 78) + " 3"},
      {k80, {k80}, repeat("\xE6\xBC\xA2", 78) + " 2"},
      // the cut ends on a space: trimmed, so no doubled space comes before the number
      {repeat("a", 77) + " bb", {repeat("a", 77) + " bb"}, repeat("a", 77) + " 2"},
      {repeat("a", 76), {repeat("a", 76)}, repeat("a", 76) + " 2"},
  };
  for (const Case& c : cases) {
    ShelfFixture f;
    for (const auto& n : c.taken) f.shelf(n);
    const std::string got = f.create(c.name);
    ASSERT_EQ(got.rfind("ok ", 0), 0u) << got;
    EXPECT_EQ(f.name_of(std::stoll(got.substr(3))), c.want);
  }
}

TEST(ShelfRename, StoresTheNormalisedNameWithoutSiblingTest) {
  ShelfFixture f;
  const int64_t a = f.shelf("A");
  f.shelf("B");
  // The cases run in turn on the same shelf. Unlike create, rename adds no number: the first case
  // leaves two siblings called "B". After a refusal, name_after repeats the name of the last
  // success.
  struct Case {
    std::string args;
    std::string want;
    std::string name_after;
  } cases[] = {
      {"{\"id\":" + std::to_string(a) + ",\"name\":\"B\"}", "ok null", "B"},
      {"{\"id\":" + std::to_string(a) + ",\"name\":\"B\"}", "ok null", "B"},  // its own name
      {"{\"id\":" + std::to_string(a) + ",\"name\":\"  New   name \"}", "ok null", "New name"},
      {"{\"id\":9999,\"name\":\"X\"}", "err SHELF_MISSING", "New name"},
      {"{\"id\":" + std::to_string(a) + ",\"name\":\"   \"}", "err SHELF_NAME_EMPTY", "New name"},
  };
  uint64_t published = f.published();
  for (const Case& c : cases) {
    EXPECT_EQ(f.call("shelf_rename", c.args), c.want) << c.args;
    EXPECT_EQ(f.name_of(a), c.name_after) << c.args;
    // A rename to the name the shelf already has also counts as a success and publishes; the two
    // refusals do not.
    if (c.want == "ok null") ++published;
    EXPECT_EQ(f.published(), published) << c.args;
  }
}

TEST(ShelfRename, AcceptsTheIdCreateAnswers) {
  ShelfFixture f;
  const std::string got = f.create("Neu");
  ASSERT_EQ(got.rfind("ok ", 0), 0u);
  // The answer's text after "ok " is put into the JSON unchanged, so it has to be a bare integer.
  EXPECT_EQ(f.call("shelf_rename", "{\"id\":" + got.substr(3) + ",\"name\":\"Renamed\"}"),
            "ok null");
  EXPECT_EQ(f.name_of(std::stoll(got.substr(3))), "Renamed");
}

// ---- move

TEST(ShelfMove, RefusesCyclesAndUnknownShelves) {
  ShelfFixture f;
  const int64_t a = f.shelf("A");
  const int64_t child = f.shelf("child", a);
  const int64_t grandchild = f.shelf("grandchild", child);
  const uint64_t before = f.published();
  // An empty `parent` leaves the key out, while "null" writes it as null; move has to treat both
  // as the top level.
  auto args = [](int64_t id, const std::string& parent) {
    return "{\"id\":" + std::to_string(id) + (parent.empty() ? "" : ",\"parent\":" + parent) +
           "}";
  };
  // The cycle test answers before the existence test: 9999 into 9999 is SHELF_INTO_ITSELF although
  // there is no such shelf. A cycle is found at any depth shown here, the shelf itself or its
  // grandchild. For an existing shelf, a target of 0 or -5 comes back as a storage error, not as
  // SHELF_MISSING, and only its start is compared.
  struct Case {
    std::string args;
    std::string want;
  } cases[] = {
      {args(a, std::to_string(a)), "err SHELF_INTO_ITSELF"},
      {args(a, std::to_string(grandchild)), "err SHELF_INTO_ITSELF"},
      {args(9999, "9999"), "err SHELF_INTO_ITSELF"},
      {args(9999, ""), "err SHELF_MISSING"},
      {args(9999, "null"), "err SHELF_MISSING"},
      {args(9999, "9998"), "err SHELF_MISSING"},
      {args(child, "0"), "err STORAGE_ERROR: "},
      {args(child, "-5"), "err STORAGE_ERROR: "},
  };
  for (const Case& c : cases) {
    const std::string got = f.call("shelf_move", c.args);
    EXPECT_EQ(got.substr(0, c.want.size()), c.want) << c.args << " " << got;
  }
  EXPECT_EQ(f.parent_of(a), "top");
  EXPECT_EQ(f.parent_of(child), std::to_string(a));
  EXPECT_EQ(f.parent_of(grandchild), std::to_string(child));
  // The storage errors count as refusals too: none of the eight cases may publish.
  EXPECT_EQ(f.published(), before);
}

TEST(ShelfMove, MovesTheShelfWithEverythingBelowIt) {
  ShelfFixture f;
  const int64_t a = f.shelf("A");
  const int64_t x = f.shelf("X", a);
  const int64_t y = f.shelf("Y", a);
  f.shelf("X", y);  // the new sibling of the same name
  const int64_t below = f.shelf("below", x);
  const int64_t w = f.work();
  f.place(w, x, 7);
  // One shelf goes through five moves in a row. The first takes it next to another "X", and it
  // keeps its name without a number. The second and fourth moves change nothing and must still
  // answer "ok null".
  struct Case {
    std::string parent;
    std::string parent_after;
  } cases[] = {
      {std::to_string(y), std::to_string(y)},
      {std::to_string(y), std::to_string(y)},  // its current parent: still answers
      {"null", "top"},
      {"", "top"},  // already top-level
      {std::to_string(a), std::to_string(a)},
  };
  uint64_t published = f.published();
  for (const Case& c : cases) {
    EXPECT_EQ(f.call("shelf_move", "{\"id\":" + std::to_string(x) +
                                       (c.parent.empty() ? "" : ",\"parent\":" + c.parent) + "}"),
              "ok null")
        << c.parent;
    // Each call is expected to publish, including the two that leave the shelf where it is.
    EXPECT_EQ(f.published(), ++published);
    EXPECT_EQ(f.parent_of(x), c.parent_after) << c.parent;
    EXPECT_EQ(f.name_of(x), "X");
    // Only the moved shelf's own parent changes: the shelf below still points to it, and the work
    // keeps both its placement and its time of 7.
    EXPECT_EQ(f.parent_of(below), std::to_string(x));
    EXPECT_EQ(f.shelf_of(w), std::to_string(x));
    EXPECT_EQ(f.added_ms(w), 7);
  }
}

// ---- delete

TEST(ShelfDelete, HandsWorksAndChildrenToTheParent) {
  ShelfFixture f;
  const int64_t top = f.shelf("top");
  const int64_t mid = f.shelf("mid", top);
  const int64_t same = f.shelf("same", top);
  // Has the same name as the shelf beside "mid". When "mid" is deleted the two become siblings
  // under "top", and neither is renamed or merged.
  const int64_t child = f.shelf("same", mid);  // the name of a sibling-to-be
  const int64_t grandchild = f.shelf("grandchild", child);
  const int64_t w1 = f.work(), w2 = f.work(), w3 = f.work();
  f.place(w1, mid, 11);
  f.place(w2, mid, 22);
  f.place(w3, grandchild, 33);

  const uint64_t before = f.published();
  EXPECT_EQ(f.call("shelf_delete", "{\"id\":" + std::to_string(mid) + "}"), "ok null");
  EXPECT_EQ(f.published_at_answer, before + 1);
  EXPECT_EQ(f.value("SELECT count(*) FROM shelf WHERE id=" + std::to_string(mid)), 0);
  // The works move one level up and keep their times 11 and 22, unlike shelf_put, which sets a new
  // time.
  EXPECT_EQ(f.shelf_of(w1), std::to_string(top));
  EXPECT_EQ(f.shelf_of(w2), std::to_string(top));
  EXPECT_EQ(f.added_ms(w1), 11);
  EXPECT_EQ(f.added_ms(w2), 22);
  EXPECT_EQ(f.parent_of(child), std::to_string(top));
  EXPECT_EQ(f.parent_of(same), std::to_string(top));
  EXPECT_EQ(f.name_of(child), "same");
  // Only direct children are handed over: the grandchild keeps its parent, and w3 stays on it.
  EXPECT_EQ(f.parent_of(grandchild), std::to_string(child));
  EXPECT_EQ(f.shelf_of(w3), std::to_string(grandchild));

  // A top-level shelf: its works leave shelving, its children go to the top.
  EXPECT_EQ(f.call("shelf_delete", "{\"id\":" + std::to_string(top) + "}"), "ok null");
  // There is no parent to take them, so the placements go but the works themselves stay, as the
  // count of 3 below shows.
  EXPECT_EQ(f.shelf_of(w1), "none");
  EXPECT_EQ(f.shelf_of(w2), "none");
  EXPECT_EQ(f.value("SELECT count(*) FROM work"), 3);
  EXPECT_EQ(f.parent_of(child), "top");
  EXPECT_EQ(f.parent_of(same), "top");
  EXPECT_EQ(f.parent_of(grandchild), std::to_string(child));
  EXPECT_EQ(f.shelf_of(w3), std::to_string(grandchild));
  // Five shelves were made and two deleted; "grandchild" and the two called "same" remain.
  EXPECT_EQ(f.shelves(), 3);
}

TEST(ShelfDelete, UnknownShelfChangesNothing) {
  ShelfFixture f;
  const int64_t a = f.shelf("A");
  f.place(f.work(), a);
  const uint64_t before = f.published();
  // A deleted or invented id and the non-positive ones get the same answer; 0 is not taken to mean
  // the top level.
  for (const std::string id : {"9999", "0", "-1"}) {
    EXPECT_EQ(f.call("shelf_delete", "{\"id\":" + id + "}"), "err SHELF_MISSING") << id;
  }
  EXPECT_EQ(f.shelves(), 1);
  EXPECT_EQ(f.value("SELECT count(*) FROM shelf_work"), 1);
  EXPECT_EQ(f.published(), before);
}

// ---- put

TEST(ShelfPut, CountsEveryChangedPlacement) {
  ShelfFixture f;
  const int64_t a = f.shelf("A");
  const int64_t b = f.shelf("B");
  const int64_t on_a = f.work(), on_b = f.work(), loose = f.work();
  f.place(on_a, a, 5);
  f.place(on_b, b, 5);
  const std::string to_a = ",\"shelf\":" + std::to_string(a);
  // The answer counts writes, not distinct works. In the first case on_a is already on A and still
  // counts, the missing 9999 does not, which makes 3. The same id twice gives 2 with a shelf, but
  // 1 with null, because the second removal finds nothing to remove. The unknown shelf goes
  // unnoticed when no positive id is given.
  struct Case {
    std::string what;
    std::vector<int64_t> ids;
    std::string shelf;
    std::string want;
  } cases[] = {
      {"already there, another shelf, none, missing work", {on_a, on_b, loose, 9999}, to_a,
       "ok 3"},
      {"an id twice with a shelf", {loose, loose}, to_a, "ok 2"},
      {"an id twice with null", {loose, loose}, ",\"shelf\":null", "ok 1"},
      {"null for an unshelved work", {loose}, "", "ok 0"},
      {"empty for an unknown shelf", {}, ",\"shelf\":9999", "ok 0"},
      {"non-positive for an unknown shelf", {0, -1}, ",\"shelf\":9999", "ok 0"},
  };
  // Calls that answer "ok 0" publish as well, so the count rises by one for each case.
  uint64_t published = f.published();
  for (const Case& c : cases) {
    EXPECT_EQ(f.put(c.ids, c.shelf), c.want) << c.what;
    EXPECT_EQ(f.published(), ++published) << c.what;
  }
}

TEST(ShelfPut, PlacesMovesAndRefreshesTheTime) {
  ShelfFixture f;
  const int64_t a = f.shelf("A");
  const int64_t b = f.shelf("B");
  const int64_t on_a = f.work(), on_b = f.work(), loose = f.work();
  f.place(on_a, a, 5);
  f.place(on_b, b, 5);
  EXPECT_EQ(f.put({on_a, on_b, loose}, ",\"shelf\":" + std::to_string(a)), "ok 3");
  for (int64_t w : {on_a, on_b, loose}) {
    EXPECT_EQ(f.shelf_of(w), std::to_string(a));
    // Holds for on_a too, which was on the shelf already: its time goes from 5 to that of the
    // call.
    EXPECT_EQ(f.added_ms(w), f.clock->now_ms());
  }
  EXPECT_EQ(f.value("SELECT count(*) FROM shelf_work WHERE shelf_id=" + std::to_string(b)), 0);
  // Without a shelf key the listed works are taken off their shelf; on_b is not in the list and
  // stays.
  EXPECT_EQ(f.put({on_a, loose}, ""), "ok 2");
  EXPECT_EQ(f.shelf_of(on_a), "none");
  EXPECT_EQ(f.shelf_of(on_b), std::to_string(a));
}

TEST(ShelfPut, UnknownShelfChangesNothing) {
  ShelfFixture f;
  const int64_t a = f.shelf("A");
  const int64_t w = f.work();
  f.place(w, a, 5);
  const uint64_t before = f.published();
  // With a real work in the list the unknown shelf is refused, unlike in the cases with no usable
  // id. The old placement and its time of 5 must survive.
  EXPECT_EQ(f.put({w}, ",\"shelf\":9999"), "err SHELF_MISSING");
  EXPECT_EQ(f.shelf_of(w), std::to_string(a));
  EXPECT_EQ(f.added_ms(w), 5);
  EXPECT_EQ(f.published(), before);
}

TEST(ShelfPut, PlacesTheFirstFiveThousandOfManyIds) {
  ShelfFixture f;
  const int64_t a = f.shelf("A");
  // The ids are given explicitly as 1 to 5001, so the same numbers can be listed in the request
  // without reading them back.
  exec_write(f.storage,
             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<5001) INSERT "
             "INTO work(id,title) SELECT i,'w' FROM n");
  std::vector<int64_t> ids;
  for (int64_t i = 1; i <= 5001; ++i) ids.push_back(i);
  // The surplus id is dropped without an error; the count of 5000 is the one sign of it in the
  // answer. The cut follows the order of the request, so 5000 is the last one placed and 5001
  // stays unshelved.
  EXPECT_EQ(f.put(ids, ",\"shelf\":" + std::to_string(a)), "ok 5000");
  EXPECT_EQ(f.shelf_of(5000), std::to_string(a));
  EXPECT_EQ(f.shelf_of(5001), "none");
}

}  // namespace
}  // namespace corvale::commands
