/*
 * Follows the three store settings from stored text to effect: how app_setting rows read as
 * booleans, how the settings are written as JSON and a patch is read from it, and what saving a
 * patch does. A save stores its keys first. Turning genres off then removes the store's genres in
 * committed passes, and the queue, the fetch status and the events follow only after that. A save
 * that fails midway therefore leaves its keys stored, and saving again completes it.
 */
#include "dlsite/store_settings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dlsite/service.h"
#include "json/value.h"
#include "service_fixture.h"
#include "storage/tag_generation.h"

namespace corvale::dlsite {
namespace {

using corvale::testing::await_on_runtime;
using corvale::testing::sql_text;
using records::DlsiteState;
using testing::ServiceCatalogue;
using testing::status_of;

class StoreSettings : public ServiceCatalogue {
 protected:
  // value_json is stored as raw text, so tests can put in values that are not booleans. REPLACE
  // lets a later call overwrite the same key.
  void setting(const std::string& key, const std::string& value_json, int64_t updated_ms = 1) {
    exec("INSERT OR REPLACE INTO app_setting(key,value_json,updated_ms) VALUES(" + sql_text(key) +
         "," + sql_text(value_json) + "," + std::to_string(updated_ms) + ")");
  }
  // "key|value_json" of the three store keys by key.
  std::vector<std::string> stored_keys() {
    // Expected lists must follow the key order: dlsite.consented, dlsite.genres,
    // library.all_ages_only.
    return lines(
        "SELECT key,value_json FROM app_setting WHERE key IN ('dlsite.consented','dlsite.genres',"
        "'library.all_ages_only') ORDER BY key");
  }
  DlsiteSettings read() {
    auto read = await_on_runtime(service_->settings());
    EXPECT_TRUE(read.ok());
    // The defaults returned after a failed read look like a valid answer with all three off; only
    // the EXPECT above marks the failure.
    return read.ok() ? *read : DlsiteSettings{};
  }
  Result<void, storage::StorageError> save(const SettingsPatch& patch) {
    return await_on_runtime(service_->save_settings(patch));
  }
  // Library-changed events the sink received so far.
  size_t library_changes() { return log_->size() - log_->progress().size(); }

