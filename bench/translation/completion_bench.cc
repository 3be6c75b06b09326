// translate_lines against the scripted stand-in server, which answers every
// completion after a fixed 20 ms: lines per second with 2, 8 and 16 server
// slots (quiet, processor and GPU settings) for a batch of 48 lines.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/hash.h"
#include "scratch_dir.h"
#include "translation/engine/completion.h"

namespace {

using namespace corvale::translation;

void BM_TranslateLines(benchmark::State& state) {
  const auto slots = static_cast<uint64_t>(state.range(0));
  corvale::bench::ScratchDir dir("corvale-completion-bench");
  const std::string program = dir.path() + "/llama-server";
  std::filesystem::copy_file(FAKE_LLAMA_SERVER_PATH, program);
  ::chmod(program.c_str(), 0755);
  const std::string scenario = dir.path() + "/scenario";
  std::ofstream(scenario) << "delay_ms=20\n";
  ::setenv("FAKE_LLAMA_SCENARIO", scenario.c_str(), 1);
  ::setenv("QUILLORY_TRANSLATE_DEVICE", "", 1);  // lets the GPU settings start
  std::ofstream(dir.path() + "/m.gguf") << "weights";

  corvale::records::EngineConfig config;
  config.pack_dir = dir.path();
  config.runtime_path = program;
  config.spec.model = "m.gguf";
  config.spec.files.push_back({"m.gguf", "https://hub.test/m", 7, corvale::sha256_hex("weights"), {}});
  config.spec.recipe.instruction = "{text}";
  config.quiet = slots == 2;
  TranslationDevicePicker picker;
  EngineStartOptions options;
  options.picker = &picker;
  auto server = launch_translation_server(config, slots == 16, options);
  if (!server) {
    state.SkipWithError(server.error().message.c_str());
    return;
  }
  std::vector<std::string> lines;
  for (int i = 0; i < 48; ++i) lines.push_back("行" + std::to_string(i) + "だよ");
  for (auto _ : state) {
    auto out = translate_lines(**server, *target_language("ko"), lines, {}, {});
    if (!out) state.SkipWithError(out.error().message.c_str());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * lines.size()));
  ::unsetenv("QUILLORY_TRANSLATE_DEVICE");
}
BENCHMARK(BM_TranslateLines)->Arg(2)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
