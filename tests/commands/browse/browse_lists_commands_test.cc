// The commands list_works, list_tracks, list_track_ids and list_transcript
// through the dispatcher, on a catalogue of the engine: arguments, the
// refusals before any read, the answers and the error texts.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "browse_lists_fixture.h"
#include "commands/browse/browse_commands.h"
#include "commands/browse/browse_services.h"
#include "commands/browse/works_read_ahead.h"
#include "commands/dispatcher.h"
#include "commands/translation_revision.h"
#include "dispatch_test_support.h"
#include "scan/path_blob.h"
#include "support/sql_literals.h"
#include "support/writer_sql.h"

namespace corvale::commands {
using storage::StorageError;
using catalog::list_works;
using catalog::MediaFilterCondition;

using catalog::NearDuplicateGroups;
using catalog::NearDuplicateOptions;
using catalog::NearDuplicateService;
namespace {

using namespace std::chrono_literals;

// Seeds a small catalogue in a temporary folder and sends commands to it through the dispatcher.
// Every call of a test shares the same objects_, so services managed halfway through a test change
// the answers of the calls that follow.
class BrowseCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    storage_.emplace(testing::open_test_storage(dir_));
    auto state = new_desktop_state(*storage_, dir_.path() / "preview-cache");
    ASSERT_TRUE(state.ok()) << state.error();
    manage_desktop_state(*objects_, std::make_shared<DesktopState>(std::move(state).value()));
    // The rows are chosen so that different orders give different answers. Item 1 is track 2 and
    // item 2 is track 1, so track order is 2, 1. The one transcript line has two English
    // translations: the pack-7 text is older (1) and the pack-6 text newer (9), so preferring a
    // revision and preferring the newest pick different texts.
    write(
        "INSERT INTO processor(id,engine,model_name,model_revision,license_spdx,manifest_json) "
        "VALUES('asr','whisper','asr','1','MIT','{}');"
        "INSERT INTO library_root(native_path,path_key,display_name) VALUES(X'2F00',X'2F00','r');"
        "INSERT INTO work(title) VALUES('album');"
        "INSERT INTO media_item(work_id,kind,title,normalized_title,role,track_number,created_ms,"
        "updated_ms) VALUES(1,'audio','two','two','track',2,1,1),(1,'audio','one','one','track',1,"
        "1,1);"
        "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,byte_size,"
        "mtime_ns) VALUES(1,1,X'6100',X'6100','a',1,0),(2,1,X'6200',X'6200','b',1,0);"
        "INSERT INTO analysis_run(file_id,file_revision,stage,processor_id,config_digest,provider,"
        "precision,completed_ms,elapsed_ms) VALUES(1,1,'asr/chunk-0','asr','d','cpu','f32',1,0);"
        "INSERT INTO analysis_span(run_id,ordinal,kind,start_ms,end_ms,text) "
        "VALUES(1,0,'speech',0,100,'hello');"
        "INSERT INTO transcript_translation(span_id,target_lang,model_revision,text,created_ms) "
        "VALUES(1,'en','pack-7+prompt2','current',1),(1,'en','pack-6+prompt2','newer',9);");
  }

  // Runs one or more statements in a single write transaction and waits for it, so the next call
  // sees the rows. The ids that tests use follow from the insert order, so adding a row to the
  // seed shifts them.
  void write(std::string sql) {
    auto w = storage::write_transaction(
                 *storage_,
                 [sql](sqlite3* db) -> Result<int, StorageError> {
                   const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
                   // Handing the error back instead of ignoring it fails the transaction, and the
                   // check below then prints SQLite's message.
                   if (rc != SQLITE_OK) return Err{StorageError(storage::sqlite_failure(db, rc))};
                   return 0;
                 },
                 corvale::testing::kFixtureWriteBudget)
                 .wait();
    ASSERT_TRUE(w.ok()) << storage::to_string(w.error());
  }

