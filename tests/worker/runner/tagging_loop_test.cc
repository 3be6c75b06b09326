// The image-tagging worker ("--worker") over real pipes, with the driver's
// test tagger (worker_driver.cc).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/failure_text.h"
#include "records/worker_response.h"
#include "scan/path_blob.h"
#include "worker/protocol/worker_request.h"
#include "worker/runner/test_mode.h"
#include "worker_session.h"

namespace corvale::worker {
namespace {

namespace req = vision_request;
namespace resp = records::vision;
using records::WorkerResponse;

// Feeds a tagging worker a whole script of framed requests and checks the replies, stderr text and
// exit status once it has ended. The helpers build one frame each, and the tests join them into a
// single input string. A request the worker must not reach is placed behind the one that stops it,
// so a missing reply shows where the loop ended. Most tests run the driver with its test tagger;
// the last runs the program itself.
std::string request(const WorkerRequest& r) { return frame(MUST(serialize_worker_request(r))); }

// With the driver, the model path selects the behaviour: "ok" loads, "kind:N" fails with error
// kind N, and "long" fails with a very long text. Later tasks must repeat the digest given here.
std::string configure(std::string model_path, std::string digest = "digest-1") {
  records::ModelConfig m;
  m.model_path = std::move(model_path);
  m.model_sha256 = std::move(digest);
  return request(req::Configure{m});
}

// The default digest equals the one in configure(), so a task mismatches only when a test passes
// another digest.
std::string task(int64_t id, std::string path, std::string digest = "digest-1") {
  return request(req::RunVisionTagging{id, std::move(path), std::move(digest)});
}

WorkerResponse reply(const std::string& body) { return MUST(records::parse_worker_response(body)); }

WorkerRun run_tagger(std::string input, std::vector<std::string> extra = {}) {
  std::vector<std::string> args{"--worker"};
  args.insert(args.end(), extra.begin(), extra.end());
  return run_worker(WORKER_DRIVER_PATH, std::move(args), std::move(input));
}

TEST(TaggingLoop, AnswersEachRequestAndStopsCleanly) {
  // Shutdown ends the loop: the Ping after it is never read.
  WorkerRun run = run_tagger(request(req::Ping{}) + request(req::Ping{}) +
                             request(req::Shutdown{}) + request(req::Ping{}));
  EXPECT_EQ(run.status, exit_code(0));
  EXPECT_EQ(run.replies, (std::vector<std::string>{"\"Pong\"", "\"Pong\""}));
  EXPECT_EQ(run.err, "");

  // The input ending between frames is a normal end; inside one it is not.
  run = run_tagger(request(req::Ping{}));
  EXPECT_EQ(run.status, exit_code(0));
  EXPECT_EQ(run.replies.size(), 1u);
  EXPECT_EQ(run.err, "");
  // Seven bytes are less than the whole Ping frame, so the input ends inside it. That is an error
  // with status 1, where an end after a full frame is not.
  run = run_tagger(request(req::Ping{}).substr(0, 7));
  EXPECT_EQ(run.status, exit_code(1));
  EXPECT_TRUE(run.replies.empty());
  EXPECT_EQ(run.err, "worker: worker pipe: early eof\n");
}

TEST(TaggingLoop, FailedConfigureCanBeRetriedAndASecondSuccessEndsTheProcess) {
  // The position in this list is the numeric value of the error kind, so it must keep the order of
  // InferenceErrorKind. For example, "kind:4" must come back as decode_failed.
  const std::vector<std::string> codes{"model_missing",        "runtime_missing", "model_integrity",
                                       "invalid_model_config", "decode_failed",   "onnx_failed",
                                       "test_disabled"};
  std::string input;
  for (size_t kind = 0; kind < codes.size(); ++kind)
    input += configure("kind:" + std::to_string(kind));
  // After seven failed attempts the eighth Configure succeeds, which shows that a failure leaves
  // the worker open for another try.
  input += configure("ok") + task(3, "/img/a.png") + task(4, "/img/a.png", "other-digest") +
           configure("ok") + request(req::Ping{});
  WorkerRun run = run_tagger(input);

  // Seven failures, then Configured, one success and one mismatch make ten replies. The last two
  // requests add none.
  ASSERT_EQ(run.replies.size(), codes.size() + 3);
  for (size_t kind = 0; kind < codes.size(); ++kind) {
    auto failed = std::get<resp::InitializationFailed>(reply(run.replies[kind]));
    EXPECT_EQ(failed.error_code, codes[kind]);
    EXPECT_EQ(failed.message, to_string(records::InferenceError{
                                  static_cast<records::InferenceErrorKind>(kind), "cannot load"}));
  }
  auto configured = std::get<resp::Configured>(reply(run.replies[codes.size()]));
  EXPECT_EQ(configured.processor.id, "test-tagger");
  EXPECT_EQ(configured.processor.config_digest, "digest-1");
  // The test tagger returns the path it was given as its first tag, so this also shows which path
  // reached it.
  EXPECT_EQ(reply(run.replies[codes.size() + 1]),
            WorkerResponse(resp::TaggingSuccess{3, {{"/img/a.png", 1}, {"cat", 9000}}, 5}));
  // A wrong digest fails this one task under its own id and leaves the worker running.
  EXPECT_EQ(reply(run.replies[codes.size() + 2]),
            WorkerResponse(
                resp::TaskFailed{4, "config_mismatch", "request/model config digest mismatch"}));
  // The second Configure gets no reply and the Ping after it is not served.
  EXPECT_EQ(run.status, exit_code(1));
  // The second Configure has the same path and digest as the first successful one, yet it still
  // ends the process.
  EXPECT_EQ(
      run.err,
      "worker: worker protocol: worker configuration is immutable; restart for a new model\n");
}

// A task without a model is answered with its own id, 11, and is no reason to stop: the Ping
// behind it is served.
TEST(TaggingLoop, TasksBeforeConfigureFailAndTheLoopGoesOn) {
  WorkerRun run = run_tagger(task(11, "/img/a.png") + request(req::Ping{}));
  EXPECT_EQ(run.status, exit_code(0));
  ASSERT_EQ(run.replies.size(), 2u);
  EXPECT_EQ(reply(run.replies[0]),
            WorkerResponse(
                resp::TaskFailed{11, "not_configured", "configure model before running a task"}));
  EXPECT_EQ(run.replies[1], "\"Pong\"");
}

TEST(TaggingLoop, NativePathsAreDecodedAndAnOddBlobEndsTheProcess) {
  const std::string native = "/img/\xE7\x8C\xAB.png";  // a kanji: two bytes of UTF-16
  const std::string blob = scan::encode_path_blob(native);
  // Task 8 carries a proper blob. Task 9 carries three bytes, and UTF-16 needs an even number, so
  // it cannot be decoded.
  WorkerRun run =
      run_tagger(configure("ok") +
                 request(req::RunVisionTaggingNative{
                     8, std::vector<uint8_t>(blob.begin(), blob.end()), "digest-1"}) +
                 request(req::RunVisionTaggingNative{9, {0x2F, 0x00, 0x61}, "digest-1"}) +
                 request(req::Ping{}));
  // Configured and the answer to task 8. The bad blob gets no TaskFailed reply, and the Ping
  // behind it is never served.
  ASSERT_EQ(run.replies.size(), 2u);
  auto success = std::get<resp::TaggingSuccess>(reply(run.replies[1]));
  EXPECT_EQ(success.task_id, 8);
  // The path comes back byte for byte as UTF-8 after its trip through the blob.
  EXPECT_EQ(success.tags.front().first, native);
  EXPECT_EQ(run.status, exit_code(1));
  EXPECT_EQ(run.err,
            "worker: worker protocol: invalid scan configuration: invalid UTF-16 path BLOB\n");
}

TEST(TaggingLoop, TestModeDecidesCrashesAndTestEngines) {
  // The same three requests go to both runs, so any difference comes from the --test-worker flag
  // alone.
  records::DummyConfig dummy{{{"smile", 7000}}, 0};
  const std::string input =
      request(req::Configure{dummy}) + request(req::CrashForTest{7}) + request(req::Ping{});

  // Without the flag, the test engine and the crash are both refused by a reply, and the loop goes
  // on to the Ping.
  WorkerRun off = run_tagger(input);
  EXPECT_EQ(off.status, exit_code(0));
  ASSERT_EQ(off.replies.size(), 3u);
  EXPECT_EQ(reply(off.replies[0]), WorkerResponse(resp::InitializationFailed{
                                       "test_disabled", "test inference is disabled"}));
  EXPECT_EQ(reply(off.replies[1]),
            WorkerResponse(resp::TaskFailed{7, "test_disabled", "crash injection is disabled"}));

  WorkerRun on = run_tagger(input, {"--test-worker"});
  EXPECT_EQ(on.status, exit_code(1));
  ASSERT_EQ(on.replies.size(), 1u);  // Configured; the crash writes nothing
  EXPECT_EQ(std::get<resp::Configured>(reply(on.replies[0])).processor.config_digest,
            "dummy-digest");
  // The crash also exits with status 1 but prints nothing, unlike the protocol errors with their
  // "worker:" line.
  EXPECT_EQ(on.err, "");
}

TEST(TaggingLoop, ABodyThatIsNoRequestEndsTheProcessWithoutReply) {
  // In turn: a name that is no request, a bare number, a request without its value, and a valid
  // request followed by extra text.
  for (std::string body : {"{\"Pong\":null}", "42", "{\"CrashForTest\":{}}", "\"Ping\" x"}) {
    // Each body ends its process, so each needs a run of its own. The Ping behind it shows that
    // reading stopped.
    WorkerRun run = run_tagger(frame(body) + request(req::Ping{}));
    EXPECT_EQ(run.status, exit_code(1)) << body;
    EXPECT_TRUE(run.replies.empty()) << body;
    EXPECT_TRUE(run.err.starts_with("worker: worker JSON: ")) << run.err;
  }
}

TEST(TaggingLoop, LongErrorTextsAreCutByCharacters) {
  WorkerRun run = run_tagger(configure("long"));
  ASSERT_EQ(run.replies.size(), 1u);
  auto failed = std::get<resp::InitializationFailed>(reply(run.replies[0]));
  // "model pack unavailable: " (24 characters), 2000 "a", then 24 of the
  // 3000 two-byte "é".
  std::string expected = "model pack unavailable: " + std::string(2000, 'a');
  // 24 + 2000 + 24 makes 2048 characters but 2072 bytes. A cut at 2048 bytes would leave only 12
  // of the "é".
  for (int i = 0; i < 24; ++i) expected += "é";
  EXPECT_EQ(failed.message, expected);
}

TEST(TaggingLoop, AnEngineThatPrintsDoesNotDisturbTheFrames) {
  // The path "/img/print.png" makes the test tagger print while it works.
  WorkerRun run = run_tagger(configure("ok") + task(1, "/img/print.png") + request(req::Ping{}));
  EXPECT_EQ(run.status, exit_code(0));
  ASSERT_EQ(run.replies.size(), 3u);
  // Stray text among the replies would be taken for frame data, so nothing may be left over beside
  // the three frames.
  EXPECT_EQ(run.trailing, "");
  EXPECT_EQ(std::get<resp::TaggingSuccess>(reply(run.replies[1])).task_id, 1);
  EXPECT_EQ(run.replies[2], "\"Pong\"");
  // All three ways of printing end up on stderr, in the order they were made.
  EXPECT_EQ(run.err, "printf noise\ncout noise\nraw noise\n");
}

// The program itself: its build decides whether --test-worker means
// anything, and its real tagger refuses the driver's made-up configuration
// (tests of the real tagger: wd14_worker_test.cc).
TEST(TaggingLoop, TheProgramRefusesTestHooksUnlessBuiltWithThem) {
  WorkerRun run = run_worker(CORVALE_EXE, {"--worker", "--test-worker"},
                             request(req::Ping{}) + request(req::CrashForTest{7}) +
                                 configure("ok") + request(req::Ping{}));
  // With the hooks built in, the crash ends the process after the first Pong, so the Configure and
  // the second Ping get no reply.
  if (worker_test_hooks_built()) {
    EXPECT_EQ(run.status, exit_code(1));
    EXPECT_EQ(run.replies, std::vector<std::string>{"\"Pong\""});
    return;
  }
  // Without them the flag changes nothing, and each of the four requests is answered.
  EXPECT_EQ(run.status, exit_code(0));
  ASSERT_EQ(run.replies.size(), 4u);
  EXPECT_EQ(reply(run.replies[1]),
            WorkerResponse(resp::TaskFailed{7, "test_disabled", "crash injection is disabled"}));
  // Only the code is compared, which leaves the real tagger free to word its message.
  EXPECT_EQ(std::get<resp::InitializationFailed>(reply(run.replies[2])).error_code,
            "invalid_model_config");
  EXPECT_EQ(run.replies[3], "\"Pong\"");
}

}  // namespace
}  // namespace corvale::worker
