// The translation worker ("--translate-worker") over real pipes, with the
// driver's test translator (worker_driver.cc).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "worker/protocol/translate_request.h"
#include "worker/runner/translation_loop.h"
#include "worker_session.h"

namespace corvale::worker {
namespace {

namespace req = translate_request;
namespace resp = translate_response;

// Sends the translation worker scripts of framed requests and compares its replies with the
// expected ones in order. The state left by earlier requests matters: a target or batch is judged
// only once a Configure has succeeded, and a second success ends the process. Two more tests call
// the elapsed-time and target-code functions directly, without a worker.
std::string request(const TranslateRequest& r) {
  return frame(MUST(serialize_translate_request(r)));
}

// With the driver, the id "broken" fails to load and "pack" works. The revision, the 6 threads and
// whether the name is "gpu" come back in Ready.
std::string configure(std::string id, std::string name = "cpu", bool dummy = false) {
  records::EngineConfig config;
  config.pack_dir = "/packs/t";
  config.runtime_path = "/opt/llama-server";
  config.spec.id = std::move(id);
  config.spec.revision = "rev-7";
  config.spec.name = std::move(name);
  config.threads = 6;
  config.dummy = dummy;
  return request(config);
}

// Numbered from zero: lines(3) gives l0, l1 and l2, so the last of 48 is l47.
std::vector<std::string> lines(size_t n) {
  std::vector<std::string> out;
  for (size_t i = 0; i < n; ++i) out.push_back("l" + std::to_string(i));
  return out;
}

std::string translate(std::string target, std::vector<std::string> text,
                      std::vector<std::vector<std::string>> context = {}, size_t terms = 0) {
  req::Translate t{std::move(target), std::move(text), std::move(context), {}};
  // The same pair is repeated, as only the number of terms matters here.
  for (size_t i = 0; i < terms; ++i) t.hints.terms.emplace_back("源", "src");
  return request(t);
}

TranslateResponse reply(const std::string& body) { return MUST(parse_translate_response(body)); }
TranslateResponse failed(std::string code, std::string message) {
  return resp::Failed{std::move(code), std::move(message)};
}

WorkerRun run_translator(std::string input, std::vector<std::string> extra = {}) {
  std::vector<std::string> args{"--translate-worker"};
  args.insert(args.end(), extra.begin(), extra.end());
  return run_worker(WORKER_DRIVER_PATH, std::move(args), std::move(input));
}

TEST(TranslationLoop, ChecksTargetsConfigurationAndBatchesInOrder) {
  const TranslateResponse not_configured = failed("not_configured", "configure the model first");
  const TranslateResponse too_many = failed("invalid_batch", "too many lines");
  struct Step {
    std::string request;
    TranslateResponse expected;
  };
  // Before a successful Configure even the unsupported "ja" gets not_configured, so that check
  // comes before the target check. The limits are tried from both sides: 64 terms pass and 65
  // fail, 49 lines fail here and 48 pass after the table. Four contexts for three lines fail as
  // well.
  const std::vector<Step> steps{
      {translate("ko", {"a"}), not_configured},
      {translate("ja", {"a"}), not_configured},
      {configure("broken"), failed("runtime_missing", "no runtime at /opt/llama-server")},
      {configure("pack", "gpu"), resp::Ready{"rev-7", 6, true}},
      {translate("ja", {"a"}), failed("invalid_target", "unsupported target language ja")},
      {translate("KO", {"a"}), failed("invalid_target", "unsupported target language KO")},
      {translate("zh-Hant", {"a"}),
       failed("invalid_target", "unsupported target language zh-Hant")},
      {translate("zh-hant", {"a"}, {{"前"}}, 64), resp::Translated{{"zh-hant:a"}, 0}},
      {translate("en", lines(49)), too_many},
      {translate("en", lines(3), {{}, {}, {}, {}}), too_many},
      {translate("en", {"a"}, {}, 65), too_many},
      {translate("ko", {"b", "c"}), resp::Translated{{"ko:b", "ko:c"}, 0}},
      {request(req::CrashForTest{}), failed("test_disabled", "crash injection is disabled")},
  };
  std::string input;
  for (const auto& s : steps) input += s.request;
  // The full batch of 48 is answered. The second Configure then stops the worker, so "never" gets
  // no reply.
  input += translate("en", lines(48)) + configure("pack") + translate("ko", {"never"});
  WorkerRun run = run_translator(input);

  // One reply for each of the 13 steps and one for the full batch make 14.
  ASSERT_EQ(run.replies.size(), steps.size() + 1);
  for (size_t i = 0; i < steps.size(); ++i) {
    TranslateResponse got = reply(run.replies[i]);
    // The measured time differs from run to run, so it is cleared before comparing. The other
    // reply kinds have no such field.
    if (auto* t = std::get_if<resp::Translated>(&got)) t->elapsed_ms = 0;  // real time
    EXPECT_EQ(got, steps[i].expected) << "step " << i << ": " << run.replies[i];
  }
  auto full = std::get<resp::Translated>(reply(run.replies.back()));
  EXPECT_EQ(full.lines.size(), 48u);
  EXPECT_EQ(full.lines[47], "en:l47");
  // The second successful Configure ends the process without a reply.
  EXPECT_EQ(run.status, exit_code(1));
  EXPECT_EQ(run.err, "worker: worker protocol: translation worker configuration is immutable\n");
}

TEST(TranslationLoop, EngineMessagesAreCutAndPrintingIsKeptOffTheChannel) {
  // "fail-long" and "print" make the test translator fail with a long message and print while
  // working. The failure does not end the loop, but Shutdown does, so "never" is not translated.
  WorkerRun run = run_translator(configure("pack") + translate("ko", {"fail-long"}) +
                                 translate("ko", {"print"}) + request(req::Shutdown{}) +
                                 translate("ko", {"never"}));
  EXPECT_EQ(run.status, exit_code(0));
  ASSERT_EQ(run.replies.size(), 3u);
  EXPECT_EQ(run.trailing, "");
  std::string expected(1000, 'x');
  // 1000 "x" and 1048 "ü" make 2048 characters, though 3096 bytes: the cut counts characters.
  for (int i = 0; i < 1048; ++i) expected += "ü";
  EXPECT_EQ(reply(run.replies[1]), failed("server_failed", expected));
  EXPECT_EQ(std::get<resp::Translated>(reply(run.replies[2])).lines,
            std::vector<std::string>{"ko:print"});
  EXPECT_EQ(run.err, "printf noise\ncout noise\nraw noise\n");
}

TEST(TranslationLoop, TheFixtureTranslatorAndCrashesNeedTestMode) {
  const std::string input = configure("pack", "cpu", /*dummy=*/true) +
                            request(req::CrashForTest{}) + translate("ko", {"a"});
  WorkerRun off = run_translator(input);
  EXPECT_EQ(off.status, exit_code(0));
  // Each request is answered without the flag; the refused Configure and crash leave the loop
  // running.
  ASSERT_EQ(off.replies.size(), 3u);
  EXPECT_EQ(reply(off.replies[0]),
            failed("test_disabled", "fixture translator requires a debug --test-worker"));

  WorkerRun on = run_translator(input, {"--test-worker"});
  EXPECT_EQ(on.status, exit_code(1));
  // With the flag the fixture is accepted, and the crash then ends the process before the
  // Translate is served.
  ASSERT_EQ(on.replies.size(), 1u);
  EXPECT_EQ(reply(on.replies[0]), TranslateResponse(resp::Ready{"rev-7", 6, false}));
  EXPECT_EQ(on.err, "");
}

TEST(TranslationLoop, ElapsedMillisecondsSaturate) {
  using std::chrono::nanoseconds;
  // Fractions are dropped, so 999,999 ns is 0 ms. A negative time becomes 0, where a plain
  // conversion to unsigned would give a huge number.
  const struct {
    nanoseconds in;
    uint64_t ms;
  } cases[] = {
      {nanoseconds(0), 0},
      {nanoseconds(-5'000'000), 0},
      {nanoseconds(999'999), 0},
      {nanoseconds(1'999'999'999), 1999},
      {nanoseconds(std::numeric_limits<int64_t>::max()), 9'223'372'036'854},
  };
  for (const auto& c : cases) EXPECT_EQ(saturating_elapsed_ms(c.in), c.ms) << c.in.count();
}

TEST(TranslationLoop, TargetCodesAreExact) {
  // Each code must survive the way to a target and back unchanged.
  for (std::string_view code : {"ko", "en", "zh", "zh-hant"})
    EXPECT_EQ(translation_target_code(*translation_target(code)), code);
  // No letter case is folded and no space is trimmed, and the empty string is no target either.
  for (std::string_view code : {"KO", "zh-Hant", " ko", "ja", ""})
    EXPECT_FALSE(translation_target(code).has_value()) << code;
}

}  // namespace
}  // namespace corvale::worker
