/*
 * Checks the four browse lists (people by role, circles, field tags and work types) and the LIKE
 * pattern builder they search with. Each test seeds works, credits, tags and store rows through
 * the fixture's helpers, then calls a list through a thin wrapper that waits for its result and
 * compares the rows in order. Counts depend on a work having a present primary file, and on the
 * all-ages setting, which can change between two calls in one test. Lease labels pile up over a
 * test, so assertions on them depend on which list calls ran before.
 */
#include "organize/browse/browse_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browse_fixture.h"
#include "organize/browse/works_filter.h"
#include "support/storage_errors.h"

namespace corvale::organize::browse {
namespace {

using testing::await_on_runtime;

using Rows = Result<std::vector<NameCountRow>, storage::StorageError>;

// Keeps the row order, so comparing the output also checks sorting. The result must hold rows,
// because it is dereferenced without a check.
std::vector<std::string> names(const Rows& rows) {
  std::vector<std::string> out;
  for (const auto& r : *rows) out.push_back(r.name);
  return out;
}

// Success becomes the text "(rows)", so a call that should have been refused shows up as a
// readable mismatch and error() is not read on a result without an error.
std::string error_text(const Rows& rows) {
  return rows ? "(rows)" : corvale::testing::storage_error_text(rows.error());
}

// Only outer blanks go: "a b" keeps its space, while U+3000 is trimmed like a space or tab.
// Escaping must not touch its own output: backslash, percent, underscore becomes three escaped
// pairs between the outer percent signs. Escaping the percent first and the backslash afterwards
// would double the added backslash.
TEST(LikeContainsPattern, TrimsUnicodeBlanksAndEscapesEachSpecialCharacterOnce) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", "%%"},           {" \t\u3000ab\u3000 ", "%ab%"}, {"50%", "%50\\%%"}, {"a_b", "%a\\_b%"},
      {"a\\b", "%a\\\\b%"}, {"\\%_", "%\\\\\\%\\_%"},       {"a b", "%a b%"},
  };
  for (const auto& c : cases) EXPECT_EQ(like_contains_pattern(c.in), c.out) << c.in;
}

// The default limit of 500 exceeds what the small tests seed, so a test that means to exercise the
// limit passes one explicitly.
class BrowseLists : public testing::BrowseCatalogue {
 protected:
  Rows people(std::string_view role, std::string_view query = "", uint32_t limit = 500) {
    return await_on_runtime(list_people(storage(), role, query, limit));
  }
  Rows circles(std::string_view query = "", uint32_t limit = 500) {
    return await_on_runtime(list_circles(storage(), query, limit));
  }
  Rows field_tags(std::string_view ns) { return await_on_runtime(list_field_tags(storage(), ns)); }
  Result<std::vector<WorkTypeRow>, storage::StorageError> work_types() {
    return await_on_runtime(list_work_types(storage()));
  }
};

// The list calls run while the array is being built, so all ten refusals have happened before the
// loop starts. Role and namespace names must match exactly, including case and trailing blanks.
TEST_F(BrowseLists, RefusesBadArgumentsBeforeTakingALease) {
  const std::string blanks65(65, ' ');
  std::string kana64;  // 64 characters, 192 bytes
  for (int i = 0; i < 64; ++i) kana64 += "\u3042";
  struct Case {
    const char* what;
    Rows rows;
  } refused[] = {
      {"Voice_actor", people("Voice_actor")},
      {"voice actor", people("voice actor")},
      {"character", people("character")},
      {"other", people("other")},
      {"role before query", people("other", blanks65)},
      {"65 blanks", people("writer", blanks65)},
      {"65 blanks, circles", circles(blanks65)},
      {"65 kana", circles(kana64 + "\u3042")},
      {"Genre", field_tags("Genre")},
      {"genre ", field_tags("genre ")},
  };
  for (const auto& c : refused) EXPECT_EQ(error_text(c.rows), "INVALID_FILTER") << c.what;
  // Has to stay ahead of the two accepted calls below, since a call that passes validation takes a
  // lease and adds a label.
  EXPECT_TRUE(lease_labels().empty());

  // The query limit is 64 characters, not bytes: this one is 192 bytes long and passes. It applies
  // before trimming, as 64 blanks pass and 65 are refused although both trim to nothing.
  EXPECT_TRUE(people("writer", kana64).ok());
  EXPECT_TRUE(circles(std::string(64, ' ')).ok());
}

