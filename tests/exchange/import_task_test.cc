// The import task on a real catalogue: the batches it sends, what stays
// after a failing batch, the halving of overrun batches, what it skips and
// names, and the writer's own failures.
#include "exchange/import_task.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "exchange/import_checks.h"
#include "exchange_fixture.h"
#include "storage/tag_generation.h"
#include "support/await_task.h"
#include "support/temp_dir.h"
#include "support/ticking_clock.h"
#include "support/writer_sql.h"

namespace corvale::exchange {
namespace {

using testing::Catalogue;

// Runs the whole import and blocks until it has finished. The folder is taken by value and moved
// into the task, so the task owns the records while it works and the caller's copy is not shared
// with it.
Result<ExchangeCounts, storage::StorageError> run_import(const storage::Storage& s,
                                                         ExchangeFolder folder) {
  return corvale::testing::await_on_runtime(import_catalogue_task(s, std::move(folder)));
}

// Reads a running total that includes the commits of the test's own setup. Tests must therefore
// take a reading after the last row they insert themselves and compare the difference.
uint64_t commits(const storage::Storage& s) { return s.engine().commits->load(); }

std::string numbered(const char* prefix, int i) {
  std::string n = std::to_string(i);
  // Pads to three digits so that the names sort in numeric order: 7 becomes "007". The minimum
  // keeps the unsigned subtraction from wrapping for longer numbers: 1234 has four digits, 3 - 3
  // gives no padding, and the number is used whole.
  return prefix + std::string(3 - std::min<size_t>(3, n.size()), '0') + n;
}

// `n` videos with primary files /lib/v000.mp4...; answers their records.
std::vector<SceneJson> videos(Catalogue& c, int n) {
  const int64_t root = c.root("/lib");
  std::vector<SceneJson> out;
  for (int i = 0; i < n; ++i) {
    const std::string name = numbered("v", i) + ".mp4";
    // The stored title is "t" while the record carries "Title 000" and so on. Counting titles that
    // begin with "Title " therefore counts the rows that the import has written.
    c.file(c.media("video", "t"), root, name);
    SceneJson s;
    s.files = {"/lib/" + name};
    s.title = numbered("Title ", i);
    out.push_back(std::move(s));
  }
  return out;
}

int64_t count(const Catalogue& c, const std::string& sql) {
  return corvale::testing::writer_query_int64(c.storage(), sql);
}

TEST(ImportTask, AnEmptyFolderSendsNothing) {
  Catalogue c;
  // Taken after the catalogue has been set up, so that equality at the end means that not even an
  // empty transaction was sent.
  const uint64_t before = commits(c.storage());
  auto counts = run_import(c.storage(), ExchangeFolder{});
  ASSERT_TRUE(counts.ok());
  EXPECT_EQ(*counts, ExchangeCounts{});
  EXPECT_EQ(commits(c.storage()), before);
}

TEST(ImportTask, ListsAreSentInFixedBatches) {
  struct Case {
    const char* name;
    int performers;
    int scenes;
    uint64_t transactions;
  };
  // The limits that these rows pin down are 64 performers and 32 scenes in a transaction. The last
  // row adds them up: 129 performers make 64+64+1 and 65 scenes make 32+32+1, three transactions
  // each and six in all. Lists of different kinds do not share a transaction.
  const std::vector<Case> cases = {
      {"64 performers", 64, 0, 1},
      {"65 performers", 65, 0, 2},
      {"32 scenes", 0, 32, 1},
      {"33 scenes", 0, 33, 2},
      {"129 performers and 65 scenes", 129, 65, 6},
  };
  for (const Case& t : cases) {
    // The batches are counted, not timed: the budgets run slower than the
    // real clock so that a loaded machine does not roll one back.
    Catalogue c(std::make_shared<corvale::testing::UnhurriedClock>());
    ExchangeFolder folder;
    for (int i = 0; i < t.performers; ++i) folder.performers.push_back({numbered("P", i), {}});
    // This call writes the media rows itself, so it has to stand before the commit count is read,
    // or the setup would be counted as import transactions.
    folder.scenes = videos(c, t.scenes);
    const uint64_t before = commits(c.storage());
    auto counts = run_import(c.storage(), std::move(folder));
    ASSERT_TRUE(counts.ok()) << t.name;
    // The number of transactions alone would not show a lost or doubled record at a batch edge, so
    // the reported counts and the stored rows are checked against the same numbers.
    EXPECT_EQ(commits(c.storage()) - before, t.transactions) << t.name;
    EXPECT_EQ(counts->performers, static_cast<uint64_t>(t.performers)) << t.name;
    EXPECT_EQ(counts->scenes, static_cast<uint64_t>(t.scenes)) << t.name;
    EXPECT_EQ(count(c, "SELECT count(*) FROM contributor"), t.performers) << t.name;
    EXPECT_EQ(count(c, "SELECT count(*) FROM media_item WHERE title LIKE 'Title %'"), t.scenes)
        << t.name;
  }
}

TEST(ImportTask, CountsOfEveryList) {
  Catalogue c;
  ExchangeFolder folder;
  folder.performers = {{"Aoi", {}}, {"  ", {}}, {"Ren", {"R"}}};
  // The parent is not listed as a record of its own. Importing the studio creates it as well, so
  // the catalogue ends with two organizations while the reported count of studios is one.
  folder.studios = {{"Circle", std::string("Parent")}, {"", std::nullopt}};
  folder.tags = {{"calm", {}, {"mood"}}};
  folder.scenes = videos(c, 2);
  SceneJson lost;
  lost.files = {"/nowhere/x.mp4"};
  folder.scenes.push_back(lost);
  const int64_t image = c.media("image", "i");
  c.file(image, c.root("/pics"), "p.jpg");
  SceneJson picture;
  picture.files = {"/pics/p.jpg"};
  picture.tags = {"fresh tag"};
  // Two lost images and the one lost scene share a single count of unmatched records, which is why
  // three is expected below.
  folder.images = {picture, lost, lost};

  // Read after the setup and compared as a difference at the end, because the counter is not tied
  // to this catalogue and may already have been raised by other tests in the process.
  const uint64_t generation = storage::tag_generation();
  auto counts = run_import(c.storage(), std::move(folder));
  ASSERT_TRUE(counts.ok()) << storage::to_string(counts.error());
  // In order the numbers are performers, studios, tags, scenes, images and unmatched records.
  // Positions in the messages count from 1 and keep the place in the original list, so the blank
  // performer between two good ones is record 2.
  EXPECT_EQ(*counts, (ExchangeCounts{2, 1, 1, 2, 1, 3, "",
                                     {"performer record 2: an empty or blank name, skipped",
                                      "studio record 2: an empty or blank name, skipped"}}));
  // The performer of a blank name was named and not sent.
  EXPECT_EQ(count(c, "SELECT count(*) FROM contributor"), 2);
  EXPECT_EQ(count(c, "SELECT count(*) FROM organization"), 2);
  EXPECT_EQ(count(c, "SELECT count(*) FROM manual_tag WHERE media_id=" + std::to_string(image)), 1);
  // Tags were created by the tags list and by the images list.
  EXPECT_GE(storage::tag_generation(), generation + 2);
}

TEST(ImportTask, AFailingBatchKeepsWhatWasCommittedBeforeIt) {
  // The batches are counted: the budgets run slower than the real clock so
  // that a loaded machine does not roll one back and split it.
  Catalogue c(std::make_shared<corvale::testing::UnhurriedClock>());
  ExchangeFolder folder;
  folder.performers = {{"Aoi", {}}, {"Ren", {}}};
  folder.studios = {{"Circle", std::nullopt}};
  // The hundred tags are sent as t000 to t063 and t064 to t099. The refused t070 falls into the
  // second batch, so a complete batch of tags stands before the failing one, and other good tags
  // stand in the same batch as the refused one.
  for (int i = 0; i < 100; ++i) folder.tags.push_back({numbered("t", i), {}, {}});
  folder.scenes = videos(c, 1);
  // The catalogue refuses the 71st tag: the second batch of tags fails.
  c.exec(
      "CREATE TRIGGER refuse_tag BEFORE INSERT ON tag WHEN NEW.display_name='t070' "
      "BEGIN SELECT RAISE(ABORT,'tag refused'); END");

  // Creating the trigger is a write too, so the reading is taken after it.
  const uint64_t before = commits(c.storage());
  auto counts = run_import(c.storage(), std::move(folder));
  ASSERT_FALSE(counts.ok());
  EXPECT_EQ(storage::to_string(counts.error()), "SQLite: tag refused");
  // The three commits are the performers, the studios and the first 64 tags. The batch with the
  // refused tag rolls back as a whole, so t064 to t069 are gone as well although they were
  // inserted without an error.
  EXPECT_EQ(commits(c.storage()) - before, 3u);
  EXPECT_EQ(count(c, "SELECT count(*) FROM contributor"), 2);
  EXPECT_EQ(count(c, "SELECT count(*) FROM organization"), 1);
  EXPECT_EQ(count(c, "SELECT count(*) FROM tag"), 64);
  // Scenes are sent after tags. The failure ends the import there, so the matching video is left
  // untouched.
  EXPECT_EQ(count(c, "SELECT count(*) FROM media_item WHERE title LIKE 'Title %'"), 0);
}

TEST(ImportTask, AStoppedWriterFailsTheFirstBatch) {
  Catalogue c;
  ExchangeFolder folder;
  // One record is needed to reach the writer at all, since an empty folder sends nothing and would
  // not meet the closed storage.
  folder.tags = {{"calm", {}, {}}};
  storage::close_storage(c.storage());
  auto counts = run_import(c.storage(), std::move(folder));
  ASSERT_FALSE(counts.ok());
  EXPECT_EQ(storage::to_string(counts.error()), "storage has shut down");
}

// A catalogue whose write budgets run on a clock that moves 1 ms for every
// thousand SQLite steps, and where every marker insert costs tens of
// thousands of steps: a batch's cost in budget milliseconds follows its
// markers, whatever the machine's load.
class SlowMarkers : public ::testing::Test {
 protected:
  // Opens a storage of its own because the clock has to be handed over in the configuration. A
  // failed ASSERT in here makes the test framework skip the body of the test, so the tests can use
  // the optional storage without checking it.
  void SetUp() override {
    storage::StorageConfig config;
    config.read_connections = 1;
    config.clock = std::make_shared<corvale::testing::TickingClock>();
    auto s = storage::open_storage(dir.path() + "/catalog.sqlite", config);
    ASSERT_TRUE(s.ok()) << storage::to_string(s.error());
    storage.emplace(std::move(s).value());
    exec("CREATE TABLE ballast(x INTEGER)");
    exec(
        "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM n WHERE x<2000) "
        "INSERT INTO ballast SELECT x FROM n");
    // The sum is computed for its cost alone and its result is discarded. It reads all rows of the
    // ballast table for each marker inserted, so the work grows with the number of markers and
    // hardly at all with the number of records.
    exec(
        "CREATE TRIGGER heavy_marker AFTER INSERT ON marker BEGIN "
        "SELECT sum(a.x) FROM ballast a; END");
    root = insert("INSERT INTO library_root(native_path,path_key,display_name) VALUES(" +
                  testing::path_blob("/lib") + "," + testing::path_blob("/lib") + ",'lib')");
  }
  void exec(const std::string& sql) { corvale::testing::writer_exec(*storage, sql); }
  int64_t insert(const std::string& sql) { return corvale::testing::writer_insert(*storage, sql); }

