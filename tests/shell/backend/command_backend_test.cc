// The program's command layer as set-up builds it, over a fresh catalogue:
// the organizer's read commands answer through the page's router, the
// groups included, whose works listing the composition root provides; the
// transcript listing knows the current machine-translation revision.
#include "shell/backend/command_backend.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "packs/builtin_spec.h"
#include "shell/command_channel.h"
#include "shell/setup.h"
#include "support/writer_sql.h"

namespace corvale::shell {
namespace {

namespace fs = std::filesystem;

// Runs the real set-up with the command layer as its backend, then sends JSON command text to a
// router over the resulting dispatcher and checks the JSON text that comes back. The fixture gives
// each test an emptied temporary directory and a sink that drops events. A test must complete
// set-up before it builds a router, and calls the backend's shutdown hook last, before the fixture
// deletes the directory. One test reads an empty catalogue; the other first writes its rows
// straight into storage with SQL.
struct NullSink : EventSink {
  void emit(std::string_view, std::string) override {}
};

const MessageSource kPage{"corvale://localhost/index.html", true};

class CommandBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's
    // directories.
    root_ = fs::temp_directory_path() / ("corvale-backend-" + std::to_string(::getpid()));
    // Tests in one process share this path, and a process id can come round again, so leftovers
    // are cleared first. A path that does not exist is no error here.
    fs::remove_all(root_);
    env_.data_dir = (root_ / "data" / "com.quillory.organizer").string();
    env_.resource_dir = (root_ / "res").string();
  }
  void TearDown() override { fs::remove_all(root_); }

  // The envelope the router sends back for `message`.
  std::string answer(const CommandRouter& router, const std::string& message) {
    // The reply callback captures these three locals by reference, and `mu` guards `envelopes`
    // between the callback and the wait below.
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::string> envelopes;
    router.route(kPage, message, [&](std::string envelope) {
      std::lock_guard lock(mu);
      envelopes.push_back(std::move(envelope));
      cv.notify_all();
    });
    // Locked only after route() has returned: a callback run inside route() on this thread would
    // deadlock if `mu` were already held.
    std::unique_lock lock(mu);
    // The predicate is tested before sleeping, so a reply that arrived during route() is not
    // missed, and a spurious wake-up does not end the wait. On timeout the returned text is not
    // JSON, so the caller's comparison fails instead of hanging.
    if (!cv.wait_for(lock, std::chrono::seconds(60), [&] { return !envelopes.empty(); }))
      return "no answer";
    return envelopes.front();
  }

  fs::path root_;
  SetupEnvironment env_;
  NullSink sink_;
};

TEST_F(CommandBackendTest, TheOrganizersReadsAnswerOnAnEmptyCatalogue) {
  std::vector<std::string> log;
  auto outcome = run_desktop_setup(env_, command_layer_backend(), {}, sink_,
                                   [&](const std::string& line) { log.push_back(line); });
  // ASSERT leaves the test here on failure, so `outcome->` below is reached only with a value.
  ASSERT_TRUE(outcome.ok()) << outcome.error().message;
  CommandRouter router(outcome->backend.dispatcher, nullptr);
  // Pairs of request and whole expected envelope, compared as text, so member order and spacing
  // count too. "circle" and "Circle" differ only in case and pin that the kind is case-sensitive.
  // Work 1 does not exist in the empty catalogue, yet its reads must succeed with empty lists.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"cmd":"organize_groups","args":{"kind":"circle"}})", R"({"ok":true,"value":[]})"},
      {R"({"cmd":"organize_groups","args":{"kind":"Circle"}})",
       R"({"ok":false,"error":"INVALID_GROUP"})"},
      {R"({"cmd":"organize_stats","args":{}})",
       R"({"ok":true,"value":{"works":0,"with_voice_actor":0,"with_circle":0,"voice_actors":0,)"
       R"("circles":0,"suggestions":0}})"},
      {R"({"cmd":"organize_analyze","args":{"workIds":null,"force":true}})",
       R"({"ok":true,"value":{"works":0,"skipped":0,"applied":0,"suggested":0}})"},
      {R"({"cmd":"organize_work_ids","args":{}})", R"({"ok":true,"value":[]})"},
      {R"({"cmd":"organize_suggestions","args":{"limit":200}})", R"({"ok":true,"value":[]})"},
      {R"({"cmd":"organize_evidence","args":{"workId":1}})", R"({"ok":true,"value":[]})"},
      {R"({"cmd":"work_people","args":{"workId":1}})",
       R"({"ok":true,"value":{"circle":null,"voice_actors":[],"illustrators":[],"writers":[],)"
       R"("composers":[],"tags":[],"suggestions":0}})"},
      {R"({"cmd":"list_people","args":{"role":"voice_actor","query":"","limit":500}})",
       R"({"ok":true,"value":[]})"},
      {R"({"cmd":"list_circles","args":{"query":"","limit":500}})", R"({"ok":true,"value":[]})"},
      {R"({"cmd":"list_field_tags","args":{"namespace":"genre"}})", R"({"ok":true,"value":[]})"},
      {R"({"cmd":"library_classifications","args":{}})",
       R"({"ok":true,"value":{"voice_actor":[],"circle":[],"illustrator":[],"genre":[]}})"},
      {R"({"cmd":"library_work_types","args":{}})", R"({"ok":true,"value":[]})"},
  };
  // EXPECT lets the remaining cases run after a mismatch, and the message names the request that
  // failed.
  for (const auto& [message, envelope] : cases)
    EXPECT_EQ(answer(router, message), envelope) << message;
  if (outcome->backend.shutdown) outcome->backend.shutdown();
}

