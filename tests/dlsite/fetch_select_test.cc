// Choosing and queueing store fetches: the selection statement, the
// classification of its rows, and Service::fetch over a real catalogue
// with the fixture's manual clock.
#include "dlsite/fetch_select.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "dlsite/service.h"
#include "service_fixture.h"

namespace corvale::dlsite {
namespace {

using corvale::testing::await_on_runtime;
using corvale::testing::sql_text;
using records::DlsiteState;
using records::DlsiteStatus;
using testing::ServiceCatalogue;
using testing::status_of;

// 24 × 60 × 60 × 1000.
constexpr int64_t kDayMs = 86'400'000;

// The fixture gives no consent by itself, so a test must call consent() before fetch() unless it
// wants the refusal. Works are created with rising ids, and the tests rely on this where the lower
// id of a shared code wins.
class FetchSelect : public ServiceCatalogue {
 protected:
  // The value is raw JSON text, and a second call replaces the first one's value, so one test can
  // try several values in turn.
  void consent(const std::string& value_json = "true") {
    exec("INSERT INTO app_setting(key,value_json,updated_ms) VALUES('dlsite.consented'," +
         sql_text(value_json) + ",1) ON CONFLICT(key) DO UPDATE SET value_json=excluded.value_json");
  }
  // The update time matters, because the selection weighs it against the time of a stored answer.
  // There is no conflict clause, so this is called once per catalogue.
  void genres_on(int64_t updated_ms) {
    exec("INSERT INTO app_setting(key,value_json,updated_ms) VALUES('dlsite.genres','true'," +
         std::to_string(updated_ms) + ")");
  }
  // A media item of the work with one primary file in `state`.
  void file(int64_t work_id, const std::string& state, int is_primary = 1) {
    // The library root is made on first use and shared by all later files of the test; 0 means
    // that there is none yet.
    if (root_ == 0)
      root_ = insert(
          "INSERT INTO library_root(native_path,path_key,display_name) VALUES(X'2F00',X'2F00',"
          "'lib')");
    // Each call adds a new media item, and the path is built from its id, so two files never
    // collide under the shared root.
    const int64_t m = media(work_id);
    const std::string path = "CAST('f" + std::to_string(m) + "' AS BLOB)";
    exec("INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,byte_size,"
         "mtime_ns,state,is_primary) VALUES(" +
         std::to_string(m) + "," + std::to_string(root_) + "," + path + "," + path + ",'f',0,0," +
         sql_text(state) + "," + std::to_string(is_primary) + ")");
  }
  // A work carrying `code` with a present primary file.
  int64_t present(const std::string& code) {
    const int64_t w = coded_work(code);
    file(w, "present");
    return w;
  }
  // The code's stored answer, fetched at `fetched_ms`.
  void answered(const std::string& code, const std::string& state, std::optional<int64_t> work_id,
                int64_t fetched_ms) {
    // Unlike stored(), this lets the test choose the fetch time, which decides whether an answer
    // is fresh. It names no circle; tests that need one set it afterwards.
    exec("INSERT INTO dlsite_work(code,work_id,state,fetched_ms) VALUES(" + sql_text(code) + "," +
         (work_id ? std::to_string(*work_id) : "NULL") + "," + sql_text(state) + "," +
         std::to_string(fetched_ms) + ")");
  }
  // No list at all selects from the whole library, while an empty list selects nothing. A failed
  // selection fails the test and gives an empty result.
  std::vector<PickRow> pick(const std::optional<std::vector<int64_t>>& ids) {
    auto rows = write([&](sqlite3* db) { return pick_store_works(db, ids); });
    EXPECT_TRUE(rows.ok()) << (rows.ok() ? "" : storage::to_string(rows.error()));
    return rows.ok() ? *rows : std::vector<PickRow>{};
  }
  // Runs the whole service call: the consent check, the cache pass, the selection, the queueing
  // and the announcement. It returns when the call has ended, so tables and status can be read
  // directly after it.
  Result<FetchAnswer, storage::StorageError> fetch(FetchRequest request = {}) {
    return await_on_runtime(service_->fetch(std::move(request)));
  }
  // "code|work_id|queued_ms" of the queue in its order.
  std::vector<std::string> queue_rows() {
    return lines(
        "SELECT code,coalesce(CAST(work_id AS TEXT),'NULL'),queued_ms FROM dlsite_queue ORDER BY "
        "queued_ms,rowid");
  }
  int64_t queue_length() { return query_int("SELECT count(*) FROM dlsite_queue"); }
  // The log holds progress events and library events together, so what is left without the
  // progress events is the number of library changes.
  size_t library_changes() { return log_->size() - log_->progress().size(); }

