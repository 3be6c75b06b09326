// The language-model server with a tiny random-weight model: one completion
// of one token through local_server_request beside the same request through
// libcurl (a kept-alive connection), and the time from launch to ready.
// Skipped when the server was not built (scripts/build-llama-server.sh).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "base/hash.h"
#include "scratch_dir.h"
#include "translation/engine/translation_server.h"

namespace {

using corvale::translation::EngineStartOptions;
using corvale::translation::TranslationDevicePicker;

// Compares the cost of one tiny completion over two HTTP clients, and times a server launch. A
// model file and its engine config are built once per process, and each benchmark then launches
// its own server from that shared config and owns it through a unique_ptr. The two request
// benchmarks keep one server for the whole timed loop, while the launch benchmark starts a new one
// in each iteration. When no server can be had, the state already carries the error and the
// pointer is null, so callers only return.
constexpr char kOneToken[] =
    R"({"cache_prompt":true,"n_predict":1,"prompt":"<s>hello","repeat_penalty":1.0499999523162842,"temperature":0.0,"top_k":1})";

struct Fixture {
  corvale::bench::ScratchDir dir{"corvale-server-bench"};
  corvale::records::EngineConfig config;
  bool ready = false;
};

// The setup runs on the first call and its result is kept, including a failed one: later calls
// return the same object without trying again. The static also keeps the scratch directory, where
// the config's pack_dir points, for the whole process.
Fixture& fixture() {
  static Fixture f = [] {
    Fixture f;
    const std::string server = REAL_LLAMA_SERVER_DIR;
    if (::access((server + "/bin/llama-server").c_str(), X_OK) != 0) return f;
    const std::string model = f.dir.path() + "/tiny.gguf";
    // Single quotes make each path one shell argument even when it holds spaces.
    const std::string cmd = std::string("'") + SYSTEM_PYTHON + "' '" + TINY_MODEL_SCRIPT + "' '" +
                            server + "/gguf-py' '" + model + "'";
    if (std::system(cmd.c_str()) != 0) return f;
    std::ifstream in(model, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string content = bytes.str();
    f.config.pack_dir = f.dir.path();
    f.config.runtime_path = server + "/bin/llama-server";
    f.config.spec.model = "tiny.gguf";
    // Size and hash come from the bytes just generated, so the entry matches the model file on
    // disk.
    f.config.spec.files.push_back(
        {"tiny.gguf", "https://hub.test/m", content.size(), corvale::sha256_hex(content), {}});
    f.ready = true;
    return f;
  }();
  return f;
}

std::unique_ptr<corvale::translation::TranslationServer> start(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.ready) {
    state.SkipWithError("llama-server is not built");
    return nullptr;
  }
  // The options hold only a pointer to the picker, so it is static to outlive this call; all
  // launches share it.
  static TranslationDevicePicker picker;
  EngineStartOptions options;
  options.picker = &picker;
  options.waits.poll_interval = std::chrono::milliseconds(5);
  auto server = corvale::translation::launch_translation_server(f.config, false, options);
  if (!server) {
    state.SkipWithError(server.error().message.c_str());
    return nullptr;
  }
  return std::move(server).value();
}

void BM_LocalServerRequestOneToken(benchmark::State& state) {
  auto server = start(state);
  if (!server) return;
  for (auto _ : state) {
    auto reply = server->request("POST", "/completion", kOneToken, 120);
    if (!reply || reply->status != 200) state.SkipWithError("request failed");
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_LocalServerRequestOneToken)->Unit(benchmark::kMillisecond);

// libcurl may deliver one response in several pieces, hence the append. Returning any count other
// than size * n would make the transfer fail.
size_t keep(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

void BM_CurlOneToken(benchmark::State& state) {
  auto server = start(state);
  if (!server) return;
  CURL* curl = curl_easy_init();
  const std::string url = "http://127.0.0.1:" + std::to_string(server->port()) + "/completion";
  const std::string auth = "Authorization: Bearer " + server->api_key();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  headers = curl_slist_append(headers, auth.c_str());
  std::string body;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // Setting this also turns the request into a POST. libcurl keeps the pointer without copying the
  // text, which works because kOneToken has static storage.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, kOneToken);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keep);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  for (auto _ : state) {
    body.clear();
    if (curl_easy_perform(curl) != CURLE_OK) state.SkipWithError("curl failed");
    benchmark::DoNotOptimize(body);
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
}
BENCHMARK(BM_CurlOneToken)->Unit(benchmark::kMillisecond);

void BM_LaunchToReady(benchmark::State& state) {
  for (auto _ : state) {
    auto server = start(state);
    if (!server) return;
    state.PauseTiming();
    // Destroying the server here, while the timer is paused, keeps its shutdown out of the
    // measured time.
    server.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LaunchToReady)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
