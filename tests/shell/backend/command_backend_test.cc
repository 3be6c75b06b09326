// The program's command layer as set-up builds it, over a fresh catalogue:
// the organizer's read commands answer through the page's router, the
// groups included, whose works listing the composition root provides.
#include "shell/backend/command_backend.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "shell/command_channel.h"
#include "shell/setup.h"

namespace corvale::shell {
namespace {

namespace fs = std::filesystem;

struct NullSink : EventSink {
  void emit(std::string_view, std::string) override {}
};

const MessageSource kPage{"corvale://localhost/index.html", true};

class CommandBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("corvale-backend-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    env_.data_dir = (root_ / "data" / "com.quillory.organizer").string();
    env_.resource_dir = (root_ / "res").string();
  }
  void TearDown() override { fs::remove_all(root_); }

  // The envelope the router sends back for `message`.
  std::string answer(const CommandRouter& router, const std::string& message) {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::string> envelopes;
    router.route(kPage, message, [&](std::string envelope) {
      std::lock_guard lock(mu);
      envelopes.push_back(std::move(envelope));
      cv.notify_all();
    });
    std::unique_lock lock(mu);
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
  ASSERT_TRUE(outcome.ok()) << outcome.error().message;
  CommandRouter router(outcome->backend.dispatcher, nullptr);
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
  for (const auto& [message, envelope] : cases)
    EXPECT_EQ(answer(router, message), envelope) << message;
  if (outcome->backend.shutdown) outcome->backend.shutdown();
}

}  // namespace
}  // namespace corvale::shell