  // Dispatches one call and waits for its answer.
  CommandResult call(std::string name, std::string args_json) {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<CommandResult> answer;
    CommandRequest r;
    r.name = std::move(name);
    // The arguments must be valid JSON, since the parse result is used unchecked. Bad values are
    // tested inside well-formed JSON.
    r.args = json::parse(args_json).value();
    r.context.objects = objects_;
    // The responder works on locals of this function through references, which is why the call
    // waits for the answer before it returns.
    r.responder = Responder([&](CommandResult result) {
      std::lock_guard lock(mu);
      answer = std::move(result);
      cv.notify_all();
    });
    // True says only that the dispatcher took the command; success or failure comes with the
    // answer.
    EXPECT_TRUE(
        dispatch_command(testing::family_registry<register_browse_commands>(), std::move(r)));
    std::unique_lock lock(mu);
    EXPECT_TRUE(cv.wait_for(lock, 30s, [&] { return answer.has_value(); }));
    return answer ? std::move(*answer) : command_error(codes::MESSAGE, "no answer");
  }
  // Dispatches `count` copies of one call at once and waits for every answer.
  std::vector<CommandResult> call_many(const std::string& name, const std::string& args_json,
                                       size_t count) {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<CommandResult> answers;
    // All requests are sent before the first wait, so they are in flight together. The answers are
    // stored as they arrive, which need not be the order of sending.
    for (size_t i = 0; i < count; ++i) {
      CommandRequest r;
      r.name = name;
      r.args = json::parse(args_json).value();
      r.context.objects = objects_;
      r.responder = Responder([&](CommandResult result) {
        std::lock_guard lock(mu);
        answers.push_back(std::move(result));
        cv.notify_all();
      });
      EXPECT_TRUE(
          dispatch_command(testing::family_registry<register_browse_commands>(), std::move(r)));
    }
    std::unique_lock lock(mu);
    const bool all = cv.wait_for(lock, 60s, [&] { return answers.size() == count; });
    EXPECT_TRUE(all) << answers.size() << " of " << count << " calls answered";
    // A call still running would answer into this frame: give up loudly.
    if (!all) std::abort();
    return answers;
  }
  // Gives the answer's text or the error's text, so a test can compare either with one string.
  // Where an error could pass for an answer, the tests check ok() first.
  static std::string text(const CommandResult& r) {
    return r.ok() ? r.value().text : r.error().text();
  }

  // Members are destroyed in reverse order: the managed objects let go first, then the storage
  // closes, and the folder goes last. Moving dir_ below storage_ would remove the folder under an
  // open database.
  testing::TempDir dir_;
  std::optional<storage::Storage> storage_;
  std::shared_ptr<ManagedObjects> objects_ = std::make_shared<ManagedObjects>();
};

TEST_F(BrowseCommandsTest, Tracks) {
  CommandResult rows = call("list_tracks", R"({"workId":1,"limit":128})");
  ASSERT_TRUE(rows.ok()) << text(rows);
  // Item 2 comes first because it is track 1; order by id would put item 1 here.
  EXPECT_TRUE(text(rows).starts_with("[{\"id\":2,\"title\":\"one\"")) << text(rows);
  // The cursor is the id of the last row seen, but the page goes on in track order: after item 2
  // comes item 1, although its id is smaller.
  EXPECT_EQ(text(call("list_tracks", R"({"workId":1,"afterId":2,"limit":1})")).substr(0, 8),
            "[{\"id\":1");
  EXPECT_EQ(text(call("list_tracks", R"({"workId":0,"afterId":null,"limit":5})")), "[]");
  // With 128 accepted above, 0 and 129 mark both ends of the valid range, 1 to 128.
  EXPECT_EQ(text(call("list_tracks", R"({"workId":1,"limit":0})")), "INVALID_LIMIT");
  EXPECT_EQ(text(call("list_tracks", R"({"workId":1,"limit":129})")), "INVALID_LIMIT");
  EXPECT_TRUE(text(call("list_tracks", R"({"workId":1.5,"limit":1})"))
                  .starts_with("invalid args `workId` for command `list_tracks`"));
  // 4294967296 is 2^32, one more than an unsigned 32-bit number holds. It fails while the
  // arguments are read, so the text is the argument error and not INVALID_LIMIT.
  EXPECT_TRUE(text(call("list_tracks", R"({"workId":1,"limit":4294967296})"))
                  .starts_with("invalid args `limit`"));
  EXPECT_EQ(text(call("list_track_ids", R"({"workId":1})")), "[2,1]");
  // Work 0 is refused here, while list_tracks answers it with an empty list. An unknown but valid
  // id such as 99 gives an empty list.
  EXPECT_EQ(text(call("list_track_ids", R"({"workId":0})")), "INVALID_WORK");
  EXPECT_EQ(text(call("list_track_ids", R"({"workId":99})")), "[]");
}

