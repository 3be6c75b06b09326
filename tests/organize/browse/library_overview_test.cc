/*
 * Checks the per-work people summary, the library totals and the classification lists against a
 * seeded catalogue. The fixture wrappers wait for each call and unwrap its result, while the last
 * test calls the functions directly because it expects errors. The three queries follow different
 * rules on file presence, blank names and organization kinds, so an expectation from one test does
 * not carry over to another.
 */
#include "organize/browse/library_overview.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browse_fixture.h"
#include "support/storage_errors.h"

namespace corvale::organize::browse {
namespace {

using testing::await_on_runtime;

// Keeps the order of the rows, so comparisons also check sorting.
std::vector<std::string> names(const std::vector<NameCountRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.name);
  return out;
}

// Each wrapper records a failed call and returns an empty value, so the test goes on without
// reading a missing result. They use EXPECT because GoogleTest's ASSERT macros cannot be used in
// functions that return a value.
class LibraryOverview : public testing::BrowseCatalogue {
 protected:
  WorkPeople people_of(int64_t work_id) {
    auto r = await_on_runtime(work_people(storage(), work_id));
    EXPECT_TRUE(r.ok()) << corvale::testing::storage_error_text(r.error());
    return r.ok() ? std::move(r).value() : WorkPeople{};
  }
  LibraryStats library_stats() {
    auto r = await_on_runtime(stats(storage()));
    EXPECT_TRUE(r.ok()) << corvale::testing::storage_error_text(r.error());
    return r.ok() ? *r : LibraryStats{};
  }
  Classifications lists() {
    auto r = await_on_runtime(classifications(storage()));
    EXPECT_TRUE(r.ok()) << corvale::testing::storage_error_text(r.error());
    return r.ok() ? std::move(r).value() : Classifications{};
  }
};

// The catalogue holds a circle, a credit and a suggestion for another work, so a query that lost
// its work filter would return them. An unknown id is a successful, empty answer that still takes
// a lease.
TEST_F(LibraryOverview, WorkPeopleOfAnUnknownWorkIsEmpty) {
  const int64_t w = live_work(org("c"));
  credit(w, person("p"), "voice_actor");
  evidence(w, "suggested");
  const WorkPeople p = people_of(w + 100);
  EXPECT_FALSE(p.circle);
  EXPECT_TRUE(p.voice_actors.empty() && p.illustrators.empty() && p.writers.empty() &&
              p.composers.empty() && p.tags.empty());
  EXPECT_EQ(p.suggestions, 0);
  EXPECT_EQ(lease_labels(), std::vector<std::string>{"corvale::organize::browse::work_people"});
}

// A performer is listed among the voice actors, while character and other credits appear in no
// list. One person may hold several roles, and a blank name is kept here.
TEST_F(LibraryOverview, WorkPeopleSortsCreditsIntoRolesAndCountsTaggedItems) {
  const int64_t studio = org("Studio", "studio");
  const int64_t w = work(studio);  // no present file: presence does not matter here
  const int64_t va = person("Voice"), performer = person("Performer"), blank = person(" ");
  credit(w, va, "voice_actor");
  credit(w, va, "writer");
  credit(w, performer, "performer");
  credit(w, blank, "voice_actor");
  credit(w, person("Character"), "character");
  credit(w, person("Other"), "other");
  credit(w, person("Ill"), "illustrator");
  credit(w, person("Comp"), "composer");
  const int64_t m1 = media(w, "missing"), m2 = media(w), m3 = media(w);
  const int64_t genre = tag("genre", "zgenre"), lang = tag("language", "ja");
  tag_media(m1, genre);
  tag_media(m2, genre);
  tag_media(m3, lang);
  tag_media(m3, tag("custom", "mine"));
  // Tags in these three namespaces are left out of the result, whereas the "custom" tag is kept.
  for (const char* machine : {"wd14", "siglip", "transcript"}) tag_media(m1, tag(machine, "m"));
  tag_media(m2, tag("genre", "rejected"), 0);
  const int64_t other = live_work();
  tag_media(media(other), genre);
  evidence(w, "suggested");
  evidence(w, "suggested");
  evidence(w, "accepted");
  evidence(other, "suggested");

  const WorkPeople p = people_of(w);
  ASSERT_TRUE(p.circle);
  // The works field stays 0 for the circle and the people, as this query does not count their
  // works.
  EXPECT_EQ(*p.circle, (NameCountRow{studio, "Studio", 0}));
  EXPECT_EQ(p.voice_actors, (std::vector<NameCountRow>{
                                {blank, " ", 0}, {performer, "Performer", 0}, {va, "Voice", 0}}));
  EXPECT_EQ(names(p.illustrators), std::vector<std::string>{"Ill"});
  EXPECT_EQ(p.writers, (std::vector<NameCountRow>{{va, "Voice", 0}}));
  EXPECT_EQ(names(p.composers), std::vector<std::string>{"Comp"});
  // By namespace, then display name.
  EXPECT_EQ(names(p.tags), (std::vector<std::string>{"mine", "zgenre", "ja"}));
  // For tags the works field holds the number of this work's tagged items: m1 and m2 make 2, even
  // though m1 is missing. The item on the other work is not included.
  EXPECT_EQ(p.tags[1], (NameCountRow{genre, "zgenre", 2}));
  EXPECT_EQ(p.tags[2].works, 1);
  EXPECT_EQ(p.suggestions, 2);
}

// Here a performer does not count as a voice actor, unlike in the per-work summary. A voice actor
// credited on two works counts once.
TEST_F(LibraryOverview, StatsCountVoiceActorsOnlyAndCirclesOfAnyKind) {
  const int64_t circle = org("c"), studio = org("s", "studio");
  const int64_t voiced = live_work(circle), performed = live_work(studio), plain = live_work(),
                also_circle = live_work(circle);
  const int64_t va = person("va");
  credit(voiced, va, "voice_actor");
  credit(also_circle, va, "voice_actor");
  credit(performed, person("perf"), "performer");
  credit(plain, person("writer"), "writer");
  const int64_t adult = live_work(org("adult circle"));
  credit(adult, person("adult va"), "voice_actor");
  store("RJ01000001", adult, 2);
  const int64_t gone = work(circle);  // not live
  media(gone, "missing");
  credit(gone, person("gone va"), "voice_actor");
  evidence(plain, "suggested");
  evidence(adult, "suggested");
  evidence(gone, "suggested");
  evidence(voiced, "rejected");

  const LibraryStats all{5, 3, 4, 2, 3, 3};
  EXPECT_EQ(library_stats(), all);
  all_ages_only("true");
  // Hiding the adult work lowers the first five figures by one each. The last stays at 3, the
  // number of 'suggested' rows, which include those on the adult work and on the one without a
  // present file.
  EXPECT_EQ(library_stats(), (LibraryStats{4, 2, 3, 1, 2, 3}));
  all_ages_only("false");
  EXPECT_EQ(library_stats(), all);
  // Only the newest label is compared, since three calls have each left one by now.
  EXPECT_EQ(lease_labels().back(), "corvale::organize::browse::stats");
}

// Names made of spaces, tabs or U+3000 are dropped, but " padded " keeps its outer spaces and so
// sorts before "Both".
TEST_F(LibraryOverview, ClassificationsDropBlankNamesAndTieBreakById) {
  const int64_t w1 = live_work(org("Circle")), w2 = live_work(org("Studio", "studio"));
  live_work(org("\u3000", "circle"));
  const int64_t first_same = person("Same"), second_same = person("Same"), both = person("Both");
  // Credited in reverse order of creation, so that the expected order of the two equal names can
  // come only from their ids.
  credit(w1, second_same, "voice_actor");
  credit(w1, first_same, "voice_actor");
  credit(w1, both, "voice_actor");
  credit(w2, both, "voice_actor");
  credit(w1, both, "illustrator");
  credit(w1, person(" "), "voice_actor");
  credit(w1, person(" \u3000\t"), "illustrator");
  credit(w1, person(" padded "), "illustrator");
  credit(w1, person("writer"), "writer");
  const int64_t genre = tag("genre", "g");
  tag_media(media(w1), genre);
  tag_media(media(w2), genre);
  tag_media(media(w2), tag("genre", " "));
  tag_media(media(w2), tag("language", "ja"));

  const Classifications c = lists();
  EXPECT_EQ(c.voice_actor, (std::vector<NameCountRow>{
                               {both, "Both", 2}, {first_same, "Same", 1}, {second_same, "Same", 1}}));
  // Counts are kept per role: "Both" has two works as a voice actor but one as an illustrator.
  EXPECT_EQ(names(c.illustrator), (std::vector<std::string>{" padded ", "Both"}));
  EXPECT_EQ(c.illustrator[1].works, 1);
  // The studio is absent although its work is live, because this list takes organizations of kind
  // circle alone.
  EXPECT_EQ(names(c.circle), std::vector<std::string>{"Circle"});
  EXPECT_EQ(c.genre, (std::vector<NameCountRow>{{genre, "g", 2}}));
  // A single label means that all the lists are read under one lease. The check must come before
  // the second lists() call, which would add another.
  EXPECT_EQ(lease_labels(), std::vector<std::string>{"corvale::organize::browse::classifications"});

  store("RJ01000001", w2, 3);
  all_ages_only("true");
  const Classifications filtered = lists();
  // With w2 hidden, "Both" drops from 2 to 1 and ties with the two "Same" rows, staying in front
  // by name.
  EXPECT_EQ(filtered.voice_actor.front(), (NameCountRow{both, "Both", 1}));
  EXPECT_EQ(filtered.genre, (std::vector<NameCountRow>{{genre, "g", 1}}));
}

// Storage is closed before any query, so taking the lease fails and that error reaches the caller.
// The per-work query must fail too, instead of giving the empty answer it has for an unknown work.
TEST_F(LibraryOverview, AClosedCatalogueIsTheLeaseError) {
  storage::close_storage(storage());
  auto counts = await_on_runtime(stats(storage()));
  ASSERT_FALSE(counts.ok());
  EXPECT_EQ(storage::to_string(counts.error()), "storage has shut down");
  EXPECT_FALSE(await_on_runtime(work_people(storage(), 1)).ok());
}

}  // namespace
}  // namespace corvale::organize::browse