TEST_F(BrowseLists, BlankQueryListsEveryoneAndEachListLeasesUnderItsOwnName) {
  const int64_t w = live_work(org("Circle"));
  credit(w, person("A"), "voice_actor");
  credit(w, person("B"), "voice_actor");
  credit(w, person("C"), "writer");
  tag_media(media(w), tag("genre", "g"));
  // Gives the work a store row, without which the work type list below would have no row to
  // return.
  store("RJ01000001", w, 0);

  EXPECT_EQ(names(people("voice_actor", std::string(64, ' '))),
            (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(names(circles(" \u3000")), std::vector<std::string>{"Circle"});
  EXPECT_EQ(names(field_tags("genre")), std::vector<std::string>{"g"});
  EXPECT_EQ(work_types()->size(), 1u);
  // One label per call, in call order. Adding, removing or reordering a list call above changes
  // this expectation.
  EXPECT_EQ(lease_labels(), (std::vector<std::string>{
                                "corvale::organize::browse::list_people",
                                "corvale::organize::browse::list_circles",
                                "corvale::organize::browse::list_field_tags",
                                "corvale::organize::browse::list_work_types",
                            }));
}

// Each name becomes both a contributor and an organization, so one table of cases serves both
// lists. The names come in pairs that differ only if special characters are literal: an unescaped
// "50%" would also find "5000", and "a_b" would also find "axb".
TEST_F(BrowseLists, QueryMatchesNamesLiterallyFoldingOnlyAsciiCase) {
  const int64_t w = live_work();
  for (const char* name :
       {"50%off", "5000", "a_b", "axb", "Xaby", "\uff41\uff42", "\uff21\uff22", "c\\d", "cd"}) {
    credit(w, person(name), "composer");
    live_work(org(name));
  }
  // " AB " is trimmed and finds "Xaby" by ASCII folding, but not the full-width letters. The
  // full-width lower-case query likewise leaves out its upper-case twin. With an unescaped
  // backslash, "c\d" would be read as an escaped d and match "cd".
  struct Case {
    std::string query;
    std::vector<std::string> found;
  } cases[] = {
      {"50%", {"50%off"}}, {"a_b", {"a_b"}}, {" AB ", {"Xaby"}}, {"\uff41\uff42", {"\uff41\uff42"}},
      {"c\\d", {"c\\d"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(names(people("composer", c.query)), c.found) << c.query;
    EXPECT_EQ(names(circles(c.query)), c.found) << c.query;
  }
}

// "z" sorts last by name but comes first with two works, which shows that the count outranks the
// name.
TEST_F(BrowseLists, OrdersByWorksThenNameBytesThenIdAndClampsTheLimit) {
  const int64_t w1 = live_work(), w2 = live_work();
  const int64_t twice = person("z");
  credit(w1, twice, "illustrator");
  credit(w2, twice, "illustrator");
  const int64_t b1 = person("b"), b2 = person("b");
  // The second "b" is credited before the first, so credit order alone would give the wrong order
  // for the equal names; the smaller id must win.
  credit(w1, b2, "illustrator");
  credit(w1, b1, "illustrator");
  credit(w1, person("B"), "illustrator");  // 'B' < 'b' in bytes
  credit(w1, person("\u00e9"), "illustrator");

  auto rows = people("illustrator");
  ASSERT_TRUE(rows.ok());
  std::vector<std::pair<std::string, int64_t>> got;
  for (const auto& r : *rows) got.emplace_back(r.name, r.works);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, int64_t>>{
                     {"z", 2}, {"B", 1}, {"b", 1}, {"b", 1}, {"\u00e9", 1}}));
  EXPECT_EQ((*rows)[2].id, b1);
  EXPECT_EQ((*rows)[3].id, b2);

  // A limit of 0 is raised to 1 instead of returning nothing.
  EXPECT_EQ(people("illustrator", "", 0)->size(), 1u);
  EXPECT_EQ(people("illustrator", "", 2)->size(), 2u);

  // 2001 credited people: the limit stops at 2000.
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<2001) "
      "INSERT INTO contributor(name,kind) SELECT 'p'||i,'person' FROM n;"
      "INSERT INTO work_credit SELECT " +
      std::to_string(w1) + ",id,'writer' FROM contributor WHERE name LIKE 'p%'");
  // All 2001 inserted people are credited on a live work, so 5000 is cut by the clamp and not by a
  // shortage of rows.
  EXPECT_EQ(people("writer", "", 5000)->size(), 2000u);
  EXPECT_EQ(people("writer", "", 0)->size(), 1u);
}