TEST_F(BrowseCommandsTest, TrackRowsCarryTheirVariantAndIdsFollowThePlayingOne) {
  // Two copies of one track, with equal title and track number, in a wav and an mp3 folder. The
  // wav copy has the lower id, so an order by id alone would show.
  write(
      "INSERT INTO work(title) VALUES('copies');"
      "INSERT INTO media_item(id,work_id,kind,title,normalized_title,role,track_number,"
      "created_ms,updated_ms) VALUES(10,2,'audio','one','one','track',1,1,1),"
      "(11,2,'audio','one','one','track',1,1,1);"
      "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,byte_size,"
      "mtime_ns) VALUES(10,1," +
      corvale::testing::sql_blob(scan::encode_path_blob("W/wav/01.wav")) + "," +
      corvale::testing::sql_blob(scan::encode_path_blob("W/wav/01.wav")) + ",'01.wav',1,0),(11,1," +
      corvale::testing::sql_blob(scan::encode_path_blob("W/mp3/01.mp3")) + "," +
      corvale::testing::sql_blob(scan::encode_path_blob("W/mp3/01.mp3")) + ",'01.mp3',1,0);");
  const std::string rows = text(call("list_tracks", R"({"workId":2,"limit":128})"));
  // The mp3 copy leads although its id is higher, so the variant decides between rows that are
  // otherwise equal.
  EXPECT_TRUE(rows.starts_with("[{\"id\":11,")) << rows;
  // The closing brace is part of the text searched for, so it also fixes variant and format as the
  // last keys of a row.
  EXPECT_NE(rows.find("\"subtitle_offset_ms\":0,\"variant\":\"mp3\",\"format\":\"mp3\"}"),
            std::string::npos)
      << rows;
  EXPECT_NE(rows.find("\"variant\":\"wav\",\"format\":\"wav\"}]"), std::string::npos) << rows;
  // Rows of files in no variant folder and without an extension carry neither key.
  EXPECT_EQ(text(call("list_tracks", R"({"workId":1,"limit":128})")).find("variant"),
            std::string::npos);
  EXPECT_EQ(text(call("list_track_ids", R"({"workId":2})")), "[11,10]");
  // Naming the playing item narrows the ids to its own variant: 10 is the wav copy, so 11 drops
  // out. A null id, checked next, counts as no id and gives both.
  EXPECT_EQ(text(call("list_track_ids", R"({"workId":2,"mediaId":10})")), "[10]");
  EXPECT_EQ(text(call("list_track_ids", R"({"workId":2,"mediaId":null})")), "[11,10]");
}

TEST_F(BrowseCommandsTest, TranscriptWithAndWithoutServices) {
  // No services: no machine revision is preferred, so the newest text shows.
  CommandResult plain = call("list_transcript", R"({"mediaId":1,"limit":64,"targets":["en"]})");
  ASSERT_TRUE(plain.ok()) << text(plain);
  // Creation time alone decides here, and 9 beats 1.
  EXPECT_NE(text(plain).find("\"translations\":{\"en\":\"newer\"}"), std::string::npos);

  // The revision "pack-7" has to select the row stored as 'pack-7+prompt2', so the part after the
  // plus sign does not prevent the match. From here on the older text wins.
  auto known = std::make_shared<BuiltinTranslationRevision>();
  known->revision = [] { return std::string("pack-7"); };
  objects_->manage(known);
  auto services = std::make_shared<BrowseServices>();
  // A stub builder that makes one cue from the line's start to 12345, an end found nowhere in the
  // seed. Seeing 12345 in the answer proves that the builder was used.
  services->transcript_cues = [](const jobs::CueSource& s) {
    return std::vector<jobs::BuiltCue>{{s.start_ms, 12345, "cue", {std::string("piece")}}};
  };
  objects_->manage(services);
  // The query HELLO finds the line 'hello', so the search ignores case. The targets en and EN fall
  // together into one key, and a null cursor means the first page.
  CommandResult ranked =
      call("list_transcript",
           R"({"mediaId":1,"cursor":null,"query":"HELLO","limit":1,"targets":["en","EN"]})");
  ASSERT_TRUE(ranked.ok()) << text(ranked);
  // The line's own end stays 100 while its display end follows the cue to 12345. The cue carries
  // its own piece of the translation, and the line keeps the full text.
  EXPECT_EQ(text(ranked),
            "{\"items\":[{\"id\":1,\"start_ms\":0,\"end_ms\":100,\"display_start_ms\":0,"
            "\"display_end_ms\":12345,\"text\":\"hello\",\"translations\":{\"en\":\"current\"},"
            "\"cues\":[{\"display_start_ms\":0,\"display_end_ms\":12345,\"text\":\"cue\","
            "\"translations\":{\"en\":\"piece\"}}]}],\"next_cursor\":null}");

  // Nine targets are too many. They are refused with the same code as a bad limit, although the
  // limit of 5 is fine.
  EXPECT_EQ(
      text(call("list_transcript",
                R"({"mediaId":1,"limit":5,"targets":["a","b","c","d","e","f","g","h","i"]})")),
      "INVALID_LIMIT");
  // An unknown item gives an empty page, not an error, and no subtitle_files key.
  EXPECT_EQ(text(call("list_transcript", R"({"mediaId":9,"limit":5})")),
            "{\"items\":[],\"next_cursor\":null}");
}

