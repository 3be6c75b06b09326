// The server process with the real language-model server and a tiny
// random-weight model made at test time. Skipped when the server was not
// built (scripts/build-llama-server.sh).
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "base/utf8.h"
#include "json/value.h"
#include "translation/engine/server_fixture.h"
#include "translation/engine/translation_server.h"

namespace corvale::translation {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;

// top_k 1 leaves a single candidate for each token, so nothing is drawn at random, and n_predict
// stops the answer after at most 8 tokens.
constexpr char kCompletion[] =
    R"({"cache_prompt":true,"n_predict":8,"prompt":"<s>hello","repeat_penalty":1.0499999523162842,"temperature":0.0,"top_k":1})";

// A free loopback port: bind port 0, read it, close.
uint16_t free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

class RealServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = real_server_dir();
    if (!dir) GTEST_SKIP() << "llama-server is not built (scripts/build-llama-server.sh)";
    auto model = tiny_model(*dir);
    ASSERT_TRUE(model) << "the tiny model could not be made";
    std::filesystem::copy_file(*model, pack_ / "tiny.gguf");
    // The size and digest are taken from the copy just made, so the integrity check before the
    // start passes.
    config_ = pack_config(pack_.path(), *dir + "/bin/llama-server", "tiny.gguf",
                          read_file(pack_ / "tiny.gguf"));
    options_.picker = &picker_;
  }

  std::unique_ptr<TranslationServer> start() {
    auto engine = start_translation_engine(config_, false, options_);
    // ASSERT_ cannot be used in a function that returns a value, so a failed start is recorded
    // here and comes back as nullptr, which each test has to check before going on.
    EXPECT_TRUE(engine) << engine.error().code << ": " << engine.error().message;
    return engine ? std::move(engine).value() : nullptr;
  }

  TempDir pack_;
  TranslationDevicePicker picker_;
  EngineStartOptions options_;
  records::EngineConfig config_;
};

TEST_F(RealServerTest, StartsOnTheProcessorAndAnswersCompletions) {
  auto engine = start();
  ASSERT_NE(engine, nullptr);
  // Without any device in its listing the GPU attempt is skipped.
  EXPECT_FALSE(engine->gpu());
  EXPECT_EQ(engine->parallel(), 8u);
  EXPECT_EQ(read_file(pack_ / "server.pid"), std::to_string(engine->pid()));

  auto reply = engine->request("POST", "/completion", kCompletion, 120);
  ASSERT_TRUE(reply) << reply.error().message;
  ASSERT_EQ(reply->status, 200) << reply->body;
  auto doc = json::parse(reply->body);
  ASSERT_TRUE(doc) << reply->body;
  const json::Value* content = doc->find("content");
  ASSERT_NE(content, nullptr);
  ASSERT_TRUE(content->is_string());
  // The weights are random, so no particular text can be expected, just well-formed UTF-8 in a
  // string.
  EXPECT_TRUE(is_well_formed_utf8(*content->as_string()));
}

TEST_F(RealServerTest, RequestsWithoutTheKeyAreRefused) {
  auto engine = start();
  ASSERT_NE(engine, nullptr);
  // Sent past the engine object, with no key and then with a wrong one; engine->request() gets 200
  // for this same body.
  auto anonymous = local_server_request(engine->port(), "POST", "/completion", kCompletion, 30);
  ASSERT_TRUE(anonymous) << anonymous.error().message;
  EXPECT_EQ(anonymous->status, 401);
  auto wrong = local_server_request(engine->port(), "POST", "/completion", kCompletion, 30, "nope");
  ASSERT_TRUE(wrong) << wrong.error().message;
  EXPECT_EQ(wrong->status, 401);
}

TEST_F(RealServerTest, ServerErrorComesBackAsStatusWithItsMessage) {
  auto engine = start();
  ASSERT_NE(engine, nullptr);
  auto reply = engine->request("POST", "/completion", "{not json", 30);
  // The Result holds a value although the status is 500: an error answer from the server is still
  // a reply, left for the caller to judge.
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(reply->status, 500);
  auto doc = json::parse(reply->body);
  ASSERT_TRUE(doc) << reply->body;
  const json::Value* error = doc->find("error");
  ASSERT_NE(error, nullptr) << reply->body;
  ASSERT_NE(error->find("message"), nullptr) << reply->body;
}

TEST_F(RealServerTest, HealthAnswersLoadingUntilReady) {
  // The same argument table, started by hand to watch "/health" from the start.
  const auto plan = translation_server_args(config_, false, 0, std::nullopt);
  // A copy, because the value after "--port" is overwritten with a port chosen here.
  auto args = plan.args;
  auto port_slot = std::find(args.begin(), args.end(), "--port") + 1;
  const uint16_t port = free_port();
  *port_slot = std::to_string(port);
  SpawnSpec spec;
  spec.program = config_.runtime_path;
  spec.args = args;
  spec.in = spec.out = spec.err = Stdio::Null;
  auto child = Child::spawn(spec);
  ASSERT_TRUE(child);
  std::vector<int> seen;
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < until) {
    auto reply = local_server_request(port, "GET", "/health", "", 2);
    // Until the server listens there is no reply, and such rounds are skipped. Repeated statuses
    // are recorded once, so 503, 503, 503, 200 gives {503, 200}.
    if (reply) {
      if (seen.empty() || seen.back() != reply->status) seen.push_back(reply->status);
      if (reply->status == 200) break;
    }
    std::this_thread::sleep_for(2ms);
  }
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 200);
  // Stops before the last status, which was checked above; each one before it has to be 503. A
  // server that is ready at the first reply gives {200} and leaves nothing to check here.
  for (size_t i = 0; i + 1 < seen.size(); ++i) EXPECT_EQ(seen[i], 503);
}

TEST_F(RealServerTest, ReleasingEndsTheServerAndRemovesThePidFile) {
  auto engine = start();
  ASSERT_NE(engine, nullptr);
  // Taken before the release, since the engine object is gone afterwards.
  const pid_t pid = engine->pid();
  engine.reset();
  // Signal 0 checks for the process without touching it. An ended child that nobody has waited for
  // still counts as present, so this also proves that releasing collects it.
  EXPECT_NE(::kill(pid, 0), 0);
  EXPECT_FALSE(corvale::testing::present(pack_ / "server.pid"));
}

TEST_F(RealServerTest, StaleCleanUpEndsALeftoverServer) {
  auto engine = start();
  ASSERT_NE(engine, nullptr);
  // Gets nothing but the pack folder, while the engine object still exists. Through that object
  // wait() can then report how the process ended: by SIGKILL, not by a normal exit.
  kill_stale_translation_server(pack_.path());
  auto st = engine->wait();
  ASSERT_TRUE(st);
  EXPECT_EQ(st->signal, SIGKILL);
  EXPECT_FALSE(corvale::testing::present(pack_ / "server.pid"));
}

}  // namespace
}  // namespace corvale::translation