  int64_t root_ = 0;
};

// A request with the given flags.
FetchRequest flags(bool missing_only, bool refresh,
                   std::optional<int64_t> answered_after = std::nullopt) {
  FetchRequest r;
  r.missing_only = missing_only;
  r.refresh = refresh;
  r.answered_after = answered_after;
  return r;
}

FetchRequest of_ids(std::vector<int64_t> ids) {
  FetchRequest r;
  r.work_ids = std::move(ids);
  return r;
}

// The arguments fill FetchAnswer by position, so they must stay in the order of its members.
FetchAnswer counts(uint64_t queued, uint64_t already, uint64_t no_code, uint64_t applied,
                   int64_t started) {
  return FetchAnswer{queued, already, no_code, applied, started};
}

TEST(FetchIds, KeepsThePositiveIdsUpToTheLimit) {
  // No list must stay no list, since it stands for the whole library. It must not turn into the
  // empty list, which stands for nothing.
  EXPECT_EQ(fetch_ids(std::nullopt), std::nullopt);
  EXPECT_EQ(fetch_ids(std::vector<int64_t>{}), std::vector<int64_t>{});
  EXPECT_EQ(fetch_ids(std::vector<int64_t>{0, -1, std::numeric_limits<int64_t>::min()}),
            std::vector<int64_t>{});
  // Order and duplicates are kept here; the selection later takes a work named twice only once.
  EXPECT_EQ(fetch_ids(std::vector<int64_t>{-3, 7, 0, 2, 7}), (std::vector<int64_t>{7, 2, 7}));

  std::vector<int64_t> many;
  // Holds one id more than the limit, with a 0 put in front. If the 0 took up a place, the last id
  // kept would be the limit less one, not the limit.
  for (int64_t i = 1; i <= static_cast<int64_t>(kFetchIdLimit) + 1; ++i) many.push_back(i);
  many.insert(many.begin(), 0);  // dropped before it counts
  auto kept = fetch_ids(many);
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->size(), kFetchIdLimit);
  EXPECT_EQ(kept->front(), 1);
  EXPECT_EQ(kept->back(), static_cast<int64_t>(kFetchIdLimit));
}

TEST(FetchAnswerJson, WritesTheCountsInTheirOrder) {
  // The negative start time shows that this field is written as a signed number.
  EXPECT_EQ(write_fetch_answer(counts(1, 2, 3, 4, -5)),
            R"({"queued":1,"alreadyFetched":2,"noCode":3,"cacheApplied":4,"startedMs":-5})");
}

// Without named ids a work needs a primary file in state present. The missing, unreadable,
// secondary and bare works each break this in one way, which leaves three of the seven.
TEST_F(FetchSelect, PickSelectsPresentWorksOrTheNamedOnesWithTheirCodes) {
  const int64_t plain = present("RJ01000001");
  const int64_t missing = coded_work("RJ01000002");
  file(missing, "missing");
  const int64_t unreadable = coded_work("RJ01000003");
  file(unreadable, "unreadable");
  const int64_t secondary = coded_work("RJ01000004");
  file(secondary, "present", 0);  // present, but not a primary file
  const int64_t bare = coded_work("RJ01000005");  // no media at all
  const int64_t by_product = work("p");
  file(by_product, "present");
  // Only RJ codes are candidates, and the least in byte order wins. RJ01000000 goes before
  // RJ1000000 because '0' sorts before '1' at the third character, although the code is longer.
  product_code(by_product, "RJ1000000");
  product_code(by_product, "RJ01000000");  // sorts first in byte order
  product_code(by_product, "VJ01000000");
  const int64_t other_prefix = work("o");
  file(other_prefix, "present");
  product_code(other_prefix, "VJ01000009");
  product_code(other_prefix, "BJ01000009");
  answered("RJ01000001", "ok", plain, 11);

  const std::vector<PickRow> all = pick(std::nullopt);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].work_id, plain);
  EXPECT_EQ(all[0].code, "RJ01000001");
  EXPECT_EQ(all[0].state, "ok");
  EXPECT_EQ(all[0].fetched_ms, 11);
  EXPECT_EQ(all[1].work_id, by_product);
  EXPECT_EQ(all[1].code, "RJ01000000");
  // A code without a stored answer has neither state nor time, which the classification reads as
  // never asked.
  EXPECT_EQ(all[1].state, std::nullopt);
  EXPECT_EQ(all[1].fetched_ms, std::nullopt);
  EXPECT_EQ(all[2].work_id, other_prefix);
  // A work whose codes all have another prefix is still selected, but without a code, so that it
  // can be counted as having none.
  EXPECT_EQ(all[2].code, std::nullopt);

  // Named works are selected whatever their files; twice named is once,
  // a work that does not exist is nothing; the order is by id.
  const std::vector<PickRow> named = pick(std::vector<int64_t>{bare, missing, 99'999, missing,
                                                               unreadable, secondary});
  std::vector<int64_t> ids;
  for (const PickRow& r : named) ids.push_back(r.work_id);
  EXPECT_EQ(ids, (std::vector<int64_t>{missing, unreadable, secondary, bare}));
  EXPECT_TRUE(pick(std::vector<int64_t>{}).empty());
}