TEST_F(BrowseCommandsTest, AnEmptyTranscriptSaysWhenSubtitleFilesLieBesideTheTrack) {
  const std::filesystem::path lib = dir_.path() / "lib";
  std::filesystem::create_directories(lib);
  {
    // The inner block closes both streams before the command runs, so the files are complete on
    // disk when it looks for them.
    std::ofstream srt(lib / "03 c.srt");
    srt << "1\n00:00:01,000 --> 00:00:02,000\nおはよう\n";
    std::ofstream empty(lib / "04 d.srt");  // no cue: not a usable subtitle file
  }
  // The folder must exist in the file system and be the root in the database, because the command
  // looks on disk beside the track. This root gets id 2, and the new items and files get ids 3 and
  // 4.
  const std::string root = testing::hex_blob(testing::encode_path_blob(lib.string()));
  write("INSERT INTO library_root(native_path,path_key,display_name) VALUES(" + root + "," + root +
        ",'lib');"
        "INSERT INTO media_item(work_id,kind,title,normalized_title,role,track_number,created_ms,"
        "updated_ms) VALUES(1,'audio','c','c','track',3,1,1),(1,'audio','d','d','track',4,1,1);"
        "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,byte_size,"
        "mtime_ns) VALUES(3,2," +
        testing::hex_blob(testing::encode_path_blob("03 c.wav")) + "," +
        testing::hex_blob(testing::encode_path_blob("03 c.wav")) + ",'03 c.wav',1,0),(4,2," +
        testing::hex_blob(testing::encode_path_blob("04 d.wav")) + "," +
        testing::hex_blob(testing::encode_path_blob("04 d.wav")) + ",'04 d.wav',1,0);");
  struct Case {
    const char* args;
    bool says_files;
  };
  // The first case is the only one that meets every condition: no lines, no query, no cursor, and
  // a file with a cue beside the track. Each other case breaks one of them.
  const Case cases[] = {
      {R"({"mediaId":3,"limit":64})", true},
      {R"({"mediaId":3,"query":"x","limit":64})", false},  // a search finds nothing, that is all
      {R"({"mediaId":3,"cursor":5,"limit":64})", false},   // a later page
      {R"({"mediaId":4,"limit":64})", false},              // a subtitle file without cues
      {R"({"mediaId":2,"limit":64})", false},              // nothing beside it
      {R"({"mediaId":1,"limit":64})", false},              // it has lines
  };
  for (const Case& c : cases) {
    CommandResult page = call("list_transcript", c.args);
    ASSERT_TRUE(page.ok()) << text(page);
    // Both directions are checked: the key has to appear in the first case and be absent in the
    // others.
    EXPECT_EQ(text(page).find("\"subtitle_files\":true") != std::string::npos, c.says_files)
        << c.args << " " << text(page);
  }
  // The whole text is compared once, to fix the key's place after next_cursor.
  EXPECT_EQ(text(call("list_transcript", cases[0].args)),
            "{\"items\":[],\"next_cursor\":null,\"subtitle_files\":true}");
}

