// Which loop a worker process runs, from its arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "worker/protocol/translate_request.h"
#include "worker/protocol/worker_request.h"
#include "worker_session.h"

namespace corvale::worker {
namespace {

// Starts worker processes with competing flags and tells from the reply or the stderr text which
// loop ran. Each table row gives the arguments, the input and the output that identifies the
// winning loop. The second test runs the program itself and checks how its own loops answer or
// end.
TEST(WorkerRoles, PrecedenceIsTranslationSemanticPreviewMediaTagging) {
  const std::string ping = frame("\"Ping\"");
  const std::string translate =
      frame(MUST(serialize_translate_request(translate_request::Translate{"ko", {"a"}, {}, {}})));
  const std::string not_configured =
      R"({"Failed":{"code":"not_configured","message":"configure the model first"}})";
  // Argument order does not decide: translation wins from second place in the first row, semantic
  // from first place in the third. The last two rows show exact matching, since another letter
  // case or an added "=1" leaves the tagging loop to answer Pong.
  const struct {
    std::vector<std::string> args;
    std::string input;
    std::vector<std::string> replies;
    std::string err;
  } cases[] = {
      {{"--preview-worker", "--translate-worker"}, translate, {not_configured}, ""},
      {{"--worker", "--semantic-worker"},
       ping,
       {},
       "worker: worker protocol: semantic loop ran, test mode off\n"},
      {{"--semantic-worker", "--preview-worker", "--test-worker"},
       ping,
       {},
       "worker: worker protocol: semantic loop ran, test mode on\n"},
      {{"--media-worker", "--worker"},
       ping,
       {},
       "worker: worker protocol: media loop ran, test mode off\n"},
      {{"--worker", "--MEDIA-WORKER"}, ping, {"\"Pong\""}, ""},
      {{"--worker", "--media-worker=1"}, ping, {"\"Pong\""}, ""},
  };
  for (const auto& c : cases) {
    WorkerRun run = run_worker(WORKER_DRIVER_PATH, c.args, c.input);
    // The failure text reads two arguments, so each row needs at least two.
    EXPECT_EQ(run.replies, c.replies) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(run.err, c.err) << c.args[0] << " " << c.args[1];
  }
  // The preview loop reads "Ping" as no preview request at all.
  WorkerRun preview = run_worker(WORKER_DRIVER_PATH, {"--preview-worker"}, ping);
  EXPECT_EQ(preview.status, exit_code(1));
  // Only the prefix is compared, which leaves the JSON parser's own wording free.
  EXPECT_TRUE(preview.err.starts_with("worker: worker JSON: ")) << preview.err;
}

TEST(WorkerRoles, TheProgramRunsItsLoopsWithTheEnginesItHas) {
  // A clean exit is the whole answer to Shutdown: no reply frame and no stderr text.
  WorkerRun media = run_worker(CORVALE_EXE, {"--media-worker", "--worker"}, frame("\"Shutdown\""));
  EXPECT_EQ(media.status, exit_code(0));
  EXPECT_TRUE(media.replies.empty());
  EXPECT_EQ(media.err, "");

  WorkerRun translation = run_worker(
      CORVALE_EXE, {"--translate-worker"},
      frame(MUST(serialize_translate_request(translate_request::Translate{"en", {"a"}, {}, {}}))));
  // A Failed reply is an ordinary answer, so the process still ends with status 0 when its input
  // runs out.
  EXPECT_EQ(translation.status, exit_code(0));
  EXPECT_EQ(translation.replies,
            std::vector<std::string>{
                R"({"Failed":{"code":"not_configured","message":"configure the model first"}})"});

  // Text sent before any model is initialized gets an Error reply and does not end the process
  // with a failure.
  WorkerRun semantic = run_worker(CORVALE_EXE, {"--semantic-worker"}, frame(R"({"Text":"abc"})"));
  EXPECT_EQ(semantic.status, exit_code(0)) << semantic.err;
  EXPECT_EQ(semantic.replies, std::vector<std::string>{R"({"Error":"model not initialized"})"});
}

}  // namespace
}  // namespace corvale::worker
