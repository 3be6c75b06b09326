// The blocking reads through the catalogue engine: each runs on a read
// lease of its own, and the command's own refusals come before any lease.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>

#include "commands/tracks.h"
#include "commands/transcript_list.h"
#include "storage/storage.h"

namespace corvale::commands {
namespace {

std::string code_of(const StorageError& e) {
  const auto* c = e.get_if<storage::InvalidConfiguration>();
  return c ? c->message : storage::to_string(e);
}

class BrowseEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/corvale-browse-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    auto s = storage::open_storage(dir_ + "/catalog.sqlite", storage::StorageConfig{});
    ASSERT_TRUE(s.ok()) << storage::to_string(s.error());
    storage_.emplace(std::move(s).value());
    auto w = storage::write_transaction(*storage_, [](sqlite3* db) -> Result<int, StorageError> {
               const int rc = sqlite3_exec(
                   db,
                   "INSERT INTO processor(id,engine,model_name,model_revision,license_spdx,"
                   "manifest_json) VALUES('asr','whisper','asr','1','MIT','{}');"
                   "INSERT INTO library_root(native_path,path_key,display_name) "
                   "VALUES(X'2F00',X'2F00','r');"
                   "INSERT INTO work(title) VALUES('album');"
                   "INSERT INTO media_item(work_id,kind,title,normalized_title,role,track_number,"
                   "created_ms,updated_ms) VALUES(1,'audio','two','two','track',2,1,1),"
                   "(1,'audio','one','one','track',1,1,1);"
                   "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,"
                   "byte_size,mtime_ns) VALUES(1,1,X'6100',X'6100','a',1,0),"
                   "(2,1,X'6200',X'6200','b',1,0);"
                   "INSERT INTO analysis_run(file_id,file_revision,stage,processor_id,"
                   "config_digest,provider,precision,completed_ms,elapsed_ms) "
                   "VALUES(1,1,'asr/chunk-0','asr','d','cpu','f32',1,0);"
                   "INSERT INTO analysis_span(run_id,ordinal,kind,start_ms,end_ms,text) "
                   "VALUES(1,0,'speech',0,100,'hello');"
                   "INSERT INTO transcript_translation(span_id,target_lang,model_revision,text,"
                   "created_ms) VALUES(1,'en','own','hi',1);",
                   nullptr, nullptr, nullptr);
               if (rc != SQLITE_OK) return Err{StorageError(storage::sqlite_failure(db, rc))};
               return 0;
             }).wait();
    ASSERT_TRUE(w.ok()) << storage::to_string(w.error());
  }
  void TearDown() override {
    storage_.reset();
    std::filesystem::remove_all(dir_);
  }

  std::string dir_;
  std::optional<storage::Storage> storage_;
};

TEST_F(BrowseEngineTest, TrackReadsOnLeases) {
  auto rows = list_tracks_db(*storage_, 1, std::nullopt, 128).get();
  ASSERT_TRUE(rows.ok()) << storage::to_string(rows.error());
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].title, "one");
  auto ids = list_track_ids_db(*storage_, 1).get();
  ASSERT_TRUE(ids.ok());
  EXPECT_EQ(write_track_ids(*ids), "[2,1]");

  // Refusals come before any lease: they answer even with the pool closed.
  storage::close_storage(*storage_);
  EXPECT_EQ(code_of(list_tracks_db(*storage_, 1, std::nullopt, 0).get().error()), "INVALID_LIMIT");
  EXPECT_EQ(code_of(list_track_ids_db(*storage_, 0).get().error()), "INVALID_WORK");
  auto closed = list_track_ids_db(*storage_, 1).get();
  ASSERT_FALSE(closed.ok());
  EXPECT_TRUE(closed.error().is<storage::Closed>());
}

TEST_F(BrowseEngineTest, TranscriptReadOnALease) {
  TranscriptArgs args;
  args.media_id = 1;
  args.limit = 64;
  args.targets = {"en"};
  auto query = prepare_transcript_query(args, current_machine_translation_revision("m"));
  ASSERT_TRUE(query.ok());
  auto page = list_transcript_db(*storage_, *query, whole_line_cue).get();
  ASSERT_TRUE(page.ok()) << storage::to_string(page.error());
  EXPECT_EQ(write_transcript_page(*page),
            "{\"items\":[{\"id\":1,\"start_ms\":0,\"end_ms\":100,\"display_start_ms\":0,"
            "\"display_end_ms\":833,\"text\":\"hello\",\"translations\":{\"en\":\"hi\"},"
            "\"cues\":[{\"display_start_ms\":0,\"display_end_ms\":833,\"text\":\"hello\","
            "\"translations\":{\"en\":\"hi\"}}]}],\"next_cursor\":null}");
  // A cue builder that throws becomes the blocking-task error, not a crash.
  TranscriptCueBuilder broken = [](const CueSource&) -> std::vector<BuiltCue> {
    throw std::runtime_error("cue builder failed");
  };
  auto failed = list_transcript_db(*storage_, *query, broken).get();
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(failed.error().is<storage::BlockingTask>());
}

}  // namespace
}  // namespace corvale::commands