TEST_F(BrowseCommandsTest, WorksListUsesTheServices) {
  // The program's filter builder: real filters, their refusals, no grouper.
  CommandResult built =
      call("list_works", R"({"filter":{"kind":"audio","query":"o"},"offset":0,"limit":10})");
  // No BrowseServices object is managed yet, so this part runs on the program's own filter
  // builder.
  ASSERT_TRUE(built.ok()) << text(built);
  EXPECT_TRUE(text(built).ends_with("],\"total\":1,\"next_offset\":null}")) << text(built);
  // A known kind without matches gives an empty page, whereas the kind text, tried next, is
  // refused as a filter.
  EXPECT_EQ(text(call("list_works", R"({"filter":{"kind":"image"},"offset":0,"limit":10})")),
            "{\"items\":[],\"total\":0,\"next_offset\":null}");
  EXPECT_EQ(text(call("list_works", R"({"filter":{"kind":"text"},"offset":0,"limit":10})")),
            "INVALID_FILTER");
  // The sort and the duplicates filter are both accepted. With nothing to group near duplicates,
  // no work qualifies, so the list is empty and not an error.
  EXPECT_EQ(
      text(call("list_works",
                R"({"filter":{"sort":"release_desc","duplicates":true},"offset":0,"limit":10})")),
      "{\"items\":[],\"total\":0,\"next_offset\":null}");

  auto services = std::make_shared<BrowseServices>();
  // Counts the runs of the album grouping; the first listing below has to make exactly one.
  int grouped = 0;
  services->group_cover_albums = [&](const storage::Storage&) -> Result<void, StorageError> {
    ++grouped;
    return {};
  };
  services->media_filter_sql =
      [](const storage::Storage&,
         const records::MediaFilter& f) -> Result<MediaFilterCondition, StorageError> {
    // The refusal's code must reach the caller unchanged as the error text. For other filters the
    // condition is a plain 1, which is true for every work.
    if (f.kind && *f.kind == "bad") return Err{storage::Refusal{"INVALID_FILTER"}};
    return MediaFilterCondition{"1", {}};
  };
  objects_->manage(services);
  CommandResult page = call("list_works", R"({"filter":{},"offset":0,"limit":10})");
  ASSERT_TRUE(page.ok()) << text(page);
  EXPECT_TRUE(text(page).starts_with("{\"items\":[{\"id\":1,\"title\":\"album\""));
  EXPECT_TRUE(text(page).ends_with("],\"total\":1,\"next_offset\":null}"));
  EXPECT_EQ(grouped, 1);
  EXPECT_EQ(text(call("list_works", R"({"filter":{"kind":"bad"},"offset":0,"limit":10})")),
            "INVALID_FILTER");
  // The offset has an upper bound of its own, and going past it is refused with the limit's code.
  EXPECT_EQ(text(call("list_works", R"({"filter":{},"offset":10000001,"limit":10})")),
            "INVALID_LIMIT");
  // This is 2^64-1, the largest unsigned 64-bit number. It can still be read as an argument, so
  // the range check refuses it; -1 cannot be read as unsigned and fails earlier, with the argument
  // error.
  EXPECT_EQ(text(call("list_works", R"({"filter":{},"offset":18446744073709551615,"limit":1})")),
            "INVALID_LIMIT");
  EXPECT_TRUE(text(call("list_works", R"({"filter":{},"offset":-1,"limit":10})"))
                  .starts_with("invalid args `offset` for command `list_works`"));
  // The filter may be an empty object, but it may not be left out.
  EXPECT_TRUE(text(call("list_works", R"({"offset":0,"limit":10})"))
                  .starts_with("invalid args `filter` for command `list_works`"));

  // Without a grouper of its own the catalogue's cover albums run: a loose
  // track beside a cover whose OCR read a code becomes an album.
  services->group_cover_albums = nullptr;
  // The new image and track belong to no work, so they are not listed until the grouping joins
  // them. Their ids are 3 and 4, and the OCR run is run 2 because the seed already holds run 1;
  // the product candidate points to both numbers.
  write(
      "INSERT INTO media_item(kind,title,normalized_title,created_ms,updated_ms) "
      "VALUES('image','cover','cover',1,1),('audio','song','song',1,1);"
      "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,byte_size,"
      "mtime_ns) VALUES(3,1,X'41002F0063006F007600650072002E006A0070006700',X'01','cover.jpg',1,0),"
      "(4,1,X'41002F00300031002E006D0070003300',X'02','01.mp3',1,0);"
      "INSERT INTO processor(id,engine,model_name,model_revision,license_spdx,manifest_json) "
      "VALUES('ocr','onnx','ocr','1','MIT','{}');"
      "INSERT INTO analysis_run(file_id,file_revision,stage,processor_id,config_digest,provider,"
      "precision,completed_ms,elapsed_ms) VALUES(3,1,'ocr','ocr','d','cpu','f32',1,0);"
      "INSERT INTO product_candidate(media_id,run_id,raw_text,normalized_code,source,"
      "confidence_bp,evidence_key) VALUES(3,2,'RJ01234567','RJ01234567','ocr',9000,'ocr:0');");
  CommandResult grouped_page = call("list_works", R"({"filter":{},"offset":0,"limit":10})");
  ASSERT_TRUE(grouped_page.ok()) << text(grouped_page);
  // 2 is the seeded album and the one just made. The services object is shared with objects_, so
  // clearing the callback took effect without managing it again.
  EXPECT_NE(text(grouped_page).find("\"total\":2"), std::string::npos) << text(grouped_page);

  // A failed grouping does not fail the listing: the works are listed as they stand.
  services->group_cover_albums = [](const storage::Storage&) -> Result<void, StorageError> {
    // The grouper now fails as if no reader had been free in time. The album made by the previous
    // call is already stored, so the total stays 2.
    return Err{StorageError(storage::ReaderTimeout{})};
  };
  CommandResult after_failure = call("list_works", R"({"filter":{},"offset":0,"limit":10})");
  ASSERT_TRUE(after_failure.ok()) << text(after_failure);
  EXPECT_NE(text(after_failure).find("\"total\":2"), std::string::npos) << text(after_failure);
}

