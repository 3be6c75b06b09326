// The tag vocabulary read from a catalogue, and its one-entry cache.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "jobs/analysis/vocabulary.h"
#include "jobs/lease/job_catalogue.h"
#include "storage/tag_generation.h"

namespace corvale::jobs {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

class VocabularyTest : public testing::JobCatalogue {
 protected:
  // The values are pasted into the SQL, so namespaces and keys must not contain a quote.
  void add_tag(const std::string& ns, const std::string& key) {
    exec("INSERT INTO tag(namespace,canonical_key,display_name) VALUES('" + ns + "','" + key +
         "','" + key + "')");
  }
  void decide(const std::string& key, int accepted) {
    // A new item for each decision, so one tag can collect opposite decisions, as "lamp" does
    // below.
    const int64_t media = add_media();
    // Takes the tag id by a SELECT, so a key that was not added first inserts no row and raises no
    // error.
    exec("INSERT INTO manual_tag(media_id,tag_id,accepted,updated_ms) SELECT " +
         std::to_string(media) + ",id," + std::to_string(accepted) +
         ",0 FROM tag WHERE namespace='transcript' AND canonical_key='" + key + "'");
  }

  // A cache on a manual clock whose reads are counted and can be made to fail.
  VocabularyCache counting_cache() {
    // The reader keeps a pointer to the fixture, so the cache must not outlive the test. It counts
    // before it can fail, so failed attempts show up in reads_ too.
    return VocabularyCache(
        clock_,
        [this](const storage::Storage& s) -> Result<SharedVocabulary, storage::StorageError> {
          ++reads_;
          if (fail_) return Err{storage::StorageError{storage::BlockingTask{"boom"}}};
          return read_vocabulary(s);
        });
  }

  // Shared with the cache, so advancing it here ages the cached entry without waiting.
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  int reads_ = 0;
  bool fail_ = false;
};

TEST_F(VocabularyTest, HoldsKnownKeysButNoRatingsAndNoUnacceptedTranscriptTags) {
  // "rpg" is added under two namespaces and appears once in the set, which holds bare keys.
  add_tag("general", "rpg");
  add_tag("wd14", "rpg");
  add_tag("wd14", "long_hair");
  // "general" and "explicit" are ratings under wd14 and are left out. "explicit" still ends up in
  // the result, but only through the tag of the other namespace.
  add_tag("wd14", "general");
  add_tag("wd14", "explicit");
  add_tag("general", "explicit");  // a rating key outside wd14 stays
  add_tag("transcript", "camera");
  add_tag("transcript", "mic");
  add_tag("transcript", "desk");
  add_tag("transcript", "lamp");
  decide("mic", 1);
  decide("desk", 0);
  // One item refuses "lamp" and another accepts it; a single acceptance is enough. "desk" is only
  // refused and "camera" never decided, so both stay out.
  decide("lamp", 0);
  decide("lamp", 1);

  auto read = read_vocabulary(storage());
  ASSERT_TRUE(read.ok()) << storage::to_string(read.error());
  EXPECT_EQ(**read, (VocabularySet{"rpg", "long_hair", "explicit", "mic", "lamp"}));
}

TEST_F(VocabularyTest, ReusesItsEntryWhileFreshAndUnchanged) {
  add_tag("general", "rpg");
  VocabularyCache cache = counting_cache();
  auto first = cache.get(storage());
  ASSERT_TRUE(first.ok());
  // 59.999 seconds, the last millisecond at which the entry is still fresh.
  clock_->advance(seconds(59) + milliseconds(999));
  auto second = cache.get(storage());
  ASSERT_TRUE(second.ok());
  // Compares the shared pointers and not the contents, so an equal set read anew would fail here.
  EXPECT_EQ(*first, *second);  // the same shared set
  EXPECT_EQ(reads_, 1);

  clock_->advance(milliseconds(1));  // 60 whole seconds
  ASSERT_TRUE(cache.get(storage()).ok());
  EXPECT_EQ(reads_, 2);

  // The clock stands still from here on, so the third read can come only from the raised tag
  // generation.
  add_tag("general", "camera");
  storage::raise_tag_generation();
  auto after_change = cache.get(storage());
  ASSERT_TRUE(after_change.ok());
  EXPECT_EQ(reads_, 3);
  EXPECT_TRUE((*after_change)->contains("camera"));
  // The new entry was stored under the new generation, so it is reused rather than read on every
  // call.
  ASSERT_TRUE(cache.get(storage()).ok());
  EXPECT_EQ(reads_, 3);
}

TEST_F(VocabularyTest, AnotherCatalogueIsReadAfresh) {
  // Declared before the storage opened in it, so the folder is destroyed after that storage.
  corvale::testing::TempDir other_dir;
  storage::StorageConfig config;
  config.clock = std::make_shared<ManualClock>();
  auto other = storage::open_storage(other_dir / "catalog.sqlite", config);
  ASSERT_TRUE(other.ok()) << storage::to_string(other.error());
  corvale::testing::writer_exec(
      *other, "INSERT INTO tag(namespace,canonical_key,display_name) VALUES('general','b','b')");
  add_tag("general", "a");

  VocabularyCache cache = counting_cache();
  // No time passes between the two calls, so age cannot cause the second read; an entry serves
  // only the catalogue it came from.
  auto here = cache.get(storage());
  auto there = cache.get(*other);
  ASSERT_TRUE(here.ok() && there.ok());
  EXPECT_EQ(reads_, 2);
  EXPECT_EQ(**here, VocabularySet{"a"});
  EXPECT_EQ(**there, VocabularySet{"b"});
}

TEST_F(VocabularyTest, AFailedReadIsReportedAndTheStaleEntryNotReused) {
  VocabularyCache cache = counting_cache();
  ASSERT_TRUE(cache.get(storage()).ok());
  // Exactly 60 seconds, enough to make the stored entry stale and force a read.
  clock_->advance(seconds(60));
  fail_ = true;
  auto failed = cache.get(storage());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(storage::to_string(failed.error()), "blocking task failed: boom");
  // The failure is not cached: this call reads again, which makes three reads with the first good
  // one and the first failure.
  auto again = cache.get(storage());
  EXPECT_FALSE(again.ok());
  EXPECT_EQ(reads_, 3);
  fail_ = false;
  // The first call after the fault reads and stores a new entry, the second reuses it, so the
  // count rises by one only.
  ASSERT_TRUE(cache.get(storage()).ok());
  ASSERT_TRUE(cache.get(storage()).ok());
  EXPECT_EQ(reads_, 4);
}

}  // namespace
}  // namespace corvale::jobs