// A line translated into English three times: by the current pack and
// prompt (the oldest row), by an earlier prompt and by an earlier pack
// (both newer). The listing shows the current one; the others are outdated.
TEST_F(CommandBackendTest, TheTranscriptListingPrefersTheCurrentMachineTranslation) {
  auto outcome = run_desktop_setup(env_, command_layer_backend(), {}, sink_,
                                   [](const std::string&) {});
  ASSERT_TRUE(outcome.ok()) << outcome.error().message;
  const storage::Storage& storage = *outcome->storage;
  using corvale::testing::writer_exec;
  using corvale::testing::writer_query_int64;
  // Taken from the built-in spec, so a new pack revision needs no change here.
  const std::string pack = packs::builtin_translation_spec().revision;
  writer_exec(storage,
              "INSERT INTO library_root(native_path,path_key,display_name) VALUES(x'2f006c0069006200',"
              "x'2f006c0069006200','lib')");
  writer_exec(storage,
              "INSERT INTO media_item(kind,title,normalized_title,role,created_ms,updated_ms) "
              "VALUES('audio','t','t','main',1,1)");
  // The catalogue is fresh, so the highest id is the row just inserted; the subqueries below find
  // their parent rows the same way. Each insert therefore has to follow the rows it refers to.
  const int64_t media = writer_query_int64(storage, "SELECT max(id) FROM media_item");
  writer_exec(storage,
              "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,"
              "byte_size,mtime_ns,state,is_primary) VALUES(" +
                  std::to_string(media) +
                  ",(SELECT max(id) FROM library_root),x'6100',x'6100','a',1,0,'present',1)");
  writer_exec(storage,
              "INSERT INTO processor(id,engine,model_name,model_revision,license_spdx,"
              "manifest_json) VALUES('asr','whisper','asr','1','MIT','{}')");
  writer_exec(storage,
              "INSERT INTO analysis_run(file_id,file_revision,stage,processor_id,config_digest,"
              "provider,precision,active,completed_ms,elapsed_ms) VALUES((SELECT max(id) FROM "
              "file_entry),1,'asr/chunk-0','asr','d','cpu','f32',1,1,0)");
  writer_exec(storage,
              "INSERT INTO analysis_span(run_id,ordinal,kind,start_ms,end_ms,text) VALUES((SELECT "
              "max(id) FROM analysis_run),0,'speech',0,1000,'こんにちは')");
  // Creation times run against currency: choosing the newest row would give "older pack" (3), and
  // the newest row of the current pack "older prompt" (2). Only a match on the full revision gives
  // "current" (1). The prompt suffix is written out, so it must be kept in step with the current
  // prompt revision.
  const struct {
    std::string revision;
    const char* text;
    int created_ms;
  } rows[] = {{pack + "+prompt2", "current", 1},
              {pack + "+prompt1", "older prompt", 2},
              {"another-pack@1+prompt2", "older pack", 3}};
  for (const auto& row : rows) {
    writer_exec(storage,
                "INSERT INTO transcript_translation(span_id,target_lang,model_revision,text,"
                "created_ms) VALUES((SELECT max(id) FROM analysis_span),'en','" +
                    row.revision + "','" + row.text + "'," + std::to_string(row.created_ms) + ")");
  }

  CommandRouter router(outcome->backend.dispatcher, nullptr);
  // The raw strings are split around the number: media id 1 gives
  // "args":{"mediaId":1,"limit":10,"targets":["en"]}.
  const std::string envelope =
      answer(router, R"({"cmd":"list_transcript","args":{"mediaId":)" + std::to_string(media) +
                         R"(,"limit":10,"targets":["en"]}})");
  // Matches the whole translations object, closing brace included, so a further language after
  // "en" would fail; the rest of the envelope is left open.
  EXPECT_NE(envelope.find(R"("translations":{"en":"current"})"), std::string::npos) << envelope;
  // Both outdated texts contain "older", so one search covers them wherever they might appear in
  // the reply.
  EXPECT_EQ(envelope.find("older"), std::string::npos) << envelope;
  // The hook may be unset, hence the test before the call.
  if (outcome->backend.shutdown) outcome->backend.shutdown();
}

}  // namespace
}  // namespace corvale::shell