// The works listing runs the album pass and the near-duplicate preparation
// inside its own catalogue task; with more calls in flight than the pool
// has threads, every one must still finish.
TEST_F(BrowseCommandsTest, ManyWorksListsAtOnceAllFinish) {
  auto near = std::make_shared<NearDuplicateService>();
  // A stub with one group, the ids 1 and 2. Both seeded tracks lie in the same album, so the
  // duplicates filter lists one work and both rounds can expect the same total.
  near->grouper = [](sqlite3*,
                     const NearDuplicateOptions&) -> Result<NearDuplicateGroups, StorageError> {
    return NearDuplicateGroups{{1, 2}};
  };
  objects_->manage(near);
  for (const char* args : {R"({"filter":{},"offset":0,"limit":10})",
                           R"({"filter":{"duplicates":true},"offset":0,"limit":10})"}) {
    SCOPED_TRACE(args);
    // Tasks that waited for further tasks of the same pool could take up all its threads and never
    // finish. 32 calls at once would bring that out, and call_many then reports how many answered.
    for (const CommandResult& r : call_many("list_works", args, 32)) {
      ASSERT_TRUE(r.ok()) << text(r);
      EXPECT_TRUE(text(r).ends_with("],\"total\":1,\"next_offset\":null}")) << text(r);
    }
  }
}

// The grid's first list_works as a fresh page sends it.
constexpr const char* kFirstGridCall =
    R"({"filter":{"query":"","semantic_ids":null,"subtitle_ready":false,"root_id":null,)"
    R"("kind":null,"tag_id":null,"favorite":false,"needs_review":false,"duplicates":false,)"
    R"("person_id":null,"person_role":null,"circle_id":null,"missing":null,"work_type":null,)"
    R"("sort":null,"shelf_id":0},"offset":0,"limit":128})";