  // A video at /lib/<name> and its record with `markers` markers 1 s apart.
  SceneJson video(const std::string& name, int markers) {
    const int64_t id = insert(
        "INSERT INTO media_item(kind,title,normalized_title,created_ms,updated_ms) "
        "VALUES('video','t','t',0,0)");
    exec(
        "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,byte_size,"
        "mtime_ns) VALUES(" +
        std::to_string(id) + "," + std::to_string(root) + "," + testing::path_blob(name) + "," +
        testing::path_blob(name) + "," + testing::sql_text(name) + ",1,1)");
    SceneJson s;
    s.files = {"/lib/" + name};
    // One second between markers is more than the distance within which an import treats two
    // markers as the same. Every one of them is therefore inserted and pays for the trigger;
    // closer markers would be merged away, and the batch would cost less than its size suggests.
    for (int i = 0; i < markers; ++i) s.markers.push_back({"m", 1.0 * i, std::nullopt, {}, {}});
    return s;
  }

  // Declared before the storage on purpose: members are destroyed in reverse order, so the
  // database is closed before its directory is removed.
  corvale::testing::TempDir dir;
  std::optional<storage::Storage> storage;
  int64_t root = 0;
};

TEST_F(SlowMarkers, AnOverrunBatchIsAppliedInHalves) {
  ExchangeFolder folder;
  // Forty scenes are first cut into batches of 32 and 8. One marker each makes a single record
  // cheap, while 32 together overrun the budget, so splitting is enough to get all of them
  // written.
  for (int i = 0; i < 40; ++i) folder.scenes.push_back(video(numbered("v", i) + ".mp4", 1));
  const uint64_t before = commits(*storage);
  auto counts = run_import(*storage, std::move(folder));
  ASSERT_TRUE(counts.ok()) << storage::to_string(counts.error());
  // A batch that is rolled back and tried again in parts must not add to the counts twice. Exactly
  // 40 scenes and 40 markers show that only committed attempts are counted and stored.
  EXPECT_EQ(counts->scenes, 40u);
  EXPECT_EQ(counts->unmatched, 0u);
  EXPECT_EQ(corvale::testing::writer_query_int64(*storage, "SELECT count(*) FROM marker"), 40);
  // More transactions than the two fixed batches of 32 and 8.
  EXPECT_GT(commits(*storage) - before, 2u);
}

TEST_F(SlowMarkers, ARecordTooLargeForTheBudgetIsSkippedAndNamedAndTheImportGoesOn) {
  ExchangeFolder folder;
  // Entries of a braced list are evaluated from left to right, so b.mp4 becomes media item 2, the
  // id that the last query of this test uses. Its 60 markers exceed the budget even when the
  // record is alone in its transaction, and halving cannot help any further.
  folder.scenes = {video("a.mp4", 1), video("b.mp4", 60), video("c.mp4", 1)};
  // The list of files runs parallel to the list of scenes by position. It is what lets the message
  // name the file of the refused record in place of its number.
  folder.scene_files = {"/x/scenes/a.json", "/x/scenes/b.json", "/x/scenes/c.json"};
  folder.tags = {{"after", {}, {}}};
  auto counts = run_import(*storage, std::move(folder));
  ASSERT_TRUE(counts.ok()) << storage::to_string(counts.error());
  EXPECT_EQ(counts->scenes, 2u);
  EXPECT_EQ(counts->tags, 1u);
  EXPECT_EQ(counts->skipped,
            (std::vector<std::string>{
                "/x/scenes/b.json: could not be written within the write budget, skipped"}));
  // The records before and after the large one are written; nothing of it.
  EXPECT_EQ(corvale::testing::writer_query_int64(*storage, "SELECT count(*) FROM marker"), 2);
  // Some of the large record's markers may have been inserted before the budget ran out. Zero rows
  // show that the transaction was rolled back with everything it had done.
  EXPECT_EQ(corvale::testing::writer_query_int64(
                *storage, "SELECT count(*) FROM marker WHERE media_id=2"),
            0);
}

TEST(ImportTask, RefusedRecordsAndLeftOutValuesAreNamed) {
  Catalogue c;
  ExchangeFolder folder;
  folder.skipped = {"/x/tags/huge.json: larger than 4 MiB, skipped"};
  // The explicit length of 4 keeps the zero byte and the letter after it. Built from the plain
  // literal, the name would end at "Ao" and be accepted.
  folder.performers = {{std::string("Ao\0i", 4), {}}, {"Ren", {}}};
  folder.performer_files = {"/x/performers/a.json", "/x/performers/b.json"};
  // The two studios name each other as parent. The link from A to B is stored first; the link from
  // B to A would close the circle and is left out, while both studios are kept. That is why two
  // studios are counted but one parent link is found.
  folder.studios = {{"A", "B"}, {"B", "A"}};
  // The two names stand on either side of the limit: one byte over is refused, exactly the limit
  // is accepted. The one tag counted below is the second.
  folder.tags = {{std::string(kMaxImportedNameBytes + 1, 't'), {}, {}},
                 {std::string(kMaxImportedNameBytes, 't'), {}, {}}};
  folder.scenes = videos(c, 2);
  folder.scenes[0].date = "2020-13-45";
  folder.scenes[1].date = "0000-00-00";
  // With fewer files than scenes, a record without a file is named by its kind and its position
  // from 1, as "scene record 2".
  folder.scene_files = {"/x/scenes/a.json"};  // the second came from no file
  auto counts = run_import(c.storage(), std::move(folder));
  ASSERT_TRUE(counts.ok()) << storage::to_string(counts.error());
  // The order is part of the check: what was already skipped when the folder was read comes first,
  // followed by performers, studios, tags and scenes. The word at the end matters as well:
  // "skipped" means the whole record is missing, "left out" means one value is.
  EXPECT_EQ(counts->skipped,
            (std::vector<std::string>{
                "/x/tags/huge.json: larger than 4 MiB, skipped",
                "/x/performers/a.json: a name holds a NUL character, skipped",
                "studio record 2: the parent studio \"A\" would make a cycle, left out",
                "tag record 1: a name longer than 1024 bytes, skipped",
                "/x/scenes/a.json: the date \"2020-13-45\" is not a day of the calendar, left out",
                "scene record 2: the date \"0000-00-00\" is not a day of the calendar, left out",
            }));
  EXPECT_EQ(counts->performers, 1u);
  EXPECT_EQ(counts->studios, 2u);
  EXPECT_EQ(counts->tags, 1u);
  // Both scenes count as imported although their dates were refused. The videos had no release
  // date before, so any stored date would have come from these records.
  EXPECT_EQ(counts->scenes, 2u);
  EXPECT_EQ(count(c, "SELECT count(*) FROM contributor"), 1);
  EXPECT_EQ(count(c, "SELECT count(*) FROM organization WHERE parent_id IS NOT NULL"), 1);
  EXPECT_EQ(count(c, "SELECT count(*) FROM media_item WHERE release_date IS NOT NULL"), 0);
  // The answer carries the list.
  const std::string answer = exchange_counts_json(*counts);
  EXPECT_NE(answer.find("\"skipped\":[\"/x/tags/huge.json: larger than 4 MiB, skipped\","),
            std::string::npos)
      << answer;
}

// Each refusal of the import, case by case: the value or record is named in
// the skipped list and the rest of its record still imports.
TEST(ImportTask, EveryRefusalIsNamedAndTheRestOfItsRecordImports) {
  Catalogue c;
  ExchangeFolder folder;
  PerformerJson many{"Many", {}};
  // Five hundred aliases against a limit of 256 leave 244 over, the number in the message. The
  // first 256 are kept, and the performer itself is imported.
  for (int i = 0; i < 500; ++i) many.aliases.push_back("alias " + std::to_string(i));
  folder.performers = {many, {"   ", {"x"}}, {"", {}}};
  folder.performer_files = {"/x/performers/many.json", "/x/performers/blank.json",
                            "/x/performers/empty.json"};
  // The parent differs from the name in letter case alone and is still recognised as the studio
  // itself, so the comparison must ignore case.
  folder.studios = {{"Self", "self"}, {" ", std::nullopt}};
  folder.studio_files = {"/x/studios/self.json", "/x/studios/blank.json"};
  // Three links are asked for. Loop under Loop is refused as its own parent, Loop under Top is
  // stored, and Top under Loop would then close a circle. One row in tag_edge remains, and both
  // tags exist.
  folder.tags = {{"Loop", {}, {"Loop", "Top"}}, {"Top", {}, {"Loop"}}};
  folder.tag_files = {"/x/tags/loop.json", "/x/tags/top.json"};
  folder.scenes = videos(c, 6);
  folder.scene_files = {"/x/scenes/0.json", "/x/scenes/1.json", "/x/scenes/2.json",
                        "/x/scenes/3.json", "/x/scenes/4.json", "/x/scenes/5.json"};
  folder.scenes[0].rating = 1000;
  folder.scenes[0].resume_time = 1e308;
  folder.scenes[1].rating = -1;
  folder.scenes[1].play_count = -3;
  folder.scenes[1].play_duration = -7;
  folder.scenes[2].resume_time = -1;
  // The largest int64 stands for a number that was too large when it was read. The message
  // therefore speaks of a value beyond the 64-bit range and does not print this number as if it
  // had been in the file.
  folder.scenes[2].rating = std::numeric_limits<int64_t>::max();  // read past 64 bits
  // Applied directly to an item, a duration of this size would saturate. The task checks the range
  // earlier and leaves the value out, so the stored duration stays at 0.
  folder.scenes[2].play_duration = std::numeric_limits<int64_t>::max() / 10;
  // The two markers separate the two outcomes: a start out of range loses the marker, while an end
  // out of range loses only the end. One marker without an end is therefore expected.
  folder.scenes[3].markers = {{"far", 1e308, std::nullopt, std::nullopt, {}},
                              {"kept", 5, 1e300, std::nullopt, {}}};
  // The same file as scene 4: its title must not replace the earlier one.
  folder.scenes[5].files = folder.scenes[4].files;
  auto counts = run_import(c.storage(), std::move(folder));
  ASSERT_TRUE(counts.ok()) << storage::to_string(counts.error());
  // Within a kind the order is not purely that of the records: the blank studio stands second in
  // its list but is named before the studio that is its own parent. Blank names are refused before
  // any parent link is looked at. Within one scene the order is rating, play count, play duration,
  // resume time and then markers.
  EXPECT_EQ(counts->skipped,
            (std::vector<std::string>{
                "/x/performers/many.json: 244 aliases beyond the first 256, left out",
                "/x/performers/blank.json: an empty or blank name, skipped",
                "/x/performers/empty.json: an empty or blank name, skipped",
                "/x/studios/blank.json: an empty or blank name, skipped",
                "/x/studios/self.json: the studio is its own parent, left out",
                "/x/tags/loop.json: the tag is its own parent, left out",
                "/x/tags/top.json: the parent tag \"Loop\" would make a cycle, left out",
                "/x/scenes/0.json: the rating 1000 is not from 0 to 100, left out",
                "/x/scenes/0.json: the resume time 1e+308 s is not from 0 to 1e+09 s, left out",
                "/x/scenes/1.json: the rating -1 is not from 0 to 100, left out",
                "/x/scenes/1.json: the play count -3 is out of range, left out",
                "/x/scenes/1.json: the play duration -7 is out of range, left out",
                "/x/scenes/2.json: the rating beyond the 64-bit range is not from 0 to 100, left out",
                "/x/scenes/2.json: the play duration 922337203685477580 is out of range, left out",
                "/x/scenes/2.json: the resume time -1 s is not from 0 to 1e+09 s, left out",
                "/x/scenes/3.json: the marker \"far\" at 1e+308 s is not from 0 to 1e+09 s, left out",
                "/x/scenes/3.json: the end of the marker \"kept\", 1e+300 s is not from 0 to 1e+09 s, left out",
                "/x/scenes/5.json: names the same media item as an earlier record, skipped",
            }));
  EXPECT_EQ(counts->performers, 1u);
  EXPECT_EQ(counts->studios, 1u);
  EXPECT_EQ(counts->tags, 2u);
  EXPECT_EQ(counts->scenes, 5u);
  // The rest of each record is there.
  EXPECT_EQ(count(c, "SELECT json_array_length(aliases_json) FROM contributor WHERE name='Many'"), 256);
  EXPECT_EQ(count(c, "SELECT count(*) FROM organization WHERE parent_id IS NOT NULL"), 0);
  EXPECT_EQ(count(c, "SELECT count(*) FROM tag_edge"), 1);
  // The refused columns must still hold their defaults, NULL or 0. A limit clamped to 100 or to 0
  // would show up here or in the missing message, since leaving out is not the same as clamping.
  EXPECT_EQ(count(c, "SELECT count(*) FROM media_item WHERE rating IS NOT NULL OR resume_ms IS NOT NULL "
                     "OR play_count<>0 OR play_duration_ms<>0"),
            0);
  EXPECT_EQ(count(c, "SELECT count(*) FROM media_item WHERE title LIKE 'Title 00%'"), 5);
  EXPECT_EQ(count(c, "SELECT count(*) FROM media_item WHERE title='Title 005'"), 0);
  EXPECT_EQ(count(c, "SELECT count(*) FROM marker"), 1);
  EXPECT_EQ(count(c, "SELECT count(*) FROM marker WHERE end_ms IS NULL"), 1);
}

// The folder read chunk by chunk: more records than one chunk holds all
// import, with what the read passed over named; a record that fails to
// read ends the import before anything is written.
TEST(ImportExchangeFolder, ReadsAndWritesChunkByChunk) {
  Catalogue c;
  corvale::testing::TempDir dir;
  const std::filesystem::path root(dir.path());
  std::filesystem::create_directories(root / "tags");
  std::filesystem::create_directories(root / "performers");
  // Ten records more than one chunk holds force a second read. The size is taken from the constant
  // so that the test still crosses the border when the constant changes.
  const size_t n = kImportChunkRecords + 10;
  // The padded number repeats after a thousand files, so the full index behind the hyphen is what
  // keeps the file names unique. Each stream is a temporary and is closed at the end of its
  // statement, so the text is on disk before the import starts.
  for (size_t i = 0; i < n; ++i)
    std::ofstream(root / "tags" / (numbered("t", static_cast<int>(i % 1000)) + "-" + std::to_string(i) + ".json"))
        << "{\"name\":\"tag " << i << "\"}";
  // The blank alias is dropped without a message: the expected list below names the link and the
  // empty name, but not this file.
  std::ofstream(root / "performers/a.json") << R"({"name":"Aoi","aliases":[" "]})";
  // Following the link would read the same performer twice under two file names. The import names
  // it as skipped, and one performer is counted.
  std::filesystem::create_symlink(root / "performers/a.json", root / "performers/b.json");
  std::ofstream(root / "performers/c.json") << R"({"name":""})";

  // Used twice on the same catalogue and folder, so the second run starts with the first run's
  // rows in place. The checks after it must look for something that the first run could not have
  // written.
  auto run = [&] {
    return corvale::testing::await_on_runtime(import_exchange_folder(c.storage(), root.string()));
  };
  auto counts = run();
  ASSERT_TRUE(counts.ok()) << counts.error();
  EXPECT_EQ(counts->performers, 1u);
  EXPECT_EQ(counts->tags, n);
  EXPECT_EQ(counts->skipped,
            (std::vector<std::string>{(root / "performers/b.json").string() + ": a link, not followed",
                                      (root / "performers/c.json").string() + ": an empty or blank name, skipped"}));
  EXPECT_EQ(count(c, "SELECT count(*) FROM tag WHERE namespace='user'"), static_cast<int64_t>(n));

  // A record that cannot be read ends the import before anything is written.
  std::filesystem::create_directories(root / "scenes");
  // The rating must be an integer, and 12.5 fails when the record is read. Unlike an integer out
  // of range, which costs one value, this ends the whole import.
  std::ofstream(root / "scenes/a.json") << R"({"rating":12.5})";
  std::filesystem::create_directories(root / "studios");
  // Studios are written before scenes. If reading and writing were mixed, this valid studio would
  // be stored before the bad scene was met, so its absence shows that all records are read before
  // the first write.
  std::ofstream(root / "studios/a.json") << R"({"name":"Circle"})";
  auto failed = run();
  ASSERT_FALSE(failed.ok());
  // Searching backwards from position 0 finds the text at the very start or not at all, so this
  // checks the beginning of the message and leaves open what follows it.
  EXPECT_EQ(failed.error().rfind((root / "scenes/a.json").string() + ": invalid type: floating point `12.5`", 0), 0u)
      << failed.error();
  EXPECT_EQ(count(c, "SELECT count(*) FROM organization WHERE name='Circle'"), 0);
}

// An integer past the 64-bit range reads and is then refused as out of
// range, named, with the rest of the scene imported.
TEST(ImportExchangeFolder, AnIntegerPastSixtyFourBitsIsRefusedNotFatal) {
  Catalogue c;
  // Called for its effect on the catalogue: it stores /lib/v000.mp4, the file that the record
  // below names. The records it returns are not needed, because the scene comes from disk.
  videos(c, 1);
  corvale::testing::TempDir dir;
  const std::filesystem::path root(dir.path());
  std::filesystem::create_directories(root / "scenes");
  std::ofstream(root / "scenes/a.json")
      << R"({"title":"Kept","rating":99999999999999999999999,"play_count":-99999999999999999999999,"files":["/lib/v000.mp4"]})";
  auto counts =
      corvale::testing::await_on_runtime(import_exchange_folder(c.storage(), root.string()));
  ASSERT_TRUE(counts.ok()) << counts.error();
  const std::string file = (root / "scenes/a.json").string();
  // The rating is too large and the play count too far below zero, and neither can be printed as
  // an int64, so both messages use the same phrase in place of the number.
  EXPECT_EQ(counts->skipped,
            (std::vector<std::string>{
                file + ": the rating beyond the 64-bit range is not from 0 to 100, left out",
                file + ": the play count beyond the 64-bit range is out of range, left out"}));
  EXPECT_EQ(counts->scenes, 1u);
  // The new title together with the missing rating shows that the scene was applied with just the
  // refused values left out.
  EXPECT_EQ(count(c, "SELECT count(*) FROM media_item WHERE title='Kept' AND rating IS NULL"), 1);
}

}  // namespace
}  // namespace corvale::exchange