// Facts count as missing when the code has no stored answer, or when the answer is tied to another
// work, as RJ01000002 is here. An answer tied to its own work settles the question even if it
// names nothing, or such a work would be asked about again and again.
TEST_F(FetchSelect, PickTellsWhetherStoreFactsAreStillMissing) {
  const int64_t open = present("RJ01000001");
  const int64_t misattached = present("RJ01000002");
  const int64_t settled = present("RJ01000003");
  answered("RJ01000002", "ok", open, 1);
  // The store answered that it has no circle and no voice actors.
  answered("RJ01000003", "ok", settled, 1);
  exec("UPDATE dlsite_work SET circle_name=NULL WHERE code='RJ01000003'");
  const std::vector<PickRow> rows = pick(std::nullopt);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].work_id, open);
  EXPECT_TRUE(rows[0].metadata_missing);
  EXPECT_EQ(rows[1].work_id, misattached);
  EXPECT_TRUE(rows[1].metadata_missing);
  EXPECT_EQ(rows[2].work_id, settled);
  EXPECT_FALSE(rows[2].metadata_missing);
}

// The selection runs once for every work of the library: each lookup inside
// it must go through the work's own rows (its media, their files and tags,
// its evidence), never through all rows of a kind catalogue-wide.
TEST_F(FetchSelect, TheSelectionLooksUpEachWorksOwnRows) {
  genres_on(1);
  // The query plan shows how SQLite would find the rows without running the selection, so the
  // check needs no large catalogue.
  const std::vector<std::string> steps = lines("EXPLAIN QUERY PLAN " + pick_store_works_sql());
  ASSERT_FALSE(steps.empty());
  std::string plan;
  for (const std::string& s : steps) plan += s + "\n";
  struct Keyed {
    const char* search;  // the start of the plan step
    const char* key;     // what it must be looked up by
  };
  // The opening bracket demands that the column is the first key of the index used. The entry for
  // media_id without a bracket also accepts an index in which another column comes first.
  const std::vector<Keyed> keyed = {
      {"SEARCH e ", "(work_id=?"}, {"SEARCH m ", "(work_id=?"}, {"SEARCH f ", "media_id=?"},
      {"SEARCH mt ", "(media_id=?"}, {"SEARCH p ", "(work_id=?"}, {"SEARCH dc ", "(code=?"}};
  size_t searches = 0;
  for (const std::string& step : steps) {
    // The last column of each plan line is its text.
    const std::string text = step.substr(step.rfind('|') + 1);
    // The walk over the works is the one table scan allowed, and the text must match exactly.
    // Scans whose name starts with j, such as those over json_each, are allowed too.
    EXPECT_EQ(text.rfind("SCAN ", 0) == 0 && text != "SCAN w" && text.rfind("SCAN j", 0) != 0 &&
                  text.rfind("SCAN json_each", 0) != 0,
              false)
        << text << "\n" << plan;
    for (const Keyed& k : keyed) {
      if (text.rfind(k.search, 0) != 0) continue;
      ++searches;
      EXPECT_NE(text.find(k.key), std::string::npos) << text << "\n" << plan;
    }
  }
  // Without a least number of matches, a renamed alias in the statement would let the loop above
  // pass without checking anything.
  EXPECT_GE(searches, 10u) << plan;
}