// After the start's read ahead, the page's first call finds its list kept:
// it tests no work against the list's condition, and answers as a list
// read afresh does.
TEST_F(BrowseCommandsTest, TheFirstGridListIsKeptAfterTheReadAhead) {
  // Three works in all: the seeded album, 'shelved' (work 2, on the shelf) and 'third' (work 3, on
  // none). The first grid call asks for shelf 0, which must leave the shelved one out.
  write(
      "INSERT INTO work(title) VALUES('shelved'),('third');"
      "INSERT INTO shelf(name,created_ms) VALUES('s',1);"
      "INSERT INTO shelf_work(shelf_id,work_id,added_ms) VALUES(1,2,1);"
      "INSERT INTO media_item(work_id,kind,title,normalized_title,created_ms,updated_ms) "
      "VALUES(2,'audio','x','x',1,1),(3,'audio','y','y',1,1);"
      "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,byte_size,"
      "mtime_ns) VALUES(3,1,X'6300',X'6300','c',1,0),(4,1,X'6400',X'6400','d',1,0);");
  // Waiting here matters: a call made during the read ahead is a different case, tested below.
  read_works_ahead(objects_, *storage_).wait();

  // The counts are a running total, so only the difference across the one call says anything.
  const catalog::WorksReadCounts before = catalog::works_read_counts();
  CommandResult page = call("list_works", kFirstGridCall);
  const catalog::WorksReadCounts after = catalog::works_read_counts();
  ASSERT_TRUE(page.ok()) << text(page);
  // An unchanged count means the page came from the kept list and no work was tested again.
  EXPECT_EQ(after.listed_ids, before.listed_ids);

  // Reads the same page directly, with the same filter, offset, limit and filter builder. Equal
  // text then shows that the kept list is current and is written in the same form.
  auto fresh = catalog::read_works_list(*storage_, first_grid_filter(), 0, 128,
                                        resolved_browse_services(objects_.get()).media_filter_sql);
  ASSERT_TRUE(fresh.ok()) << storage::to_string(fresh.error());
  EXPECT_EQ(text(page), catalog::write_works_page(*fresh));
  // The shelved work is not on the top level.
  EXPECT_TRUE(text(page).ends_with("],\"total\":2,\"next_offset\":null}")) << text(page);
}

// A call of the same list that comes while the read ahead runs waits for it
// and reads the list once between them; a call of another list does not wait.
TEST_F(BrowseCommandsTest, ACallDuringTheReadAheadWaitsForIt) {
  // Two gates: entered tells the test that the read ahead has reached the filter builder, and
  // release lets it go on. The shared future can be copied into the callback, which may be called
  // more than once.
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Makes only the first use of the builder stop. Later calls have to pass, and entered may be set
  // only once, as a second set_value would throw.
  std::atomic<bool> first{true};
  // The program's own builder, taken with no services set, does the real work, so the stub changes
  // the timing and not the condition.
  const MediaFilterSqlBuilder program = media_filter_sql_builder({});
  auto services = std::make_shared<BrowseServices>();
  services->media_filter_sql = [&, released](const storage::Storage& s,
                                             const records::MediaFilter& f) {
    if (first.exchange(false)) {
      entered.set_value();
      released.wait();
    }
    return program(s, f);
  };
  objects_->manage(services);

  const catalog::WorksReadCounts before = catalog::works_read_counts();
  std::shared_future<void> done = read_works_ahead(objects_, *storage_);
  // Without this wait the next call could reach the builder first, take the blocking turn itself
  // and never be released.
  entered.get_future().wait();
  // Another filter, so another list: it has to answer while the read ahead is still held.
  CommandResult other = call("list_works", R"({"filter":{},"offset":0,"limit":10})");
  EXPECT_TRUE(other.ok()) << text(other);
  // Taken after the other call, so its reads do not count towards the shared list below.
  const catalog::WorksReadCounts other_read = catalog::works_read_counts();
  std::atomic<bool> let_go{false};
  std::thread releaser([&] {
    // Long enough for the call below to reach the wait in the usual case: a
    // call that did not wait answers before the read ahead is let go.
    std::this_thread::sleep_for(100ms);
    // Set before the release, so a page that really waited is bound to see it as true.
    let_go = true;
    release.set_value();
  });
  CommandResult page = call("list_works", kFirstGridCall);
  // If the call had not waited, it would normally have answered within the 100 ms, with the flag
  // still false.
  EXPECT_TRUE(let_go.load());
  releaser.join();
  done.wait();
  const catalog::WorksReadCounts after = catalog::works_read_counts();
  ASSERT_TRUE(page.ok()) << text(page);
  EXPECT_TRUE(text(page).ends_with("],\"total\":1,\"next_offset\":null}")) << text(page);
  // There is one work, so one reading of the list tests one id. Had the read ahead and the call
  // each read it, the difference would be 2.
  EXPECT_EQ(after.listed_ids - other_read.listed_ids, 1u);
  // The other list was read by its own call, which shows that it was not answered from anything
  // the held read ahead had kept.
  EXPECT_GT(other_read.listed_ids, before.listed_ids);
}

}  // namespace
}  // namespace corvale::commands
