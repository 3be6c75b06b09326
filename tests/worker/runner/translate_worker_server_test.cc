// The real `corvale --translate-worker` with the language-model server: the
// scripted stand-in, then the real server with a tiny generated model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/utf8.h"
#include "json/json.h"
#include "translation/engine/server_fixture.h"
#include "worker/protocol/translate_request.h"
#include "worker_session.h"

namespace corvale::worker {
namespace {

using namespace corvale::translation::testing_support;
namespace resp = translate_response;

std::string configure_and_translate(const records::EngineConfig& config,
                                    const std::vector<std::string>& lines) {
  return frame(MUST(serialize_translate_request(TranslateRequest(config)))) +
         frame(MUST(serialize_translate_request(
             translate_request::Translate{"en", lines, {}, {}})));
}

// A field is set only if the reply in its place has the expected kind, so callers must test it
// before use.
struct Answers {
  std::optional<resp::Ready> ready;
  std::optional<resp::Translated> translated;
};

// Uses EXPECT, because gtest's ASSERT macros return without a value and do not compile in a
// function that returns one.
Answers read_answers(const WorkerRun& run) {
  Answers a;
  EXPECT_EQ(run.replies.size(), 2u) << run.err;
  // Both replies are indexed below, so any other number of replies returns early with empty
  // fields.
  if (run.replies.size() != 2) return a;
  auto first = json::from_json<TranslateResponse>(run.replies[0]);
  auto second = json::from_json<TranslateResponse>(run.replies[1]);
  if (first && std::holds_alternative<resp::Ready>(*first)) a.ready = std::get<resp::Ready>(*first);
  if (second && std::holds_alternative<resp::Translated>(*second))
    a.translated = std::get<resp::Translated>(*second);
  EXPECT_TRUE(a.ready) << run.replies[0];
  EXPECT_TRUE(a.translated) << run.replies[1];
  return a;
}

TEST(TranslateWorkerServer, StandInAnswersThroughTheWholeWorker) {
  StandIn stand_in;
  stand_in.scenario("echo=1\n");
  TempDir pack;
  write_file(pack / "m.gguf", "weights");
  auto config = pack_config(pack.path(), stand_in.program(), "m.gguf", "weights");
  config.spec.recipe = records::Recipe{};
  // The instruction is the bare text, so a server that echoes its prompt gives back the line
  // itself.
  config.spec.recipe.instruction = "{text}";
  config.spec.revision = "rev7";
  const std::vector<std::string> lines = {"一行目", " ", "二行目"};
  WorkerRun run = run_worker(CORVALE_EXE, {"--translate-worker"}, configure_and_translate(config, lines));
  EXPECT_EQ(run.status, exit_code(0)) << run.err;
  Answers a = read_answers(run);
  ASSERT_TRUE(a.ready && a.translated);
  EXPECT_EQ(*a.ready, (resp::Ready{"rev7", 0, false}));
  // The blank middle line comes back empty and keeps its place, so the answers still line up with
  // the input.
  EXPECT_EQ(a.translated->lines, (std::vector<std::string>{"一行目", "", "二行目"}));
  // The worker's end stopped the server and removed its pid file.
  EXPECT_FALSE(corvale::testing::present(pack / "server.pid"));
}

TEST(TranslateWorkerServer, RealServerAnswersEveryLineAsText) {
  // A server that was not built skips the test, but once it is there a missing model is a failure.
  auto dir = real_server_dir();
  if (!dir) GTEST_SKIP() << "llama-server is not built (scripts/build-llama-server.sh)";
  auto model = tiny_model(*dir);
  ASSERT_TRUE(model);
  TempDir pack;
  // The pack gets its own copy of the model, so the server's pid file is also written to a folder
  // of this test.
  std::filesystem::copy_file(*model, pack / "tiny.gguf");
  auto config = pack_config(pack.path(), *dir + "/bin/llama-server", "tiny.gguf",
                            read_file(pack / "tiny.gguf"));
  config.spec.recipe = records::builtin_translation_pack({}).recipe;
  config.spec.recipe.prefix = "<s>";
  config.spec.recipe.suffix = "";
  const std::vector<std::string> lines = {"こんにちは", "行くよ！", "", "ご主人様、耳かきしますね"};
  WorkerRun run = run_worker(CORVALE_EXE, {"--translate-worker"}, configure_and_translate(config, lines));
  EXPECT_EQ(run.status, exit_code(0)) << run.err;
  Answers a = read_answers(run);
  ASSERT_TRUE(a.translated);
  // Must stop the test on a wrong count, since index 2 is read next.
  ASSERT_EQ(a.translated->lines.size(), lines.size());
  EXPECT_EQ(a.translated->lines[2], "");
  // A model can emit pieces of a multi-byte character, so each line is checked to be whole UTF-8.
  for (const auto& line : a.translated->lines) EXPECT_TRUE(is_well_formed_utf8(line)) << line;
  EXPECT_FALSE(corvale::testing::present(pack / "server.pid"));
}

}  // namespace
}  // namespace corvale::worker