TEST(ClassifyPicks, SortsEachRowByTheFirstRuleThatHolds) {
  constexpr int64_t now = 1'700'000'000'000;
  // The limit itself is still fresh and one millisecond more is not: 30 days are 2,592,000,000 ms,
  // and the limit is one less.
  constexpr int64_t fresh = now - kAnswerFreshMs;      // 2,591,999,999 ms old
  constexpr int64_t stale = now - kAnswerFreshMs - 1;  // exactly 30 days old
  // With these as answer time and current time, the plain difference does not fit in 64 bits. The
  // age must stop at the largest or smallest value, or an ancient answer would look new and the
  // other way round.
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  enum Verdict { Queue, Fresh, NoCode };
  struct Case {
    const char* name;
    std::optional<std::string> code;
    std::optional<std::string> state;
    // Used only when the case has a state; otherwise the row is built without a time.
    int64_t fetched_ms;
    bool missing;
    FetchRequest request;
    Verdict verdict;
    int64_t now_ms = now;
  };
  const FetchRequest plain{};
  const FetchRequest missing_only = flags(true, false);
  const FetchRequest refresh = flags(false, true);
  const FetchRequest both = flags(true, true);
  const FetchRequest after = flags(false, false, 500);
  const FetchRequest refresh_after = flags(false, true, 500);
  // The order of the rules shows in the cases. The code must be RJ and 6 to 10 digits. No answer
  // or an error is queued whatever the flags. An answer at or after answered_after is fresh even
  // under refresh, so 500 is fresh and 499 is not. With both flags, an 'ok' answer is queued only
  // while facts are missing, but not_found is always asked again. Refresh alone queues,
  // missing_only alone never does, and without flags the age decides.
  const std::vector<Case> cases = {
      {"no code", std::nullopt, std::nullopt, 0, true, plain, NoCode},
      {"too short", "RJ12345", std::nullopt, 0, true, plain, NoCode},
      {"too long", "RJ12345678901", std::nullopt, 0, true, plain, NoCode},
      {"lower case", "rj123456", std::nullopt, 0, true, plain, NoCode},
      {"other prefix", "VJ123456", std::nullopt, 0, true, plain, NoCode},
      {"letter", "RJ12345a", std::nullopt, 0, true, plain, NoCode},
      {"shortest", "RJ123456", std::nullopt, 0, true, plain, Queue},
      {"longest", "RJ1234567890", std::nullopt, 0, true, plain, Queue},
      {"no answer, every flag", "RJ01000001", std::nullopt, 0, false,
       flags(true, true, 0), Queue},
      {"error answer, every flag", "RJ01000001", "error", now, false,
       flags(true, true, 0), Queue},
      {"fresh ok", "RJ01000001", "ok", fresh, true, plain, Fresh},
      {"stale ok", "RJ01000001", "ok", stale, true, plain, Queue},
      {"fresh not found", "RJ01000001", "not_found", fresh, true, plain, Fresh},
      {"stale not found", "RJ01000001", "not_found", stale, true, plain, Queue},
      {"stale, missing only", "RJ01000001", "ok", stale, true, missing_only, Fresh},
      {"stale not found, missing only", "RJ01000001", "not_found", stale, true, missing_only, Fresh},
      {"refresh ok", "RJ01000001", "ok", now, false, refresh, Queue},
      {"refresh not found", "RJ01000001", "not_found", now, false, refresh, Queue},
      {"refresh, answered after", "RJ01000001", "ok", 500, false, refresh_after, Fresh},
      {"refresh, answered before", "RJ01000001", "ok", 499, false, refresh_after, Queue},
      {"stale, answered after", "RJ01000001", "ok", 500, true, after, Fresh},
      {"both, not found", "RJ01000001", "not_found", now, false, both, Queue},
      {"both, ok still missing", "RJ01000001", "ok", now, true, both, Queue},
      {"both, ok settled", "RJ01000001", "ok", now, false, both, Fresh},
      {"age saturates high", "RJ01000001", "ok", kMin, false, plain, Queue, kMax},
      {"age saturates low", "RJ01000001", "ok", kMax, false, plain, Fresh, kMin},
      {"answer from the future", "RJ01000001", "ok", now + kDayMs, false, plain, Fresh},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<PickRow> rows = {
        PickRow{42, c.code, c.state, c.state ? std::optional<int64_t>(c.fetched_ms) : std::nullopt,
                c.missing}};
    const Classified out = classify_picks(rows, c.request, c.now_ms);
    // A row lands in exactly one of the three results, so each case checks all three.
    EXPECT_EQ(out.no_code, c.verdict == NoCode ? 1u : 0u);
    EXPECT_EQ(out.already_fetched, c.verdict == Fresh ? 1u : 0u);
    if (c.verdict == Queue) {
      EXPECT_EQ(out.entries, (std::vector<QueueEntry>{{*c.code, 42}}));
    } else {
      EXPECT_TRUE(out.entries.empty());
    }
  }
}

