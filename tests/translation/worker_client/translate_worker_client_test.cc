// The translate worker client end to end: the real `corvale
// --translate-worker` with the real language-model server and a tiny
// generated model. Skipped when the server was not built
// (scripts/build-llama-server.sh).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "records/pack_spec.h"
#include "support/await_task.h"
#include "support/files.h"
#include "translation/engine/server_fixture.h"
#include "translation/worker_client/translate_worker.h"
#include "worker/protocol/pipe_end.h"

namespace corvale::translation {
namespace {

using corvale::testing::await_on_runtime;
using corvale::testing::TempDir;

TEST(TranslateWorkerEndToEnd, RealWorkerWithTheRealServerConfiguresAndTranslates) {
  using namespace corvale::translation::testing_support;
  auto dir = real_server_dir();
  if (!dir) GTEST_SKIP() << "llama-server is not built (scripts/build-llama-server.sh)";
  auto model = tiny_model(*dir);
  ASSERT_TRUE(model);
  worker::ignore_broken_pipe_signal();
  TempDir pack;
  std::filesystem::copy_file(*model, pack / "tiny.gguf");
  auto config = pack_config(pack.path(), *dir + "/bin/llama-server", "tiny.gguf",
                            corvale::testing::read_file(pack / "tiny.gguf"));
  config.spec.recipe = records::builtin_translation_pack({}).recipe;
  config.spec.recipe.prefix = "<s>";
  config.spec.recipe.suffix = "";
  config.spec.revision = "tiny-7";

  TranslateWorkerSlot slot = new_translate_worker_slot(CORVALE_EXE, false);
  auto ready = await_on_runtime(ensure_translate_worker(slot, config));
  ASSERT_TRUE(ready) << to_string(ready.error());
  EXPECT_EQ(slot.revision, "tiny-7");
  EXPECT_EQ(slot.state, 1);
  const std::vector<std::string> lines = {"こんにちは", "", "行くよ！"};
  auto done = await_on_runtime(translate_lines(slot, "en", lines, std::vector<std::vector<std::string>>(3), {}));
  ASSERT_TRUE(done) << to_string(done.error());
  EXPECT_EQ(done->lines.size(), lines.size());
  EXPECT_EQ(done->lines[1], "");
  await_on_runtime(stop_translate_worker(slot));
  EXPECT_FALSE(slot.process.has_value());
  // The worker stopped its own server on Shutdown.
  EXPECT_FALSE(corvale::testing::present(pack / "server.pid"));
}

}  // namespace
}  // namespace corvale::translation