// An adult store row can reach its work in three ways: by the row's work id, by the work's own
// code, or by a product code. Each adult work here uses a different one, so losing any one path
// changes the filtered counts.
TEST_F(BrowseLists, AllAgesSettingLeavesOutAdultWorksWhileOn) {
  const int64_t adult_by_id = live_work(), adult_by_code = work(std::nullopt, "RJ02000002"),
                adult_by_product = live_work(), plain = live_work();
  // This work is made with work() to give it a code, so it needs its own file before the lists
  // count it.
  media(adult_by_code);
  exec("INSERT INTO work_product_code VALUES('VJ03000003'," + std::to_string(adult_by_product) +
       ",'user')");
  store("RJ01000001", adult_by_id, 3);
  store("RJ02000002", std::nullopt, 2);
  store("VJ03000003", std::nullopt, 3);
  const int64_t only_adult = person("only adult"), mixed = person("mixed");
  for (int64_t w : {adult_by_id, adult_by_code, adult_by_product}) credit(w, only_adult, "writer");
  credit(adult_by_id, mixed, "writer");
  credit(plain, mixed, "writer");
  const int64_t circle = org("c");
  // There is no WHERE clause: all four works move to the one circle, giving it a count of 4.
  exec("UPDATE work SET organization_id=" + std::to_string(circle));

  // Queries afresh on each use, so the same lambda shows the effect of every setting change.
  auto counts = [&] {
    std::vector<std::pair<std::string, int64_t>> out;
    const auto writers = people("writer");
    for (const auto& r : *writers) out.emplace_back(r.name, r.works);
    out.emplace_back("circle", circles()->at(0).works);
    return out;
  };
  const std::vector<std::pair<std::string, int64_t>> all = {
      {"only adult", 3}, {"mixed", 2}, {"circle", 4}};
  EXPECT_EQ(counts(), all);
  all_ages_only("false");
  EXPECT_EQ(counts(), all);
  all_ages_only("true");
  // "only adult" loses all three works and its row disappears. "mixed" falls from 2 to 1 and the
  // circle from 4 to 1, because only the plain work is left.
  EXPECT_EQ(counts(), (std::vector<std::pair<std::string, int64_t>>{{"mixed", 1}, {"circle", 1}}));
}

// Covers three ways to fail the file rule: a primary file that is missing, a present file that is
// not primary, and no file at all. Each work still has a credit, a circle and a typed store row,
// so nothing else explains the empty lists.
TEST_F(BrowseLists, WorksWithoutAPresentPrimaryFileCountNowhere) {
  const int64_t circle = org("c");
  const int64_t missing = work(circle), secondary = work(circle), bare = work(circle);
  media(missing, "missing");
  media(secondary, "present", 0);
  const int64_t p = person("p");
  for (int64_t w : {missing, secondary, bare}) {
    credit(w, p, "voice_actor");
    store("RJ0100000" + std::to_string(w), w, 0, "SOU");
  }
  EXPECT_TRUE(people("voice_actor")->empty());
  EXPECT_TRUE(circles()->empty());
  EXPECT_TRUE(work_types()->empty());

  // Shares the person, circle and type with the three uncounted works. Counts of 1 rather than 4
  // show that those works are left out of the totals too, not just of the row selection.
  const int64_t live = live_work(circle);
  credit(live, p, "voice_actor");
  store("RJ02000000", live, 0, "SOU");
  EXPECT_EQ(people("voice_actor")->at(0).works, 1);
  EXPECT_EQ(circles()->at(0).works, 1);
  EXPECT_EQ(work_types()->at(0).works, 1);
}