// The first work with a code speaks for it, whichever way it is sorted. On its own, work 3 would
// be queued and work 4 would count as fetched, but both are skipped, so five rows give one entry,
// one fetched and one without a code.
TEST(ClassifyPicks, AFollowingWorkOfTheSameCodeCountsNowhere) {
  const std::vector<PickRow> rows = {
      PickRow{1, "RJ01000001", "ok", 0, false},
      PickRow{2, "RJ01000002", std::nullopt, std::nullopt, false},
      PickRow{3, "RJ01000001", std::nullopt, std::nullopt, false},  // seen: skipped
      PickRow{4, "RJ01000002", "ok", 0, false},                     // seen: skipped
      PickRow{5, std::nullopt, std::nullopt, std::nullopt, false},
  };
  const Classified out = classify_picks(rows, FetchRequest{}, 1'000);
  EXPECT_EQ(out.entries, (std::vector<QueueEntry>{{"RJ01000002", 2}}));
  EXPECT_EQ(out.already_fetched, 1u);
  EXPECT_EQ(out.no_code, 1u);
}

TEST_F(FetchSelect, WithoutConsentNothingIsReadOrWritten) {
  present("RJ01000001");
  const int64_t other = work("o");
  answered("RJ01000001", "ok", other, 1);  // the cache pass would move it
  present("RJ01000002");
  queue("RJ01000009");
  set_status(status_of(DlsiteState::Idle, 3, 1));
  // Only the JSON value true is consent. The number 1 and the quoted text "true" are refused just
  // as false is.
  for (const char* value : {"", "false", "1", "\"true\""}) {
    SCOPED_TRACE(value);
    if (*value != '\0') consent(value);
    auto answer = fetch();
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), storage::StorageError{storage::Refusal{kConsentRequired}});
    EXPECT_EQ(queue_rows(), (std::vector<std::string>{"RJ01000009|NULL|5"}));
    EXPECT_EQ(query_text("SELECT CAST(work_id AS TEXT) FROM dlsite_work WHERE code='RJ01000001'"),
              std::to_string(other));
    EXPECT_TRUE(published().empty());
    // The done count of 3 would be gone if the refused call had reset the idle status.
    EXPECT_EQ(service_->status().done, 3u);
    EXPECT_FALSE(service_->wake().take());
  }
}

TEST_F(FetchSelect, NothingSelectedStillAnnouncesTheStatus) {
  consent();
  present("RJ01000001");
  set_status(status_of(DlsiteState::Idle, 4, 0));
  // Set beforehand to show that a fetch request lifts the pause and wakes the loop even when it
  // queues nothing.
  service_->paused().store(true);
  // A list whose ids are all dropped must act like an empty list and not like no list, which would
  // have selected the present work.
  for (const std::vector<int64_t>& ids :
       {std::vector<int64_t>{}, std::vector<int64_t>{0, -7}}) {
    auto answer = fetch(of_ids(ids));
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(*answer, counts(0, 0, 0, 0, now()));
  }
  // Each call: the reset of the idle status, then the update.
  const std::vector<DlsiteStatus> events = published();
  ASSERT_EQ(events.size(), 4u);
  for (const DlsiteStatus& s : events) {
    EXPECT_EQ(s.state, DlsiteState::Idle);
    EXPECT_EQ(s.done, 0u);
    EXPECT_EQ(s.total, 0u);
  }
  EXPECT_FALSE(service_->paused().load());
  EXPECT_TRUE(service_->wake().take());
  EXPECT_EQ(queue_length(), 0);
}