  // A genre row of the store on the work; the genre's tag is accepted on
  // the work's media when `tagged`.
  void store_genre(int64_t work_id, const std::string& name, const std::string& status = "accepted",
                   std::optional<int64_t> media_id = std::nullopt) {
    evidence(work_id, "genre", name, "dlsite", 10000, status, "DLsite RJ1");
    // Only a row given a media id gets a tag on that media. The tag's key is the folded name, not
    // the name as written.
    if (media_id) manual_tag(*media_id, tag("genre", organize::fold_name_key(name), name), 1);
  }
  int64_t store_genre_rows() {
    // Rejected rows count here as well.
    return query_int("SELECT count(*) FROM work_evidence WHERE field='genre' AND source='dlsite'");
  }
  int64_t revision_of(int64_t media_id) {
    return query_int("SELECT revision FROM media_item WHERE id=" + std::to_string(media_id));
  }
};

TEST_F(StoreSettings, StoredValuesReadAsBooleansOnlyWhenExactlyTrue) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> rows;
    DlsiteSettings expected;
  };
  // A number, a quoted "true" and null read as false without an error, so a damaged value turns a
  // setting off and does not stop the others from being read.
  const std::vector<Case> cases = {
      {"no rows", {}, {false, false, false}},
      {"consent alone", {{"dlsite.consented", "true"}}, {true, false, false}},
      {"all three",
       {{"dlsite.consented", "true"}, {"dlsite.genres", "true"}, {"library.all_ages_only", "true"}},
       {true, true, true}},
      {"a number", {{"dlsite.consented", "1"}}, {false, false, false}},
      {"a string", {{"dlsite.genres", "\"true\""}}, {false, false, false}},
      {"null", {{"library.all_ages_only", "null"}}, {false, false, false}},
      {"stored false", {{"dlsite.genres", "false"}, {"library.all_ages_only", "true"}},
       {false, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM app_setting");
    for (const auto& [key, value] : c.rows) setting(key, value);
    EXPECT_EQ(read(), c.expected);
  }
}

TEST(StoreSettingsJson, AnswerAlwaysCarriesTheThreeKeysInOrder) {
  EXPECT_EQ(write_dlsite_settings({}), R"({"consented":false,"genres":false,"allAgesOnly":false})");
  // The initialiser fills consented, genres and all_ages_only in that order, the same order as the
  // keys of the answer.
  EXPECT_EQ(write_dlsite_settings({true, false, true}),
            R"({"consented":true,"genres":false,"allAgesOnly":true})");
}

TEST(StoreSettingsJson, PatchReadsBooleansAndNullsAndRefusesOtherValues) {
  struct Case {
    const char* text;
    bool ok;
    std::optional<bool> consented, genres, all_ages_only;
  };
  // A missing key and null both leave the field empty, which is not the same as false: false is a
  // value to store. An unknown key such as theme is ignored. One bad value refuses the whole
  // patch, as with "consented":true beside "allAgesOnly":[].
  const std::vector<Case> cases = {
      {"{}", true, {}, {}, {}},
      {R"({"consented":null,"genres":null,"allAgesOnly":null})", true, {}, {}, {}},
      {R"({"allAgesOnly":true})", true, {}, {}, true},
      {R"({"consented":false,"genres":true})", true, false, true, {}},
      {R"({"genres":false,"theme":"dark","allAgesOnly":false})", true, {}, false, false},
      {R"({"genres":"yes"})", false, {}, {}, {}},
      {R"({"consented":1})", false, {}, {}, {}},
      {R"({"consented":true,"allAgesOnly":[]})", false, {}, {}, {}},
      {"[true,false,true]", false, {}, {}, {}},
      {"true", false, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto value = json::parse(c.text);
    // Each text is well-formed JSON, so a refusal below comes from read_settings_patch and not
    // from the parser.
    ASSERT_TRUE(value.ok());
    auto patch = read_settings_patch(*value);
    ASSERT_EQ(patch.ok(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(patch->consented, c.consented);
    EXPECT_EQ(patch->genres, c.genres);
    EXPECT_EQ(patch->all_ages_only, c.all_ages_only);
  }
}

TEST(StoreSettingsJson, RepeatedKeyIsRefusedBeforeAPatchExists) {
  // json::parse refuses the repeated key, whereas parse_store_json keeps the first one. A patch
  // thus never has to choose between true and false.
  EXPECT_FALSE(json::parse(R"({"settings":{"genres":true,"genres":false}})").ok());
}

TEST_F(StoreSettings, SaveWritesOnlyTheGivenKeysAndSendsTheirEvents) {
  struct Case {
    const char* name;
    SettingsPatch patch;
    std::vector<std::string> keys;
    size_t library_changes;
    int64_t queued_after;  // of the two queued codes
  };
  // Consent alone sends no library change; genres and all_ages_only do, also when set to false.
  // Saving all three together sends one event, not two. Only a withdrawn consent empties the
  // queue.
  const std::vector<Case> cases = {
      {"empty patch", {}, {}, 0, 2},
      {"all ages only", {{}, {}, true}, {"library.all_ages_only|true"}, 1, 2},
      {"all ages off", {{}, {}, false}, {"library.all_ages_only|false"}, 1, 2},
      {"consent given", {true, {}, {}}, {"dlsite.consented|true"}, 0, 2},
      {"consent withdrawn", {false, {}, {}}, {"dlsite.consented|false"}, 0, 0},
      {"genres on", {{}, true, {}}, {"dlsite.genres|true"}, 1, 2},
      {"all three",
       {true, true, false},
       {"dlsite.consented|true", "dlsite.genres|true", "library.all_ages_only|false"},
       1,
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM app_setting");
    exec("DELETE FROM dlsite_queue");
    queue("RJ01000001");
    queue("RJ01000002");
    // The status starts as Waiting so that a change to idle can be seen.
    set_status(status_of(DlsiteState::Waiting, 3, 2));
    const size_t changes_before = library_changes();
    const size_t progress_before = log_->progress().size();
    ASSERT_TRUE(save(c.patch).ok());
    EXPECT_EQ(stored_keys(), c.keys);
    EXPECT_EQ(library_changes() - changes_before, c.library_changes);
    EXPECT_EQ(query_int("SELECT count(*) FROM dlsite_queue"), c.queued_after);
    // Only a withdrawn consent changes the fetch status (to idle).
    const bool cancelled = c.patch.consented == false;
    // An optional without a value is not equal to false, so cancelled holds only for an explicit
    // false and not for a patch that leaves consent out.
    EXPECT_EQ(service_->is_idle(), cancelled);
    EXPECT_EQ(log_->progress().size() - progress_before, cancelled ? 1u : 0u);
  }
}

TEST_F(StoreSettings, EverySaveRestampsTheKeyAlsoWhenUnchanged) {
  // The stored value already equals the one saved next, so the time is all that can change.
  setting("dlsite.consented", "true", 5);
  ASSERT_TRUE(save({true, {}, {}}).ok());
  EXPECT_EQ(query_int("SELECT updated_ms FROM app_setting WHERE key='dlsite.consented'"), now());
  // Guards the check above, which would prove nothing if the fixture's clock stood at 5.
  EXPECT_NE(now(), 5);
}

TEST_F(StoreSettings, GenresOffRemovesStoreGenresInPassesAndClearsStoredLists) {
  // 250 rows of the first work and 200 of the second: the first pass takes
  // 200 of the first, the second the first's last 50 and 150 of the second,
  // the third the second's last 50; a fourth finds none.
  const int64_t first = work("a");
  const int64_t second = work("b");
  const int64_t untouched = work("c");
  const int64_t first_media = media(first);
  const int64_t second_media = media(second);
  const int64_t untouched_media = media(untouched);
  // This row and the 249 from the loop below make 250. It is the only one whose tag is put on
  // media, to show that the removal takes the tag off too.
  store_genre(first, "g000", "accepted", first_media);
  for (int i = 1; i < 250; ++i) store_genre(first, "g" + std::to_string(1000 + i));
  for (int i = 0; i < 200; ++i) store_genre(second, "h" + std::to_string(1000 + i));
  // Rejected store genres must survive the removal, and so must the accepted genre below, whose
  // source is a folder and not the store.
  store_genre(second, "refused", "rejected");
  store_genre(untouched, "refused too", "rejected");
  evidence(first, "genre", "from a tag file", "folder", 5000, "accepted");
  stored("RJ01000001", "ok", first);
  stored("RJ01000002", "ok", second);
  exec("UPDATE dlsite_work SET genres_json='[\"a\"]' WHERE code='RJ01000001'");
  queue("RJ01000003");
  const int64_t first_revision = revision_of(first_media);
  const int64_t second_revision = revision_of(second_media);
  const int64_t untouched_revision = revision_of(untouched_media);
  const uint64_t generation = storage::tag_generation();

  ASSERT_TRUE(save({{}, false, {}}).ok());

  EXPECT_EQ(stored_keys(), std::vector<std::string>{"dlsite.genres|false"});
  EXPECT_EQ(lines("SELECT value,status FROM work_evidence WHERE field='genre' AND "
                  "source='dlsite' ORDER BY value"),
            (std::vector<std::string>{"refused|rejected", "refused too|rejected"}));
  EXPECT_EQ(query_int("SELECT count(*) FROM work_evidence WHERE source='folder'"), 1);
  EXPECT_EQ(query_int("SELECT count(*) FROM manual_tag WHERE media_id=" +
                      std::to_string(first_media)),
            0);
  EXPECT_EQ(query_int("SELECT count(*) FROM dlsite_work WHERE genres_json<>'[]'"), 0);
  // 450 removable rows at 200 a pass go as 200, 200 and 50. Each of these passes raises the
  // generation once; the one that finds no rows does not.
  EXPECT_EQ(storage::tag_generation() - generation, 3u);
  // Both works were split between two passes.
  EXPECT_EQ(revision_of(first_media), first_revision + 2);
  EXPECT_EQ(revision_of(second_media), second_revision + 2);
  // This work's only genre row is rejected, so no pass touches its media.
  EXPECT_EQ(revision_of(untouched_media), untouched_revision);
  // The event belongs to the save, not to the single pass.
  EXPECT_EQ(library_changes(), 1u);
  // Turning genres off does not withdraw consent, so queued codes stay.
  EXPECT_EQ(queued("RJ01000003"), 1);
}

TEST_F(StoreSettings, GenresOffWithoutStoreGenresRunsOnePassThatClearsTheLists) {
  // The stored lists are cleared whether the setting was on or already off. Saving false a second
  // time can therefore finish a removal that was cut short.
  for (const char* stored_before : {"true", "false"}) {
    SCOPED_TRACE(stored_before);
    setting("dlsite.genres", stored_before);
    exec("DELETE FROM dlsite_work");
    stored("RJ01000001", "ok", std::nullopt);
    exec("UPDATE dlsite_work SET genres_json='[\"a\",\"b\"]'");
    const uint64_t generation = storage::tag_generation();
    const size_t changes_before = library_changes();
    ASSERT_TRUE(save({{}, false, {}}).ok());
    EXPECT_EQ(query_text("SELECT genres_json FROM dlsite_work"), "[]");
    EXPECT_EQ(storage::tag_generation(), generation);
    // The event is sent even though no genre row was removed and the generation stood still.
    EXPECT_EQ(library_changes() - changes_before, 1u);
  }
}

TEST_F(StoreSettings, FailedRemovalPassKeepsEarlierWorkAndIsCompletedBySavingAgain) {
  const int64_t w = work("a");
  // 250 rows of one work make a first pass of 200 and a second of 50.
  for (int i = 0; i < 250; ++i) store_genre(w, "g" + std::to_string(1000 + i));
  // The second pass reaches this row and fails on it.
  const int64_t last =
      query_int("SELECT max(id) FROM work_evidence WHERE field='genre' AND source='dlsite'");
  // The row with the highest id falls into the second pass, so the first can commit before the
  // trigger refuses the delete.
  exec("CREATE TRIGGER refuse_delete BEFORE DELETE ON work_evidence WHEN old.id=" +
       std::to_string(last) + " BEGIN SELECT RAISE(ABORT,'refused by the test'); END");
  stored("RJ01000001", "ok", w);
  exec("UPDATE dlsite_work SET genres_json='[\"a\"]'");
  queue("RJ01000002");
  set_status(status_of(DlsiteState::Waiting, 0, 1));

  // Consent is withdrawn in the same save to show the order: both keys are already stored when the
  // removal fails, while the queue and the status are still untouched.
  auto failed = save({false, false, {}});
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(storage::to_string(failed.error()).find("refused by the test"), std::string::npos);
  EXPECT_EQ(stored_keys(),
            (std::vector<std::string>{"dlsite.consented|false", "dlsite.genres|false"}));
  // 50 and not 1: the trigger protects a single row, but the whole second pass is rolled back with
  // it.
  EXPECT_EQ(store_genre_rows(), 50);  // the first pass stays committed
  // The lists outlast the committed first pass, since they are cleared only once the removal gets
  // to its end.
  EXPECT_EQ(query_text("SELECT genres_json FROM dlsite_work"), "[\"a\"]");
  EXPECT_EQ(queued("RJ01000002"), 1);
  EXPECT_FALSE(service_->is_idle());
  EXPECT_EQ(library_changes(), 0u);
  EXPECT_TRUE(published().empty());

  exec("DROP TRIGGER refuse_delete");
  // Giving genres alone is enough to go on from the 50 rows left. This save also sends the library
  // change that the failed one did not.
  ASSERT_TRUE(save({{}, false, {}}).ok());
  EXPECT_EQ(store_genre_rows(), 0);
  EXPECT_EQ(query_text("SELECT genres_json FROM dlsite_work"), "[]");
  EXPECT_EQ(library_changes(), 1u);
}

}  // namespace
}  // namespace corvale::dlsite