TEST_F(BrowseLists, FieldTagsCountWorksThroughTaggedItemsWithAPresentPrimaryFile) {
  const int64_t genre = tag("genre", "g"), lang = tag("language", "ja"),
                dropped = tag("genre", "dropped");
  const int64_t w1 = work(), w2 = work();
  // w1: the tag sits on its missing item and on a present one.
  tag_media(media(w1, "missing"), genre);
  tag_media(media(w1), genre);
  // w2: the tagged item is missing, although another item of w2 is present.
  tag_media(media(w2, "missing"), genre);
  media(w2);
  tag_media(media(w2), lang);
  tag_media(media(w2), dropped, 0);             // rejected
  tag_media(media(std::nullopt), dropped);      // no work
  tag_media(media(w1, "present", 0), dropped);  // not the primary file

  auto rows = field_tags("genre");
  ASSERT_TRUE(rows.ok());
  // Works are counted, not items: w1 carries the tag twice and counts once, and w2 adds nothing
  // because its tagged item is missing. "dropped" has no row at all, since none of its three uses
  // qualifies.
  EXPECT_EQ(*rows, (std::vector<NameCountRow>{{genre, "g", 1}}));
  EXPECT_EQ(*field_tags("language"), (std::vector<NameCountRow>{{lang, "ja", 1}}));

  // w1 was the one work behind the genre row, so hiding it empties the list.
  store("RJ01000001", w1, 3);
  all_ages_only("true");
  EXPECT_TRUE(field_tags("genre")->empty());
}

TEST_F(BrowseLists, WorkTypesCountLinkedLiveWorksAndTieBreakByCode) {
  const int64_t a = live_work(), b = live_work(), c = work(std::nullopt, "RJ09000009"),
                d = live_work();
  media(c);
  exec("INSERT INTO work_product_code VALUES('BJ08000008'," + std::to_string(d) + ",'user')");
  store("RJ01000001", a, 0, "SOU", "Voice");
  // Has no type name, yet counts under SOU, whose row takes the name "Voice" from the other work.
  store("RJ01000002", b, 0, "SOU", std::nullopt);
  store("RJ09000009", std::nullopt, 0, "MOV", "Video");  // by the work's code
  store("BJ08000008", std::nullopt, 0, "ADV", "B");      // by a product code
  store("RJ01000003", std::nullopt, 0, "ADV", "A");      // linked to nothing
  store("RJ01000004", std::nullopt, 0, "ICG");           // no work at all
  // Both rows point at a live work, so what keeps them out is the 'error' state in one and the
  // empty type in the other.
  exec(
      "INSERT INTO dlsite_work(code,work_id,state,fetched_ms,work_type) VALUES"
      "('RJ01000005'," +
      std::to_string(a) +
      ",'error',1,'ETC'),"
      "('RJ01000006'," +
      std::to_string(a) + ",'ok',1,'')");

  auto rows = work_types();
  ASSERT_TRUE(rows.ok()) << corvale::testing::storage_error_text(rows.error());
  // ADV and MOV tie at 1 and sort by code, although MOV was stored first. ADV is named "B" with a
  // count of 1, so the unlinked row named "A" lends neither its name nor a count.
  EXPECT_EQ(*rows,
            (std::vector<WorkTypeRow>{{"SOU", "Voice", 2}, {"ADV", "B", 1}, {"MOV", "Video", 1}}));
}

// Each organization has one work, so the tie on counts leaves the rows in name order.
TEST_F(BrowseLists, ListsOrganizationsOfEveryKind) {
  for (const char* kind : {"studio", "circle", "publisher", "other"}) live_work(org(kind, kind));
  EXPECT_EQ(names(circles()), (std::vector<std::string>{"circle", "other", "publisher", "studio"}));
}

}  // namespace
}  // namespace corvale::organize::browse