TEST_F(FetchSelect, QueuesCountsAndStartsTheRun) {
  consent();
  const int64_t unasked = present("RJ01000001");
  const int64_t fresh = present("RJ01000002");
  answered("RJ01000002", "not_found", fresh, now() - kDayMs);
  const int64_t stale = present("RJ01000003");
  // One day past the 30 days, so this not_found answer is asked for again, while the one above, a
  // day old, is not.
  answered("RJ01000003", "not_found", stale, now() - 31 * kDayMs);
  const int64_t failed = present("RJ01000004");
  // Fetched just now, but an error is no answer, so its age does not count.
  answered("RJ01000004", "error", failed, now());
  const int64_t codeless = work("c");
  file(codeless, "present");
  const int64_t vj_only = work("v");
  file(vj_only, "present");
  product_code(vj_only, "VJ01000005");
  const int64_t shared = work("s");
  file(shared, "present");
  product_code(shared, "RJ01000001");  // the code of a lower work id
  coded_work("RJ01000006");  // no present file: not selected

  StoreStatus before = status_of(DlsiteState::Idle, 9, 0);
  before.fetched = 5;
  before.not_found = 2;
  before.failed = 2;
  before.last_error = "STORE_TIMEOUT";
  set_status(before);
  auto answer = fetch();
  ASSERT_TRUE(answer.ok()) << storage::to_string(answer.error());
  // Three are queued: never asked, stale and failed. One is fetched: the fresh one. Two have no
  // code: the work without any and the one with only a VJ code. The shared work counts nowhere,
  // because a lower id has its code.
  EXPECT_EQ(*answer, counts(3, 1, 2, 0, now()));
  const std::string at = std::to_string(now());
  EXPECT_EQ(queue_rows(),
            (std::vector<std::string>{"RJ01000001|" + std::to_string(unasked) + "|" + at,
                                      "RJ01000003|" + std::to_string(stale) + "|" + at,
                                      "RJ01000004|" + std::to_string(failed) + "|" + at}));

  const std::vector<DlsiteStatus> events = published();
  // The queue was empty, so the old run's counts are cleared and announced first, and the new run
  // is announced after its entries are in.
  ASSERT_EQ(events.size(), 2u);
  DlsiteStatus reset;
  EXPECT_EQ(events[0], reset);  // counts and lastError cleared, still idle
  DlsiteStatus running;
  running.state = DlsiteState::Running;
  running.total = 3;
  EXPECT_EQ(events[1], running);
  EXPECT_EQ(service_->status(), running);
  EXPECT_TRUE(service_->wake().take());
  EXPECT_EQ(library_changes(), 0u);
}

TEST_F(FetchSelect, ARunInProgressKeepsItsCountsAndGrows) {
  consent();
  present("RJ01000001");
  present("RJ01000002");
  queue("RJ01000001");  // waiting since 5: keeps its place, takes the work
  queue("RJ01000009");
  StoreStatus running = status_of(DlsiteState::Waiting, 3, 2);
  running.failed = 1;
  running.last_error = "STORE_TIMEOUT";
  running.next_at_ms = now() + 2'000;
  set_status(running);
  auto answer = fetch();
  ASSERT_TRUE(answer.ok());
  // Both codes count as queued, although only RJ01000002 adds a row; for RJ01000001 the waiting
  // row just takes the work.
  EXPECT_EQ(*answer, counts(2, 0, 0, 0, now()));
  EXPECT_EQ(queue_rows(),
            (std::vector<std::string>{"RJ01000001|1|5", "RJ01000009|NULL|5",
                                      "RJ01000002|2|" + std::to_string(now())}));
  const std::vector<DlsiteStatus> events = published();
  ASSERT_EQ(events.size(), 1u);  // no reset: the queue was not empty
  // The state stays Waiting with its next try, so a new request does not cut short a wait that is
  // under way.
  EXPECT_EQ(events[0].state, DlsiteState::Waiting);
  EXPECT_EQ(events[0].done, 3u);
  // 3 done and 3 rows now in the queue, one of which this request did not select.
  EXPECT_EQ(events[0].total, 6u);
  EXPECT_EQ(events[0].failed, 1u);
  EXPECT_EQ(events[0].last_error, "STORE_TIMEOUT");
  EXPECT_EQ(events[0].next_at_ms, now() + 2'000);
}

TEST_F(FetchSelect, NothingToQueueLeavesTheServiceIdle) {
  consent();
  const int64_t w = present("RJ01000001");
  answered("RJ01000001", "ok", w, now());
  set_status(status_of(DlsiteState::Idle, 0, 0));
  auto answer = fetch();
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(*answer, counts(0, 1, 0, 0, now()));
  const std::vector<DlsiteStatus> events = published();
  ASSERT_EQ(events.size(), 2u);
  // Running is announced only when something waits; otherwise the loop would have nothing to bring
  // the status back to idle for.
  EXPECT_EQ(events[1].state, DlsiteState::Idle);
  EXPECT_EQ(service_->status().state, DlsiteState::Idle);
}

TEST_F(FetchSelect, TheCachePassReattachesAndAppliesStoredAnswers) {
  consent();
  const int64_t carrier = present("RJ01000001");
  const int64_t shared = present("RJ01000002");
  const int64_t second = work("second");  // a higher id with the same code
  file(second, "present");
  product_code(second, "RJ01000002");
  // This work has no code of its own, so the answer tied to it belongs elsewhere and must move to
  // the carrier.
  const int64_t elsewhere = work("elsewhere");
  // 'ok' answers with a circle: one stored for another work, one for none.
  answered("RJ01000001", "ok", elsewhere, now());
  answered("RJ01000002", "ok", std::nullopt, now());
  // Names each circle after the last digit of its code, so a circle set on the wrong work would
  // show.
  exec("UPDATE dlsite_work SET circle_name='Circle '||substr(code,-1)");

  // With both flags a work that still lacks facts would be queued, so a queued count of 0 proves
  // that the cache pass came before the final selection.
  auto answer = fetch(flags(true, true));
  ASSERT_TRUE(answer.ok()) << storage::to_string(answer.error());
  EXPECT_EQ(answer->cache_applied, 2u);
  EXPECT_EQ(query_text("SELECT CAST(work_id AS TEXT) FROM dlsite_work WHERE code='RJ01000001'"),
            std::to_string(carrier));
  EXPECT_EQ(query_text("SELECT CAST(work_id AS TEXT) FROM dlsite_work WHERE code='RJ01000002'"),
            std::to_string(shared));
  EXPECT_EQ(circle_of(carrier), "Circle 1");
  EXPECT_EQ(circle_of(shared), "Circle 2");
  // The answer is applied to the lowest work with the code only; the higher one stays untouched.
  EXPECT_EQ(circle_of(second), "NULL");
  // Two works were changed, but the pass announces them together.
  EXPECT_EQ(library_changes(), 1u);
  // The second selection sees the rows attached and the circles set, and
  // the store named no voice actor: nothing is missing any more. The higher
  // work of the shared code counts nowhere.
  EXPECT_EQ(*answer, counts(0, 2, 0, 2, now()));
}

TEST_F(FetchSelect, TheCachePassHandlesACodeOnceForAllItsWorks) {
  consent();
  present("RJ01000001");
  const int64_t second = work("second");
  file(second, "present");
  product_code(second, "RJ01000001");
  answered("RJ01000001", "not_found", std::nullopt, now());
  // Every relink of the row is noted and undone, so each apply relinks it.
  exec("CREATE TABLE relinked(code TEXT)");
  // Setting the work back to NULL makes the row look unattached again. If the pass took the code
  // once per work, it would relink it a second time and leave two notes. The WHEN clause keeps the
  // trigger from answering its own update.
  exec("CREATE TRIGGER note_relink AFTER UPDATE OF work_id ON dlsite_work WHEN new.work_id IS "
       "NOT NULL BEGIN INSERT INTO relinked VALUES(new.code); UPDATE dlsite_work SET "
       "work_id=NULL WHERE code=new.code; END");
  auto answer = fetch();
  ASSERT_TRUE(answer.ok()) << storage::to_string(answer.error());
  EXPECT_EQ(query_int("SELECT count(*) FROM relinked"), 1);
  // A not_found answer is relinked but has no facts to apply, so the applied count stays 0 and the
  // library does not change.
  EXPECT_EQ(*answer, counts(0, 1, 0, 0, now()));
  EXPECT_EQ(library_changes(), 0u);
}

TEST_F(FetchSelect, GenresSwitchedOnAfterAnEmptyAnswerAskAgain) {
  consent();
  const int64_t w = present("RJ01000001");
  answered("RJ01000001", "ok", w, 1'000);
  // The store named no circle and no voice actor: only genres can be open.
  const FetchRequest both = flags(true, true);
  auto before = fetch(both);
  ASSERT_TRUE(before.ok());
  EXPECT_EQ(before->already_fetched, 1u);
  EXPECT_EQ(queue_length(), 0);

  // The setting is newer than the answer, 2,000 against 1,000, so the answer's lack of genres no
  // longer settles that field.
  genres_on(2'000);  // after the answer with its empty genre list
  auto after = fetch(both);
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(after->queued, 1u);
  EXPECT_EQ(queue_length(), 1);

  // An accepted manual genre tag closes the field again.
  exec("DELETE FROM dlsite_queue");
  // present() made a single media item for the work, so the query finds exactly one id.
  const int64_t m = query_int("SELECT id FROM media_item WHERE work_id=" + std::to_string(w));
  manual_tag(m, tag("genre", "asmr", "ASMR"), 1);
  auto tagged = fetch(both);
  ASSERT_TRUE(tagged.ok());
  EXPECT_EQ(tagged->already_fetched, 1u);
  EXPECT_EQ(queue_length(), 0);
}

// Each code's answer is applied on its own: the first stays applied when the second fails, and the
// third is not tried. The one library change is still announced, or listeners would miss it. The
// call ends before the status reset, so no status is published.
TEST_F(FetchSelect, AFailedCacheWriteEndsTheCallAfterAnnouncingWhatChanged) {
  consent();
  const int64_t first = present("RJ01000001");
  const int64_t second = present("RJ01000002");
  const int64_t third = present("RJ01000003");
  // The answers are tied to no work, so each needs the relink that the trigger refuses for the
  // second code.
  for (const char* code : {"RJ01000001", "RJ01000002", "RJ01000003"}) {
    answered(code, "ok", std::nullopt, now());
    exec("UPDATE dlsite_work SET circle_name='C' WHERE code=" + sql_text(code));
  }
  exec("CREATE TRIGGER refuse_second BEFORE UPDATE OF work_id ON dlsite_work WHEN "
       "new.code='RJ01000002' BEGIN SELECT RAISE(ABORT,'catalogue refused'); END");
  set_status(status_of(DlsiteState::Idle, 0, 0));
  auto answer = fetch();
  ASSERT_FALSE(answer.ok());
  EXPECT_NE(storage::to_string(answer.error()).find("catalogue refused"), std::string::npos);
  EXPECT_EQ(circle_of(first), "C");
  EXPECT_EQ(circle_of(second), "NULL");
  EXPECT_EQ(circle_of(third), "NULL");  // never reached
  EXPECT_EQ(library_changes(), 1u);
  EXPECT_TRUE(published().empty());
  EXPECT_EQ(queue_length(), 0);
}

TEST_F(FetchSelect, EntriesGoInBatchesAndAFailedBatchEndsTheCall) {
  consent();
  // The codes run from RJ01000001 to RJ01001201. The works have no files, so only a request that
  // names them can select them.
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<1201) INSERT INTO "
       "work(title,rj_code) SELECT 'w','RJ0'||(1000000+i) FROM n");
  std::vector<int64_t> ids;
  for (int64_t i = 1; i <= 1201; ++i) ids.push_back(i);
  struct Case {
    std::optional<int> failing_entry;  // 1-based, in the call's order
    int64_t queued_after;
  };
  // A refusal inside a batch rolls back that batch only.
  const std::vector<Case> cases = {{std::nullopt, 1201}, {1, 0}, {500, 0}, {501, 500},
                                   {1000, 500},         {1001, 1000}, {1201, 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing_entry.value_or(0));
    exec("DELETE FROM dlsite_queue");
    exec("DROP TRIGGER IF EXISTS refuse_entry");
    if (c.failing_entry)
      exec("CREATE TRIGGER refuse_entry BEFORE INSERT ON dlsite_queue WHEN new.code='RJ0" +
           std::to_string(1000000 + *c.failing_entry) +
           "' BEGIN SELECT RAISE(ABORT,'queue refused'); END");
    set_status(status_of(DlsiteState::Idle, 0, 0));
    // Clears any wake-up still pending, so the check below sees only what this call did.
    service_->wake().take();
    auto answer = fetch(of_ids(ids));
    EXPECT_EQ(queue_length(), c.queued_after);
    if (!c.failing_entry) {
      ASSERT_TRUE(answer.ok());
      EXPECT_EQ(answer->queued, 1201u);
      EXPECT_EQ(service_->status().total, 1201u);
      EXPECT_TRUE(service_->wake().take());
      continue;
    }
    ASSERT_FALSE(answer.ok());
    EXPECT_NE(storage::to_string(answer.error()).find("queue refused"), std::string::npos);
    // Only the reset before the batches was announced; the loop was not woken.
    EXPECT_EQ(published().size(), 1u);
    // Entries of earlier batches stay in the queue, yet the status is still idle, because the run
    // is announced only after the last batch.
    EXPECT_EQ(service_->status().state, DlsiteState::Idle);
    EXPECT_FALSE(service_->wake().take());
  }
}

// The limit cuts the list before duplicates are merged, so a list of only two different ids can
// still lose its last one.
TEST_F(FetchSelect, TheCallerGivesNoIdsAboveTheLimitToTheSelection) {
  consent();
  const int64_t w = coded_work("RJ01000001");
  std::vector<int64_t> ids(kFetchIdLimit, w + 1000);  // an id of no work, repeated
  ids.push_back(w);  // the 100,001st: dropped
  auto answer = fetch(of_ids(ids));
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(*answer, counts(0, 0, 0, 0, now()));
  // Now the -1 is dropped without taking a place and the real id stands first, well inside the
  // limit, so its work is queued.
  ids.back() = -1;
  ids.front() = w;
  answer = fetch(of_ids(ids));
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer->queued, 1u);
}

}  // namespace
}  // namespace corvale::dlsite
